// The walk over a neighbour table for proc files: entries by hash chain, then proxy entries,
// under the table's read lock from start to stop.
#include "platform/kernel/fs/proc_fs.h"
#include "platform/kernel/export.h"
#include "platform/net/neigh_tables.h"

namespace {

// Lists a neighbour table through the seq_file protocol, one entry per step. The start call stores
// namespace, table, bucket and flags in the file's private state and takes the table lock; each
// step then resumes from the previous entry and that saved bucket. When the hash chains run out,
// the same state is rewound to walk the proxy chains. The stop call finds the lock through the
// state, so it relies on start having run.
struct neigh_seq_state *state_of(struct seq_file *seq)
{
    return static_cast<struct neigh_seq_state *>(seq->private_data);
}

bool wanted(const struct neigh_seq_state *st, const struct neighbour *n)
{
    if (!net_eq(dev_net(n->dev), st->net))
        return false;
    return !(st->flags & NEIGH_SEQ_SKIP_NOARP) || !(n->nud_state & NUD_NOARP);
}

// The entry after v (the first with v NULL), moving through the buckets.
struct neighbour *next_neigh(struct neigh_seq_state *st, struct neighbour *v)
{
    struct neighbour *n = v ? v->next : nullptr;
    for (;;) {
        for (; n; n = n->next)
            if (wanted(st, n))
                return n;
        if (++st->bucket >= NEIGH_HASH_SIZE)
            return nullptr;
        n = st->tbl->hash_buckets[st->bucket];
    }
}

// Same scheme as next_neigh over the 16 proxy buckets; the NOARP filter does not apply here.
struct pneigh_entry *next_pneigh(struct neigh_seq_state *st, struct pneigh_entry *v)
{
    struct pneigh_entry *pn = v ? v->next : nullptr;
    for (;;) {
        for (; pn; pn = pn->next)
            if (net_eq(pn->net, st->net))
                return pn;
        if (++st->bucket > PNEIGH_HASHMASK)
            return nullptr;
        pn = st->tbl->phash_buckets[st->bucket];
    }
}

void *advance(struct neigh_seq_state *st, void *v)
{
    if (!(st->flags & NEIGH_SEQ_IS_PNEIGH)) {
        struct neighbour *n = next_neigh(st, static_cast<struct neighbour *>(v));
        if (n)
            return n;
        if (st->flags & NEIGH_SEQ_NEIGH_ONLY)
            return nullptr;
        // From here on the flag tells later calls that v points to a proxy entry. The bucket goes
        // back to -1 because next_pneigh increments it before use, and v is cleared as it belongs
        // to the other list.
        st->flags |= NEIGH_SEQ_IS_PNEIGH;
        st->bucket = -1;
        v = nullptr;
    }
    return next_pneigh(st, static_cast<struct pneigh_entry *>(v));
}

} // namespace

extern "C" void *neigh_seq_start(struct seq_file *seq, loff_t *pos, struct neigh_table *tbl, u32 neigh_seq_flags)
{
    struct neigh_seq_state *st = state_of(seq);
    st->net = static_cast<struct net *>(PDE_DATA(file_inode(seq->file)));
    st->tbl = tbl;
    st->bucket = -1;
    st->flags = neigh_seq_flags & ~NEIGH_SEQ_IS_PNEIGH;
    // Stays held on every return, including NULL, since seq_file calls stop in that case too.
    read_lock_bh(&tbl->lock);
    if (*pos == 0)
        return SEQ_START_TOKEN;
    void *v = nullptr;
    // Position 0 is the header token, so position 3 takes three steps from the beginning and lands
    // on the third entry, matching what repeated next calls give.
    for (loff_t i = 0; i < *pos; i++) {
        v = advance(st, v);
        if (!v)
            return nullptr;
    }
    return v;
}

extern "C" void *neigh_seq_next(struct seq_file *seq, void *v, loff_t *pos)
{
    struct neigh_seq_state *st = state_of(seq);
    ++*pos;
    return advance(st, v == SEQ_START_TOKEN ? nullptr : v);
}

extern "C" void neigh_seq_stop(struct seq_file *seq, void *v)
{
    (void)v;
    read_unlock_bh(&state_of(seq)->tbl->lock);
}

EXPORT_SYMBOL(neigh_seq_start);
EXPORT_SYMBOL(neigh_seq_next);
EXPORT_SYMBOL(neigh_seq_stop);
