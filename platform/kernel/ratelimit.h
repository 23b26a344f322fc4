// Rate limits of log messages: at most `burst` passes per `interval` jiffies, with a count of the
// suppressed ones printed when the next window opens.
#pragma once

#include "platform/kernel/jiffies.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/types.h"

#define DEFAULT_RATELIMIT_INTERVAL (5 * HZ)
#define DEFAULT_RATELIMIT_BURST 10

// Report the suppressed count only when the state is released (ratelimit_state_exit).
#define RATELIMIT_MSG_ON_RELEASE BIT(0)

struct ratelimit_state {
    int lock;      // taken by try-lock only: a contended caller is suppressed
    int interval;  // jiffies; 0 lets everything pass
    int burst;
    int printed;
    int missed;
    u32 begin;     // jiffies at the window's start; 0 = no window yet
    unsigned long flags;
    u32 epoch;     // stand-in: the reset epoch the window belongs to (kx_ratelimit_reset_all)
};

#define RATELIMIT_STATE_INIT(name, interval_init, burst_init)                                  \
    {                                                                                          \
        .lock = 0, .interval = (interval_init), .burst = (burst_init), .printed = 0,           \
        .missed = 0, .begin = 0, .flags = 0, .epoch = 0,                                       \
    }

#define DEFINE_RATELIMIT_STATE(name, interval_init, burst_init)                                \
    struct ratelimit_state name = RATELIMIT_STATE_INIT(name, interval_init, burst_init)

extern "C" {
// 1 when the caller may go on, 0 when it is suppressed. `func` names the caller in the line
// "%s: %d callbacks suppressed\n" (warning level) printed when a window opens after suppressions.
int ___ratelimit(struct ratelimit_state *rs, const char *func);

// The network code's limit (10 per 5 seconds) and its state (tunable as the sysctls do).
int net_ratelimit(void);
extern struct ratelimit_state net_ratelimit_state;

// The limit of printk_ratelimit() (10 per 5 seconds).
int __printk_ratelimit(const char *func);
extern struct ratelimit_state printk_ratelimit_state;
}

#define __ratelimit(state) ___ratelimit(state, __func__)
#define printk_ratelimit() __printk_ratelimit(__func__)

static inline void ratelimit_state_init(struct ratelimit_state *rs, int interval, int burst)
{
    *rs = {};
    rs->interval = interval;
    rs->burst = burst;
}

static inline void ratelimit_set_flags(struct ratelimit_state *rs, unsigned long flags)
{
    rs->flags = flags;
}

extern "C" void ratelimit_state_exit(struct ratelimit_state *rs);

// Stand-in: every state starts a fresh window at its next use (nothing passed, nothing suppressed),
// as after a boot; intervals and bursts stay as tuned. For tests that meet the same states one
// after another in one process.
void kx_ratelimit_reset_all(void);

#define printk_ratelimited(fmt, ...)                                                           \
    ({                                                                                         \
        static DEFINE_RATELIMIT_STATE(_rs, DEFAULT_RATELIMIT_INTERVAL,                         \
                                      DEFAULT_RATELIMIT_BURST);                                \
        if (__ratelimit(&_rs))                                                                 \
            printk(fmt, ##__VA_ARGS__);                                                        \
    })

#define pr_emerg_ratelimited(fmt, ...) printk_ratelimited(KERN_EMERG pr_fmt(fmt), ##__VA_ARGS__)
#define pr_alert_ratelimited(fmt, ...) printk_ratelimited(KERN_ALERT pr_fmt(fmt), ##__VA_ARGS__)
#define pr_crit_ratelimited(fmt, ...) printk_ratelimited(KERN_CRIT pr_fmt(fmt), ##__VA_ARGS__)
#define pr_err_ratelimited(fmt, ...) printk_ratelimited(KERN_ERR pr_fmt(fmt), ##__VA_ARGS__)
#define pr_warn_ratelimited(fmt, ...) printk_ratelimited(KERN_WARNING pr_fmt(fmt), ##__VA_ARGS__)
#define pr_notice_ratelimited(fmt, ...) printk_ratelimited(KERN_NOTICE pr_fmt(fmt), ##__VA_ARGS__)
#define pr_info_ratelimited(fmt, ...) printk_ratelimited(KERN_INFO pr_fmt(fmt), ##__VA_ARGS__)
