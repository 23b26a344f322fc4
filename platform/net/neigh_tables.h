// The ARP and neighbour-discovery tables, their entry operations, and the walk over a table that
// the proc files use.
#pragma once

#include "platform/kernel/fs/seq_file.h"
#include "platform/net/neighbour.h"

struct neigh_seq_state {
    struct net *net;
    struct neigh_table *tbl;
    int bucket;
    u32 flags;
};

extern "C" {
extern struct neigh_table arp_tbl;
extern struct neigh_table nd_tbl;
// Sets both tables up and lets them flush a device's entries when it goes down (once).
void neigh_tables_setup(void);

// The platform's walk over the entries (then, unless NEIGH_SEQ_NEIGH_ONLY, the proxy entries) of
// tbl in the namespace of the seq file's state; flags other than NEIGH_SEQ_IS_PNEIGH stay as given.
void *neigh_seq_start(struct seq_file *seq, loff_t *pos, struct neigh_table *tbl, u32 neigh_seq_flags);
void *neigh_seq_next(struct seq_file *seq, void *v, loff_t *pos);
void neigh_seq_stop(struct seq_file *seq, void *v);
}
