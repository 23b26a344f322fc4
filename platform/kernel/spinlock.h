// Spinlocks: real locks between host threads. The lock word holds the owner's pid (0 = free), so
// a lock is 4 bytes as on the board and a held lock names its owner. Holding one counts as atomic
// context (preemption disabled), so delays under it do not fire timers.
#pragma once

#include "platform/kernel/bottom_half.h"
#include "platform/kernel/irqflags.h"
#include "platform/kernel/types.h"

// Two lock types share one set of functions: the spin_* wrappers pass the inner raw lock to the
// same _raw_* calls that the raw_spin_* wrappers use. State lives in the single owner word, which
// the query helpers read without taking the lock. A lock must start at zero, through a static
// initializer or an init call, before its first use. Each unlock must be of the same kind as the
// lock call, so that the bottom-half or interrupt state is undone along with it.
typedef struct raw_spinlock {
    volatile u32 owner;
} raw_spinlock_t;

// A separate type around the raw lock, so the compiler rejects passing one kind where the other is
// expected.
typedef struct spinlock {
    struct raw_spinlock rlock;
} spinlock_t;

#define __RAW_SPIN_LOCK_UNLOCKED(name) { 0 }
// One more brace level than the raw form, because the owner word sits inside rlock.
#define __SPIN_LOCK_UNLOCKED(name) { { 0 } }
#define DEFINE_RAW_SPINLOCK(name) raw_spinlock_t name = __RAW_SPIN_LOCK_UNLOCKED(name)
#define DEFINE_SPINLOCK(name) spinlock_t name = __SPIN_LOCK_UNLOCKED(name)

extern "C" {
void _raw_spin_lock(raw_spinlock_t *lock);
// The trylock calls may return without the lock, so the result must be tested before touching the
// guarded data.
int _raw_spin_trylock(raw_spinlock_t *lock);
void _raw_spin_unlock(raw_spinlock_t *lock);
void _raw_spin_lock_bh(raw_spinlock_t *lock);
void _raw_spin_unlock_bh(raw_spinlock_t *lock);
int _raw_spin_trylock_bh(raw_spinlock_t *lock);
void _raw_spin_lock_irq(raw_spinlock_t *lock);
void _raw_spin_unlock_irq(raw_spinlock_t *lock);
// The returned state belongs to this acquisition and must be handed to the matching irqrestore
// call.
u32 _raw_spin_lock_irqsave(raw_spinlock_t *lock);
void _raw_spin_unlock_irqrestore(raw_spinlock_t *lock, u32 flags);
}

// Stores zero without looking at the old owner, so it must not run on a lock that is in use.
static inline void raw_spin_lock_init(raw_spinlock_t *l) { l->owner = 0; }
static inline void spin_lock_init(spinlock_t *l) { l->rlock.owner = 0; }

static inline void raw_spin_lock(raw_spinlock_t *l) { _raw_spin_lock(l); }
static inline void raw_spin_unlock(raw_spinlock_t *l) { _raw_spin_unlock(l); }
static inline int raw_spin_trylock(raw_spinlock_t *l) { return _raw_spin_trylock(l); }
static inline void raw_spin_lock_bh(raw_spinlock_t *l) { _raw_spin_lock_bh(l); }
static inline void raw_spin_unlock_bh(raw_spinlock_t *l) { _raw_spin_unlock_bh(l); }
static inline void raw_spin_lock_irq(raw_spinlock_t *l) { _raw_spin_lock_irq(l); }
static inline void raw_spin_unlock_irq(raw_spinlock_t *l) { _raw_spin_unlock_irq(l); }
// A macro because it assigns to flags, which must therefore be a plain variable of the caller's
// and not a pointer to one.
#define raw_spin_lock_irqsave(l, flags) do { (flags) = _raw_spin_lock_irqsave(l); } while (0)
#define raw_spin_unlock_irqrestore(l, flags) _raw_spin_unlock_irqrestore(l, (u32)(flags))
// A relaxed snapshot: the answer may be stale at once and orders no other memory access, so it
// cannot replace taking the lock.
static inline int raw_spin_is_locked(raw_spinlock_t *l) { return __atomic_load_n(&l->owner, __ATOMIC_RELAXED) != 0; }

// Being a function, it makes the irqsave macros below accept nothing but a spinlock_t pointer.
static inline raw_spinlock_t *spinlock_check(spinlock_t *l) { return &l->rlock; }
static inline void spin_lock(spinlock_t *l) { _raw_spin_lock(&l->rlock); }
static inline void spin_unlock(spinlock_t *l) { _raw_spin_unlock(&l->rlock); }
static inline int spin_trylock(spinlock_t *l) { return _raw_spin_trylock(&l->rlock); }
static inline void spin_lock_bh(spinlock_t *l) { _raw_spin_lock_bh(&l->rlock); }
static inline void spin_unlock_bh(spinlock_t *l) { _raw_spin_unlock_bh(&l->rlock); }
static inline int spin_trylock_bh(spinlock_t *l) { return _raw_spin_trylock_bh(&l->rlock); }
static inline void spin_lock_irq(spinlock_t *l) { _raw_spin_lock_irq(&l->rlock); }
static inline void spin_unlock_irq(spinlock_t *l) { _raw_spin_unlock_irq(&l->rlock); }
#define spin_lock_irqsave(l, flags) do { (flags) = _raw_spin_lock_irqsave(spinlock_check(l)); } while (0)
#define spin_unlock_irqrestore(l, flags) _raw_spin_unlock_irqrestore(spinlock_check(l), (u32)(flags))
// The nesting subclass is dropped, and the lock is taken as usual.
#define spin_lock_nested(l, subclass) spin_lock(l)
#define spin_lock_irqsave_nested(l, flags, subclass) spin_lock_irqsave(l, flags)
static inline int spin_is_locked(spinlock_t *l) { return raw_spin_is_locked(&l->rlock); }
// Constantly 0, so loops that yield on contention never do so through this test.
static inline int spin_is_contended(spinlock_t *) { return 0; }
// The pid of the task holding the lock, 0 when free.
static inline int spin_lock_owner(spinlock_t *l) { return (int)__atomic_load_n(&l->rlock.owner, __ATOMIC_RELAXED); }

// This and lockdep_assert_held only evaluate their argument; neither looks at the owner word.
#define assert_spin_locked(l) do { (void)(l); } while (0)
#define lockdep_assert_held(l) do { (void)(l); } while (0)
// A constant 1 whoever holds the lock, so it suits assertions but not decisions about locking.
#define lockdep_is_held(l) 1
#define lockdep_set_class(l, k) do { (void)(l); } while (0)
