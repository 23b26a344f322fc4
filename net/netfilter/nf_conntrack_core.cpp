// Connection-tracking entries: allocation with the IPv4 and IPv6 counts and the rotating early
// drop of a full table, release, the destructor with the outside modules' hooks, and the move of
// tracked connections to a new local address.
#include "net/netfilter/nf_conntrack_core.h"

#include "net/core/kernel_log.h"
#include "platform/kernel/bottom_half.h"
#include "platform/kernel/bug.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/ratelimit.h"
#include "platform/kernel/rcupdate.h"
#include "platform/kernel/smp.h"

extern "C" {
void (*connlimit_destroy_conntrack)(struct nf_conn *ct);
void (*appmark_destroy_conntrack)(struct nf_conn *ct);
unsigned int early_drop_cursor;
}

EXPORT_SYMBOL(connlimit_destroy_conntrack);
EXPORT_SYMBOL(appmark_destroy_conntrack);

namespace {

// Tries of the early drop, each at the next bucket that holds an entry.
constexpr int EARLY_DROP_TRIES = 8;

const struct kernel_log_desc table_full_desc = {KERNEL_LOG_TOPIC_CONNTRACK, 2, 0};
DEFINE_RATELIMIT_STATE(table_full_event_rs, 60 * HZ, 1);

bool is_ipv6(const struct nf_conntrack_tuple *t) { return t->src.l3num == NFPROTO_IPV6; }

void count_down(struct net *net, bool v6)
{
    atomic_dec(&net->ct.count);
    if (v6)
        atomic_dec(&net->ct.ct_count6);
}

// Looks from the cursor for the next bucket that holds an entry, and runs the platform's early
// drop from there. A table with no hashed entry (all counted entries unconfirmed or on their way
// out) ends the walk after one pass and drops nothing.
bool early_drop_rotating(struct net *net)
{
    struct hlist_nulls_head *hash = READ_ONCE(nf_conntrack_hash);
    unsigned int size = READ_ONCE(nf_conntrack_htable_size);
    if (!hash || !size)
        return false;
    for (int i = 0; i < EARLY_DROP_TRIES; i++) {
        unsigned int bucket = READ_ONCE(early_drop_cursor) % size;
        unsigned int walked = 0;
        while (hlist_nulls_empty(&hash[bucket])) {
            if (++walked >= size)
                return false;
            bucket = (bucket + 1) % size;
        }
        WRITE_ONCE(early_drop_cursor, bucket + 1);
        if (nf_ct_early_drop_from(net, bucket))
            return true;
    }
    return false;
}

void report_table_full(void)
{
    if (!net_ratelimit())
        return;
    if (__ratelimit(&table_full_event_rs))
        kernel_log_message(&table_full_desc, "connection tracking table full");
    printk(KERN_WARNING "nf_conntrack: table full, dropping packet.\n");
}

} // namespace

extern "C" {

struct nf_conn *__nf_conntrack_alloc(struct net *net, const struct nf_conntrack_tuple *orig,
                                     const struct nf_conntrack_tuple *repl, gfp_t gfp, u32 hash)
{
    bool v6 = is_ipv6(orig);
    atomic_inc(&net->ct.count);
    if (v6)
        atomic_inc(&net->ct.ct_count6);

    int max = READ_ONCE(nf_conntrack_max);
    if (max && unlikely(atomic_read(&net->ct.count) > max)) {
        if (!early_drop_rotating(net)) {
            WRITE_ONCE(nf_conntrack_gc_early_drop, true);
            count_down(net, v6);
            report_table_full();
            return static_cast<struct nf_conn *>(ERR_PTR(-ENOMEM));
        }
    }

    struct nf_conn *ct = nf_ct_cache_alloc(gfp);
    if (!ct) {
        count_down(net, v6);
        return static_cast<struct nf_conn *>(ERR_PTR(-ENOMEM));
    }
    spin_lock_init(&ct->lock);
    ct->tuplehash[IP_CT_DIR_ORIGINAL].tuple = *orig;
    ct->tuplehash[IP_CT_DIR_ORIGINAL].tuple.dst.dir = IP_CT_DIR_ORIGINAL;
    ct->tuplehash[IP_CT_DIR_ORIGINAL].hnnode.pprev = nullptr;
    ct->tuplehash[IP_CT_DIR_REPLY].tuple = *repl;
    ct->tuplehash[IP_CT_DIR_REPLY].tuple.dst.dir = IP_CT_DIR_REPLY;
    // The hash is kept for the confirmation, as on the platform.
    ct->tuplehash[IP_CT_DIR_REPLY].hnnode.pprev = reinterpret_cast<struct hlist_nulls_node **>((uintptr_t)hash);
    ct->status = 0;
    ct->ct_net = net;
    ct->cpu = (u16)smp_processor_id();
    ct->ct_general.destroy = destroy_conntrack;
    // The caller's reference; the table takes its own when the entry is confirmed.
    atomic_set(&ct->ct_general.use, 1);
    return ct;
}

void nf_conntrack_free(struct nf_conn *ct)
{
    struct net *net = nf_ct_net(ct);
    bool v6 = is_ipv6(&ct->tuplehash[IP_CT_DIR_ORIGINAL].tuple);
    // A released entry has no user left.
    WARN_ON(atomic_read(&ct->ct_general.use) != 0);
    nf_ct_cache_free(ct);
    smp_mb();
    count_down(net, v6);
}

void destroy_conntrack(struct nf_conntrack *nfct)
{
    auto *ct = reinterpret_cast<struct nf_conn *>(nfct);
    void (*connlimit)(struct nf_conn *) = connlimit_destroy_conntrack;
    if (connlimit)
        connlimit(ct);
    void (*appmark)(struct nf_conn *) = appmark_destroy_conntrack;
    if (appmark)
        appmark(ct);

    WARN_ON(atomic_read(&nfct->use) != 0);
    if (unlikely(nf_ct_is_template(ct))) {
        // Templates are not counted.
        nf_ct_cache_free(ct);
        return;
    }
    nf_conntrack_free(ct);
}

void nf_conntrack_change_ip(__be32 oldip, __be32 newip)
{
    printk(KERN_INFO "nf_conntrack_change_ip %x -> %x\n", oldip, newip);
    if (!oldip || !newip)
        return;

    local_bh_disable();
    nf_conntrack_all_lock();
    struct hlist_nulls_head *hash = nf_conntrack_hash;
    unsigned int size = nf_conntrack_htable_size;
    // Its end marker is no bucket's, so a lock-free reader that strays onto it starts over.
    struct hlist_nulls_head moved;
    INIT_HLIST_NULLS_HEAD(&moved, size);
    for (unsigned int i = 0; hash && i < size; i++) {
        struct nf_conntrack_tuple_hash *h;
        struct hlist_nulls_node *n, *next;
        for (n = hlist_nulls_first_rcu(&hash[i]); !is_a_nulls(n); n = next) {
            next = n->next;
            h = hlist_nulls_entry(n, struct nf_conntrack_tuple_hash, hnnode);
            if (h->tuple.src.u3.all[0] != oldip)
                continue;
            hlist_nulls_del_rcu(&h->hnnode);
            hlist_nulls_add_head_rcu(&h->hnnode, &moved);
        }
    }
    while (!hlist_nulls_empty(&moved)) {
        struct nf_conntrack_tuple_hash *h =
            hlist_nulls_entry(hlist_nulls_first_rcu(&moved), struct nf_conntrack_tuple_hash, hnnode);
        struct nf_conn *ct = nf_ct_tuplehash_to_ctrack(h);
        struct net *net = nf_ct_net(ct);
        bool events = net->ct.nf_conntrack_event_cb != nullptr;
        if (events)
            nf_conntrack_event_report(IPCT_DESTROY, ct, 0, 0);
        hlist_nulls_del_rcu(&h->hnnode);
        h->tuple.src.u3.all[0] = newip;
        hlist_nulls_add_head_rcu(&h->hnnode, &hash[scale_hash(hash_conntrack_raw(&h->tuple, net))]);
        set_bit(IPS_SRC_NAT_BIT, &ct->status);
        if (events)
            nf_conntrack_event_report(IPCT_NEW, ct, 0, 0);
    }
    nf_conntrack_all_unlock();
    local_bh_enable();
}

} // extern "C"

EXPORT_SYMBOL(__nf_conntrack_alloc);
EXPORT_SYMBOL_GPL(nf_conntrack_free);
EXPORT_SYMBOL(nf_conntrack_change_ip);
