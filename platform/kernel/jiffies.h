// The tick counter: 32 bits as on the board, HZ 100, starting five minutes before its wrap.
#pragma once

#include "platform/kernel/types.h"

#define HZ 100
#define INITIAL_JIFFIES ((u32)(unsigned int)(-300 * HZ))

extern "C" {
extern volatile u32 jiffies;
extern volatile u64 jiffies_64;
}

#define time_after(a, b) ((s32)((u32)(b) - (u32)(a)) < 0)
#define time_before(a, b) time_after(b, a)
#define time_after_eq(a, b) ((s32)((u32)(a) - (u32)(b)) >= 0)
#define time_before_eq(a, b) time_after_eq(b, a)
#define time_in_range(a, b, c) (time_after_eq(a, b) && time_before_eq(a, c))

static inline u32 msecs_to_jiffies(u32 ms) { return (ms + (1000 / HZ) - 1) / (1000 / HZ); }
static inline u32 jiffies_to_msecs(u32 j) { return j * (1000 / HZ); }
static inline u32 usecs_to_jiffies(u32 us) { return (us + 10000 - 1) / 10000; }
