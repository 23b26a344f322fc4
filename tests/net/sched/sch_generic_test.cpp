// The enqueue step by discipline kind and class, the to-free list, requeueing of refused packets
// and the run loop with its weight and later run.
#include <gtest/gtest.h>

#include "net/sched/sch_generic.h"
#include "tests/net/core/roads_fixture.h"

using namespace roads;

namespace {

// Drives the enqueue step, the transmit softirq and the run loop on test devices, and checks queue
// lengths, driver logs and live packets after each step. Stopping the transmit queue and holding
// off bottom halves decide when packets may leave. A packet from watched_packet() reports, when
// freed, whether the root lock of watched_q is held, so watched_q must be set before such a packet
// is sent.
struct Qdisc *watched_q;
int freed_under_root_lock;
int tx_hook_calls;

void check_free(struct sk_buff *skb)
{
    (void)skb;
    freed_under_root_lock += spin_is_locked(qdisc_lock(watched_q));
}

struct sk_buff *watched_packet(struct net_device *dev)
{
    struct sk_buff *skb = tx_packet(dev);
    skb->destructor = check_free;
    return skb;
}

int class_calls;
int count_class(struct sk_buff *skb, struct Qdisc *q, struct sk_buff **to_free, u32 cls)
{
    (void)cls;
    class_calls++;
    // The result is a truth value, not a NET_XMIT code: 1 when queued. On refusal the comma
    // expression puts the packet on the to-free list and gives 0.
    return qdisc_enqueue_tail(skb, q) == NET_XMIT_SUCCESS || (__qdisc_drop(skb, to_free), 0);
}

} // namespace

TEST(EnqueueStep, ByDisciplineAndClass)
{
    struct Case {
        const char *what;
        const struct Qdisc_ops *base;
        bool class_slot;  // the operations have enqueue_class
        u32 cls;
        bool deactivated;
        int prefill;      // packets queued before (the transmit queue is stopped)
        u32 limit;        // 0: the default
        int rc;
        int class_calls;
        u32 qlen;
    };
    // In the full FIFO row the one prefilled packet uses up the limit of 1, so the length stays 1.
    // In the lockless row the packet is accepted and stays alive although qlen reads 0, so there
    // the live count, not the length, shows that it was kept.
    const Case cases[] = {
        {"deactivated: dropped", &pfifo_qdisc_ops, true, 3, true, 0, 0, NET_XMIT_DROP, 0, 0},
        {"full FIFO: dropped through the to-free list", &pfifo_qdisc_ops, false, 0, false, 1, 1,
         NET_XMIT_DROP, 0, 1},
        {"class without the slot: ordinary enqueue", &pfifo_qdisc_ops, false, 4, false, 1, 0,
         NET_XMIT_SUCCESS, 0, 2},
        {"class with the slot", &pfifo_qdisc_ops, true, 4, false, 1, 0, NET_XMIT_SUCCESS, 1, 2},
        {"lockless: own enqueue whatever the class", &pfifo_fast_ops, true, 4, false, 1, 0,
         NET_XMIT_SUCCESS, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        struct net_device *dev = make_dev("q%d", true);
        static struct Qdisc_ops ops;
        // Works on a copy so that setting enqueue_class leaves the shared operations table alone.
        // The copy is overwritten only after the previous round's device has been freed.
        ops = *c.base;
        ops.enqueue_class = c.class_slot ? count_class : nullptr;
        struct Qdisc *q = attach_qdisc(dev, &ops);
        if (c.limit)
            q->limit = c.limit;
        watched_q = q;
        freed_under_root_lock = 0;
        class_calls = 0;
        struct netdev_queue *txq = netdev_get_tx_queue(dev, 0);
        // A stopped queue keeps accepted packets in the discipline, where the length and live
        // checks below can find them.
        netif_tx_stop_queue(txq);
        struct sk_buff *to_free = nullptr;
        for (int i = 0; i < c.prefill; i++)
            q->enqueue(tx_packet(dev), q, &to_free);
        if (c.deactivated)
            set_bit(__QDISC_STATE_DEACTIVATED, &q->state);
        // Taken after the prefill, so only the watched packet can change it: a drop allocates and
        // frees one, which leaves the count as it was, and a queued packet adds one.
        int live = kx_skb_live();

        rcu_read_lock_bh();
        EXPECT_EQ(__dev_xmit_skb(watched_packet(dev), q, dev, txq, c.cls), c.rc);
        rcu_read_unlock_bh();
        EXPECT_EQ(class_calls, c.class_calls);
        EXPECT_EQ(qdisc_qlen(q), c.qlen);
        EXPECT_EQ(kx_skb_live(), live + (c.rc == NET_XMIT_DROP ? 0 : 1));
        EXPECT_EQ(freed_under_root_lock, 0);
        EXPECT_FALSE(spin_is_locked(qdisc_lock(q)));
        EXPECT_FALSE(qdisc_is_running(q));
        clear_bit(__QDISC_STATE_DEACTIVATED, &q->state);
        free_dev(dev);
    }
}

TEST(DisciplineRun, RefusedPacketIsRequeuedAndSentLaterUnprepared)
{
    struct net_device *dev = make_dev("rq%d", true);
    struct Qdisc *q = attach_qdisc(dev, &pfifo_qdisc_ops);
    tx_handler_hook = [](struct sk_buff *) { return tx_hook_calls++, 0; };
    static_branch_enable(&tx_handler_jump);
    struct netdev_queue *txq = netdev_get_tx_queue(dev, 0);
    // With bottom halves held off, the transmit softirq runs only where the test runs it.
    local_bh_disable();
    netif_tx_stop_queue(txq);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(dev_queue_xmit(tx_packet(dev)), NET_XMIT_SUCCESS);
    EXPECT_EQ(qdisc_qlen(q), 3u); // the first requeued by the bypass attempt, two queued
    EXPECT_EQ(q->qstats.requeues, 1u);
    EXPECT_EQ(tx_hook_calls, 1);

    // The driver wakes the queue and refuses the second packet of the next run.
    drv(dev)->results = {NETDEV_TX_OK, NETDEV_TX_BUSY};
    netif_tx_wake_queue(txq);
    // The wake only schedules a run; with bottom halves off, nothing reaches the driver until
    // net_tx_action() is called.
    EXPECT_TRUE(drv(dev)->log.empty());
    net_tx_action();
    // The driver takes the first packet and refuses the second: two attempts logged, 3 - 1 = 2
    // packets left, and requeues go from 1 to 2.
    EXPECT_EQ(drv(dev)->log.size(), 2u);
    EXPECT_EQ(qdisc_qlen(q), 2u);
    EXPECT_EQ(q->qstats.requeues, 2u);
    EXPECT_TRUE(test_bit(__QDISC_STATE_SCHED, &q->state));
    EXPECT_EQ(tx_hook_calls, 2); // the requeued first packet was not prepared again

    // The refused packet goes out as already prepared and the third is prepared now, so the hook
    // count rises by one to 3 while the log grows by two to 4.
    net_tx_action();
    local_bh_enable();
    EXPECT_EQ(drv(dev)->log.size(), 4u);
    EXPECT_EQ(qdisc_qlen(q), 0u);
    EXPECT_EQ(tx_hook_calls, 3);
    EXPECT_EQ(q->qstats.backlog, 0u);
    // The branch goes off before the hook is cleared, so an enabled branch never meets a null
    // hook.
    static_branch_disable(&tx_handler_jump);
    tx_handler_hook = nullptr;
    free_dev(dev);
}

TEST(DisciplineRun, AWokenQueueSendsWhatWaitedWithoutAnotherTransmit)
{
    struct net_device *dev = make_dev("wk%d", true);
    struct Qdisc *q = attach_qdisc(dev, &pfifo_qdisc_ops);
    struct netdev_queue *txq = netdev_get_tx_queue(dev, 0);
    netif_tx_stop_queue(txq);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(dev_queue_xmit(tx_packet(dev)), NET_XMIT_SUCCESS);
    EXPECT_EQ(qdisc_qlen(q), 3u);
    EXPECT_TRUE(drv(dev)->log.empty());
    // Bottom halves are enabled here, unlike in the previous test, so the softirq runs within the
    // wake and all three packets are out when it returns.
    netif_tx_wake_queue(txq);
    EXPECT_EQ(drv(dev)->log.size(), 3u);
    EXPECT_EQ(qdisc_qlen(q), 0u);
    EXPECT_FALSE(test_bit(__QDISC_STATE_SCHED, &q->state));
    // A second wake of a running queue schedules nothing.
    netif_tx_wake_queue(txq);
    EXPECT_FALSE(test_bit(__QDISC_STATE_SCHED, &q->state));
    free_dev(dev);
}

TEST(DisciplineRun, YieldsAfterItsWeightAndRunsAgainLater)
{
    struct net_device *dev = make_dev("w%d", true);
    struct Qdisc *q = attach_qdisc(dev, &pfifo_qdisc_ops);
    struct netdev_queue *txq = netdev_get_tx_queue(dev, 0);
    struct sk_buff *to_free = nullptr;
    // Six more than one run may send, so the first run has to stop with work left.
    const int total = DEV_TX_WEIGHT + 6;
    // Queues straight into the discipline, because dev_queue_xmit() would send at once on a
    // running queue.
    for (int i = 0; i < total; i++)
        q->enqueue(tx_packet(dev), q, &to_free);
    ASSERT_FALSE(netif_xmit_stopped(txq));

    // Keeps the rescheduled run from starting before the checks of the partial result.
    local_bh_disable();
    spin_lock(qdisc_lock(q));
    qdisc_run(q);
    spin_unlock(qdisc_lock(q));
    EXPECT_EQ((int)drv(dev)->log.size(), DEV_TX_WEIGHT);
    EXPECT_TRUE(test_bit(__QDISC_STATE_SCHED, &q->state));
    local_bh_enable(); // the transmit softirq runs the rest
    EXPECT_EQ((int)drv(dev)->log.size(), total);
    EXPECT_FALSE(test_bit(__QDISC_STATE_SCHED, &q->state));
    EXPECT_EQ(q->bstats.packets, (u64)total);
    free_dev(dev);
}
