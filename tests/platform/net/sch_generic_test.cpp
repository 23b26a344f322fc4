// Queueing disciplines: kernel-provided disciplines leave the added words and slots empty, the
// FIFOs' limits and drops, and the disciplines a device gets at open and close.
#include <gtest/gtest.h>

#include "platform/net/etherdevice.h"
#include "platform/net/rtnetlink.h"
#include "platform/net/sch_generic.h"

namespace {

bool all_zero(const u32 *w, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (w[i])
            return false;
    return true;
}

struct sk_buff *packet(unsigned int len)
{
    struct sk_buff *skb = alloc_skb(len, GFP_KERNEL);
    skb_put(skb, len);
    return skb;
}

} // namespace

TEST(Qdisc, KernelDisciplinesLeaveTheAddedWordsAndSlotsEmpty)
{
    struct net_device *dev = alloc_etherdev(0);
    for (const struct Qdisc_ops *ops :
         {&noop_qdisc_ops, &noqueue_qdisc_ops, &pfifo_qdisc_ops, &bfifo_qdisc_ops, &pfifo_fast_ops}) {
        SCOPED_TRACE(ops->id);
        EXPECT_EQ(ops->fp_qdisc_op, nullptr);
        EXPECT_EQ(ops->enqueue_class, nullptr);
        struct Qdisc *q = qdisc_create_dflt(netdev_get_tx_queue(dev, 0), ops, TC_H_ROOT, nullptr);
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->lockless_classify_data, nullptr);
        EXPECT_TRUE(all_zero(q->fp_qdisc_priv, 3));
        qdisc_put(q);
    }
    EXPECT_EQ(noop_qdisc.lockless_classify_data, nullptr);
    free_netdev(dev);
}

TEST(Qdisc, FifoLimitsDropIntoTheFreeList)
{
    struct net_device *dev = alloc_etherdev(0);
    dev->tx_queue_len = 2;
    struct Qdisc *p = qdisc_create_dflt(netdev_get_tx_queue(dev, 0), &pfifo_qdisc_ops, TC_H_ROOT, nullptr);
    struct Qdisc *b = qdisc_create_dflt(netdev_get_tx_queue(dev, 0), &bfifo_qdisc_ops, TC_H_ROOT, nullptr);
    EXPECT_EQ(p->limit, 2u);
    EXPECT_TRUE(p->flags & TCQ_F_CAN_BYPASS);
    fifo_set_limit(b, 1000);
    EXPECT_FALSE(b->flags & TCQ_F_CAN_BYPASS); // below one MTU frame

    struct sk_buff *to_free = nullptr;
    EXPECT_EQ(qdisc_enqueue(packet(100), p, &to_free), NET_XMIT_SUCCESS);
    EXPECT_EQ(qdisc_enqueue(packet(100), p, &to_free), NET_XMIT_SUCCESS);
    EXPECT_EQ(qdisc_enqueue(packet(100), p, &to_free), NET_XMIT_DROP);
    EXPECT_EQ(qdisc_enqueue(packet(600), b, &to_free), NET_XMIT_SUCCESS);
    EXPECT_EQ(qdisc_enqueue(packet(401), b, &to_free), NET_XMIT_DROP);
    EXPECT_EQ(qdisc_enqueue(packet(400), b, &to_free), NET_XMIT_SUCCESS);
    EXPECT_EQ(p->qstats.drops, 1u);
    EXPECT_EQ(b->qstats.backlog, 1000u);
    kfree_skb_list(to_free);

    struct sk_buff *skb = p->dequeue(p);
    ASSERT_NE(skb, nullptr);
    EXPECT_EQ(p->q.qlen, 1u);
    EXPECT_EQ(p->qstats.backlog, 100u);
    EXPECT_EQ(p->bstats.packets, 1u);
    kfree_skb(skb);
    qdisc_put(p);
    qdisc_put(b);
    free_netdev(dev);
    EXPECT_EQ(kx_skb_live(), 0);
}

TEST(Qdisc, OpenAttachesDefaultsCloseDeactivates)
{
    struct net_device *eth = alloc_etherdev_mqs(0, 2, 1);
    struct net_device *virt = alloc_netdev(0, "virt0", NET_NAME_USER, [](struct net_device *) {});
    ASSERT_EQ(register_netdev(eth), 0);
    ASSERT_EQ(register_netdev(virt), 0);
    EXPECT_EQ(eth->qdisc, &noop_qdisc);
    rtnl_lock();
    dev_open(eth, nullptr);
    dev_open(virt, nullptr);
    for (unsigned int i = 0; i < 2; i++) {
        struct Qdisc *q = netdev_get_tx_queue(eth, i)->qdisc;
        EXPECT_EQ(q->ops, &pfifo_fast_ops);
        EXPECT_EQ(q->flags & (TCQ_F_NOLOCK | TCQ_F_CAN_BYPASS), (unsigned)(TCQ_F_NOLOCK | TCQ_F_CAN_BYPASS));
        EXPECT_EQ(q->dev_queue, netdev_get_tx_queue(eth, i));
        EXPECT_EQ(qdisc_lock(q), qdisc_root_lock(q));
    }
    // A device without a queue length gets a discipline without an enqueue operation.
    EXPECT_EQ(virt->qdisc->ops, &noqueue_qdisc_ops);
    EXPECT_EQ(virt->qdisc->enqueue, nullptr);

    struct Qdisc *q = netdev_get_tx_queue(eth, 0)->qdisc;
    struct sk_buff *to_free = nullptr;
    qdisc_enqueue(packet(60), q, &to_free);
    dev_close(eth);
    EXPECT_EQ(netdev_get_tx_queue(eth, 0)->qdisc, &noop_qdisc);
    EXPECT_TRUE(test_bit(__QDISC_STATE_DEACTIVATED, &q->state));
    EXPECT_EQ(this_cpu_ptr(q->cpu_qstats)->qlen, 0u);
    EXPECT_EQ(q->dequeue(q), nullptr);
    dev_open(eth, nullptr);
    EXPECT_EQ(netdev_get_tx_queue(eth, 0)->qdisc, q);
    rtnl_unlock();
    unregister_netdev(eth);
    unregister_netdev(virt);
    free_netdev(eth);
    free_netdev(virt);
    EXPECT_EQ(kx_skb_live(), 0);
}

TEST(Qdisc, PfifoFastBandsByPriorityAndQueueLengthPerCpu)
{
    struct net_device *dev = alloc_etherdev(0);
    dev->tx_queue_len = 2;
    struct Qdisc *q = qdisc_create_dflt(netdev_get_tx_queue(dev, 0), &pfifo_fast_ops, TC_H_ROOT, nullptr);
    ASSERT_NE(q, nullptr);
    struct sk_buff *to_free = nullptr;
    const u32 prios[] = {0, 6, 2, 7}; // bands 1, 0, 2, 0
    for (u32 prio : prios) {
        struct sk_buff *skb = packet(100 + prio);
        skb->priority = prio;
        EXPECT_EQ(qdisc_enqueue(skb, q, &to_free), NET_XMIT_SUCCESS);
    }
    struct sk_buff *extra = packet(50);
    extra->priority = 6; // band 0 is full
    EXPECT_EQ(qdisc_enqueue(extra, q, &to_free), NET_XMIT_DROP);
    EXPECT_EQ(to_free, extra);
    kfree_skb_list(to_free);
    // The shared queue-length field stays 0: the length is kept per CPU.
    EXPECT_EQ(q->q.qlen, 0u);
    EXPECT_EQ(this_cpu_ptr(q->cpu_qstats)->qlen, 4u);
    EXPECT_EQ(this_cpu_ptr(q->cpu_qstats)->backlog, 100u + 106 + 102 + 107);
    for (u32 want : {6u, 7u, 0u, 2u}) {
        struct sk_buff *skb = q->dequeue(q);
        ASSERT_NE(skb, nullptr);
        EXPECT_EQ(skb->priority, want);
        kfree_skb(skb);
    }
    EXPECT_EQ(q->dequeue(q), nullptr);
    EXPECT_EQ(this_cpu_ptr(q->cpu_bstats)->packets, 4u);
    qdisc_put(q);
    free_netdev(dev);
}
