// Connection tracking: tuples, the connection record with its two tuple entries, the hash table of
// tuple entries behind per-bucket locks, look-up, confirmation, deletion and events. Partial: the
// packet path (protocol trackers, expectations, NAT, zones, extensions) is not here; a connection
// is made by nf_conntrack_alloc and entered into the table by nf_conntrack_hash_check_insert.
#pragma once

#include "platform/kernel/atomic.h"
#include "platform/kernel/bitops.h"
#include "platform/kernel/jiffies.h"
#include "platform/kernel/list_nulls.h"
#include "platform/kernel/spinlock.h"
#include "platform/kernel/types.h"
#include "platform/net/net_namespace.h"
#include "platform/net/nf_conntrack_ref.h"

#define NFPROTO_IPV4 2
#define NFPROTO_IPV6 10

union nf_inet_addr {
    u32 all[4];
    __be32 ip;
    __be32 ip6[4];
};

// The part of a tuple that NAT may change: the source.
struct nf_conntrack_man {
    union nf_inet_addr u3;
    __be16 port; // or the ICMP id
    u16 l3num;   // address family
};

struct nf_conntrack_tuple {
    struct nf_conntrack_man src;
    struct {
        union nf_inet_addr u3;
        __be16 port;
        u8 protonum;
        u8 dir;
    } dst;
};

enum ip_conntrack_dir {
    IP_CT_DIR_ORIGINAL,
    IP_CT_DIR_REPLY,
    IP_CT_DIR_MAX,
};

struct nf_conntrack_tuple_hash {
    struct hlist_nulls_node hnnode;
    struct nf_conntrack_tuple tuple;
};

// Status bits (ct->status).
enum ip_conntrack_status {
    IPS_EXPECTED_BIT = 0,
    IPS_SEEN_REPLY_BIT = 1,
    IPS_ASSURED_BIT = 2,
    IPS_CONFIRMED_BIT = 3,
    IPS_SRC_NAT_BIT = 4,
    IPS_DST_NAT_BIT = 5,
    IPS_DYING_BIT = 9,
    IPS_TEMPLATE_BIT = 11,
};
#define IPS_ASSURED (1u << IPS_ASSURED_BIT)
#define IPS_CONFIRMED (1u << IPS_CONFIRMED_BIT)
#define IPS_SRC_NAT (1u << IPS_SRC_NAT_BIT)
#define IPS_DYING (1u << IPS_DYING_BIT)
#define IPS_TEMPLATE (1u << IPS_TEMPLATE_BIT)

struct nf_conn {
    struct nf_conntrack ct_general;
    spinlock_t lock;
    u32 timeout; // jiffies at which it expires
    struct nf_conntrack_tuple_hash tuplehash[IP_CT_DIR_MAX];
    ulong32 status;
    u16 cpu;
    struct net *ct_net;
    u32 mark;
};

// Connection events.
enum ip_conntrack_events {
    IPCT_NEW,
    IPCT_RELATED,
    IPCT_DESTROY,
};

struct nf_ct_event {
    struct nf_conn *ct;
    u32 portid;
    int report;
};

struct nf_ct_event_notifier {
    int (*fcn)(unsigned int events, struct nf_ct_event *item);
};

#define CONNTRACK_LOCKS 64

static inline struct nf_conn *nf_ct_tuplehash_to_ctrack(const struct nf_conntrack_tuple_hash *hash)
{
    const struct nf_conntrack_tuple_hash *first = hash - hash->tuple.dst.dir;
    return container_of(first, struct nf_conn, tuplehash[0]);
}
static inline struct net *nf_ct_net(const struct nf_conn *ct) { return ct->ct_net; }
static inline u16 nf_ct_l3num(const struct nf_conn *ct)
{
    return ct->tuplehash[IP_CT_DIR_ORIGINAL].tuple.src.l3num;
}
static inline bool nf_ct_is_confirmed(const struct nf_conn *ct) { return test_bit(IPS_CONFIRMED_BIT, &ct->status); }
static inline bool nf_ct_is_dying(const struct nf_conn *ct) { return test_bit(IPS_DYING_BIT, &ct->status); }
static inline bool nf_ct_is_template(const struct nf_conn *ct) { return test_bit(IPS_TEMPLATE_BIT, &ct->status); }
static inline bool nf_ct_is_expired(const struct nf_conn *ct) { return (s32)(ct->timeout - (u32)jiffies) <= 0; }
static inline void nf_ct_put(struct nf_conn *ct) { nf_conntrack_put(&ct->ct_general); }
static inline u32 reciprocal_scale(u32 val, u32 ep_ro) { return (u32)(((u64)val * ep_ro) >> 32); }

extern "C" {
extern unsigned int nf_conntrack_htable_size;
extern int nf_conntrack_max;
extern struct hlist_nulls_head *nf_conntrack_hash;
extern spinlock_t nf_conntrack_locks[CONNTRACK_LOCKS];
extern spinlock_t nf_conntrack_expect_lock;
// Set when an early drop found nothing: the next garbage-collection pass runs at once.
extern bool nf_conntrack_gc_early_drop;

// Sets up the table (once; later calls do nothing): 0 or -ENOMEM.
int nf_conntrack_init_start(void);
// The tuple hash of a tuple in a namespace (not yet scaled to the table).
u32 hash_conntrack_raw(const struct nf_conntrack_tuple *tuple, const struct net *net);
u32 scale_hash(u32 hash);
bool nf_ct_tuple_equal(const struct nf_conntrack_tuple *t1, const struct nf_conntrack_tuple *t2);

// The bucket locks: one (hashed) bucket's, and all of them, which also keeps resizes out.
void nf_conntrack_lock(spinlock_t *lock);
void nf_conntrack_all_lock(void);
void nf_conntrack_all_unlock(void);

// Makes an entry for the tuples with one reference, counted in its namespace; ERR_PTR(-ENOMEM)
// when the table is full and nothing could be dropped, or without memory.
struct nf_conn *nf_conntrack_alloc(struct net *net, const struct nf_conntrack_tuple *orig,
                                   const struct nf_conntrack_tuple *repl, gfp_t gfp);
struct nf_conn *__nf_conntrack_alloc(struct net *net, const struct nf_conntrack_tuple *orig,
                                     const struct nf_conntrack_tuple *repl, gfp_t gfp, u32 hash);
void nf_conntrack_free(struct nf_conn *ct);
// The destructor run when the last reference goes.
void destroy_conntrack(struct nf_conntrack *nfct);
// The record cache of entries: allocation and release of one zeroed record.
struct nf_conn *nf_ct_cache_alloc(gfp_t gfp);
void nf_ct_cache_free(struct nf_conn *ct);
// Makes the next `n` allocations from the cache fail (tests).
void kx_nf_ct_cache_fail_next(int n);

// Hashes both directions and confirms the entry (the table takes its own reference); -EEXIST when
// either tuple is in the table already.
int nf_conntrack_hash_check_insert(struct nf_conn *ct);
// The tuple entry for a tuple, with a reference on its connection; NULL when none.
struct nf_conntrack_tuple_hash *nf_conntrack_find_get(struct net *net, const struct nf_conntrack_tuple *tuple);
// Marks the entry dying, reports its destroy event, unhashes it and drops the table's reference;
// false when it was dying already.
bool nf_ct_delete(struct nf_conn *ct, u32 portid, int report);

// The platform's early drop from bucket `bucket` onwards: over up to 8 consecutive buckets, in the
// first that holds entries of the namespace, deletes every confirmed one that is not assured
// (expired ones met are collected and not counted); true when it deleted one.
bool nf_ct_early_drop_from(struct net *net, unsigned int bucket);
// The same starting at the bucket the platform derives from a tuple hash.
bool early_drop(struct net *net, unsigned int hash);

// Reports an event to the namespace's callback, when it has one.
void nf_conntrack_event_report(enum ip_conntrack_events event, struct nf_conn *ct, u32 portid, int report);
int nf_conntrack_register_notifier(struct net *net, struct nf_ct_event_notifier *nb);
void nf_conntrack_unregister_notifier(struct net *net, struct nf_ct_event_notifier *nb);

// Per-namespace set-up and its sysctl table, run for each namespace.
int nf_conntrack_init_net(struct net *net);
void nf_conntrack_cleanup_net(struct net *net);
}
