// Sleeping mutexes. A waiting task sleeps in the scheduler (a kernel thread waiting on a mutex does
// not hold back the virtual clock). The owner is recorded; mutex_lock_interruptible never sees a
// signal, so it always takes the lock.
#pragma once

#include "platform/kernel/spinlock.h"
#include "platform/kernel/types.h"

struct task_struct;

// A list of tasks sleeping on a lock, kept under the scheduler lock.
struct kx_wait_list {
    void *next;
    void *prev;
};

// Same field sizes as the board's record: owner, wait lock, spin queue, wait list.
struct mutex {
    struct task_struct *volatile owner;
    spinlock_t wait_lock;
    u32 osq;
    struct kx_wait_list wait_list;
};

#define __MUTEX_INITIALIZER(name) { nullptr, __SPIN_LOCK_UNLOCKED(name), 0, { nullptr, nullptr } }
#define DEFINE_MUTEX(name) struct mutex name = __MUTEX_INITIALIZER(name)

extern "C" {
void __mutex_init(struct mutex *lock, const char *name, void *key);
void mutex_lock(struct mutex *lock);
int mutex_lock_interruptible(struct mutex *lock);
int mutex_lock_killable(struct mutex *lock);
int mutex_trylock(struct mutex *lock);
void mutex_unlock(struct mutex *lock);
int mutex_is_locked(struct mutex *lock);
void mutex_destroy(struct mutex *lock);
}

#define mutex_init(m) __mutex_init((m), #m, nullptr)
#define mutex_lock_nested(m, subclass) mutex_lock(m)
#define mutex_lock_interruptible_nested(m, subclass) mutex_lock_interruptible(m)
static inline struct task_struct *__mutex_owner(struct mutex *m) { return __atomic_load_n(&m->owner, __ATOMIC_RELAXED); }
static inline bool mutex_is_owned_by_current(struct mutex *m, struct task_struct *cur) { return __mutex_owner(m) == cur; }

// Inside the platform: sleeping until `try_take(arg)` succeeds, and waking those that sleep.
// try_take runs under the scheduler lock and must not block.
void kx_lock_wait(struct kx_wait_list *wl, bool (*try_take)(void *arg), void *arg);
void kx_lock_wake(struct kx_wait_list *wl, bool all);
