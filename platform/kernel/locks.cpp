// Spinlocks, reader-writer locks, mutexes, reader-writer semaphores, local interrupt and
// bottom-half state, and the 64-bit atomics.
#include <mutex>
#include <sched.h>

#include "platform/kernel/atomic.h"
#include "platform/kernel/bottom_half.h"
#include "platform/kernel/export.h"
#include "platform/kernel/irqflags.h"
#include "platform/kernel/mutex.h"
#include "platform/kernel/rwlock.h"
#include "platform/kernel/rwsem.h"
#include "platform/kernel/sched.h"
#include "platform/kernel/softirq.h"
#include "platform/kernel/spinlock.h"

namespace {

void spin_wait(unsigned *spins)
{
    // Another host thread holds the lock: after a short spin, give the CPU away (under the
    // emulator there may be fewer host CPUs than spinning threads).
    if (++*spins > 64)
        sched_yield();
    else
        __atomic_signal_fence(__ATOMIC_SEQ_CST);
}

u32 owner_id() { return (u32)get_current()->pid; }

} // namespace

extern "C" {

// ---- Local interrupt and bottom-half state ----

u32 arch_local_irq_save(void)
{
    task_struct *t = get_current();
    u32 flags = t->irqs_off ? 0 : KX_IRQ_ENABLED;
    t->irqs_off = 1;
    return flags;
}

void arch_local_irq_restore(u32 flags) { get_current()->irqs_off = (flags & KX_IRQ_ENABLED) ? 0 : 1; }
void arch_local_irq_disable(void) { get_current()->irqs_off = 1; }
void arch_local_irq_enable(void) { get_current()->irqs_off = 0; }
u32 arch_local_save_flags(void) { return get_current()->irqs_off ? 0 : KX_IRQ_ENABLED; }

void local_bh_disable(void) { get_current()->preempt_count += SOFTIRQ_DISABLE_OFFSET; }
void local_bh_enable(void)
{
    get_current()->preempt_count -= SOFTIRQ_DISABLE_OFFSET;
    if (!in_interrupt() && local_softirq_pending())
        do_softirq();
}
void irq_enter(void) { get_current()->preempt_count += HARDIRQ_OFFSET; }
void irq_exit(void)
{
    get_current()->preempt_count -= HARDIRQ_OFFSET;
    if (!in_interrupt() && local_softirq_pending())
        do_softirq();
}

// ---- Spinlocks ----

int _raw_spin_trylock(raw_spinlock_t *lock)
{
    preempt_disable();
    u32 expected = 0;
    if (__atomic_compare_exchange_n(&lock->owner, &expected, owner_id(), false, __ATOMIC_ACQUIRE,
                                    __ATOMIC_RELAXED))
        return 1;
    preempt_enable();
    return 0;
}

void _raw_spin_lock(raw_spinlock_t *lock)
{
    preempt_disable();
    u32 me = owner_id();
    unsigned spins = 0;
    for (;;) {
        u32 expected = 0;
        if (__atomic_compare_exchange_n(&lock->owner, &expected, me, false, __ATOMIC_ACQUIRE,
                                        __ATOMIC_RELAXED))
            return;
        spin_wait(&spins);
    }
}

void _raw_spin_unlock(raw_spinlock_t *lock)
{
    __atomic_store_n(&lock->owner, 0, __ATOMIC_RELEASE);
    preempt_enable();
}

void _raw_spin_lock_bh(raw_spinlock_t *lock)
{
    local_bh_disable();
    _raw_spin_lock(lock);
}

void _raw_spin_unlock_bh(raw_spinlock_t *lock)
{
    _raw_spin_unlock(lock);
    local_bh_enable();
}

int _raw_spin_trylock_bh(raw_spinlock_t *lock)
{
    local_bh_disable();
    if (_raw_spin_trylock(lock))
        return 1;
    local_bh_enable();
    return 0;
}

void _raw_spin_lock_irq(raw_spinlock_t *lock)
{
    arch_local_irq_disable();
    _raw_spin_lock(lock);
}

void _raw_spin_unlock_irq(raw_spinlock_t *lock)
{
    _raw_spin_unlock(lock);
    arch_local_irq_enable();
}

u32 _raw_spin_lock_irqsave(raw_spinlock_t *lock)
{
    u32 flags = arch_local_irq_save();
    _raw_spin_lock(lock);
    return flags;
}

void _raw_spin_unlock_irqrestore(raw_spinlock_t *lock, u32 flags)
{
    _raw_spin_unlock(lock);
    arch_local_irq_restore(flags);
}

// ---- Reader-writer spinlocks ----

int _raw_read_trylock(rwlock_t *l)
{
    preempt_disable();
    u32 v = __atomic_load_n(&l->lock, __ATOMIC_RELAXED);
    while (!(v & KX_RW_WRITER))
        if (__atomic_compare_exchange_n(&l->lock, &v, v + 1, true, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
            return 1;
    preempt_enable();
    return 0;
}

int _raw_write_trylock(rwlock_t *l)
{
    preempt_disable();
    u32 expected = 0;
    if (__atomic_compare_exchange_n(&l->lock, &expected, KX_RW_WRITER, false, __ATOMIC_ACQUIRE,
                                    __ATOMIC_RELAXED))
        return 1;
    preempt_enable();
    return 0;
}

void _raw_read_lock(rwlock_t *l)
{
    unsigned spins = 0;
    while (!_raw_read_trylock(l))
        spin_wait(&spins);
}

void _raw_write_lock(rwlock_t *l)
{
    unsigned spins = 0;
    while (!_raw_write_trylock(l))
        spin_wait(&spins);
}

void _raw_read_unlock(rwlock_t *l)
{
    __atomic_fetch_sub(&l->lock, 1, __ATOMIC_RELEASE);
    preempt_enable();
}

void _raw_write_unlock(rwlock_t *l)
{
    __atomic_store_n(&l->lock, 0, __ATOMIC_RELEASE);
    preempt_enable();
}

} // extern "C"

// ---- Sleeping on a lock ----

namespace {
struct lock_waiter {
    lock_waiter *next;
    lock_waiter *prev;
    task_struct *task;
};
} // namespace

void kx_lock_wait(struct kx_wait_list *wl, bool (*try_take)(void *arg), void *arg)
{
    task_struct *self = get_current();
    kx_sched_lock();
    if (try_take(arg)) {
        kx_sched_unlock();
        return;
    }
    lock_waiter w = {nullptr, (lock_waiter *)wl->prev, self};
    if (w.prev)
        w.prev->next = &w;
    else
        wl->next = &w;
    wl->prev = &w;
    for (;;) {
        self->state = TASK_UNINTERRUPTIBLE;
        if (try_take(arg))
            break;
        kx_schedule_locked(KX_NO_DEADLINE, false);
    }
    self->state = TASK_RUNNING;
    if (w.prev)
        w.prev->next = w.next;
    else
        wl->next = w.next;
    if (w.next)
        w.next->prev = w.prev;
    else
        wl->prev = w.prev;
    kx_sched_unlock();
}

void kx_lock_wake(struct kx_wait_list *wl, bool all)
{
    kx_sched_lock();
    for (lock_waiter *w = (lock_waiter *)wl->next; w; w = w->next) {
        kx_wake_locked(w->task, TASK_NORMAL);
        if (!all)
            break;
    }
    kx_sched_unlock();
}

// ---- Mutexes ----

namespace {
bool mutex_try_take(void *arg)
{
    struct mutex *m = (struct mutex *)arg;
    task_struct *expected = nullptr;
    return __atomic_compare_exchange_n(&m->owner, &expected, get_current(), false, __ATOMIC_ACQUIRE,
                                       __ATOMIC_RELAXED);
}
} // namespace

extern "C" {

void __mutex_init(struct mutex *lock, const char *name, void *key)
{
    (void)name;
    (void)key;
    lock->owner = nullptr;
    spin_lock_init(&lock->wait_lock);
    lock->osq = 0;
    lock->wait_list.next = lock->wait_list.prev = nullptr;
}

void mutex_lock(struct mutex *lock)
{
    if (mutex_try_take(lock))
        return;
    kx_lock_wait(&lock->wait_list, mutex_try_take, lock);
}

int mutex_lock_interruptible(struct mutex *lock)
{
    mutex_lock(lock);
    return 0;
}

int mutex_lock_killable(struct mutex *lock)
{
    mutex_lock(lock);
    return 0;
}

int mutex_trylock(struct mutex *lock) { return mutex_try_take(lock) ? 1 : 0; }

void mutex_unlock(struct mutex *lock)
{
    __atomic_store_n(&lock->owner, nullptr, __ATOMIC_RELEASE);
    kx_lock_wake(&lock->wait_list, false);
}

int mutex_is_locked(struct mutex *lock) { return __mutex_owner(lock) != nullptr; }

void mutex_destroy(struct mutex *lock) { (void)lock; }

} // extern "C"

// ---- Reader-writer semaphores ----

namespace {
bool rwsem_try_read(void *arg)
{
    struct rw_semaphore *sem = (struct rw_semaphore *)arg;
    s32 c = __atomic_load_n(&sem->count, __ATOMIC_RELAXED);
    while (c >= 0)
        if (__atomic_compare_exchange_n(&sem->count, &c, c + 1, true, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
            return true;
    return false;
}

bool rwsem_try_write(void *arg)
{
    struct rw_semaphore *sem = (struct rw_semaphore *)arg;
    s32 expected = 0;
    if (!__atomic_compare_exchange_n(&sem->count, &expected, KX_RWSEM_WRITER, false, __ATOMIC_ACQUIRE,
                                     __ATOMIC_RELAXED))
        return false;
    sem->owner = get_current();
    return true;
}
} // namespace

extern "C" {

void __init_rwsem(struct rw_semaphore *sem, const char *name, void *key)
{
    (void)name;
    (void)key;
    sem->count = 0;
    sem->wait_list.next = sem->wait_list.prev = nullptr;
    spin_lock_init(&sem->wait_lock);
    sem->osq = 0;
    sem->owner = nullptr;
}

void down_read(struct rw_semaphore *sem)
{
    if (!rwsem_try_read(sem))
        kx_lock_wait(&sem->wait_list, rwsem_try_read, sem);
}

int down_read_killable(struct rw_semaphore *sem)
{
    down_read(sem);
    return 0;
}

int down_read_trylock(struct rw_semaphore *sem) { return rwsem_try_read(sem) ? 1 : 0; }

void up_read(struct rw_semaphore *sem)
{
    if (__atomic_sub_fetch(&sem->count, 1, __ATOMIC_RELEASE) == 0)
        kx_lock_wake(&sem->wait_list, true);
}

void down_write(struct rw_semaphore *sem)
{
    if (!rwsem_try_write(sem))
        kx_lock_wait(&sem->wait_list, rwsem_try_write, sem);
}

int down_write_killable(struct rw_semaphore *sem)
{
    down_write(sem);
    return 0;
}

int down_write_trylock(struct rw_semaphore *sem) { return rwsem_try_write(sem) ? 1 : 0; }

void up_write(struct rw_semaphore *sem)
{
    sem->owner = nullptr;
    __atomic_store_n(&sem->count, 0, __ATOMIC_RELEASE);
    kx_lock_wake(&sem->wait_list, true);
}

void downgrade_write(struct rw_semaphore *sem)
{
    sem->owner = nullptr;
    __atomic_store_n(&sem->count, 1, __ATOMIC_RELEASE);
    kx_lock_wake(&sem->wait_list, true);
}

} // extern "C"

// ---- 64-bit atomics behind hashed locks ----

namespace {
std::mutex *atomic64_lock(const atomic64_t *v)
{
    static std::mutex *locks = new std::mutex[16];
    return &locks[((uintptr_t)v >> 3) & 15];
}
} // namespace

extern "C" {

s64 atomic64_read(const atomic64_t *v)
{
    std::lock_guard<std::mutex> g(*atomic64_lock(v));
    return v->counter;
}

void atomic64_set(atomic64_t *v, s64 i)
{
    std::lock_guard<std::mutex> g(*atomic64_lock(v));
    v->counter = i;
}

s64 atomic64_add_return(s64 i, atomic64_t *v)
{
    std::lock_guard<std::mutex> g(*atomic64_lock(v));
    v->counter = (s64)((u64)v->counter + (u64)i);
    return v->counter;
}

s64 atomic64_fetch_add(s64 i, atomic64_t *v)
{
    std::lock_guard<std::mutex> g(*atomic64_lock(v));
    s64 old = v->counter;
    v->counter = (s64)((u64)old + (u64)i);
    return old;
}

s64 atomic64_xchg(atomic64_t *v, s64 n)
{
    std::lock_guard<std::mutex> g(*atomic64_lock(v));
    s64 old = v->counter;
    v->counter = n;
    return old;
}

s64 atomic64_cmpxchg(atomic64_t *v, s64 o, s64 n)
{
    std::lock_guard<std::mutex> g(*atomic64_lock(v));
    s64 old = v->counter;
    if (old == o)
        v->counter = n;
    return old;
}

bool atomic64_add_unless(atomic64_t *v, s64 a, s64 u)
{
    std::lock_guard<std::mutex> g(*atomic64_lock(v));
    if (v->counter == u)
        return false;
    v->counter = (s64)((u64)v->counter + (u64)a);
    return true;
}

} // extern "C"

EXPORT_SYMBOL(_raw_spin_lock);
EXPORT_SYMBOL(_raw_spin_trylock);
EXPORT_SYMBOL(_raw_spin_unlock);
EXPORT_SYMBOL(_raw_spin_lock_bh);
EXPORT_SYMBOL(_raw_spin_unlock_bh);
EXPORT_SYMBOL(_raw_spin_lock_irq);
EXPORT_SYMBOL(_raw_spin_unlock_irq);
EXPORT_SYMBOL(_raw_spin_lock_irqsave);
EXPORT_SYMBOL(_raw_spin_unlock_irqrestore);
EXPORT_SYMBOL(_raw_read_lock);
EXPORT_SYMBOL(_raw_read_unlock);
EXPORT_SYMBOL(_raw_write_lock);
EXPORT_SYMBOL(_raw_write_unlock);
EXPORT_SYMBOL(arch_local_irq_save);
EXPORT_SYMBOL(arch_local_irq_restore);
EXPORT_SYMBOL(local_bh_disable);
EXPORT_SYMBOL(local_bh_enable);
EXPORT_SYMBOL(__mutex_init);
EXPORT_SYMBOL(mutex_lock);
EXPORT_SYMBOL(mutex_lock_interruptible);
EXPORT_SYMBOL(mutex_trylock);
EXPORT_SYMBOL(mutex_unlock);
EXPORT_SYMBOL(mutex_is_locked);
EXPORT_SYMBOL(__init_rwsem);
EXPORT_SYMBOL(down_read);
EXPORT_SYMBOL(up_read);
EXPORT_SYMBOL(down_write);
EXPORT_SYMBOL(up_write);
EXPORT_SYMBOL(atomic64_read);
EXPORT_SYMBOL(atomic64_set);
EXPORT_SYMBOL(atomic64_add_return);
