// Neighbour table records: set-up, the hash chains of entries, entry records and proxy entries.
#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/percpu.h"
#include "platform/kernel/slab.h"
#include "platform/net/neighbour.h"

extern "C" {
// Keeps the storage behind the neighbour tables: the registry by index, the chains of resolved
// entries and the chains of proxy entries. Ordinary entries are allocated unhashed, linked in and
// out by callers that hold the table lock, and freed separately once unused. Proxy entries are
// managed entirely here, with the lock taken inside each function and a device reference held for
// as long as an entry exists. Per-CPU counters record allocations, lookups and hits.
struct neigh_table *neigh_tables[NEIGH_NR_TABLES];
}

namespace {

// Key and device together choose the chain, so neither may change while an entry is linked;
// neigh_hash_remove would search the wrong chain.
u32 bucket(struct neigh_table *tbl, const void *pkey, const struct net_device *dev)
{
    return tbl->hash(pkey, dev) % NEIGH_HASH_SIZE;
}

// The device is not part of this hash, so proxies for one address on several devices share a
// chain. Key bytes 10, 0, 0, 1 give 297911, and the low four bits select bucket 7.
u32 pneigh_hash(const void *pkey, unsigned int key_len)
{
    u32 h = 0;
    for (unsigned int i = 0; i < key_len; i++)
        h = h * 31 + static_cast<const u8 *>(pkey)[i];
    return h & PNEIGH_HASHMASK;
}

} // namespace

extern "C" void neigh_table_init(int index, struct neigh_table *tbl)
{
    rwlock_init(&tbl->lock);
    atomic_set(&tbl->entries, 0);
    // Counters that already exist are kept when a table is initialised again.
    if (!tbl->stats)
        tbl->stats = alloc_percpu(struct neigh_statistics);
    tbl->parms.reachable_time = NEIGH_VAR(&tbl->parms, BASE_REACHABLE_TIME);
    neigh_tables[index] = tbl;
}

extern "C" struct neighbour *neigh_lookup(struct neigh_table *tbl, const void *pkey, struct net_device *dev)
{
    NEIGH_CACHE_STAT_INC(tbl, lookups);
    read_lock_bh(&tbl->lock);
    struct neighbour *n = tbl->hash_buckets[bucket(tbl, pkey, dev)];
    for (; n; n = n->next) {
        if (n->dev == dev && !memcmp(n->primary_key, pkey, tbl->key_len)) {
            // A count of zero means the entry is already being destroyed; it must not be revived,
            // so the lookup reports a miss and no hit is counted. Taking the reference under the
            // lock keeps the entry from being unlinked in between.
            if (!refcount_inc_not_zero(&n->refcnt))
                n = nullptr;
            else
                NEIGH_CACHE_STAT_INC(tbl, hits);
            break;
        }
    }
    read_unlock_bh(&tbl->lock);
    return n;
}

extern "C" struct neighbour *neigh_alloc(struct neigh_table *tbl, struct net_device *dev)
{
    auto *n = static_cast<struct neighbour *>(kzalloc(sizeof(struct neighbour), GFP_ATOMIC));
    if (!n)
        return nullptr;
    skb_queue_head_init(&n->arp_queue);
    rwlock_init(&n->lock);
    n->updated = n->used = (u32)jiffies;
    n->nud_state = NUD_NONE;
    n->parms = &tbl->parms;
    n->tbl = tbl;
    n->dev = dev;
    // This reference belongs to the caller, who still has to fill in the primary key before
    // hashing the entry.
    refcount_set(&n->refcnt, 1);
    // Marked dead as long as it is not in a chain; neigh_hash_insert does not clear this mark.
    n->dead = 1;
    // Counts records from allocation, not from insertion, so neigh_free_record is the matching
    // decrement even for an entry that was never hashed.
    atomic_inc(&tbl->entries);
    NEIGH_CACHE_STAT_INC(tbl, allocs);
    return n;
}

extern "C" void neigh_free_record(struct neighbour *neigh)
{
    atomic_dec(&neigh->tbl->entries);
    kfree(neigh);
}

// Does not look for duplicates; the caller must check for an existing entry under the same write
// lock.
extern "C" void neigh_hash_insert(struct neigh_table *tbl, struct neighbour *n)
{
    struct neighbour **head = &tbl->hash_buckets[bucket(tbl, n->primary_key, n->dev)];
    // At the tail, so that walks list entries in the order they came.
    while (*head)
        head = &(*head)->next;
    n->next = nullptr;
    *head = n;
}

extern "C" bool neigh_hash_remove(struct neigh_table *tbl, struct neighbour *n)
{
    for (struct neighbour **pp = &tbl->hash_buckets[bucket(tbl, n->primary_key, n->dev)]; *pp; pp = &(*pp)->next) {
        if (*pp == n) {
            *pp = n->next;
            n->next = nullptr;
            return true;
        }
    }
    return false;
}

// Takes the write lock even for a plain lookup, so that searching and adding form one step and two
// creators cannot both add the same key. A NULL dev matches only entries stored with NULL. Entries
// carry no reference count, so the returned pointer lasts only until pneigh_delete or
// pneigh_ifdown removes the entry.
extern "C" struct pneigh_entry *pneigh_lookup(struct neigh_table *tbl, struct net *net, const void *key,
                                              struct net_device *dev, int creat)
{
    u32 h = pneigh_hash(key, tbl->key_len);
    write_lock_bh(&tbl->lock);
    for (struct pneigh_entry *n = tbl->phash_buckets[h]; n; n = n->next) {
        if (!memcmp(n->key, key, tbl->key_len) && net_eq(n->net, net) && n->dev == dev) {
            write_unlock_bh(&tbl->lock);
            return n;
        }
    }
    struct pneigh_entry *n = nullptr;
    if (creat) {
        n = static_cast<struct pneigh_entry *>(kzalloc(sizeof(struct pneigh_entry), GFP_ATOMIC));
        if (n) {
            n->net = net;
            n->dev = dev;
            memcpy(n->key, key, tbl->key_len);
            // Balanced by the dev_put in pneigh_delete and pneigh_ifdown.
            if (dev)
                dev_hold(dev);
            n->next = tbl->phash_buckets[h];
            tbl->phash_buckets[h] = n;
        }
    }
    write_unlock_bh(&tbl->lock);
    return n;
}

extern "C" int pneigh_delete(struct neigh_table *tbl, struct net *net, const void *key, struct net_device *dev)
{
    u32 h = pneigh_hash(key, tbl->key_len);
    write_lock_bh(&tbl->lock);
    for (struct pneigh_entry **np = &tbl->phash_buckets[h]; *np; np = &(*np)->next) {
        struct pneigh_entry *n = *np;
        if (!memcmp(n->key, key, tbl->key_len) && n->dev == dev && net_eq(n->net, net)) {
            *np = n->next;
            // Once unlinked the entry can no longer be found, so the device reference and the
            // memory are released outside the lock.
            write_unlock_bh(&tbl->lock);
            if (n->dev)
                dev_put(n->dev);
            kfree(n);
            return 0;
        }
    }
    write_unlock_bh(&tbl->lock);
    return -ENOENT;
}

extern "C" void pneigh_ifdown(struct neigh_table *tbl, struct net_device *dev)
{
    write_lock_bh(&tbl->lock);
    for (u32 h = 0; h <= PNEIGH_HASHMASK; h++) {
        struct pneigh_entry **np = &tbl->phash_buckets[h];
        while (*np) {
            struct pneigh_entry *n = *np;
            if (!dev || n->dev == dev) {
                *np = n->next;
                if (n->dev)
                    dev_put(n->dev);
                kfree(n);
                // After a removal np already refers to the successor; advancing as well would skip
                // it. With A, B, C and B removed, np is still A's link and now leads to C.
                continue;
            }
            np = &n->next;
        }
    }
    write_unlock_bh(&tbl->lock);
}

// The offset is in bytes and must name a u32 field, as NEIGH_STAT_SUM ensures through offsetof. No
// lock is taken, so counts may move during the sum, and the total wraps at 32 bits.
extern "C" u32 neigh_stat_sum(struct neigh_table *tbl, size_t offset)
{
    u32 sum = 0;
    for (int cpu = 0; cpu < NR_CPUS; cpu++)
        sum += *reinterpret_cast<u32 *>(reinterpret_cast<u8 *>(per_cpu_ptr(tbl->stats, cpu)) + offset);
    return sum;
}

EXPORT_SYMBOL(neigh_table_init);
EXPORT_SYMBOL(neigh_lookup);
EXPORT_SYMBOL(pneigh_lookup);
