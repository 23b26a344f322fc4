// Reader-writer semaphores: sleeping locks with many readers or one writer.
#pragma once

#include "platform/kernel/mutex.h"

// Declares a sleeping lock whose state sits in one counter: 0 is free, a positive value is the
// number of readers, and -1 is a writer. The down functions take the lock and the up functions
// give it back.
struct rw_semaphore {
    volatile s32 count;                // readers, or KX_RWSEM_WRITER
    struct kx_wait_list wait_list;
    spinlock_t wait_lock;
    u32 osq;
    struct task_struct *volatile owner; // the writer
};

#define KX_RWSEM_WRITER (-1)
// Fills the fields by position, so a field added or moved in struct rw_semaphore must be matched
// here.
#define __RWSEM_INITIALIZER(name) { 0, { nullptr, nullptr }, __SPIN_LOCK_UNLOCKED(name), 0, nullptr }
#define DECLARE_RWSEM(name) struct rw_semaphore name = __RWSEM_INITIALIZER(name)

extern "C" {
void __init_rwsem(struct rw_semaphore *sem, const char *name, void *key);
void down_read(struct rw_semaphore *sem);
int down_read_killable(struct rw_semaphore *sem);
int down_read_trylock(struct rw_semaphore *sem);
void up_read(struct rw_semaphore *sem);
void down_write(struct rw_semaphore *sem);
int down_write_killable(struct rw_semaphore *sem);
int down_write_trylock(struct rw_semaphore *sem);
void up_write(struct rw_semaphore *sem);
void downgrade_write(struct rw_semaphore *sem);
}

#define init_rwsem(sem) __init_rwsem((sem), #sem, nullptr)
// The subclass argument is dropped unevaluated.
#define down_read_nested(sem, subclass) down_read(sem)
#define down_write_nested(sem, subclass) down_write(sem)
// A relaxed snapshot: true for readers and for a writer alike, and possibly stale on return.
static inline int rwsem_is_locked(struct rw_semaphore *sem) { return __atomic_load_n(&sem->count, __ATOMIC_RELAXED) != 0; }
