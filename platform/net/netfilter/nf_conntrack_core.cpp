// Connection tracking's table: the tuple hash, the bucket locks, look-up, confirmation, deletion,
// the early drop over a run of buckets and the event report. The allocation and release of
// entries and their destructor are the board kernel's and live with its connection tracking.
#include "platform/net/netfilter/nf_conntrack.h"

#include <cstring>

#include "platform/kernel/bottom_half.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/rcupdate.h"
#include "platform/kernel/slab.h"

extern "C" {
// Holds each connection in one hash table twice, once per direction, so a packet either way finds
// the same record. Insertion and look-up work under the locks of the buckets concerned, deletion
// under all of them, and early drop scans under RCU alone because the deletions it makes take
// every lock. The table owns one reference to each confirmed entry, which nf_ct_delete gives back.
// The dying bit decides which caller does the deletion, and released records are freed only after
// a grace period.
unsigned int nf_conntrack_htable_size;
int nf_conntrack_max;
struct hlist_nulls_head *nf_conntrack_hash;
spinlock_t nf_conntrack_locks[CONNTRACK_LOCKS];
DEFINE_SPINLOCK(nf_conntrack_expect_lock);
bool nf_conntrack_gc_early_drop;
}

namespace {

// Buckets of the table; the platform sizes it by memory, which on these boards gives this.
constexpr unsigned int HTABLE_SIZE = 1024;
// Gives a limit of 4 * 1024 = 4096 connections; with two tuple entries each, that averages eight
// entries a bucket.
constexpr int MAX_FACTOR = 4;
// Consecutive buckets one early drop looks at.
constexpr unsigned int EVICTION_RANGE = 8;
constexpr u32 HASH_SEED = 0x4b58c7a1;

// Allocations still to be refused by nf_ct_cache_alloc; 0 means normal working.
int cache_fail_next;

// Wraps the connection to give call_rcu its head without adding a field to nf_conn. Everything
// passed to nf_ct_cache_free must therefore come from nf_ct_cache_alloc.
struct ct_record {
    struct nf_conn ct;
    struct rcu_head rcu;
};

void free_record(struct rcu_head *head) { kfree(container_of(head, struct ct_record, rcu)); }

// One round of 32-bit MurmurHash3: v is scrambled, then folded into h, so the order of the words
// matters.
u32 mix(u32 h, u32 v)
{
    v *= 0xcc9e2d51u;
    v = (v << 15) | (v >> 17);
    v *= 0x1b873593u;
    h ^= v;
    h = (h << 13) | (h >> 19);
    return h * 5 + 0xe6546b64u;
}

u32 bucket_of(const struct nf_conntrack_tuple *t, const struct net *net)
{
    return scale_hash(hash_conntrack_raw(t, net));
}

// Buckets share locks: 5, 69 and 133 all use lock 5.
spinlock_t *lock_of(unsigned int bucket) { return &nf_conntrack_locks[bucket % CONNTRACK_LOCKS]; }

// Two buckets' locks in index order, so that no two CPUs wait on each other.
void double_lock(unsigned int b1, unsigned int b2)
{
    unsigned int l1 = b1 % CONNTRACK_LOCKS, l2 = b2 % CONNTRACK_LOCKS;
    // Buckets 70 and 3 map to locks 6 and 3, and are taken as 3, then 6. nf_conntrack_all_lock
    // also goes upwards, so the two cannot deadlock against each other.
    if (l1 > l2) {
        unsigned int t = l1;
        l1 = l2;
        l2 = t;
    }
    spin_lock(&nf_conntrack_locks[l1]);
    // Two buckets may share a lock, and taking a spinlock twice on one CPU would hang.
    // double_unlock makes the same test.
    if (l1 != l2)
        spin_lock(&nf_conntrack_locks[l2]);
}

void double_unlock(unsigned int b1, unsigned int b2)
{
    unsigned int l1 = b1 % CONNTRACK_LOCKS, l2 = b2 % CONNTRACK_LOCKS;
    spin_unlock(&nf_conntrack_locks[l1]);
    if (l1 != l2)
        spin_unlock(&nf_conntrack_locks[l2]);
}

// The caller holds the bucket's lock, so the chain cannot change during the walk.
bool found_in_bucket(unsigned int bucket, const struct nf_conntrack_tuple *t, const struct net *net)
{
    struct nf_conntrack_tuple_hash *h;
    struct hlist_nulls_node *n;
    hlist_nulls_for_each_entry(h, n, &nf_conntrack_hash[bucket], hnnode)
        if (nf_ct_tuple_equal(t, &h->tuple) && nf_ct_net(nf_ct_tuplehash_to_ctrack(h)) == net)
            return true;
    return false;
}

// Takes a reference only while another still exists. A count of 0 means destruction has begun and
// must not be undone; a failed exchange retries with the value it found.
bool inc_not_zero(atomic_t *v)
{
    int c = atomic_read(v);
    while (c) {
        int old = atomic_cmpxchg(v, c, c + 1);
        if (old == c)
            return true;
        c = old;
    }
    return false;
}

// An expired confirmed entry met by a scan goes now rather than at the next collection.
void gc_expired(struct nf_conn *ct)
{
    if (!inc_not_zero(&ct->ct_general.use))
        return;
    // Tested again now that the reference is held, since the entry may have been renewed or
    // deleted since the scan saw it.
    if (nf_ct_is_expired(ct) && nf_ct_is_confirmed(ct) && !nf_ct_is_dying(ct))
        nf_ct_delete(ct, 0, 0);
    nf_ct_put(ct);
}

// The next entry of a bucket that an early drop acts on: an expired one, or one it may drop.
struct nf_conn *next_candidate(struct hlist_nulls_head *head, struct net *net)
{
    struct nf_conntrack_tuple_hash *h;
    struct hlist_nulls_node *n;
    hlist_nulls_for_each_entry_rcu(h, n, head, hnnode) {
        struct nf_conn *ct = nf_ct_tuplehash_to_ctrack(h);
        if (nf_ct_is_dying(ct) || !nf_ct_is_confirmed(ct))
            continue;
        // Comes before the namespace and assured tests, so expired entries of any namespace are
        // collected.
        if (nf_ct_is_expired(ct))
            return ct;
        if (test_bit(IPS_ASSURED_BIT, &ct->status) || nf_ct_net(ct) != net)
            continue;
        return ct;
    }
    return nullptr;
}

// Every action unhashes the entry it takes, so the scan starts over from the bucket's head rather
// than follow a link out of an entry that may be gone.
int early_drop_list(struct net *net, struct hlist_nulls_head *head)
{
    int drops = 0;
    // Ends because each deleted entry is marked dying, which next_candidate skips.
    for (struct nf_conn *ct; (ct = next_candidate(head, net));) {
        if (nf_ct_is_expired(ct)) {
            gc_expired(ct);
            continue;
        }
        if (!inc_not_zero(&ct->ct_general.use))
            break;
        // Counts only if this call did the deletion; another CPU may have marked the entry first.
        if (nf_ct_delete(ct, 0, 0))
            drops++;
        nf_ct_put(ct);
    }
    return drops;
}

} // namespace

extern "C" {

int nf_conntrack_init_start(void)
{
    // The pointer doubles as the mark that set-up is done. A failed allocation leaves it null, so
    // the next call tries again.
    if (nf_conntrack_hash)
        return 0;
    auto *hash = static_cast<struct hlist_nulls_head *>(kvzalloc(HTABLE_SIZE * sizeof(struct hlist_nulls_head), GFP_KERNEL));
    if (!hash)
        return -ENOMEM;
    // An empty nulls list ends in a marker carrying its bucket number, not in a null pointer, so
    // zeroed memory alone would not do.
    for (unsigned int i = 0; i < HTABLE_SIZE; i++)
        INIT_HLIST_NULLS_HEAD(&hash[i], i);
    for (spinlock_t &l : nf_conntrack_locks)
        spin_lock_init(&l);
    nf_conntrack_htable_size = HTABLE_SIZE;
    nf_conntrack_max = MAX_FACTOR * (int)HTABLE_SIZE;
    nf_conntrack_hash = hash;
    return 0;
}

// Covers the same fields that nf_ct_tuple_equal compares, as equal tuples must land in the same
// bucket. dst.dir is left out of both. All four address words count, so an IPv4 tuple needs its
// unused words zeroed.
u32 hash_conntrack_raw(const struct nf_conntrack_tuple *t, const struct net *net)
{
    u32 h = HASH_SEED ^ (u32)(uintptr_t)net;
    for (u32 w : t->src.u3.all)
        h = mix(h, w);
    h = mix(h, (u32)t->src.port << 16 | t->src.l3num);
    for (u32 w : t->dst.u3.all)
        h = mix(h, w);
    h = mix(h, (u32)t->dst.port << 16 | t->dst.protonum);
    // Spreads the last word's bits upwards and downwards; scale_hash picks the bucket from the
    // high bits.
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    return h;
}

// Multiplies and shifts instead of dividing: with 1024 buckets, hash 0x80000000 gives bucket 512.
// Before set-up the size is 0 and every hash gives 0.
u32 scale_hash(u32 hash) { return reciprocal_scale(hash, nf_conntrack_htable_size); }

bool nf_ct_tuple_equal(const struct nf_conntrack_tuple *a, const struct nf_conntrack_tuple *b)
{
    return !memcmp(&a->src.u3, &b->src.u3, sizeof(a->src.u3)) && a->src.port == b->src.port &&
           a->src.l3num == b->src.l3num && !memcmp(&a->dst.u3, &b->dst.u3, sizeof(a->dst.u3)) &&
           a->dst.port == b->dst.port && a->dst.protonum == b->dst.protonum;
}

void nf_conntrack_lock(spinlock_t *lock) { spin_lock(lock); }

// Callers disable bottom halves first, as nf_ct_delete does, and must hold no bucket lock, or they
// would wait on themselves.
void nf_conntrack_all_lock(void)
{
    for (spinlock_t &l : nf_conntrack_locks)
        spin_lock(&l);
}

void nf_conntrack_all_unlock(void)
{
    for (int i = CONNTRACK_LOCKS - 1; i >= 0; i--)
        spin_unlock(&nf_conntrack_locks[i]);
}

struct nf_conn *nf_ct_cache_alloc(gfp_t gfp)
{
    if (cache_fail_next > 0) {
        cache_fail_next--;
        return nullptr;
    }
    // Zeroed, so a new record starts with no status bits set.
    auto *rec = static_cast<struct ct_record *>(kzalloc(sizeof(struct ct_record), gfp));
    return rec ? &rec->ct : nullptr;
}

// Lock-free readers of the table may still be on a released entry: it goes after a grace period.
void nf_ct_cache_free(struct nf_conn *ct)
{
    if (ct)
        call_rcu(&container_of(ct, struct ct_record, ct)->rcu, free_record);
}
void kx_nf_ct_cache_fail_next(int n) { cache_fail_next = n; }

struct nf_conn *nf_conntrack_alloc(struct net *net, const struct nf_conntrack_tuple *orig,
                                   const struct nf_conntrack_tuple *repl, gfp_t gfp)
{
    return __nf_conntrack_alloc(net, orig, repl, gfp, 0);
}

int nf_conntrack_hash_check_insert(struct nf_conn *ct)
{
    struct net *net = nf_ct_net(ct);
    // Comes before bottom halves are disabled, because the GFP_KERNEL allocation may sleep, and
    // before bucket_of, which needs the table size.
    if (nf_conntrack_init_start())
        return -ENOMEM;
    local_bh_disable();
    unsigned int b0 = bucket_of(&ct->tuplehash[IP_CT_DIR_ORIGINAL].tuple, net);
    unsigned int b1 = bucket_of(&ct->tuplehash[IP_CT_DIR_REPLY].tuple, net);
    double_lock(b0, b1);
    int err = 0;
    // Both directions are checked before anything changes, so on -EEXIST the entry keeps its
    // status and reference count.
    if (found_in_bucket(b0, &ct->tuplehash[IP_CT_DIR_ORIGINAL].tuple, net) ||
        found_in_bucket(b1, &ct->tuplehash[IP_CT_DIR_REPLY].tuple, net)) {
        err = -EEXIST;
    } else {
        atomic_inc(&ct->ct_general.use); // the table's reference
        // Set before linking, so whoever finds the entry sees it confirmed. A deletion that sees
        // the bit early still waits for these locks before unlinking.
        set_bit(IPS_CONFIRMED_BIT, &ct->status);
        hlist_nulls_add_head_rcu(&ct->tuplehash[IP_CT_DIR_ORIGINAL].hnnode, &nf_conntrack_hash[b0]);
        hlist_nulls_add_head_rcu(&ct->tuplehash[IP_CT_DIR_REPLY].hnnode, &nf_conntrack_hash[b1]);
    }
    double_unlock(b0, b1);
    local_bh_enable();
    return err;
}

struct nf_conntrack_tuple_hash *nf_conntrack_find_get(struct net *net, const struct nf_conntrack_tuple *tuple)
{
    if (!nf_conntrack_hash)
        return nullptr;
    unsigned int b = bucket_of(tuple, net);
    struct nf_conntrack_tuple_hash *found = nullptr;
    spin_lock_bh(lock_of(b));
    struct nf_conntrack_tuple_hash *h;
    struct hlist_nulls_node *n;
    hlist_nulls_for_each_entry(h, n, &nf_conntrack_hash[b], hnnode) {
        struct nf_conn *ct = nf_ct_tuplehash_to_ctrack(h);
        // The reference is taken last, so only a full match gets one; the caller gives it back
        // with nf_ct_put. A dying entry counts as absent.
        if (nf_ct_tuple_equal(tuple, &h->tuple) && nf_ct_net(ct) == net && !nf_ct_is_dying(ct) &&
            inc_not_zero(&ct->ct_general.use)) {
            found = h;
            break;
        }
    }
    spin_unlock_bh(lock_of(b));
    return found;
}

bool nf_ct_delete(struct nf_conn *ct, u32 portid, int report)
{
    // Of several callers only the first gets past this, so the destroy event is reported and the
    // table's reference dropped once.
    if (test_and_set_bit(IPS_DYING_BIT, &ct->status))
        return false;
    nf_conntrack_event_report(IPCT_DESTROY, ct, portid, report);
    // An unconfirmed entry is in no bucket and the table holds no reference to it, so there is
    // nothing to unlink or put.
    if (nf_ct_is_confirmed(ct)) {
        local_bh_disable();
        // Under the locks of the buckets the entries are in now, which an address change may
        // have moved them to.
        nf_conntrack_all_lock();
        hlist_nulls_del_rcu(&ct->tuplehash[IP_CT_DIR_ORIGINAL].hnnode);
        hlist_nulls_del_rcu(&ct->tuplehash[IP_CT_DIR_REPLY].hnnode);
        nf_conntrack_all_unlock();
        local_bh_enable();
        // May be the last reference but for the caller's own, so callers hold one across the call,
        // as gc_expired and early_drop_list do.
        nf_ct_put(ct);
    }
    return true;
}

bool nf_ct_early_drop_from(struct net *net, unsigned int bucket)
{
    for (unsigned int i = 0; i < EVICTION_RANGE; i++) {
        // A separate read section per bucket, with table and size read afresh in each. Notifier
        // callbacks for dropped entries run inside it, so they must not sleep.
        rcu_read_lock();
        struct hlist_nulls_head *hash = nf_conntrack_hash;
        unsigned int hsize = nf_conntrack_htable_size;
        if (!hash || !hsize) {
            rcu_read_unlock();
            return false;
        }
        // Wraps at the end of the table: starting at 1020 the scan covers 1020 to 1023, then 0 to
        // 3.
        bucket = i ? (bucket + 1) % hsize : bucket % hsize;
        int drops = early_drop_list(net, &hash[bucket]);
        rcu_read_unlock();
        if (drops)
            return true;
    }
    return false;
}

bool early_drop(struct net *net, unsigned int hash)
{
    return nf_ct_early_drop_from(net, reciprocal_scale(hash, nf_conntrack_htable_size));
}

void nf_conntrack_event_report(enum ip_conntrack_events event, struct nf_conn *ct, u32 portid, int report)
{
    struct nf_ct_event_notifier *cb = nf_ct_net(ct)->ct.nf_conntrack_event_cb;
    if (!cb || !cb->fcn)
        return;
    struct nf_ct_event item = {ct, portid, report};
    // The event goes out as a bit mask: IPCT_DESTROY is 2, so the callback gets 4. Its return
    // value is not used.
    cb->fcn(1u << event, &item);
}

int nf_conntrack_register_notifier(struct net *net, struct nf_ct_event_notifier *nb)
{
    // There is one slot per namespace, and even registering the same notifier twice gives -EBUSY.
    // Only the pointer is kept, so nb must outlive its registration.
    if (net->ct.nf_conntrack_event_cb)
        return -EBUSY;
    net->ct.nf_conntrack_event_cb = nb;
    return 0;
}

void nf_conntrack_unregister_notifier(struct net *net, struct nf_ct_event_notifier *nb)
{
    // A notifier that was refused with -EBUSY can call this without removing the one in place.
    if (net->ct.nf_conntrack_event_cb == nb)
        net->ct.nf_conntrack_event_cb = nullptr;
}

} // extern "C"

EXPORT_SYMBOL(nf_conntrack_htable_size);
EXPORT_SYMBOL(nf_conntrack_max);
EXPORT_SYMBOL(nf_conntrack_hash);
EXPORT_SYMBOL(nf_conntrack_locks);
EXPORT_SYMBOL(nf_conntrack_lock);
EXPORT_SYMBOL(hash_conntrack_raw);
EXPORT_SYMBOL(nf_conntrack_alloc);
EXPORT_SYMBOL(nf_conntrack_hash_check_insert);
EXPORT_SYMBOL(nf_conntrack_find_get);
EXPORT_SYMBOL(nf_ct_delete);
EXPORT_SYMBOL(nf_conntrack_register_notifier);
EXPORT_SYMBOL(nf_conntrack_unregister_notifier);
