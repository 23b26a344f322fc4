// The kernel's time readers and delays on the virtual clock.
#include "platform/kernel/time.h"

#include <mutex>

#include "platform/kernel/export.h"
#include "platform/kernel/sched.h"

namespace {
// Wall time minus monotonic time, in nanoseconds (a lock: the board has no 64-bit atomics).
std::mutex real_lock;
s64 real_offset = KX_REAL_TIME_BASE * NSEC_PER_SEC;

s64 real_offset_ns()
{
    std::lock_guard<std::mutex> g(real_lock);
    return real_offset;
}
}

extern "C" {

u64 local_clock(void) { return kx_clock_now_ns(); }
u64 sched_clock(void) { return kx_clock_now_ns(); }
ktime_t ktime_get(void) { return (ktime_t)kx_clock_now_ns(); }
u64 ktime_get_ns(void) { return kx_clock_now_ns(); }
ktime_t ktime_get_boottime(void) { return ktime_get(); }
u64 ktime_get_boot_ns(void) { return kx_clock_now_ns(); }
ktime_t ktime_get_real(void) { return ktime_get() + real_offset_ns(); }
u64 ktime_get_real_ns(void) { return (u64)ktime_get_real(); }
time64_t ktime_get_seconds(void) { return ktime_get() / NSEC_PER_SEC; }
time64_t ktime_get_real_seconds(void) { return ktime_get_real() / NSEC_PER_SEC; }
u32 get_seconds(void) { return (u32)ktime_get_real_seconds(); }
void ktime_get_ts64(struct timespec64 *ts) { *ts = ktime_to_timespec64(ktime_get()); }
void ktime_get_real_ts64(struct timespec64 *ts) { *ts = ktime_to_timespec64(ktime_get_real()); }
void kx_set_real_time_ns(s64 real_ns)
{
    std::lock_guard<std::mutex> g(real_lock);
    real_offset = real_ns - ktime_get();
}

void ndelay(u32 ns) { kx_clock_spin_ns(ns); }
void udelay(u32 us) { kx_clock_spin_ns((u64)us * NSEC_PER_USEC); }
void mdelay(u32 ms) { kx_clock_spin_ns((u64)ms * NSEC_PER_MSEC); }
void msleep(u32 ms) { kx_sleep_ns((u64)ms * NSEC_PER_MSEC); }
u32 msleep_interruptible(u32 ms)
{
    kx_sleep_ns((u64)ms * NSEC_PER_MSEC);
    return 0;
}
void ssleep(u32 s) { kx_sleep_ns((u64)s * NSEC_PER_SEC); }
void usleep_range(u32 min_us, u32 max_us)
{
    (void)max_us;
    kx_sleep_ns((u64)min_us * NSEC_PER_USEC);
}
void fsleep(u32 us) { kx_sleep_ns((u64)us * NSEC_PER_USEC); }

} // extern "C"

EXPORT_SYMBOL(kx_clock_now_ns);
EXPORT_SYMBOL(local_clock);
EXPORT_SYMBOL(sched_clock);
EXPORT_SYMBOL(ktime_get);
EXPORT_SYMBOL(ktime_get_ns);
EXPORT_SYMBOL(ktime_get_boottime);
EXPORT_SYMBOL(ktime_get_real);
EXPORT_SYMBOL(ktime_get_real_ns);
EXPORT_SYMBOL(ktime_get_seconds);
EXPORT_SYMBOL(ktime_get_real_seconds);
EXPORT_SYMBOL(get_seconds);
EXPORT_SYMBOL(ktime_get_ts64);
EXPORT_SYMBOL(ktime_get_real_ts64);
EXPORT_SYMBOL(ndelay);
EXPORT_SYMBOL(udelay);
EXPORT_SYMBOL(mdelay);
EXPORT_SYMBOL(msleep);
EXPORT_SYMBOL(msleep_interruptible);
EXPORT_SYMBOL(ssleep);
EXPORT_SYMBOL(usleep_range);
EXPORT_SYMBOL(fsleep);
