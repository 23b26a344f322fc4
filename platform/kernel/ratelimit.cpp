// Rate limits: the windowed limiter and the network and printk limits built on it.
#include "platform/kernel/ratelimit.h"

#include "platform/kernel/export.h"
#include "platform/kernel/printk.h"

// Limits how often messages pass by counting them in a window of jiffies. Both shared states go
// through the same limiter, whose counters are guarded by a try-lock. The reset only bumps a
// global epoch, and a state drops its old window when its next call sees the change. Suppressed
// calls are reported when a later window opens or, with the flag set, at state exit.
extern "C" const char *kx_current_comm(void) __attribute__((weak));

extern "C" {
DEFINE_RATELIMIT_STATE(net_ratelimit_state, 5 * HZ, 10);
DEFINE_RATELIMIT_STATE(printk_ratelimit_state, 5 * HZ, 10);
}

namespace {
u32 reset_epoch;
} // namespace

void kx_ratelimit_reset_all(void) { __atomic_add_fetch(&reset_epoch, 1, __ATOMIC_RELAXED); }

extern "C" int ___ratelimit(struct ratelimit_state *rs, const char *func)
{
    if (!rs->interval)
        return 1;
    // As with the platform's try-lock: a caller racing another one is simply suppressed.
    if (__atomic_exchange_n(&rs->lock, 1, __ATOMIC_ACQUIRE))
        return 0;

    u32 epoch = __atomic_load_n(&reset_epoch, __ATOMIC_RELAXED);
    if (rs->epoch != epoch) {
        rs->epoch = epoch;
        rs->begin = 0;
        rs->printed = 0;
        rs->missed = 0;
    }
    u32 now = jiffies;
    if (!rs->begin)
        rs->begin = now;
    // The comparison is strict: with begin 1000 and interval 500, tick 1500 still belongs to the
    // old window and 1501 opens a new one.
    if (time_after(now, rs->begin + (u32)rs->interval)) {
        if (rs->missed && !(rs->flags & RATELIMIT_MSG_ON_RELEASE)) {
            printk_deferred(KERN_WARNING "%s: %d callbacks suppressed\n", func, rs->missed);
            rs->missed = 0;
        }
        rs->begin = now;
        rs->printed = 0;
    }
    int ret;
    // With burst 10 the first ten calls pass and the eleventh counts as missed; a burst of 0
    // suppresses every call.
    if (rs->burst && rs->burst > rs->printed) {
        rs->printed++;
        ret = 1;
    } else {
        rs->missed++;
        ret = 0;
    }
    __atomic_store_n(&rs->lock, 0, __ATOMIC_RELEASE);
    return ret;
}

extern "C" void ratelimit_state_exit(struct ratelimit_state *rs)
{
    if (!(rs->flags & RATELIMIT_MSG_ON_RELEASE))
        return;
    if (rs->missed) {
        printk(KERN_WARNING "%s: %d output lines suppressed due to ratelimiting\n",
               kx_current_comm ? kx_current_comm() : "swapper/0", rs->missed);
        rs->missed = 0;
    }
}

extern "C" int net_ratelimit(void)
{
    // The macro passes __func__, so the suppression line names net_ratelimit, not its caller.
    return __ratelimit(&net_ratelimit_state);
}

extern "C" int __printk_ratelimit(const char *func)
{
    return ___ratelimit(&printk_ratelimit_state, func);
}

EXPORT_SYMBOL(___ratelimit);
EXPORT_SYMBOL(net_ratelimit);
EXPORT_SYMBOL(__printk_ratelimit);
