// Sequence counters and sequence locks: writers make the count odd while they write; readers retry
// when the count was odd or changed.
#pragma once

#include "platform/kernel/atomic.h"
#include "platform/kernel/spinlock.h"

// Lets readers copy shared data without taking a lock: a reader notes an even count, copies, and
// repeats if the count has moved. A write raises the count twice, say 6 to 7 to 8. The bare
// seqcount leaves keeping writers apart to its users; seqlock_t adds a spinlock for that, which
// readers do not touch.
typedef struct seqcount {
    volatile u32 sequence;
} seqcount_t;

#define SEQCNT_ZERO(name) { 0 }
static inline void seqcount_init(seqcount_t *s) { s->sequence = 0; }

// Does not wait, so the result may be odd. read_seqcount_retry tests only for a change and would
// accept an odd start that stayed the same.
static inline u32 raw_read_seqcount(const seqcount_t *s)
{
    u32 seq = __atomic_load_n(&s->sequence, __ATOMIC_ACQUIRE);
    return seq;
}
static inline u32 read_seqcount_begin(const seqcount_t *s)
{
    u32 seq;
    while ((seq = raw_read_seqcount(s)) & 1)
        cpu_relax();
    return seq;
}
static inline u32 raw_read_seqcount_begin(const seqcount_t *s) { return read_seqcount_begin(s); }
static inline bool read_seqcount_retry(const seqcount_t *s, u32 start)
{
    // Keeps the reader's data loads ahead of the second look at the count; otherwise a write
    // during the copy could go unnoticed.
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    return __atomic_load_n(&s->sequence, __ATOMIC_RELAXED) != start;
}
static inline void raw_write_seqcount_begin(seqcount_t *s)
{
    // A separate load and store, not an atomic increment: two writers at once could lose a step
    // and leave the parity wrong.
    __atomic_store_n(&s->sequence, s->sequence + 1, __ATOMIC_RELAXED);
    // Makes the odd count visible before the data writes that follow.
    __atomic_thread_fence(__ATOMIC_RELEASE);
}
static inline void raw_write_seqcount_end(seqcount_t *s)
{
    // Orders the data writes before the even count, so a reader that sees the new count also sees
    // the new data.
    __atomic_thread_fence(__ATOMIC_RELEASE);
    __atomic_store_n(&s->sequence, s->sequence + 1, __ATOMIC_RELAXED);
}
static inline void write_seqcount_begin(seqcount_t *s) { raw_write_seqcount_begin(s); }
static inline void write_seqcount_end(seqcount_t *s) { raw_write_seqcount_end(s); }

typedef struct {
    struct seqcount seqcount;
    spinlock_t lock;
} seqlock_t;

#define __SEQLOCK_UNLOCKED(name) { SEQCNT_ZERO(name), __SPIN_LOCK_UNLOCKED(name) }
#define DEFINE_SEQLOCK(name) seqlock_t name = __SEQLOCK_UNLOCKED(name)
static inline void seqlock_init(seqlock_t *sl)
{
    seqcount_init(&sl->seqcount);
    spin_lock_init(&sl->lock);
}
static inline u32 read_seqbegin(const seqlock_t *sl) { return read_seqcount_begin(&sl->seqcount); }
static inline bool read_seqretry(const seqlock_t *sl, u32 start) { return read_seqcount_retry(&sl->seqcount, start); }
// The lock comes first and goes last, so the count changes only under it.
static inline void write_seqlock(seqlock_t *sl) { spin_lock(&sl->lock); write_seqcount_begin(&sl->seqcount); }
static inline void write_sequnlock(seqlock_t *sl) { write_seqcount_end(&sl->seqcount); spin_unlock(&sl->lock); }
static inline void write_seqlock_bh(seqlock_t *sl) { spin_lock_bh(&sl->lock); write_seqcount_begin(&sl->seqcount); }
static inline void write_sequnlock_bh(seqlock_t *sl) { write_seqcount_end(&sl->seqcount); spin_unlock_bh(&sl->lock); }
static inline void write_seqlock_irq(seqlock_t *sl) { spin_lock_irq(&sl->lock); write_seqcount_begin(&sl->seqcount); }
static inline void write_sequnlock_irq(seqlock_t *sl) { write_seqcount_end(&sl->seqcount); spin_unlock_irq(&sl->lock); }
#define write_seqlock_irqsave(sl, flags) do { spin_lock_irqsave(&(sl)->lock, flags); write_seqcount_begin(&(sl)->seqcount); } while (0)
#define write_sequnlock_irqrestore(sl, flags) do { write_seqcount_end(&(sl)->seqcount); spin_unlock_irqrestore(&(sl)->lock, flags); } while (0)
