// Pending timers in one list; the clock's steps fire the due ones in expiry order.
#include "platform/kernel/timer.h"

#include <condition_variable>
#include <mutex>

#include "platform/kernel/bottom_half.h"
#include "platform/kernel/export.h"
#include "platform/kernel/jiffies.h"
#include "platform/kernel/sched.h"

namespace {

struct timer_state {
    std::mutex lock;               // the list and `running`
    std::condition_variable done;  // a callback finished
    std::mutex fire;               // one thread fires timers at a time
    struct timer_list *head = nullptr;
    struct timer_list *tail = nullptr;
    struct timer_list *running = nullptr;
    task_struct *running_task = nullptr;
};

timer_state &T()
{
    static timer_state *t = new timer_state;
    return *t;
}

// A doubly linked list kept in arming order; `pprev` points at the previous link's `next`.
void unlink_locked(struct timer_list *t)
{
    timer_state &s = T();
    struct timer_list *next = t->entry.next;
    *t->entry.pprev = next;
    if (next)
        next->entry.pprev = t->entry.pprev;
    if (s.tail == t)
        s.tail = t->entry.pprev == &s.head ? nullptr
                                           : container_of(t->entry.pprev, struct timer_list, entry.next);
    t->entry.next = nullptr;
    t->entry.pprev = nullptr;
}

void link_locked(struct timer_list *t)
{
    timer_state &s = T();
    t->entry.next = nullptr;
    t->entry.pprev = s.tail ? &s.tail->entry.next : &s.head;
    *t->entry.pprev = t;
    s.tail = t;
}

int modify(struct timer_list *timer, u32 expires, bool only_pending)
{
    // Re-armed for a time already past from inside a timer: it fires at the next tick, as on the
    // board, rather than again within this run of the timers.
    if (in_serving_softirq() && time_before_eq(expires, jiffies))
        expires = jiffies + 1;
    int was_pending;
    {
        std::lock_guard<std::mutex> g(T().lock);
        was_pending = timer_pending(timer);
        if (only_pending && !was_pending)
            return 0;
        if (was_pending)
            unlink_locked(timer);
        timer->expires = expires;
        link_locked(timer);
    }
    kx_sched_kick();
    return was_pending;
}

} // namespace

extern "C" void timer_setup(struct timer_list *timer, void (*fn)(struct timer_list *), u32 flags)
{
    timer->entry.next = nullptr;
    timer->entry.pprev = nullptr;
    timer->expires = 0;
    timer->function = fn;
    timer->flags = flags;
}
EXPORT_SYMBOL(timer_setup);

extern "C" void add_timer(struct timer_list *timer) { modify(timer, timer->expires, false); }
EXPORT_SYMBOL(add_timer);

extern "C" void add_timer_on(struct timer_list *timer, int cpu)
{
    (void)cpu;
    add_timer(timer);
}
EXPORT_SYMBOL(add_timer_on);

extern "C" int mod_timer(struct timer_list *timer, u32 expires) { return modify(timer, expires, false); }
EXPORT_SYMBOL(mod_timer);

extern "C" int mod_timer_pending(struct timer_list *timer, u32 expires)
{
    return modify(timer, expires, true);
}
EXPORT_SYMBOL(mod_timer_pending);

extern "C" int timer_reduce(struct timer_list *timer, u32 expires)
{
    {
        std::lock_guard<std::mutex> g(T().lock);
        if (timer_pending(timer) && !time_before(expires, timer->expires))
            return 1;
    }
    return modify(timer, expires, false);
}
EXPORT_SYMBOL(timer_reduce);

extern "C" int del_timer(struct timer_list *timer)
{
    std::lock_guard<std::mutex> g(T().lock);
    if (!timer_pending(timer))
        return 0;
    unlink_locked(timer);
    return 1;
}
EXPORT_SYMBOL(del_timer);

extern "C" int try_to_del_timer_sync(struct timer_list *timer)
{
    std::lock_guard<std::mutex> g(T().lock);
    if (T().running == timer)
        return -1;
    if (!timer_pending(timer))
        return 0;
    unlink_locked(timer);
    return 1;
}
EXPORT_SYMBOL(try_to_del_timer_sync);

extern "C" int del_timer_sync(struct timer_list *timer)
{
    timer_state &s = T();
    std::unique_lock<std::mutex> lk(s.lock);
    // A callback that deletes its own timer must not wait for itself.
    while (s.running == timer && s.running_task != get_current())
        s.done.wait(lk);
    if (!timer_pending(timer))
        return 0;
    unlink_locked(timer);
    return 1;
}
EXPORT_SYMBOL(del_timer_sync);

bool kx_timer_next_expiry(u32 *expires)
{
    std::lock_guard<std::mutex> g(T().lock);
    bool found = false;
    u32 now = jiffies;
    s32 best = 0;
    for (struct timer_list *t = T().head; t; t = t->entry.next) {
        s32 delta = (s32)(t->expires - now);
        if (!found || delta < best) {
            best = delta;
            *expires = t->expires;
            found = true;
        }
    }
    return found;
}

void kx_timers_run(bool wait)
{
    timer_state &s = T();
    task_struct *self = get_current();
    if (self->preempt_count & SOFTIRQ_OFFSET)
        return; // already inside a timer (or another softirq) on this thread
    std::unique_lock<std::mutex> fire(s.fire, std::defer_lock);
    if (wait)
        fire.lock();
    else if (!fire.try_lock())
        return;
    for (;;) {
        struct timer_list *due = nullptr;
        {
            std::lock_guard<std::mutex> g(s.lock);
            u32 now = jiffies;
            s32 best = 1;
            for (struct timer_list *t = s.head; t; t = t->entry.next) {
                s32 delta = (s32)(t->expires - now);
                if (delta <= 0 && delta < best) {
                    best = delta;
                    due = t;
                }
            }
            if (!due)
                break;
            unlink_locked(due);
            s.running = due;
            s.running_task = self;
        }
        self->preempt_count += SOFTIRQ_OFFSET;
        due->function(due);
        self->preempt_count -= SOFTIRQ_OFFSET;
        {
            std::lock_guard<std::mutex> g(s.lock);
            s.running = nullptr;
            s.running_task = nullptr;
        }
        s.done.notify_all();
    }
}
