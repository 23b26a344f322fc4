// IPv4 reassembly. A queue holds the fragments of one datagram sorted by offset (linked through
// skb->next, each with its offset and end in skb->cb); a fragment that repeats data already held
// is dropped, one that partly overlaps it discards the whole datagram. Each queue has a timer from
// its first fragment; when it fires the datagram is given up and, if its first fragment came, an
// ICMP reassembly-time-exceeded is sent. A namespace's queues share a memory budget: a fragment
// that finds it over the high threshold first evicts the oldest queues down to the low threshold.
// A queue is referenced by its namespace's table and by its pending timer; all queue state
// changes under the namespace's lock.
#include "platform/net/ipv4/ip_defrag.h"

#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/init.h"
#include "platform/kernel/jiffies.h"
#include "platform/kernel/list.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/ratelimit.h"
#include "platform/kernel/refcount.h"
#include "platform/kernel/slab.h"
#include "platform/kernel/spinlock.h"
#include "platform/kernel/timer.h"
#include "platform/net/ip.h"
#include "platform/net/net_namespace.h"
#include "platform/net/route.h"

#define ICMP_EXC_FRAGTIME 1

namespace {

constexpr unsigned int IPQ_HASHSZ = 64;

enum : u8 {
    INET_FRAG_FIRST_IN = 1,
    INET_FRAG_LAST_IN = 2,
    INET_FRAG_COMPLETE = 4,
};

// The IPv4 control block stays in front, so a reassembled packet keeps its flags.
struct frag_cb {
    struct inet_skb_parm h;
    u32 offset;
    u32 end;
};
static_assert(sizeof(struct frag_cb) <= sizeof(((struct sk_buff *)nullptr)->cb), "");

struct frag_cb *FRAG_CB(struct sk_buff *skb) { return reinterpret_cast<struct frag_cb *>(skb->cb); }

struct ipfrag_dir;

struct ipq {
    struct ipq *hnext;
    struct list_head lru; // the namespace's queues, oldest first
    struct ipfrag_dir *dir;
    __be32 saddr, daddr;
    __be16 id;
    u8 protocol;
    u32 user;
    struct timer_list timer;
    refcount_t refcnt;
    u8 flags;
    u32 len;  // end of the data seen; the payload length once the last fragment came
    u32 meat; // payload bytes held
    u32 mem;  // what the queue counts against the budget
    u16 max_df_size; // largest fragment that had DF set
    u16 max_size;    // largest fragment
    struct sk_buff *fragments;
    struct sk_buff *fragments_tail;
};

struct ipfrag_dir {
    struct list_head list;
    struct net *net;
    struct ipfrag_ns ns;
    spinlock_t lock;
    struct ipq *hash[IPQ_HASHSZ];
    struct list_head lru;
    u32 mem;
    u32 nqueues;
};

LIST_HEAD(ipfrag_dirs);
DEFINE_SPINLOCK(ipfrag_dirs_lock);

unsigned int ipq_hash(__be32 saddr, __be32 daddr, __be16 id, u8 protocol, u32 user)
{
    u32 h = saddr * 0x9e3779b1u;
    h ^= daddr + 0x7f4a7c15u + (h << 6) + (h >> 2);
    h ^= ((u32)id << 16 | (u32)protocol << 8 | user) * 0x85ebca6bu;
    return (h ^ (h >> 15)) % IPQ_HASHSZ;
}

struct ipfrag_dir *dir_find(struct net *net)
{
    struct ipfrag_dir *dir;
    list_for_each_entry(dir, &ipfrag_dirs, list) {
        if (dir->net == net)
            return dir;
    }
    return nullptr;
}

struct ipfrag_dir *dir_get(struct net *net)
{
    spin_lock_bh(&ipfrag_dirs_lock);
    struct ipfrag_dir *dir = dir_find(net);
    if (!dir) {
        dir = static_cast<struct ipfrag_dir *>(kzalloc(sizeof(*dir), GFP_ATOMIC));
        if (dir) {
            dir->net = net;
            dir->ns.high_thresh = IPFRAG_HIGH_THRESH_DEFAULT;
            dir->ns.low_thresh = IPFRAG_LOW_THRESH_DEFAULT;
            dir->ns.timeout = IPFRAG_TIME_DEFAULT;
            spin_lock_init(&dir->lock);
            INIT_LIST_HEAD(&dir->lru);
            list_add_tail(&dir->list, &ipfrag_dirs);
        }
    }
    spin_unlock_bh(&ipfrag_dirs_lock);
    return dir;
}

void free_fragments(struct sk_buff *skb)
{
    while (skb) {
        struct sk_buff *next = skb->next;
        skb_mark_not_on_list(skb);
        kfree_skb(skb);
        skb = next;
    }
}

void ipq_put(struct ipq *q)
{
    if (refcount_dec_and_test(&q->refcnt)) {
        free_fragments(q->fragments);
        kfree(q);
    }
}

void ipq_unhash(struct ipfrag_dir *dir, struct ipq *q)
{
    struct ipq **pp = &dir->hash[ipq_hash(q->saddr, q->daddr, q->id, q->protocol, q->user)];
    while (*pp != q)
        pp = &(*pp)->hnext;
    *pp = q->hnext;
    list_del(&q->lru);
    dir->nqueues--;
}

// Takes the queue out of its namespace and frees what it holds; the table's reference goes last.
// Under dir->lock.
void ipq_kill(struct ipfrag_dir *dir, struct ipq *q)
{
    if (q->flags & INET_FRAG_COMPLETE)
        return;
    q->flags |= INET_FRAG_COMPLETE;
    ipq_unhash(dir, q);
    if (del_timer(&q->timer))
        refcount_dec(&q->refcnt);
    free_fragments(q->fragments);
    q->fragments = q->fragments_tail = nullptr;
    dir->mem -= q->mem;
    q->mem = 0;
    ipq_put(q);
}

void ip_expire(struct timer_list *t)
{
    struct ipq *q = from_timer(q, t, timer);
    struct ipfrag_dir *dir = q->dir;
    spin_lock(&dir->lock);
    if (!(q->flags & INET_FRAG_COMPLETE)) {
        dir->ns.reasm_fails++;
        dir->ns.reasm_timeout++;
        // Only an end host reports the timeout, and only when it has the datagram's start.
        if ((q->flags & INET_FRAG_FIRST_IN) && q->fragments && FRAG_CB(q->fragments)->offset == 0)
            icmp_send(q->fragments, ICMP_TIME_EXCEEDED, ICMP_EXC_FRAGTIME, 0);
        ipq_kill(dir, q);
    }
    spin_unlock(&dir->lock);
    ipq_put(q);
}

// Oldest queues first, until the namespace is back at its low threshold. Under dir->lock.
void ip_evict(struct ipfrag_dir *dir)
{
    while (dir->mem > dir->ns.low_thresh && !list_empty(&dir->lru)) {
        struct ipq *q = list_first_entry(&dir->lru, struct ipq, lru);
        dir->ns.reasm_fails++;
        ipq_kill(dir, q);
    }
}

struct ipq *ip_find(struct ipfrag_dir *dir, const struct iphdr *iph, u32 user)
{
    unsigned int h = ipq_hash(iph->saddr, iph->daddr, iph->id, iph->protocol, user);
    for (struct ipq *q = dir->hash[h]; q; q = q->hnext) {
        if (q->saddr == iph->saddr && q->daddr == iph->daddr && q->id == iph->id &&
            q->protocol == iph->protocol && q->user == user)
            return q;
    }
    auto *q = static_cast<struct ipq *>(kzalloc(sizeof(struct ipq), GFP_ATOMIC));
    if (!q)
        return nullptr;
    q->dir = dir;
    q->saddr = iph->saddr;
    q->daddr = iph->daddr;
    q->id = iph->id;
    q->protocol = iph->protocol;
    q->user = user;
    q->mem = sizeof(struct ipq);
    refcount_set(&q->refcnt, 2); // the table and the timer
    timer_setup(&q->timer, ip_expire, 0);
    mod_timer(&q->timer, jiffies + dir->ns.timeout);
    q->hnext = dir->hash[h];
    dir->hash[h] = q;
    list_add_tail(&q->lru, &dir->lru);
    dir->nqueues++;
    dir->mem += q->mem;
    return q;
}

enum { IPFRAG_OK, IPFRAG_DUP, IPFRAG_OVERLAP };

// Sorted insertion; data already held in full is a duplicate, any partial overlap is refused.
int ip_frag_insert(struct ipq *q, struct sk_buff *skb, u32 offset, u32 end)
{
    FRAG_CB(skb)->offset = offset;
    FRAG_CB(skb)->end = end;
    struct sk_buff **pp = &q->fragments;
    if (q->fragments_tail && FRAG_CB(q->fragments_tail)->end <= offset) {
        pp = &q->fragments_tail->next;
    } else {
        for (struct sk_buff *cur = q->fragments; cur; pp = &cur->next, cur = cur->next) {
            if (end <= FRAG_CB(cur)->offset)
                break;
            if (offset >= FRAG_CB(cur)->end)
                continue;
            if (offset >= FRAG_CB(cur)->offset && end <= FRAG_CB(cur)->end)
                return IPFRAG_DUP;
            return IPFRAG_OVERLAP;
        }
    }
    skb->next = *pp;
    *pp = skb;
    if (!skb->next)
        q->fragments_tail = skb;
    return IPFRAG_OK;
}

// Builds the datagram in skb, the fragment that completed it. The queue is already killed and its
// fragments handed over in `frags`.
int ip_frag_reasm(struct ipfrag_dir *dir, struct sk_buff *frags, u32 len, u16 max_df_size,
                  u16 max_size, struct sk_buff *skb)
{
    struct sk_buff *head = frags;
    const unsigned int hl = ip_hdr(head)->ihl * 4u;
    const unsigned int total = hl + len;
    int err;
    if (total > 0xFFFFu) {
        if (net_ratelimit())
            printk(KERN_INFO "Oversized IP packet from %pI4\n", &ip_hdr(head)->saddr);
        err = -E2BIG;
        goto fail;
    }
    {
        const unsigned int my_hl = ip_hdr(skb)->ihl * 4u;
        const unsigned int my_off = FRAG_CB(skb)->offset;
        const unsigned int my_len = skb->len - my_hl;
        if (total > skb->len) {
            int short_by = (int)(total - skb->len) - skb_tailroom(skb);
            if ((short_by > 0 || skb_cloned(skb)) &&
                pskb_expand_head(skb, 0, short_by > 0 ? short_by : 0, GFP_ATOMIC)) {
                err = -ENOMEM;
                goto fail;
            }
            __skb_put(skb, total - skb->len);
        } else if (skb_cloned(skb) && pskb_expand_head(skb, 0, 0, GFP_ATOMIC)) {
            err = -ENOMEM;
            goto fail;
        }
        // This fragment's own data moves first: the others land around it, never on it.
        memmove(skb->data + hl + my_off, skb->data + my_hl, my_len);
        skb_trim(skb, total);
        for (struct sk_buff *f = frags; f; f = f->next) {
            if (f == skb)
                continue;
            unsigned int fhl = ip_hdr(f)->ihl * 4u;
            memcpy(skb->data + hl + FRAG_CB(f)->offset, f->data + fhl, FRAG_CB(f)->end - FRAG_CB(f)->offset);
        }
        if (head != skb)
            memcpy(skb->data, head->data, hl);
    }
    skb_reset_network_header(skb);
    skb_set_transport_header(skb, (int)hl);
    {
        struct iphdr *iph = ip_hdr(skb);
        iph->tot_len = htons((u16)total);
        iph->frag_off = max_df_size ? htons(IP_DF) : 0;
        ip_send_check(iph);
    }
    IPCB(skb)->frag_max_size = max_df_size > max_size ? max_df_size : max_size;
    for (struct sk_buff *f = frags, *next; f; f = next) {
        next = f->next;
        skb_mark_not_on_list(f);
        if (f != skb)
            consume_skb(f);
    }
    dir->ns.reasm_oks++;
    return 0;
fail:
    dir->ns.reasm_fails++;
    free_fragments(frags);
    return err;
}

// Under dir->lock. Consumes skb in every case but success (0) and -EINPROGRESS (held).
int ip_frag_queue(struct ipfrag_dir *dir, struct ipq *q, struct sk_buff *skb)
{
    const struct iphdr *iph = ip_hdr(skb);
    const unsigned int ihl = iph->ihl * 4u;
    const u16 flags = ntohs(iph->frag_off);
    const u32 offset = (u32)(flags & IP_OFFSET) << 3;
    u32 end = offset + skb->len - ihl;
    int err = -EINVAL;

    if (!(flags & IP_MF)) {
        // The last fragment fixes the length: no data may lie beyond it, and it may not change.
        if (end < q->len || ((q->flags & INET_FRAG_LAST_IN) && end != q->len))
            goto discard_qp;
        q->flags |= INET_FRAG_LAST_IN;
        q->len = end;
    } else {
        end &= ~7u; // only the last fragment may end off an 8-byte unit
        if (end > q->len) {
            if (q->flags & INET_FRAG_LAST_IN)
                goto discard_qp;
            q->len = end;
        }
    }
    if (end == offset)
        goto discard_qp;
    skb_trim(skb, ihl + end - offset);

    switch (ip_frag_insert(q, skb, offset, end)) {
    case IPFRAG_DUP:
        kfree_skb(skb);
        return -EINVAL;
    case IPFRAG_OVERLAP:
        goto discard_qp;
    default:
        break;
    }
    q->meat += end - offset;
    q->mem += skb->truesize;
    dir->mem += skb->truesize;
    if (offset == 0)
        q->flags |= INET_FRAG_FIRST_IN;
    if (skb->len > q->max_size)
        q->max_size = (u16)skb->len;
    if ((flags & IP_DF) && skb->len > q->max_df_size)
        q->max_df_size = (u16)skb->len;

    if (q->flags == (INET_FRAG_FIRST_IN | INET_FRAG_LAST_IN) && q->meat == q->len) {
        struct sk_buff *frags = q->fragments;
        u32 len = q->len;
        u16 max_df = q->max_df_size, max_size = q->max_size;
        q->fragments = q->fragments_tail = nullptr;
        ipq_kill(dir, q);
        return ip_frag_reasm(dir, frags, len, max_df, max_size, skb);
    }
    return -EINPROGRESS;

discard_qp:
    ipq_kill(dir, q);
    dir->ns.reasm_fails++;
    kfree_skb(skb);
    return err;
}

int ipfrag_net_init(struct net *net) { return dir_get(net) ? 0 : -ENOMEM; }

void ipfrag_net_exit(struct net *net)
{
    spin_lock_bh(&ipfrag_dirs_lock);
    struct ipfrag_dir *dir = dir_find(net);
    if (dir)
        list_del(&dir->list);
    spin_unlock_bh(&ipfrag_dirs_lock);
    if (!dir)
        return;
    LIST_HEAD(gone);
    spin_lock_bh(&dir->lock);
    while (!list_empty(&dir->lru)) {
        struct ipq *q = list_first_entry(&dir->lru, struct ipq, lru);
        q->flags |= INET_FRAG_COMPLETE;
        ipq_unhash(dir, q);
        list_add_tail(&q->lru, &gone);
    }
    spin_unlock_bh(&dir->lock);
    // A timer already running sees its queue complete; waiting for it keeps dir alive for it.
    struct ipq *q, *n;
    list_for_each_entry_safe(q, n, &gone, lru) {
        list_del(&q->lru);
        if (del_timer_sync(&q->timer))
            refcount_dec(&q->refcnt);
        ipq_put(q);
    }
    kfree(dir);
}

struct pernet_operations ipfrag_net_ops = {
    .list = LIST_HEAD_INIT(ipfrag_net_ops.list),
    .init = ipfrag_net_init,
    .exit = ipfrag_net_exit,
};

bool ipfrag_ready;

} // namespace

extern "C" int ipfrag_init(void)
{
    if (ipfrag_ready)
        return 0;
    ipfrag_ready = true;
    return register_pernet_subsys(&ipfrag_net_ops);
}
fs_initcall(ipfrag_init);

extern "C" struct ipfrag_ns *ipfrag_ns_get(struct net *net)
{
    struct ipfrag_dir *dir = dir_get(net);
    return dir ? &dir->ns : nullptr;
}

extern "C" u32 ipfrag_mem(struct net *net)
{
    struct ipfrag_dir *dir = dir_get(net);
    return dir ? dir->mem : 0;
}

extern "C" u32 ipfrag_queue_count(struct net *net)
{
    struct ipfrag_dir *dir = dir_get(net);
    return dir ? dir->nqueues : 0;
}

extern "C" int ip_defrag(struct net *net, struct sk_buff *skb, u32 user)
{
    struct ipfrag_dir *dir = dir_get(net);
    if (!dir) {
        kfree_skb(skb);
        return -ENOMEM;
    }
    dir->ns.reasm_reqds++;
    // The header is outside input: it must lie within the buffer and agree with it.
    skb_reset_network_header(skb);
    const struct iphdr *iph = ip_hdr(skb);
    unsigned int ihl = skb->len >= sizeof(struct iphdr) ? iph->ihl * 4u : 0;
    unsigned int tot_len = ihl ? ntohs(iph->tot_len) : 0;
    if (ihl < sizeof(struct iphdr) || ihl > skb->len || tot_len < ihl || tot_len > skb->len) {
        dir->ns.reasm_fails++;
        kfree_skb(skb);
        return -EINVAL;
    }
    skb_trim(skb, tot_len);

    spin_lock_bh(&dir->lock);
    if (dir->mem > dir->ns.high_thresh)
        ip_evict(dir);
    struct ipq *q = ip_find(dir, iph, user);
    int err;
    if (!q) {
        dir->ns.reasm_fails++;
        kfree_skb(skb);
        err = -ENOMEM;
    } else {
        err = ip_frag_queue(dir, q, skb);
    }
    spin_unlock_bh(&dir->lock);
    return err;
}

EXPORT_SYMBOL(ip_defrag);
