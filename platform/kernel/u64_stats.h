// 64-bit statistics counters under a sequence count, as on a 32-bit SMP board: a writer brackets
// its updates with update_begin/end (its CPU's counters have one writer at a time); a reader
// retries while the count shows a writer inside or changed. The record is 4 bytes, as on the board.
#pragma once

#include "platform/kernel/irqflags.h"
#include "platform/kernel/seqlock.h"

struct u64_stats_sync {
    seqcount_t seq;
};

typedef struct {
    u64 v;
} u64_stats_t;

static inline u64 u64_stats_read(const u64_stats_t *p) { return p->v; }
static inline void u64_stats_set(u64_stats_t *p, u64 val) { p->v = val; }
static inline void u64_stats_add(u64_stats_t *p, u64 val) { p->v += val; }
static inline void u64_stats_inc(u64_stats_t *p) { p->v++; }

static inline void u64_stats_init(struct u64_stats_sync *syncp) { seqcount_init(&syncp->seq); }
static inline void u64_stats_update_begin(struct u64_stats_sync *syncp) { write_seqcount_begin(&syncp->seq); }
static inline void u64_stats_update_end(struct u64_stats_sync *syncp) { write_seqcount_end(&syncp->seq); }
static inline u32 u64_stats_update_begin_irqsave(struct u64_stats_sync *syncp)
{
    u32 flags = arch_local_irq_save();
    write_seqcount_begin(&syncp->seq);
    return flags;
}
static inline void u64_stats_update_end_irqrestore(struct u64_stats_sync *syncp, u32 flags)
{
    write_seqcount_end(&syncp->seq);
    arch_local_irq_restore(flags);
}
static inline u32 u64_stats_fetch_begin(const struct u64_stats_sync *syncp) { return read_seqcount_begin(&syncp->seq); }
static inline bool u64_stats_fetch_retry(const struct u64_stats_sync *syncp, u32 start)
{
    return read_seqcount_retry(&syncp->seq, start);
}
static inline u32 u64_stats_fetch_begin_irq(const struct u64_stats_sync *syncp) { return u64_stats_fetch_begin(syncp); }
static inline bool u64_stats_fetch_retry_irq(const struct u64_stats_sync *syncp, u32 start)
{
    return u64_stats_fetch_retry(syncp, start);
}
