// Neighbour tables (ARP for IPv4, neighbour discovery for IPv6): entries keyed by protocol
// address and device with their NUD state, timers on the virtual clock, the queue of packets that
// wait for resolution (bounded by QUEUE_LEN_BYTES), proxy entries and the table statistics.
// The state machine itself is the board kernel's (net/core/neighbour.cpp), which also bounds all
// queues together by one byte budget; the records, the hash chains and the proxy list are here.
// Partial: no garbage collection by thresholds, no hash growth, no netlink interface; probes are
// counted and handed to the protocol's solicit, which may send nothing.
#pragma once

#include "platform/kernel/atomic.h"
#include "platform/kernel/refcount.h"
#include "platform/kernel/rwlock.h"
#include "platform/kernel/timer.h"
#include "platform/kernel/types.h"
#include "platform/net/net_namespace.h"
#include "platform/net/netdevice.h"
#include "platform/net/skbuff.h"

#define NUD_INCOMPLETE 0x01
#define NUD_REACHABLE 0x02
#define NUD_STALE 0x04
#define NUD_DELAY 0x08
#define NUD_PROBE 0x10
#define NUD_FAILED 0x20
#define NUD_NOARP 0x40
#define NUD_PERMANENT 0x80
#define NUD_NONE 0x00
#define NUD_IN_TIMER (NUD_INCOMPLETE | NUD_REACHABLE | NUD_DELAY | NUD_PROBE)
#define NUD_VALID (NUD_PERMANENT | NUD_NOARP | NUD_REACHABLE | NUD_PROBE | NUD_STALE | NUD_DELAY)
#define NUD_CONNECTED (NUD_PERMANENT | NUD_NOARP | NUD_REACHABLE)

// Flags of neigh_update.
#define NEIGH_UPDATE_F_OVERRIDE 0x00000001
#define NEIGH_UPDATE_F_WEAK_OVERRIDE 0x00000002
#define NEIGH_UPDATE_F_ADMIN 0x80000000

// Flags of the proc walk.
#define NEIGH_SEQ_NEIGH_ONLY 0x00000001
#define NEIGH_SEQ_IS_PNEIGH 0x00000002
#define NEIGH_SEQ_SKIP_NOARP 0x00000004

enum {
    NEIGH_VAR_MCAST_PROBES,
    NEIGH_VAR_UCAST_PROBES,
    NEIGH_VAR_APP_PROBES,
    NEIGH_VAR_MCAST_REPROBES,
    NEIGH_VAR_RETRANS_TIME,
    NEIGH_VAR_BASE_REACHABLE_TIME,
    NEIGH_VAR_DELAY_PROBE_TIME,
    NEIGH_VAR_GC_STALETIME,
    NEIGH_VAR_QUEUE_LEN_BYTES,
    NEIGH_VAR_PROXY_QLEN,
    NEIGH_VAR_ANYCAST_DELAY,
    NEIGH_VAR_PROXY_DELAY,
    NEIGH_VAR_LOCKTIME,
    NEIGH_VAR_DATA_MAX,
};

struct neigh_parms {
    struct net *net;
    struct net_device *dev;
    int reachable_time;
    int data[NEIGH_VAR_DATA_MAX];
};

#define NEIGH_VAR(p, attr) ((p)->data[NEIGH_VAR_##attr])
#define NEIGH_VAR_SET(p, attr, val) ((p)->data[NEIGH_VAR_##attr] = (val))

struct neigh_statistics {
    u32 allocs;
    u32 destroys;
    u32 hash_grows;
    u32 res_failed;
    u32 lookups;
    u32 hits;
    u32 rcv_probes_mcast;
    u32 rcv_probes_ucast;
    u32 periodic_gc_runs;
    u32 forced_gc_runs;
    u32 unres_discards;
    u32 table_fulls;
};

struct neighbour;
struct netlink_ext_ack;

struct neigh_ops {
    int family;
    void (*solicit)(struct neighbour *neigh, struct sk_buff *skb);
    void (*error_report)(struct neighbour *neigh, struct sk_buff *skb);
    int (*output)(struct neighbour *neigh, struct sk_buff *skb);
    int (*connected_output)(struct neighbour *neigh, struct sk_buff *skb);
};

struct neigh_table;

struct neighbour {
    struct neighbour *next; // hash chain
    struct neigh_table *tbl;
    struct neigh_parms *parms;
    u32 confirmed;
    u32 updated;
    rwlock_t lock;
    refcount_t refcnt;
    unsigned int arp_queue_len_bytes; // truesize of the queued packets
    struct sk_buff_head arp_queue;
    struct timer_list timer;
    u32 used;
    atomic_t probes;
    u8 flags;
    u8 nud_state;
    u8 type;
    u8 dead;
    unsigned char ha[ALIGN(MAX_ADDR_LEN, sizeof(u32))];
    int (*output)(struct neighbour *, struct sk_buff *);
    const struct neigh_ops *ops;
    struct net_device *dev;
    u8 primary_key[16];
};

struct pneigh_entry {
    struct pneigh_entry *next;
    struct net *net;
    struct net_device *dev;
    u8 flags;
    u8 key[16];
};

#define NEIGH_HASH_SIZE 64
#define PNEIGH_HASHMASK 0xF

struct neigh_table {
    int family;
    unsigned int entry_size;
    unsigned int key_len;
    __be16 protocol;
    u32 (*hash)(const void *pkey, const struct net_device *dev);
    int (*constructor)(struct neighbour *);
    const char *id;
    struct neigh_parms parms;
    rwlock_t lock;
    atomic_t entries;
    struct neigh_statistics __percpu *stats;
    struct neighbour *hash_buckets[NEIGH_HASH_SIZE];
    struct pneigh_entry *phash_buckets[PNEIGH_HASHMASK + 1];
};

enum {
    NEIGH_ARP_TABLE = 0,
    NEIGH_ND_TABLE = 1,
    NEIGH_NR_TABLES,
};

#define NEIGH_CACHE_STAT_INC(tbl, field) this_cpu_inc((tbl)->stats->field)

extern "C" {
extern struct neigh_table *neigh_tables[NEIGH_NR_TABLES];

// Table records (platform/net/neighbour_table.cpp).
void neigh_table_init(int index, struct neigh_table *tbl);
// The entry for (pkey, dev) with a reference, NULL for none.
struct neighbour *neigh_lookup(struct neigh_table *tbl, const void *pkey, struct net_device *dev);
// A fresh, unhashed entry with one reference, in state NUD_NONE, or NULL.
struct neighbour *neigh_alloc(struct neigh_table *tbl, struct net_device *dev);
// Frees the record of an entry (after neigh_destroy).
void neigh_free_record(struct neighbour *neigh);
// Links an entry into its table's hash chain (the table lock is held for writing).
void neigh_hash_insert(struct neigh_table *tbl, struct neighbour *n);
// Takes an entry out of its chain (the table lock is held for writing); false when not there.
bool neigh_hash_remove(struct neigh_table *tbl, struct neighbour *n);
// Proxy entries; creat makes a missing one (under RTNL). NULL for none or without memory.
struct pneigh_entry *pneigh_lookup(struct neigh_table *tbl, struct net *net, const void *key,
                                   struct net_device *dev, int creat);
int pneigh_delete(struct neigh_table *tbl, struct net *net, const void *key, struct net_device *dev);
// Drops the proxy entries of dev (all with dev NULL).
void pneigh_ifdown(struct neigh_table *tbl, struct net_device *dev);
// A table statistic summed over the CPUs.
u32 neigh_stat_sum(struct neigh_table *tbl, size_t offset);
#define NEIGH_STAT_SUM(tbl, field) neigh_stat_sum((tbl), offsetof(struct neigh_statistics, field))

// The state machine (net/core/neighbour.cpp).
struct neighbour *__neigh_create(struct neigh_table *tbl, const void *pkey, struct net_device *dev, bool want_ref);
int __neigh_event_send(struct neighbour *neigh, struct sk_buff *skb);
// The state change of an entry; extack (may be NULL) takes the reason of a refusal.
int __neigh_update(struct neighbour *neigh, const u8 *lladdr, u8 new_state, u32 flags, u32 nlmsg_pid,
                   struct netlink_ext_ack *extack);
int neigh_update(struct neighbour *neigh, const u8 *lladdr, u8 new_state, u32 flags, u32 nlmsg_pid);
// Sends skb (its data at the network header) to addr on dev through the entry of table `index`,
// made when missing. Consumes skb; the output's result, or -EAFNOSUPPORT and -ENOMEM.
int neigh_xmit(int index, struct net_device *dev, const void *addr, struct sk_buff *skb);
void neigh_destroy(struct neighbour *neigh);
int neigh_ifdown(struct neigh_table *tbl, struct net_device *dev);
void neigh_carrier_down(struct neigh_table *tbl, struct net_device *dev);
int neigh_resolve_output(struct neighbour *neigh, struct sk_buff *skb);
int neigh_direct_output(struct neighbour *neigh, struct sk_buff *skb);
// Removes an entry as an administrator's delete does: it becomes NUD_FAILED, then leaves the table.
int neigh_remove_one(struct neighbour *neigh, struct neigh_table *tbl);
}

static inline struct neighbour *neigh_create(struct neigh_table *tbl, const void *pkey, struct net_device *dev)
{
    return __neigh_create(tbl, pkey, dev, true);
}
static inline void neigh_hold(struct neighbour *n) { refcount_inc(&n->refcnt); }
static inline void neigh_release(struct neighbour *neigh)
{
    if (refcount_dec_and_test(&neigh->refcnt))
        neigh_destroy(neigh);
}

// 0 when the packet may go now; 1 when it waits (queued) or was dropped.
static inline int neigh_event_send(struct neighbour *neigh, struct sk_buff *skb)
{
    neigh->used = (u32)jiffies;
    if (!(neigh->nud_state & (NUD_CONNECTED | NUD_DELAY | NUD_PROBE)))
        return __neigh_event_send(neigh, skb);
    return 0;
}
