// The tick counter: 32 bits as on the board, HZ 100, starting five minutes before its wrap. It
// follows the virtual clock of "platform/kernel/time.h": one tick per 10 ms.
#pragma once

#include "platform/kernel/types.h"

#define HZ 100
#define INITIAL_JIFFIES ((u32)(unsigned int)(-300 * HZ))
// The board's MAX_JIFFY_OFFSET: ((LONG_MAX >> 1) - 1) with a 32-bit long.
#define MAX_JIFFY_OFFSET 0x3ffffffeu

extern "C" {
extern volatile u32 jiffies;
extern volatile u64 jiffies_64;
u64 get_jiffies_64(void);
}

#define time_after(a, b) ((s32)((u32)(b) - (u32)(a)) < 0)
#define time_before(a, b) time_after(b, a)
#define time_after_eq(a, b) ((s32)((u32)(a) - (u32)(b)) >= 0)
#define time_before_eq(a, b) time_after_eq(b, a)
#define time_in_range(a, b, c) (time_after_eq(a, b) && time_before_eq(a, c))
#define time_after64(a, b) ((s64)((u64)(b) - (u64)(a)) < 0)
#define time_before64(a, b) time_after64(b, a)
#define time_after_eq64(a, b) ((s64)((u64)(a) - (u64)(b)) >= 0)
#define time_before_eq64(a, b) time_after_eq64(b, a)
#define time_is_before_jiffies(a) time_after(jiffies, a)
#define time_is_after_jiffies(a) time_before(jiffies, a)
#define time_is_before_eq_jiffies(a) time_after_eq(jiffies, a)
#define time_is_after_eq_jiffies(a) time_before_eq(jiffies, a)

// Conversions as on the platform: rounding up to whole ticks, negative or huge values saturating.
static inline u32 msecs_to_jiffies(u32 ms)
{
    if ((s32)ms < 0)
        return MAX_JIFFY_OFFSET;
    return (u32)(((u64)ms + (1000 / HZ) - 1) / (1000 / HZ));
}
static inline u32 usecs_to_jiffies(u32 us)
{
    if ((s32)us < 0)
        return MAX_JIFFY_OFFSET;
    return (u32)(((u64)us + 10000 - 1) / 10000);
}
static inline u32 nsecs_to_jiffies(u64 ns) { return (u32)((ns + 10000000 - 1) / 10000000); }
static inline u32 jiffies_to_msecs(u32 j) { return j * (1000 / HZ); }
static inline u32 jiffies_to_usecs(u32 j) { return j * (1000000 / HZ); }
static inline u64 jiffies_to_nsecs(u32 j) { return (u64)j * (1000000000 / HZ); }
static inline u64 jiffies64_to_nsecs(u64 j) { return j * (1000000000 / HZ); }
static inline u32 round_jiffies(u32 j) { return (j + HZ / 2) / HZ * HZ; }
static inline u32 round_jiffies_up(u32 j) { return (j + HZ - 1) / HZ * HZ; }
static inline u32 round_jiffies_relative(u32 j) { return j; }
static inline u32 round_jiffies_up_relative(u32 j) { return j; }
