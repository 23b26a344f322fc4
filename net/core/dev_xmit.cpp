// The network core's transmit side with the fast-path hooks: packet preparation with the transmit
// hook, the driver's per-packet transmit and the taps of outgoing packets, the transmit entry
// with its classifier, direct way and loop detection, the discipline enqueue step with the class,
// and the direct transmit of packet sockets.
#include <cstring>

#include "net/core/dev.h"
#include "net/core/kernel_log.h"
#include "net/sched/sch_generic.h"
#include "platform/kernel/bug.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/ratelimit.h"
#include "platform/kernel/rculist.h"
#include "platform/kernel/rcupdate.h"
#include "platform/net/vlan_tag.h"

namespace {

const struct kernel_log_desc tx_loop_event = {KERNEL_LOG_TOPIC_IF_TX, 2, 0};

inline bool dev_xmit_recursion(void)
{
    return __this_cpu_read(softnet_data.xmit.recursion) > XMIT_RECURSION_LIMIT;
}
inline void dev_xmit_recursion_inc(void) { __this_cpu_inc(softnet_data.xmit.recursion); }
inline void dev_xmit_recursion_dec(void) { __this_cpu_dec(softnet_data.xmit.recursion); }

netdev_features_t netif_skb_features(struct sk_buff *skb, struct net_device *dev)
{
    netdev_features_t features = dev->features;
    if (skb_is_gso(skb) && skb_shinfo(skb)->gso_segs > dev->gso_max_segs)
        features &= ~NETIF_F_GSO_MASK;
    if (skb_vlan_tag_present(skb))
        features &= dev->vlan_features | NETIF_F_HW_VLAN_CTAG_TX | NETIF_F_HW_VLAN_STAG_TX;
    if (dev->netdev_ops && dev->netdev_ops->ndo_features_check)
        features &= dev->netdev_ops->ndo_features_check(skb, dev, features);
    return features;
}

bool vlan_hw_offload_capable(netdev_features_t features, __be16 proto)
{
    if (proto == htons(ETH_P_8021Q))
        return features & NETIF_F_HW_VLAN_CTAG_TX;
    if (proto == htons(ETH_P_8021AD))
        return features & NETIF_F_HW_VLAN_STAG_TX;
    return false;
}

bool netif_needs_gso(const struct sk_buff *skb, netdev_features_t features)
{
    if (!skb_is_gso(skb))
        return false;
    netdev_features_t needed = (netdev_features_t)skb_shinfo(skb)->gso_type << NETIF_F_GSO_SHIFT;
    needed &= NETIF_F_GSO_MASK;
    return (features & needed) != needed;
}

void skb_dst_force(struct sk_buff *skb)
{
    if (skb->_skb_refdst & SKB_DST_NOREF) {
        struct dst_entry *dst = skb_dst(skb);
        if (dst)
            dst_hold(dst);
        skb->_skb_refdst = (uintptr_t)dst;
    }
}

// Software segmentation from the network header on: every segment repeats the headers in front.
struct sk_buff *skb_gso_segment(struct sk_buff *skb, netdev_features_t features)
{
    unsigned int hdr = skb->network_header > (unsigned int)(skb->data - skb->head)
                           ? skb->network_header - (unsigned int)(skb->data - skb->head)
                           : 0;
    if (hdr > skb->len)
        return static_cast<struct sk_buff *>(ERR_PTR(-EINVAL));
    __skb_pull(skb, hdr);
    struct sk_buff *segs = skb_segment(skb, features);
    __skb_push(skb, hdr);
    return segs;
}

int xmit_one(struct sk_buff *skb, struct net_device *dev, struct netdev_queue *txq, bool more)
{
    if (dev_nit_active(dev))
        dev_queue_xmit_nit(skb, dev);
    return netdev_start_xmit(skb, dev, txq, more);
}

int count_list(const struct sk_buff *skb)
{
    int n = 0;
    for (; skb; skb = skb->next)
        n++;
    return n;
}

int tx_drop(struct net_device *dev, struct sk_buff *skb)
{
    atomic_long_inc(&dev->tx_dropped);
    kfree_skb_list(skb);
    return -ENETDOWN;
}

// Hands each packet of a prepared list to the enqueue step on its own: a discipline queues single
// packets, and a list left linked behind a queued one would be lost.
int enqueue_list(struct sk_buff *skb, struct Qdisc *q, struct net_device *dev,
                 struct netdev_queue *txq)
{
    int rc = NET_XMIT_SUCCESS;
    while (skb) {
        struct sk_buff *next = skb->next;
        skb_mark_not_on_list(skb);
        int r = __dev_xmit_skb(skb, q, dev, txq, 0);
        if (rc == NET_XMIT_SUCCESS)
            rc = r;
        skb = next;
    }
    return rc;
}

// The direct way to the driver, without the discipline's lock; q is the device's discipline,
// NULL for a device without one.
int dev_xmit_direct(struct sk_buff *skb, struct net_device *dev, struct netdev_queue *txq,
                    struct Qdisc *q)
{
    int cpu = smp_processor_id();
    int rc = NETDEV_TX_OK;
    bool again = false, several, completed = false;

    if (!(dev->flags & IFF_UP))
        return tx_drop(dev, skb);
    if (READ_ONCE(txq->xmit_lock_owner) == cpu || dev_xmit_recursion()) {
        if (net_ratelimit()) {
            kernel_log_message(&tx_loop_event, "*%08x: tx loop on interface (1)", dev->ifindex);
            printk(KERN_CRIT "Dead loop on virtual device %s, fix it urgently!\n", dev->name);
            WARN_ON(1);
        }
        return tx_drop(dev, skb);
    }

    skb = validate_xmit_skb_list(skb, dev, &again);
    if (!skb)
        return -ENOMEM;

    HARD_TX_LOCK(dev, txq, cpu);
    if (netif_xmit_stopped(txq)) {
        if (q) {
            HARD_TX_UNLOCK(dev, txq);
            return enqueue_list(skb, q, dev, txq);
        }
        if (dev->fp_pcpu_stats)
            this_cpu_ptr(dev->fp_pcpu_stats)->fp_port_drops++;
        kfree_skb_list(skb);
        HARD_TX_UNLOCK(dev, txq);
        return NET_XMIT_DROP;
    }

    several = skb->next != nullptr;
    dev_xmit_recursion_inc();
    while (skb) {
        struct sk_buff *next = skb->next;
        skb_mark_not_on_list(skb);
        rc = xmit_one(skb, dev, txq, next != nullptr);
        if (!dev_xmit_complete(rc)) {
            skb->next = next;
            break;
        }
        if (rc == NETDEV_TX_OK || rc == NET_XMIT_CN)
            completed = true;
        skb = next;
        if (skb && netif_tx_queue_stopped(txq)) {
            rc = NETDEV_TX_BUSY;
            break;
        }
    }
    if (several && completed)
        rc = NETDEV_TX_OK;
    dev_xmit_recursion_dec();
    HARD_TX_UNLOCK(dev, txq);

    if (!skb)
        return rc;
    if (rc)
        return tx_drop(dev, skb);
    // Some of the list went out, so the caller hears of success; the rest is dropped, but each
    // such packet is counted, so that none disappears without a trace.
    atomic_long_add(count_list(skb), &dev->tx_dropped);
    kfree_skb_list(skb);
    return NETDEV_TX_OK;
}

// The classified road, kept out of line: the class words need a stack frame that the entry's other
// roads should not set up for every packet.
[[gnu::noinline]] int dev_xmit_classified(struct sk_buff *skb, struct Qdisc *q, struct net_device *dev,
                                          struct netdev_queue *txq, void *classify_data)
{
    u32 cls[2] = {0, 0};
    dev_lockless_classify(skb, classify_data, cls);
    return cls[0] ? __dev_xmit_skb(skb, q, dev, txq, cls[0]) : dev_xmit_direct(skb, dev, txq, q);
}

} // namespace

extern "C" struct sk_buff *validate_xmit_skb(struct sk_buff *skb, struct net_device *dev, bool *again)
{
    (void)again; // no IPsec offload here
    netdev_features_t features = netif_skb_features(skb, dev);
    if (skb_vlan_tag_present(skb) && !vlan_hw_offload_capable(features, skb->vlan_proto)) {
        skb = __vlan_hwaccel_push_inside(skb);
        if (unlikely(!skb))
            goto out_null;
    }
    // The hook sees the frame as the wire will, before it is cut into segments.
    if (KX_NET_FP_HOOKS && fp_hook_key_on(&tx_handler_jump) && tx_handler_hook(skb))
        goto out_null;
    if (netif_needs_gso(skb, features)) {
        struct sk_buff *segs = skb_gso_segment(skb, features);
        if (IS_ERR(segs))
            goto out_kfree_skb;
        if (segs) {
            consume_skb(skb);
            skb = segs;
        }
    }
    // Buffers are linear and checksums are not computed here: nothing to linearise or complete.
    return skb;

out_kfree_skb:
    kfree_skb(skb);
out_null:
    atomic_long_inc(&dev->tx_dropped);
    return nullptr;
}

extern "C" struct sk_buff *validate_xmit_skb_list(struct sk_buff *skb, struct net_device *dev,
                                                  bool *again)
{
    struct sk_buff *next, *head = nullptr, *tail = nullptr;
    for (; skb; skb = next) {
        next = skb->next;
        skb_mark_not_on_list(skb);
        skb = validate_xmit_skb(skb, dev, again);
        if (!skb)
            continue;
        if (!head)
            head = skb;
        else
            tail->next = skb;
        for (tail = skb; tail->next; tail = tail->next) {
        }
    }
    return head;
}

extern "C" void dev_queue_xmit_nit(struct sk_buff *skb, struct net_device *dev)
{
    struct list_head *ptype_list = &ptype_all;
    struct packet_type *ptype, *pt_prev = nullptr;
    struct sk_buff *skb2 = nullptr;

    rcu_read_lock();
again:
    list_for_each_entry_rcu(ptype, ptype_list, list) {
        if (ptype->ignore_outgoing)
            continue;
        if (pt_prev) {
            refcount_inc(&skb2->users);
            pt_prev->func(skb2, skb->dev, pt_prev, skb->dev);
            pt_prev = ptype;
            continue;
        }
        skb2 = skb_clone(skb, GFP_ATOMIC);
        if (!skb2)
            goto out_unlock;
        skb_reset_mac_header(skb2);
        skb_reset_network_header(skb2);
        skb2->pkt_type = PACKET_OUTGOING;
        pt_prev = ptype;
    }
    if (ptype_list == &ptype_all) {
        ptype_list = &dev->ptype_all;
        goto again;
    }
out_unlock:
    if (pt_prev)
        pt_prev->func(skb2, skb->dev, pt_prev, skb->dev);
    rcu_read_unlock();
}

extern "C" struct sk_buff *dev_hard_start_xmit(struct sk_buff *first, struct net_device *dev,
                                               struct netdev_queue *txq, int *ret)
{
    struct sk_buff *skb = first;
    int rc = NETDEV_TX_OK;
    while (skb) {
        struct sk_buff *next = skb->next;
        skb_mark_not_on_list(skb);
        rc = xmit_one(skb, dev, txq, next != nullptr);
        if (unlikely(!dev_xmit_complete(rc))) {
            skb->next = next;
            goto out;
        }
        skb = next;
        if (netif_tx_queue_stopped(txq) && skb) {
            rc = NETDEV_TX_BUSY;
            break;
        }
    }
out:
    *ret = rc;
    return skb;
}

extern "C" struct netdev_queue *netdev_core_pick_tx(struct net_device *dev, struct sk_buff *skb,
                                                    struct net_device *sb_dev)
{
    unsigned int queue_index = 0;
    if (dev->real_num_tx_queues != 1) {
        const struct net_device_ops *ops = dev->netdev_ops;
        if (ops && ops->ndo_select_queue)
            queue_index = ops->ndo_select_queue(dev, skb, sb_dev);
        else
            queue_index = (unsigned int)(((u64)skb->hash * dev->real_num_tx_queues) >> 32);
        if (queue_index >= dev->real_num_tx_queues)
            queue_index = 0;
    }
    skb_set_queue_mapping(skb, (u16)queue_index);
    return netdev_get_tx_queue(dev, queue_index);
}

extern "C" int __dev_xmit_skb(struct sk_buff *skb, struct Qdisc *q, struct net_device *dev,
                              struct netdev_queue *txq, u32 cls)
{
    spinlock_t *root_lock = qdisc_lock(q);
    struct sk_buff *to_free = nullptr;
    bool contended;
    int rc;

    qdisc_calculate_pkt_len(skb, q);
    if (q->flags & TCQ_F_NOLOCK) {
        // No direct sending here: the lockless discipline queues whatever the class.
        rc = q->enqueue(skb, q, &to_free) & NET_XMIT_MASK;
        qdisc_run(q);
        if (unlikely(to_free))
            kfree_skb_list(to_free);
        return rc;
    }

    // While the discipline runs, senders queue behind the busy lock, leaving the root lock to the
    // runner.
    contended = qdisc_is_running(q);
    if (unlikely(contended))
        spin_lock(&q->busylock);
    spin_lock(root_lock);
    if (unlikely(test_bit(__QDISC_STATE_DEACTIVATED, &q->state))) {
        __qdisc_drop(skb, &to_free);
        rc = NET_XMIT_DROP;
    } else if ((q->flags & TCQ_F_CAN_BYPASS) && !qdisc_qlen(q) && qdisc_run_begin(q)) {
        qdisc_bstats_update(q, skb);
        if (sch_direct_xmit(skb, q, dev, txq, root_lock, true)) {
            if (unlikely(contended)) {
                spin_unlock(&q->busylock);
                contended = false;
            }
            __qdisc_run(q);
        }
        qdisc_run_end(q);
        rc = NET_XMIT_SUCCESS;
    } else {
        // A discipline without the class slot queues a classified packet as an unclassified one.
        if (cls && q->ops->enqueue_class)
            rc = q->ops->enqueue_class(skb, q, &to_free, cls) ? NET_XMIT_SUCCESS : NET_XMIT_DROP;
        else
            rc = q->enqueue(skb, q, &to_free) & NET_XMIT_MASK;
        if (qdisc_run_begin(q)) {
            if (unlikely(contended)) {
                spin_unlock(&q->busylock);
                contended = false;
            }
            __qdisc_run(q);
            qdisc_run_end(q);
        }
    }
    spin_unlock(root_lock);
    if (unlikely(to_free))
        kfree_skb_list(to_free);
    if (unlikely(contended))
        spin_unlock(&q->busylock);
    return rc;
}

extern "C" int __dev_queue_xmit(struct sk_buff *skb, struct net_device *sb_dev)
{
    struct net_device *dev = skb->dev;
    struct netdev_queue *txq;
    struct Qdisc *q;
    int rc;

    skb_reset_mac_header(skb);
    // Scheduling time stamps are not modelled: no packet asks for one here.
    rcu_read_lock_bh();
    if (dev->priv_flags & IFF_XMIT_DST_RELEASE)
        skb_dst_drop(skb);
    else
        skb_dst_force(skb);
    txq = netdev_core_pick_tx(dev, skb, sb_dev);
    q = rcu_dereference_bh(txq->qdisc);

    if (q->enqueue) {
        void *classify_data = KX_NET_FP_HOOKS ? READ_ONCE(q->lockless_classify_data) : nullptr;
        if (unlikely(classify_data)) {
            rc = dev_xmit_classified(skb, q, dev, txq, classify_data);
        } else if ((q->flags & TCQ_F_CAN_BYPASS) && !qdisc_qlen(q) && !netif_xmit_stopped(txq)) {
            // A lockless discipline keeps its length per CPU, so it always looks empty here.
            rc = dev_xmit_direct(skb, dev, txq, q);
        } else {
            rc = __dev_xmit_skb(skb, q, dev, txq, 0);
        }
    } else {
        rc = dev_xmit_direct(skb, dev, txq, nullptr);
    }
    rcu_read_unlock_bh();
    return rc;
}

extern "C" int dev_queue_xmit(struct sk_buff *skb) { return __dev_queue_xmit(skb, nullptr); }

extern "C" int dev_queue_xmit_accel(struct sk_buff *skb, struct net_device *sb_dev)
{
    return __dev_queue_xmit(skb, sb_dev);
}

extern "C" int dev_direct_xmit(struct sk_buff *skb, u16 queue_id)
{
    struct net_device *dev = skb->dev;
    struct sk_buff *orig_skb = skb;
    struct netdev_queue *txq;
    int ret = NETDEV_TX_BUSY;
    bool again = false;

    if (unlikely(!netif_running(dev) || !netif_carrier_ok(dev)))
        goto drop;
    // Prepared in the caller's own context: the transmit hook may run in process context here.
    skb = validate_xmit_skb_list(skb, dev, &again);
    if (skb != orig_skb)
        goto drop;
    skb_set_queue_mapping(skb, queue_id);
    txq = skb_get_tx_queue(dev, skb);
    local_bh_disable();
    HARD_TX_LOCK(dev, txq, smp_processor_id());
    if (!netif_xmit_frozen_or_drv_stopped(txq))
        ret = netdev_start_xmit(skb, dev, txq, false);
    HARD_TX_UNLOCK(dev, txq);
    local_bh_enable();
    if (!dev_xmit_complete(ret))
        kfree_skb(skb);
    return ret;
drop:
    atomic_long_inc(&dev->tx_dropped);
    kfree_skb_list(skb);
    return NET_XMIT_DROP;
}

EXPORT_SYMBOL(validate_xmit_skb_list);
EXPORT_SYMBOL(dev_queue_xmit_nit);
EXPORT_SYMBOL(dev_hard_start_xmit);
EXPORT_SYMBOL(dev_queue_xmit);
EXPORT_SYMBOL(dev_queue_xmit_accel);
EXPORT_SYMBOL(dev_direct_xmit);
