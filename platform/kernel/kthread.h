// Kernel threads on host threads. A new kthread sleeps until wake_up_process; it is a clocked task
// (sched.h), so its sleeps end when the virtual clock reaches them or when it is woken.
// kthread_stop sets the stop flag, wakes the thread and waits for its function to return, letting
// virtual time pass meanwhile; should the thread be asleep with nothing left that could ever wake
// it, kthread_stop gives up on it and returns -EINTR instead of hanging.
#pragma once

#include "platform/kernel/types.h" // before errno.h, which uses its integer types
#include "platform/kernel/errno.h"
#include "platform/kernel/sched.h"

#define NUMA_NO_NODE (-1)

extern "C" {
struct task_struct *kthread_create_on_node(int (*threadfn)(void *data), void *data, int node,
                                           const char namefmt[], ...)
    __attribute__((format(printf, 4, 5)));
int kthread_stop(struct task_struct *k);
bool kthread_should_stop(void);
void kthread_bind(struct task_struct *k, unsigned int cpu);
void *kthread_data(struct task_struct *k);
bool kthread_should_park(void);
}

#define kthread_create(threadfn, data, namefmt, ...) \
    kthread_create_on_node(threadfn, data, NUMA_NO_NODE, namefmt, ##__VA_ARGS__)

#define kthread_run(threadfn, data, namefmt, ...)                                   \
    ({                                                                              \
        struct task_struct *__k = kthread_create(threadfn, data, namefmt, ##__VA_ARGS__); \
        if (!IS_ERR(__k))                                                           \
            wake_up_process(__k);                                                   \
        __k;                                                                        \
    })

// Freezing: the board never suspends, so nothing freezes.
static inline bool try_to_freeze(void) { return false; }
static inline bool freezing(struct task_struct *) { return false; }
static inline void set_freezable(void) {}
static inline bool kthread_freezable_should_stop(bool *was_frozen)
{
    if (was_frozen)
        *was_frozen = false;
    return kthread_should_stop();
}
