// Reader-writer spinlocks: one 32-bit word, the top bit for a writer and the rest counting readers.
#pragma once

#include "platform/kernel/spinlock.h"

// Wraps the _raw_ lock calls with variants that also keep bottom halves or interrupts off. Each
// variant disables first and locks second, then unlocks before enabling; otherwise a handler could
// interrupt the holder on the same CPU and spin on a lock that can't be released. Zero is the
// unlocked state, used by both the static and the run-time initialiser.
typedef struct {
    volatile u32 lock;
} rwlock_t;

#define KX_RW_WRITER 0x80000000u
#define __RW_LOCK_UNLOCKED(name) { 0 }
#define DEFINE_RWLOCK(name) rwlock_t name = __RW_LOCK_UNLOCKED(name)

extern "C" {
void _raw_read_lock(rwlock_t *l);
void _raw_read_unlock(rwlock_t *l);
void _raw_write_lock(rwlock_t *l);
void _raw_write_unlock(rwlock_t *l);
int _raw_read_trylock(rwlock_t *l);
int _raw_write_trylock(rwlock_t *l);
}

// A plain store that discards whatever the word held, so use it only before the lock is shared.
static inline void rwlock_init(rwlock_t *l) { l->lock = 0; }
static inline void read_lock(rwlock_t *l) { _raw_read_lock(l); }
static inline void read_unlock(rwlock_t *l) { _raw_read_unlock(l); }
static inline void write_lock(rwlock_t *l) { _raw_write_lock(l); }
static inline void write_unlock(rwlock_t *l) { _raw_write_unlock(l); }
static inline int read_trylock(rwlock_t *l) { return _raw_read_trylock(l); }
static inline int write_trylock(rwlock_t *l) { return _raw_write_trylock(l); }
static inline void read_lock_bh(rwlock_t *l) { local_bh_disable(); read_lock(l); }
static inline void read_unlock_bh(rwlock_t *l) { read_unlock(l); local_bh_enable(); }
static inline void write_lock_bh(rwlock_t *l) { local_bh_disable(); write_lock(l); }
static inline void write_unlock_bh(rwlock_t *l) { write_unlock(l); local_bh_enable(); }
static inline void read_lock_irq(rwlock_t *l) { local_irq_disable(); read_lock(l); }
// Enables interrupts unconditionally; a caller that may already run with them off needs the
// irqsave pair.
static inline void read_unlock_irq(rwlock_t *l) { read_unlock(l); local_irq_enable(); }
static inline void write_lock_irq(rwlock_t *l) { local_irq_disable(); write_lock(l); }
static inline void write_unlock_irq(rwlock_t *l) { write_unlock(l); local_irq_enable(); }
// A macro because local_irq_save writes to the caller's flags variable, which the matching restore
// must receive.
#define read_lock_irqsave(l, flags) do { local_irq_save(flags); read_lock(l); } while (0)
#define read_unlock_irqrestore(l, flags) do { read_unlock(l); local_irq_restore(flags); } while (0)
#define write_lock_irqsave(l, flags) do { local_irq_save(flags); write_lock(l); } while (0)
#define write_unlock_irqrestore(l, flags) do { write_unlock(l); local_irq_restore(flags); } while (0)
