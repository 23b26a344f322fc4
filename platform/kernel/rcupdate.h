// Read-copy update. Readers mark their sections per task (rcu_read_lock nests); they never block.
//
// Grace periods are driven, not timed: synchronize_rcu waits until every task that was inside a
// read-side section when it started has left that section (a reader on another thread holds it
// up, the caller's own section does not), then runs the callbacks that call_rcu queued before it
// started. rcu_barrier and kx_rcu_run_grace_period do the same. Nothing else runs callbacks: the
// passing of virtual time alone ends no grace period. Callbacks run in the calling thread, in
// softirq context, in the order they were queued.
#pragma once

#include "platform/kernel/bottom_half.h"
#include "platform/kernel/types.h"

struct callback_head {
    struct callback_head *next;
    void (*func)(struct callback_head *head);
};
#define rcu_head callback_head
typedef void (*rcu_callback_t)(struct rcu_head *head);

#define __rcu

extern "C" {
void __rcu_read_lock(void);
void __rcu_read_unlock(void);
void synchronize_rcu(void);
void call_rcu(struct rcu_head *head, rcu_callback_t func);
void rcu_barrier(void);
// Frees (head - offset) after a grace period: the board's kfree_rcu encoding.
void kfree_call_rcu(struct rcu_head *head, rcu_callback_t func);
// Runs one grace period: waits for the readers, then runs the callbacks queued before.
void kx_rcu_run_grace_period(void);
// Callbacks queued and not yet run.
u32 kx_rcu_pending_callbacks(void);
}

static inline void rcu_read_lock(void) { __rcu_read_lock(); }
static inline void rcu_read_unlock(void) { __rcu_read_unlock(); }
static inline void rcu_read_lock_bh(void) { local_bh_disable(); __rcu_read_lock(); }
static inline void rcu_read_unlock_bh(void) { __rcu_read_unlock(); local_bh_enable(); }
static inline void rcu_read_lock_sched(void) { preempt_disable(); __rcu_read_lock(); }
static inline void rcu_read_unlock_sched(void) { __rcu_read_unlock(); preempt_enable(); }
static inline int rcu_read_lock_held(void) { return __atomic_load_n(&get_current()->rcu_read_lock_nesting, __ATOMIC_RELAXED) > 0; }
static inline int rcu_read_lock_bh_held(void) { return rcu_read_lock_held() || in_softirq(); }

#define synchronize_rcu_bh() synchronize_rcu()
#define synchronize_sched() synchronize_rcu()
#define synchronize_rcu_expedited() synchronize_rcu()
#define call_rcu_bh(h, f) call_rcu(h, f)
#define call_rcu_sched(h, f) call_rcu(h, f)
#define rcu_barrier_bh() rcu_barrier()

#define rcu_dereference_raw(p) __atomic_load_n(&(p), __ATOMIC_CONSUME)
#define rcu_dereference(p) rcu_dereference_raw(p)
#define rcu_dereference_bh(p) rcu_dereference_raw(p)
#define rcu_dereference_sched(p) rcu_dereference_raw(p)
#define rcu_dereference_check(p, c) rcu_dereference_raw(p)
#define rcu_dereference_bh_check(p, c) rcu_dereference_raw(p)
#define rcu_dereference_protected(p, c) (p)
#define rtnl_dereference_raw(p) (p)
#define rcu_access_pointer(p) READ_ONCE(p)
#define rcu_assign_pointer(p, v) __atomic_store_n(&(p), (v), __ATOMIC_RELEASE)
#define RCU_INIT_POINTER(p, v) do { (p) = (v); } while (0)
#define RCU_INITIALIZER(v) (v)
#define rcu_replace_pointer(rcu_ptr, ptr, c)            \
    ({                                                  \
        __typeof__(ptr) __old = (rcu_ptr);              \
        rcu_assign_pointer((rcu_ptr), (ptr));           \
        __old;                                          \
    })
#define rcu_swap_protected(rcu_ptr, ptr, c)             \
    do {                                                \
        __typeof__(ptr) __tmp = (rcu_ptr);              \
        rcu_assign_pointer((rcu_ptr), (ptr));           \
        (ptr) = __tmp;                                  \
    } while (0)

#define kfree_rcu(ptr, rhf)                                                                \
    kfree_call_rcu(&((ptr)->rhf), (rcu_callback_t)(uintptr_t)offsetof(__typeof__(*(ptr)), rhf))
