// Timers on the tick counter. A timer fires once the virtual clock has reached its expiry; it runs
// in the thread that moved the clock, in softirq context (in_softirq() is true while it runs).
// Timers due at the same tick fire in the order of their expiry, then of their arming.
#pragma once

#include "platform/kernel/types.h"

struct timer_list;

// Same shape as the board's record: a list link, the expiry, the function, the flags.
struct kx_timer_link {
    struct timer_list *next;
    struct timer_list **pprev; // NULL while not pending
};

struct timer_list {
    struct kx_timer_link entry;
    u32 expires;
    void (*function)(struct timer_list *);
    u32 flags;
};

#define TIMER_DEFERRABLE 0x00080000u
#define TIMER_PINNED 0x00100000u
#define TIMER_IRQSAFE 0x00200000u

#define __TIMER_INITIALIZER(fn, fl) { {nullptr, nullptr}, 0, (fn), (fl) }
#define DEFINE_TIMER(name, fn) struct timer_list name = __TIMER_INITIALIZER(fn, 0)

#define from_timer(var, callback_timer, timer_fieldname) \
    container_of(callback_timer, __typeof__(*var), timer_fieldname)

extern "C" {
void timer_setup(struct timer_list *timer, void (*fn)(struct timer_list *), u32 flags);
void add_timer(struct timer_list *timer);
void add_timer_on(struct timer_list *timer, int cpu);
int mod_timer(struct timer_list *timer, u32 expires);
int mod_timer_pending(struct timer_list *timer, u32 expires);
int timer_reduce(struct timer_list *timer, u32 expires);
int del_timer(struct timer_list *timer);
int try_to_del_timer_sync(struct timer_list *timer);
int del_timer_sync(struct timer_list *timer);
}

#define timer_setup_on_stack(t, fn, fl) timer_setup(t, fn, fl)
#define destroy_timer_on_stack(t) do { (void)(t); } while (0)
#define del_singleshot_timer_sync(t) del_timer_sync(t)

static inline int timer_pending(const struct timer_list *timer) { return timer->entry.pprev != nullptr; }

// Inside the platform: the earliest pending expiry, and firing the timers that are due.
bool kx_timer_next_expiry(u32 *expires);
// Fires every due timer. With `wait` false it returns at once if another thread is firing.
void kx_timers_run(bool wait);
