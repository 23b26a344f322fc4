// The queueing-discipline core: allocation, reset and release of disciplines, the built-in noop
// and noqueue disciplines, the packet and byte FIFOs, and the disciplines of a device's queues.
#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/slab.h"
#include "platform/net/sch_generic.h"

namespace {

int noop_enqueue(struct sk_buff *skb, struct Qdisc *, struct sk_buff **to_free)
{
    __qdisc_drop(skb, to_free);
    return NET_XMIT_CN;
}

struct sk_buff *noop_dequeue(struct Qdisc *) { return nullptr; }

int noqueue_init(struct Qdisc *qdisc, struct nlattr *, struct netlink_ext_ack *)
{
    // A device without a queue: the transmit entry sees no enqueue operation.
    qdisc->enqueue = nullptr;
    return 0;
}

unsigned int psched_mtu(const struct net_device *dev) { return dev->mtu + dev->hard_header_len; }

int pfifo_enqueue(struct sk_buff *skb, struct Qdisc *sch, struct sk_buff **to_free)
{
    if (likely(sch->q.qlen < sch->limit))
        return qdisc_enqueue_tail(skb, sch);
    return qdisc_drop(skb, sch, to_free);
}

int bfifo_enqueue(struct sk_buff *skb, struct Qdisc *sch, struct sk_buff **to_free)
{
    if (likely(sch->qstats.backlog + qdisc_pkt_len(skb) <= sch->limit))
        return qdisc_enqueue_tail(skb, sch);
    return qdisc_drop(skb, sch, to_free);
}

void fifo_update_bypass(struct Qdisc *sch, bool is_bfifo)
{
    bool bypass = is_bfifo ? sch->limit >= psched_mtu(qdisc_dev(sch)) : sch->limit >= 1;
    if (bypass)
        sch->flags |= TCQ_F_CAN_BYPASS;
    else
        sch->flags &= ~TCQ_F_CAN_BYPASS;
}

int fifo_init(struct Qdisc *sch, struct nlattr *opt, struct netlink_ext_ack *)
{
    (void)opt; // options come by netlink, which is not modelled: the defaults apply
    bool is_bfifo = sch->ops == &bfifo_qdisc_ops;
    u32 limit = qdisc_dev(sch)->tx_queue_len;
    if (is_bfifo)
        limit *= psched_mtu(qdisc_dev(sch));
    sch->limit = limit;
    fifo_update_bypass(sch, is_bfifo);
    return 0;
}

void qdisc_free(struct Qdisc *qdisc)
{
    free_percpu(qdisc->cpu_bstats);
    free_percpu(qdisc->cpu_qstats);
    kfree((char *)qdisc - qdisc->padded);
}

} // namespace

extern "C" {

struct Qdisc_ops noop_qdisc_ops = {
    .next = nullptr,
    .cl_ops = nullptr,
    .id = "noop",
    .priv_size = 0,
    .static_flags = 0,
    .enqueue = noop_enqueue,
    .dequeue = noop_dequeue,
    .peek = noop_dequeue,
};

extern struct netdev_queue noop_netdev_queue;

struct Qdisc noop_qdisc = {
    .enqueue = noop_enqueue,
    .dequeue = noop_dequeue,
    .flags = TCQ_F_BUILTIN,
    .limit = 0,
    .ops = &noop_qdisc_ops,
    .stab = nullptr,
    .hash = {nullptr, nullptr},
    .fp_qdisc_priv = {0, 0, 0},
    .handle = 0,
    .parent = 0,
    .dev_queue = &noop_netdev_queue,
};

struct netdev_queue noop_netdev_queue = {
    .dev = nullptr,
    .qdisc = &noop_qdisc,
    .qdisc_sleeping = &noop_qdisc,
};

struct Qdisc_ops noqueue_qdisc_ops = {
    .next = nullptr,
    .cl_ops = nullptr,
    .id = "noqueue",
    .priv_size = 0,
    .static_flags = 0,
    .enqueue = noop_enqueue,
    .dequeue = noop_dequeue,
    .peek = noop_dequeue,
    .init = noqueue_init,
};

struct Qdisc_ops pfifo_qdisc_ops = {
    .next = nullptr,
    .cl_ops = nullptr,
    .id = "pfifo",
    .priv_size = 0,
    .static_flags = 0,
    .enqueue = pfifo_enqueue,
    .dequeue = qdisc_dequeue_head,
    .peek = qdisc_peek_head,
    .init = fifo_init,
};

struct Qdisc_ops bfifo_qdisc_ops = {
    .next = nullptr,
    .cl_ops = nullptr,
    .id = "bfifo",
    .priv_size = 0,
    .static_flags = 0,
    .enqueue = bfifo_enqueue,
    .dequeue = qdisc_dequeue_head,
    .peek = qdisc_peek_head,
    .init = fifo_init,
};

const struct Qdisc_ops *default_qdisc_ops = &pfifo_fast_ops;

struct Qdisc *qdisc_alloc(struct netdev_queue *dev_queue, const struct Qdisc_ops *ops,
                          struct netlink_ext_ack *extack)
{
    (void)extack;
    size_t size = ALIGN(sizeof(struct Qdisc), (size_t)SMP_CACHE_BYTES) + (size_t)ops->priv_size;
    // Zeroed: the board's added words start at 0 with everything else.
    auto *p = static_cast<char *>(kzalloc(size + SMP_CACHE_BYTES - 1, GFP_KERNEL));
    if (!p)
        return static_cast<struct Qdisc *>(ERR_PTR(-ENOBUFS));
    auto *sch = reinterpret_cast<struct Qdisc *>(ALIGN((uintptr_t)p, (uintptr_t)SMP_CACHE_BYTES));
    sch->padded = (int)((char *)sch - p);
    __skb_queue_head_init(&sch->gso_skb);
    __skb_queue_head_init(&sch->skb_bad_txq);
    spin_lock_init(&sch->q.lock);
    if (ops->static_flags & TCQ_F_CPUSTATS) {
        sch->cpu_bstats = alloc_percpu(struct gnet_stats_basic_packed);
        sch->cpu_qstats = alloc_percpu(struct gnet_stats_queue);
        if (!sch->cpu_bstats || !sch->cpu_qstats) {
            qdisc_free(sch);
            return static_cast<struct Qdisc *>(ERR_PTR(-ENOBUFS));
        }
    }
    spin_lock_init(&sch->busylock);
    spin_lock_init(&sch->seqlock);
    seqcount_init(&sch->running);
    sch->ops = ops;
    sch->flags = ops->static_flags;
    sch->enqueue = ops->enqueue;
    sch->dequeue = ops->dequeue;
    sch->dev_queue = dev_queue;
    dev_hold(dev_queue->dev);
    refcount_set(&sch->refcnt, 1);
    return sch;
}

struct Qdisc *qdisc_create_dflt(struct netdev_queue *dev_queue, const struct Qdisc_ops *ops,
                                u32 parentid, struct netlink_ext_ack *extack)
{
    struct Qdisc *sch = qdisc_alloc(dev_queue, ops, extack);
    if (IS_ERR(sch))
        return nullptr;
    sch->parent = parentid;
    if (!ops->init || ops->init(sch, nullptr, extack) == 0)
        return sch;
    qdisc_put(sch);
    return nullptr;
}

void qdisc_reset(struct Qdisc *qdisc)
{
    if (qdisc->ops->reset)
        qdisc->ops->reset(qdisc);
    // The FIFOs keep their packets in q itself.
    struct sk_buff *skb;
    while ((skb = __qdisc_dequeue_head(&qdisc->q)))
        kfree_skb(skb);
    skb_queue_purge(&qdisc->gso_skb);
    skb_queue_purge(&qdisc->skb_bad_txq);
    qdisc->q.qlen = 0;
    qdisc->qstats.backlog = 0;
}

void qdisc_put(struct Qdisc *qdisc)
{
    if (!qdisc || (qdisc->flags & TCQ_F_BUILTIN) || !refcount_dec_and_test(&qdisc->refcnt))
        return;
    qdisc_reset(qdisc);
    if (qdisc->ops->destroy)
        qdisc->ops->destroy(qdisc);
    dev_put(qdisc_dev(qdisc));
    qdisc_free(qdisc);
}

int fifo_set_limit(struct Qdisc *q, unsigned int limit)
{
    if (q->ops != &pfifo_qdisc_ops && q->ops != &bfifo_qdisc_ops)
        return 0;
    q->limit = limit;
    fifo_update_bypass(q, q->ops == &bfifo_qdisc_ops);
    return 0;
}

void dev_init_scheduler(struct net_device *dev)
{
    dev->qdisc = &noop_qdisc;
    for (unsigned int i = 0; i < dev->num_tx_queues; i++) {
        struct netdev_queue *txq = netdev_get_tx_queue(dev, i);
        txq->qdisc = &noop_qdisc;
        txq->qdisc_sleeping = &noop_qdisc;
    }
}

void dev_activate(struct net_device *dev)
{
    // Defaults only for a device that has none yet (as after registration).
    if (dev->qdisc == &noop_qdisc) {
        for (unsigned int i = 0; i < dev->num_tx_queues; i++) {
            struct netdev_queue *txq = netdev_get_tx_queue(dev, i);
            const struct Qdisc_ops *ops =
                (dev->priv_flags & IFF_NO_QUEUE) ? &noqueue_qdisc_ops : default_qdisc_ops;
            struct Qdisc *q = qdisc_create_dflt(txq, ops, TC_H_ROOT, nullptr);
            if (!q)
                continue;
            if (dev->num_tx_queues == 1)
                q->flags |= TCQ_F_ONETXQUEUE | TCQ_F_NOPARENT;
            txq->qdisc_sleeping = q;
        }
        dev->qdisc = netdev_get_tx_queue(dev, 0)->qdisc_sleeping;
    }
    for (unsigned int i = 0; i < dev->num_tx_queues; i++) {
        struct netdev_queue *txq = netdev_get_tx_queue(dev, i);
        struct Qdisc *q = txq->qdisc_sleeping;
        if (q != &noop_qdisc)
            clear_bit(__QDISC_STATE_DEACTIVATED, &q->state);
        txq->qdisc = q;
    }
}

void dev_deactivate(struct net_device *dev)
{
    for (unsigned int i = 0; i < dev->num_tx_queues; i++) {
        struct netdev_queue *txq = netdev_get_tx_queue(dev, i);
        struct Qdisc *q = txq->qdisc_sleeping;
        txq->qdisc = &noop_qdisc;
        if (q != &noop_qdisc) {
            set_bit(__QDISC_STATE_DEACTIVATED, &q->state);
            spin_lock_bh(qdisc_lock(q));
            qdisc_reset(q);
            spin_unlock_bh(qdisc_lock(q));
        }
    }
}

void dev_shutdown(struct net_device *dev)
{
    for (unsigned int i = 0; i < dev->num_tx_queues; i++) {
        struct netdev_queue *txq = netdev_get_tx_queue(dev, i);
        struct Qdisc *q = txq->qdisc_sleeping;
        txq->qdisc = &noop_qdisc;
        txq->qdisc_sleeping = &noop_qdisc;
        qdisc_put(q);
    }
    dev->qdisc = &noop_qdisc;
}

} // extern "C"

EXPORT_SYMBOL(noop_qdisc);
EXPORT_SYMBOL(pfifo_qdisc_ops);
EXPORT_SYMBOL(bfifo_qdisc_ops);
EXPORT_SYMBOL(qdisc_create_dflt);
EXPORT_SYMBOL(qdisc_reset);
EXPORT_SYMBOL(qdisc_put);
EXPORT_SYMBOL(fifo_set_limit);
EXPORT_SYMBOL(dev_activate);
EXPORT_SYMBOL(dev_deactivate);
