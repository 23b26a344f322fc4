// Wait queues: tasks sleep on a queue head until a waker calls wake_up. The lists are kept under
// the scheduler lock; the head's spinlock is there for code that takes it around its own state.
// Timeouts are jiffies of virtual time; interruptible waits never see a signal.
#pragma once

#include "platform/kernel/types.h" // before errno.h, which uses its integer types
#include "platform/kernel/errno.h"
#include "platform/kernel/sched.h"
#include "platform/kernel/spinlock.h"

// Lets a task sleep until a condition holds, and lets others wake it through a shared list. A
// waiter links an entry into the head's circular list, sets its own state and tests the condition,
// then sleeps; a waker walks the list and calls each entry's function, which decides how to wake
// the task. The wait_event macros wrap their condition in a lambda and hand it to kx_wait_event(),
// which runs this loop. Wakers must change the condition before they wake, because a woken task
// tests it again and goes back to sleep if it is false.
struct wait_queue_entry;
// A negative result ends the walk over the queue, 0 means nothing was woken, and a positive one
// counts against the exclusive limit if the entry is exclusive.
typedef int (*wait_queue_func_t)(struct wait_queue_entry *wq_entry, unsigned int mode, int flags, void *key);

// Serves as both list head and member: an empty head, like an unlinked entry, points at itself.
struct kx_wq_link {
    struct kx_wq_link *next;
    struct kx_wq_link *prev;
};

#define WQ_FLAG_EXCLUSIVE 0x01u
#define WQ_FLAG_WOKEN 0x02u

struct wait_queue_entry {
    unsigned int flags;
    void *private_data; // the task that waits
    wait_queue_func_t func;
    struct kx_wq_link entry;
};
typedef struct wait_queue_entry wait_queue_entry_t;

struct wait_queue_head {
    spinlock_t lock;
    struct kx_wq_link head;
};
typedef struct wait_queue_head wait_queue_head_t;

// Takes the address of `name` itself, so the result fits only the variable being defined and
// cannot be copied to another head.
#define __WAIT_QUEUE_HEAD_INITIALIZER(name) { __SPIN_LOCK_UNLOCKED(name.lock), { &(name).head, &(name).head } }
#define DECLARE_WAIT_QUEUE_HEAD(name) struct wait_queue_head name = __WAIT_QUEUE_HEAD_INITIALIZER(name)

extern "C" {
void __init_waitqueue_head(struct wait_queue_head *wq_head, const char *name, void *key);
int default_wake_function(struct wait_queue_entry *wq_entry, unsigned int mode, int flags, void *key);
int autoremove_wake_function(struct wait_queue_entry *wq_entry, unsigned int mode, int flags, void *key);
void add_wait_queue(struct wait_queue_head *wq_head, struct wait_queue_entry *wq_entry);
void add_wait_queue_exclusive(struct wait_queue_head *wq_head, struct wait_queue_entry *wq_entry);
void remove_wait_queue(struct wait_queue_head *wq_head, struct wait_queue_entry *wq_entry);
void prepare_to_wait(struct wait_queue_head *wq_head, struct wait_queue_entry *wq_entry, int state);
void prepare_to_wait_exclusive(struct wait_queue_head *wq_head, struct wait_queue_entry *wq_entry, int state);
void finish_wait(struct wait_queue_head *wq_head, struct wait_queue_entry *wq_entry);
void __wake_up(struct wait_queue_head *wq_head, unsigned int mode, int nr_exclusive, void *key);
int waitqueue_active(struct wait_queue_head *wq_head);
}

#define init_waitqueue_head(wq) __init_waitqueue_head((wq), #wq, nullptr)

// With default_wake_function the entry stays queued after a wake, so the user has to take it off
// with remove_wait_queue().
static inline void init_waitqueue_entry(struct wait_queue_entry *e, struct task_struct *p)
{
    e->flags = 0;
    e->private_data = p;
    e->func = default_wake_function;
    e->entry.next = e->entry.prev = &e->entry;
}
// Binds the entry to the calling task, so the task that will sleep must run this itself.
static inline void init_wait_entry(struct wait_queue_entry *e, unsigned int flags)
{
    e->flags = flags;
    e->private_data = get_current();
    e->func = autoremove_wake_function;
    e->entry.next = e->entry.prev = &e->entry;
}
#define DECLARE_WAITQUEUE(name, tsk) \
    struct wait_queue_entry name = { 0, (tsk), default_wake_function, { &(name).entry, &(name).entry } }
#define DEFINE_WAIT(name) \
    struct wait_queue_entry name = { 0, get_current(), autoremove_wake_function, { &(name).entry, &(name).entry } }
#define init_wait(e) init_wait_entry((e), 0)

// The number limits exclusive waiters only, and 0 means no limit; non-exclusive ones ahead of them
// are woken in any case.
#define wake_up(x) __wake_up(x, TASK_NORMAL, 1, nullptr)
#define wake_up_nr(x, nr) __wake_up(x, TASK_NORMAL, nr, nullptr)
#define wake_up_all(x) __wake_up(x, TASK_NORMAL, 0, nullptr)
#define wake_up_interruptible(x) __wake_up(x, TASK_INTERRUPTIBLE, 1, nullptr)
#define wake_up_interruptible_nr(x, nr) __wake_up(x, TASK_INTERRUPTIBLE, nr, nullptr)
#define wake_up_interruptible_all(x) __wake_up(x, TASK_INTERRUPTIBLE, 0, nullptr)
#define wake_up_interruptible_sync(x) wake_up_interruptible(x)
// The event mask travels to each entry's function as the key pointer; default_wake_function()
// ignores it.
#define wake_up_poll(x, m) __wake_up(x, TASK_NORMAL, 1, (void *)(uintptr_t)(m))
#define wake_up_interruptible_poll(x, m) __wake_up(x, TASK_INTERRUPTIBLE, 1, (void *)(uintptr_t)(m))

// The body of every wait_event form: returns the jiffies left (at least 1) once the condition
// holds, 0 when the timeout ran out first.
template <typename Cond>
static inline long kx_wait_event(struct wait_queue_head *wq, Cond cond, int state, long timeout)
{
    // When the condition already holds, the queue is not touched. A timeout of 0 then gives 1, so
    // that 0 can only mean "timed out".
    if (cond())
        return timeout ? timeout : 1;
    struct wait_queue_entry w;
    init_wait_entry(&w, 0);
    long ret = timeout;
    for (;;) {
        // Must come before the test. If the condition were tested first, a wake-up between test
        // and linking would find no entry and be lost.
        prepare_to_wait(wq, &w, state);
        if (cond()) {
            // The condition can come true just as the time runs out: ret is 0 after the last
            // sleep, yet the wait succeeded, so it reports 1.
            if (!ret)
                ret = 1;
            break;
        }
        if (!ret)
            break;
        // Carries the remainder into the next round: with a timeout of 10, a wake after 4 jiffies
        // on a false condition leaves 6 to sleep. At 0 the loop still tests once more before
        // giving up.
        ret = schedule_timeout(ret);
    }
    // Needed on both ways out of the loop, as `w` is about to go out of scope and may still be
    // linked.
    finish_wait(wq, &w);
    return ret;
}

// The condition is captured by reference and evaluated again after each wake, so it should
// tolerate being run several times.
#define wait_event(wq, condition) \
    ((void)kx_wait_event(&(wq), [&]() -> bool { return (condition); }, TASK_UNINTERRUPTIBLE, MAX_SCHEDULE_TIMEOUT))
#define wait_event_timeout(wq, condition, timeout) \
    kx_wait_event(&(wq), [&]() -> bool { return (condition); }, TASK_UNINTERRUPTIBLE, (long)(timeout))
// The comma expression throws the remaining time away and yields 0.
#define wait_event_interruptible(wq, condition) \
    ((int)(kx_wait_event(&(wq), [&]() -> bool { return (condition); }, TASK_INTERRUPTIBLE, MAX_SCHEDULE_TIMEOUT), 0))
#define wait_event_interruptible_timeout(wq, condition, timeout) \
    kx_wait_event(&(wq), [&]() -> bool { return (condition); }, TASK_INTERRUPTIBLE, (long)(timeout))
// Sleeps as TASK_INTERRUPTIBLE, so the wake_up_interruptible forms reach it too.
#define wait_event_killable(wq, condition) wait_event_interruptible(wq, condition)
#define wait_event_idle(wq, condition) wait_event(wq, condition)
#define wait_event_freezable(wq, condition) wait_event_interruptible(wq, condition)
#define wait_event_freezable_timeout(wq, condition, timeout) wait_event_interruptible_timeout(wq, condition, timeout)
