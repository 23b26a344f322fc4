// Several CPUs (threads) send and receive through one device at once: every packet is accounted
// for, and no hook or classifier runs with a discipline or transmit lock of its CPU held.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "net/sched/sch_generic.h"
#include "tests/net/core/roads_fixture.h"

using namespace roads;

namespace {

struct Qdisc *shared_q;
std::atomic<int> under_lock, classified, hooked_tx, hooked_rx, delivered, queued_by_class;

bool this_cpu_holds_a_lock(const struct sk_buff *skb)
{
    struct netdev_queue *txq = skb_get_tx_queue(skb->dev, skb);
    return READ_ONCE(shared_q->q.lock.rlock.owner) == (u32)get_current()->pid ||
           READ_ONCE(txq->xmit_lock_owner) == smp_processor_id();
}

void classify(struct sk_buff *skb, void *, u32 *cls)
{
    under_lock += this_cpu_holds_a_lock(skb);
    classified++;
    cls[0] = skb->mark % 3; // a third takes the direct way
}

int enqueue_class(struct sk_buff *skb, struct Qdisc *q, struct sk_buff **, u32)
{
    queued_by_class++;
    return qdisc_enqueue_tail(skb, q) == NET_XMIT_SUCCESS;
}

int tx_hook(struct sk_buff *skb)
{
    under_lock += this_cpu_holds_a_lock(skb);
    hooked_tx++;
    return 0;
}

int rx_hook(struct sk_buff *skb)
{
    if (skb->mark & 1)
        return 0;
    hooked_rx++;
    kfree_skb(skb); // taken: the hook is done with it at once
    return 1;
}

int count_rcv(struct sk_buff *skb, struct net_device *, struct packet_type *, struct net_device *)
{
    delivered++;
    kfree_skb(skb);
    return NET_RX_SUCCESS;
}

} // namespace

namespace {

// Each CPU sends and receives kPerCpu packets; `with_classifier` puts a FIFO with the class slot and
// the classifier on the device, otherwise its default lockless discipline stays (always the
// direct way).
void four_cpus_through_one_device(bool with_classifier)
{
    constexpr int kPerCpu = 400;
    for (auto *counter : {&under_lock, &classified, &hooked_tx, &hooked_rx, &delivered, &queued_by_class})
        counter->store(0);
    struct net_device *dev = make_dev("mc%d", true);
    static struct Qdisc_ops ops;
    if (with_classifier) {
        ops = pfifo_qdisc_ops;
        ops.enqueue_class = enqueue_class;
        shared_q = attach_qdisc(dev, &ops);
        shared_q->limit = 4 * kPerCpu; // room for everything: no drops expected
        shared_q->lockless_classify_data = (void *)1;
        dev_lockless_classify = classify;
    } else {
        shared_q = netdev_get_tx_queue(dev, 0)->qdisc;
    }
    tx_handler_hook = tx_hook;
    rx_handler_hook = rx_hook;
    static_branch_enable(&tx_handler_jump);
    static_branch_enable(&rx_handler_jump);
    struct packet_type ip{};
    ip.type = htons(ETH_P_IP);
    ip.func = count_rcv;
    dev_add_pack(&ip);
    int live = kx_skb_live();

    std::vector<std::thread> cpus;
    for (int cpu = 0; cpu < NR_CPUS; cpu++) {
        cpus.emplace_back([dev, cpu] {
            kx_set_current_cpu(cpu);
            for (int i = 0; i < kPerCpu; i++) {
                struct sk_buff *skb = tx_packet(dev);
                skb->mark = (u32)i;
                int rc = dev_queue_xmit(skb);
                EXPECT_TRUE(rc == NET_XMIT_SUCCESS) << rc;
                struct sk_buff *rx = rx_frame(dev);
                rx->mark = (u32)i;
                local_bh_disable();
                netif_receive_skb(rx);
                local_bh_enable();
            }
        });
    }
    for (auto &t : cpus)
        t.join();
    // Runs that yielded their turn go on where they were scheduled.
    for (int cpu = 0; cpu < NR_CPUS; cpu++) {
        kx_set_current_cpu(cpu);
        net_tx_action();
    }
    kx_set_current_cpu(0);

    const int total = NR_CPUS * kPerCpu;
    EXPECT_EQ(under_lock.load(), 0);
    EXPECT_EQ(classified.load(), with_classifier ? total : 0);
    EXPECT_EQ((int)drv(dev)->log.size(), total);
    EXPECT_EQ(qdisc_qlen(shared_q), 0u);
    EXPECT_EQ(atomic_long_read(&dev->tx_dropped), 0);
    EXPECT_EQ(hooked_tx.load(), total); // each prepared once: none was requeued
    EXPECT_EQ(hooked_rx.load() + delivered.load(), total);
    EXPECT_EQ(hooked_rx.load(), total / 2);
    EXPECT_EQ(kx_skb_live(), live);

    static_branch_disable(&rx_handler_jump);
    static_branch_disable(&tx_handler_jump);
    shared_q->lockless_classify_data = nullptr;
    dev_lockless_classify = nullptr;
    tx_handler_hook = nullptr;
    rx_handler_hook = nullptr;
    dev_remove_pack(&ip);
    free_dev(dev);
}

} // namespace

TEST(RoadsConcurrency, FourCpusThroughOneDeviceClassified)
{
    four_cpus_through_one_device(true);
}

TEST(RoadsConcurrency, FourCpusThroughOneDeviceOnTheDirectWay)
{
    four_cpus_through_one_device(false);
}
