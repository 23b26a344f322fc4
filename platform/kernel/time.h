// Virtual time: a nanosecond clock that only code moves, the kernel's time readers (ktime,
// local_clock), ktime arithmetic and the delays and sleeps.
//
// Busy delays (ndelay, udelay, mdelay) move the clock at once in any thread and context, then fire
// the due timers unless the caller is atomic (a timer firing inside a spinlocked delay could take
// that lock). Sleeps (msleep, usleep_range, schedule_timeout) wait for the clock in a kernel thread;
// in any other thread they move the clock themselves, event by event (see sched.h). msleep(ms)
// sleeps exactly ms milliseconds of virtual time. jiffies advance once per 10 ms of the clock, from
// INITIAL_JIFFIES at clock 0.
#pragma once

#include "platform/kernel/jiffies.h"
#include "platform/kernel/types.h"

#define NSEC_PER_USEC 1000L
#define NSEC_PER_MSEC 1000000L
#define USEC_PER_MSEC 1000L
#define MSEC_PER_SEC 1000L
#define USEC_PER_SEC 1000000L
#define NSEC_PER_SEC 1000000000L
#define NSEC_PER_JIFFY (NSEC_PER_SEC / HZ)

typedef s64 time64_t;

struct timespec64 {
    time64_t tv_sec;
    long tv_nsec;
};

// Wall-clock time at virtual clock 0: 2020-01-01 00:00:00 UTC.
#define KX_REAL_TIME_BASE 1577836800LL

extern "C" {
// Test and platform control of the clock.
u64 kx_clock_now_ns(void);
// Moves the clock forward by `ns`, firing timers in expiry order and letting woken kernel threads
// run until they sleep again, at every step.
void kx_clock_advance_ns(u64 ns);
void kx_clock_advance_jiffies(u32 n);  // to the n-th next jiffy boundary
// Lets woken kernel threads run until all of them sleep; fires timers already due. The clock stays.
void kx_clock_settle(void);

u64 local_clock(void);
u64 sched_clock(void);
ktime_t ktime_get(void);
u64 ktime_get_ns(void);
ktime_t ktime_get_boottime(void);
u64 ktime_get_boot_ns(void);
ktime_t ktime_get_real(void);
u64 ktime_get_real_ns(void);
time64_t ktime_get_seconds(void);
time64_t ktime_get_real_seconds(void);
u32 get_seconds(void);
void ktime_get_ts64(struct timespec64 *ts);
void ktime_get_real_ts64(struct timespec64 *ts);
// Sets the wall clock (settimeofday); the monotonic clock is untouched.
void kx_set_real_time_ns(s64 real_ns);

void ndelay(u32 ns);
void udelay(u32 us);
void mdelay(u32 ms);
void msleep(u32 ms);
u32 msleep_interruptible(u32 ms);   // remaining ms; always 0 without signals
void ssleep(u32 s);
void usleep_range(u32 min_us, u32 max_us);
void fsleep(u32 us);
}

static inline ktime_t ktime_set(s64 secs, u64 nsecs) { return secs * NSEC_PER_SEC + (s64)nsecs; }
static inline ktime_t ktime_add(ktime_t a, ktime_t b) { return a + b; }
static inline ktime_t ktime_sub(ktime_t a, ktime_t b) { return a - b; }
static inline ktime_t ktime_add_ns(ktime_t k, u64 ns) { return k + (s64)ns; }
static inline ktime_t ktime_sub_ns(ktime_t k, u64 ns) { return k - (s64)ns; }
static inline ktime_t ktime_add_us(ktime_t k, u64 us) { return k + (s64)us * NSEC_PER_USEC; }
static inline ktime_t ktime_add_ms(ktime_t k, u64 ms) { return k + (s64)ms * NSEC_PER_MSEC; }
static inline ktime_t ktime_sub_us(ktime_t k, u64 us) { return k - (s64)us * NSEC_PER_USEC; }
static inline s64 ktime_to_ns(ktime_t k) { return k; }
static inline s64 ktime_to_us(ktime_t k) { return k / NSEC_PER_USEC; }
static inline s64 ktime_to_ms(ktime_t k) { return k / NSEC_PER_MSEC; }
static inline ktime_t ns_to_ktime(u64 ns) { return (ktime_t)ns; }
static inline ktime_t us_to_ktime(u64 us) { return (ktime_t)us * NSEC_PER_USEC; }
static inline ktime_t ms_to_ktime(u64 ms) { return (ktime_t)ms * NSEC_PER_MSEC; }
static inline int ktime_compare(ktime_t a, ktime_t b) { return a < b ? -1 : a > b ? 1 : 0; }
static inline bool ktime_after(ktime_t a, ktime_t b) { return a > b; }
static inline bool ktime_before(ktime_t a, ktime_t b) { return a < b; }
static inline s64 ktime_us_delta(ktime_t later, ktime_t earlier) { return ktime_to_us(later - earlier); }
static inline s64 ktime_ms_delta(ktime_t later, ktime_t earlier) { return ktime_to_ms(later - earlier); }
static inline struct timespec64 ktime_to_timespec64(ktime_t k)
{
    struct timespec64 ts;
    ts.tv_sec = k / NSEC_PER_SEC;
    ts.tv_nsec = (long)(k % NSEC_PER_SEC);
    if (ts.tv_nsec < 0) {
        ts.tv_sec--;
        ts.tv_nsec += NSEC_PER_SEC;
    }
    return ts;
}
static inline ktime_t timespec64_to_ktime(struct timespec64 ts) { return ktime_set(ts.tv_sec, ts.tv_nsec); }
static inline s64 timespec64_to_ns(const struct timespec64 *ts) { return ktime_set(ts->tv_sec, ts->tv_nsec); }
