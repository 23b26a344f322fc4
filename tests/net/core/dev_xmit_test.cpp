// The transmit entry's roads: the direct way, the classified and class-aware enqueue, the
// stopped-queue fallback, devices without a discipline, devices that are down, the transmit hook
// and segment lists, each with its return code and counters.
#include <gtest/gtest.h>

#include "net/packet/direct_xmit.h"
#include "platform/kernel/errno.h"
#include "tests/net/core/roads_fixture.h"

using namespace roads;

namespace {

// What the hooks and the classifier observed about the locks held around them.
struct lock_watch {
    struct Qdisc *q = nullptr;
    int calls = 0;
    int locked = 0; // calls made with the root lock or the transmit queue's lock held
};
lock_watch classify_watch, hook_watch;
u32 next_class;
int enqueue_class_result;
u32 enqueue_class_seen;
int enqueue_class_locked;
int tx_hook_result;
std::vector<struct sk_buff *> hooked;

bool any_lock_held(struct Qdisc *q)
{
    if (!q)
        return false;
    struct netdev_queue *txq = q->dev_queue;
    return spin_is_locked(qdisc_lock(q)) || READ_ONCE(txq->xmit_lock_owner) != -1;
}

void test_classify(struct sk_buff *skb, void *data, u32 *cls)
{
    (void)skb;
    EXPECT_EQ(data, (void *)0x1234);
    EXPECT_EQ(cls[0], 0u);
    EXPECT_EQ(cls[1], 0u);
    classify_watch.calls++;
    classify_watch.locked += any_lock_held(classify_watch.q);
    EXPECT_TRUE(in_softirq());
    EXPECT_TRUE(rcu_read_lock_held());
    cls[0] = next_class;
    cls[1] = 0xdeadbeef; // never read by the kernel
}

int test_tx_hook(struct sk_buff *skb)
{
    hook_watch.calls++;
    hook_watch.locked += any_lock_held(hook_watch.q);
    if (tx_hook_result)
        hooked.push_back(skb);
    return tx_hook_result;
}

int test_enqueue_class(struct sk_buff *skb, struct Qdisc *q, struct sk_buff **to_free, u32 cls)
{
    enqueue_class_seen = cls;
    enqueue_class_locked = spin_is_locked(qdisc_lock(q));
    if (!enqueue_class_result) {
        __qdisc_drop(skb, to_free); // freed by the kernel once the root lock is released
        return 0;
    }
    return qdisc_enqueue_tail(skb, q) == NET_XMIT_SUCCESS;
}

// pfifo with the class slot of an outside module's discipline.
struct Qdisc_ops classful_pfifo;

struct Qdisc *attach_classful(struct net_device *dev)
{
    classful_pfifo = pfifo_qdisc_ops;
    strcpy(classful_pfifo.id, "fp_pfifo");
    classful_pfifo.enqueue_class = test_enqueue_class;
    return attach_qdisc(dev, &classful_pfifo);
}

void reset_watch(struct Qdisc *q)
{
    classify_watch = {q, 0, 0};
    hook_watch = {q, 0, 0};
    next_class = 0;
    enqueue_class_result = 1;
    enqueue_class_seen = 0;
    enqueue_class_locked = -1;
    tx_hook_result = 0;
    hooked.clear();
}

struct fp_pcpu_stats *add_fp_stats(struct net_device *dev)
{
    dev->fp_pcpu_stats = alloc_percpu(struct fp_pcpu_stats);
    return dev->fp_pcpu_stats;
}

u32 fp_port_drops(struct net_device *dev)
{
    u32 n = 0;
    int cpu;
    for_each_possible_cpu(cpu)
        n += per_cpu_ptr(dev->fp_pcpu_stats, cpu)->fp_port_drops;
    return n;
}

} // namespace

TEST(TransmitEntry, RoadsAndResults)
{
    enum disc { NOQUEUE, PFIFO, PFIFO_FAST };
    struct Case {
        const char *what;
        disc d;
        bool classify;   // lockless_classify_data set
        u32 cls;         // class the classifier leaves
        int prefill;     // packets already in the discipline
        bool stopped;    // transmit queue stopped before the call
        bool down;       // IFF_UP cleared
        bool fp_stats;   // fp_pcpu_stats block present
        int driver_rc;   // driver's result
        int enq_class_rc;
        // Expected:
        int rc;
        int sent;        // packets the driver saw during the call
        u32 bstats;      // packets the discipline counted as sent by it
        u32 held;        // packets left in the discipline
        u32 class_seen;  // class handed to enqueue_class (0: not called)
        int tx_dropped;
        u32 port_drops;
    };
    const Case cases[] = {
        {"noqueue: direct way", NOQUEUE, false, 0, 0, false, false, false, NETDEV_TX_OK, 1,
         NETDEV_TX_OK, 1, 0, 0, 0, 0, 0},
        {"noqueue: driver's complete result passes", NOQUEUE, false, 0, 0, false, false, false,
         NET_XMIT_CN, 1, NET_XMIT_CN, 1, 0, 0, 0, 0, 0},
        {"noqueue: single packet refused", NOQUEUE, false, 0, 0, false, false, false,
         NETDEV_TX_BUSY, 1, -ENETDOWN, 1, 0, 0, 0, 1, 0},
        {"noqueue: device not up", NOQUEUE, false, 0, 0, false, true, false, NETDEV_TX_OK, 1,
         -ENETDOWN, 0, 0, 0, 0, 1, 0},
        {"noqueue: stopped, port drop counted", NOQUEUE, false, 0, 0, true, false, true,
         NETDEV_TX_OK, 1, NET_XMIT_DROP, 0, 0, 0, 0, 0, 1},
        {"noqueue: stopped, no block, nothing counted", NOQUEUE, false, 0, 0, true, false, false,
         NETDEV_TX_OK, 1, NET_XMIT_DROP, 0, 0, 0, 0, 0, 0},
        {"pfifo empty: direct way without the discipline", PFIFO, false, 0, 0, false, false,
         false, NETDEV_TX_OK, 1, NET_XMIT_SUCCESS, 1, 0, 0, 0, 0, 0},
        {"pfifo not empty: enqueue and run", PFIFO, false, 0, 1, false, false, false,
         NETDEV_TX_OK, 1, NET_XMIT_SUCCESS, 2, 2, 0, 0, 0, 0},
        {"pfifo stopped: bypass in the enqueue step requeues", PFIFO, false, 0, 0, true, false,
         false, NETDEV_TX_OK, 1, NET_XMIT_SUCCESS, 0, 1, 1, 0, 0, 0},
        {"class 0: direct way", PFIFO, true, 0, 1, false, false, false, NETDEV_TX_OK, 1,
         NET_XMIT_SUCCESS, 1, 0, 1, 0, 0, 0},
        {"class 0, stopped: falls back to the discipline", PFIFO, true, 0, 0, true, false, false,
         NETDEV_TX_OK, 1, NET_XMIT_SUCCESS, 0, 1, 1, 0, 0, 0},
        {"no enqueue operation: the classifier is not asked", NOQUEUE, true, 7, 0, false, false,
         false, NETDEV_TX_OK, 1, NET_XMIT_SUCCESS, 1, 0, 0, 0, 0, 0},
        {"class 5, empty: sent at once", PFIFO, true, 5, 0, false, false, false, NETDEV_TX_OK, 1,
         NET_XMIT_SUCCESS, 1, 1, 0, 0, 0, 0},
        {"class 5, not empty: enqueue_class queues", PFIFO, true, 5, 1, true, false, false,
         NETDEV_TX_OK, 1, NET_XMIT_SUCCESS, 0, 0, 2, 5, 0, 0},
        {"class 5, not empty: enqueue_class refuses", PFIFO, true, 5, 1, true, false, false,
         NETDEV_TX_OK, 0, NET_XMIT_DROP, 0, 0, 1, 5, 0, 0},
        {"lockless discipline holding packets: direct way", PFIFO_FAST, false, 0, 2, false, false,
         false, NETDEV_TX_OK, 1, NET_XMIT_SUCCESS, 1, 0, 2, 0, 0, 0},
        {"lockless discipline, class 3: its own enqueue", PFIFO_FAST, true, 3, 0, false, false,
         false, NETDEV_TX_OK, 1, NET_XMIT_SUCCESS, 1, 1, 0, 0, 0, 0},
    };
    dev_lockless_classify = test_classify;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        struct net_device *dev = make_dev("t%d", c.d != NOQUEUE);
        struct netdev_queue *txq = netdev_get_tx_queue(dev, 0);
        struct Qdisc *q = c.d == PFIFO ? attach_classful(dev) : txq->qdisc;
        if (c.d == NOQUEUE) {
            ASSERT_EQ(q->enqueue, nullptr);
        } else if (c.d == PFIFO_FAST) {
            ASSERT_EQ(q->ops, &pfifo_fast_ops);
        }
        reset_watch(q);
        int live = kx_skb_live();
        struct sk_buff *to_free = nullptr;
        for (int i = 0; i < c.prefill; i++)
            ASSERT_EQ(q->enqueue(tx_packet(dev), q, &to_free), NET_XMIT_SUCCESS);
        if (c.fp_stats)
            add_fp_stats(dev);
        if (c.stopped)
            netif_tx_stop_queue(txq);
        if (c.down)
            dev->flags &= ~IFF_UP;
        if (c.classify)
            q->lockless_classify_data = (void *)0x1234;
        next_class = c.cls;
        enqueue_class_result = c.enq_class_rc;
        drv(dev)->results = {c.driver_rc};

        EXPECT_EQ(dev_queue_xmit(tx_packet(dev)), c.rc);
        EXPECT_EQ((int)drv(dev)->log.size(), c.sent);
        EXPECT_EQ(classify_watch.calls, c.classify && c.d != NOQUEUE ? 1 : 0);
        EXPECT_EQ(classify_watch.locked, 0);
        u64 bstats = q->bstats.packets;
        if (qdisc_is_percpu_stats(q)) {
            int cpu;
            for_each_possible_cpu(cpu)
                bstats += per_cpu_ptr(q->cpu_bstats, cpu)->packets;
        }
        EXPECT_EQ(bstats, c.bstats);
        if (c.d == PFIFO) {
            EXPECT_EQ(qdisc_qlen(q), c.held);
        }
        EXPECT_EQ(enqueue_class_seen, c.class_seen);
        if (c.class_seen) {
            EXPECT_EQ(enqueue_class_locked, 1);
        }
        EXPECT_EQ(atomic_long_read(&dev->tx_dropped), c.tx_dropped);
        if (c.fp_stats) {
            EXPECT_EQ(fp_port_drops(dev), c.port_drops);
        }
        // Every packet not held by the discipline is freed, by the driver or by the kernel.
        EXPECT_EQ(kx_skb_live(), live + (int)c.held);
        EXPECT_FALSE(spin_is_locked(qdisc_lock(q)));
        EXPECT_EQ(txq->xmit_lock_owner, -1);
        EXPECT_EQ(per_cpu(softnet_data, 0).xmit.recursion, 0);

        q->lockless_classify_data = nullptr;
        free_percpu(dev->fp_pcpu_stats);
        dev->fp_pcpu_stats = nullptr;
        dev->flags |= IFF_UP;
        free_dev(dev);
    }
    dev_lockless_classify = nullptr;
}

TEST(TransmitHook, TakenPacketsAreCountedAndNotFreedOnEveryRoad)
{
    struct Case {
        const char *what;
        bool queued;  // pfifo with a packet waiting (the discipline-to-driver road), else noqueue
        bool socket;  // the packet-socket bypass
        int rc;
        int tx_dropped;
    };
    const Case cases[] = {
        {"direct way", false, false, -ENOMEM, 1},
        {"discipline-to-driver step: as if sent", true, false, NET_XMIT_SUCCESS, 2},
        {"packet socket bypass", false, true, NET_XMIT_DROP, 2},
    };
    tx_handler_hook = test_tx_hook;
    static_branch_enable(&tx_handler_jump);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        struct net_device *dev = make_dev("h%d", c.queued);
        struct Qdisc *q = c.queued ? attach_classful(dev) : nullptr;
        reset_watch(q);
        tx_hook_result = 1;
        struct sk_buff *to_free = nullptr;
        if (c.queued)
            q->enqueue(tx_packet(dev), q, &to_free);
        int live = kx_skb_live();
        struct sk_buff *skb = tx_packet(dev);
        EXPECT_EQ(c.socket ? packet_direct_xmit(skb) : dev_queue_xmit(skb), c.rc);
        // Both packets of the queued case went to the hook, one by one, outside every lock.
        EXPECT_EQ(hook_watch.calls, c.queued ? 2 : 1);
        EXPECT_EQ(hook_watch.locked, 0);
        EXPECT_TRUE(drv(dev)->log.empty());
        EXPECT_EQ(atomic_long_read(&dev->tx_dropped), c.tx_dropped);
        EXPECT_EQ(kx_skb_live(), live + 1); // the hook holds them; the kernel freed none
        for (struct sk_buff *h : hooked)
            kfree_skb(h);
        free_dev(dev);
    }
    static_branch_disable(&tx_handler_jump);
    tx_handler_hook = nullptr;
}

TEST(TransmitHook, SeesTheTagInTheFrameBeforeSegmentation)
{
    static std::vector<unsigned int> hook_lens;
    static std::vector<__be16> hook_protos;
    tx_handler_hook = [](struct sk_buff *skb) {
        hook_lens.push_back(skb->len);
        __be16 p;
        memcpy(&p, skb->data + 12, 2);
        hook_protos.push_back(p);
        return 0;
    };
    static_branch_enable(&tx_handler_jump);
    struct net_device *dev = make_dev("s%d", false);
    struct sk_buff *skb = tx_packet(dev, 3000);
    skb_shinfo(skb)->gso_size = 1400;
    skb_shinfo(skb)->gso_segs = 3;
    skb_shinfo(skb)->gso_type = SKB_GSO_TCPV4;
    __vlan_hwaccel_put_tag(skb, htons(ETH_P_8021Q), 0x2007);
    EXPECT_EQ(dev_queue_xmit(skb), NETDEV_TX_OK);
    ASSERT_EQ(hook_lens.size(), 1u);
    EXPECT_EQ(hook_lens[0], ETH_HLEN + VLAN_HLEN + 3000u);
    EXPECT_EQ(hook_protos[0], htons(ETH_P_8021Q));
    // Three segments, each with the tag in its frame, more-to-follow on all but the last.
    const auto &log = drv(dev)->log;
    ASSERT_EQ(log.size(), 3u);
    for (size_t i = 0; i < log.size(); i++) {
        EXPECT_EQ(log[i].proto_in_frame, htons(ETH_P_8021Q));
        EXPECT_EQ(log[i].tci, 0x2007);
        EXPECT_EQ(log[i].more, i + 1 < log.size());
    }
    EXPECT_EQ(log[2].len, ETH_HLEN + VLAN_HLEN + 200u);
    static_branch_disable(&tx_handler_jump);
    tx_handler_hook = nullptr;
    free_dev(dev);
}

TEST(TransmitEntry, TagStaysOutOfBandForADeviceThatInsertsIt)
{
    struct net_device *dev = make_dev("o%d", false);
    dev->features |= NETIF_F_HW_VLAN_CTAG_TX;
    struct sk_buff *skb = tx_packet(dev);
    __vlan_hwaccel_put_tag(skb, htons(ETH_P_8021Q), 12);
    EXPECT_EQ(dev_queue_xmit(skb), NETDEV_TX_OK);
    ASSERT_EQ(drv(dev)->log.size(), 1u);
    EXPECT_TRUE(drv(dev)->log[0].tag_present);
    EXPECT_EQ(drv(dev)->log[0].proto_in_frame, htons(ETH_P_IP));
    EXPECT_EQ(drv(dev)->log[0].len, ETH_HLEN + 100u);
    free_dev(dev);
}

TEST(TransmitEntry, SegmentListResults)
{
    struct Case {
        const char *what;
        int segments;
        int stop_after;           // the driver stops its queue after this many
        std::vector<int> results; // driver results in order
        int rc;
        int sent;
        int tx_dropped;
    };
    const Case cases[] = {
        {"all sent", 3, -1, {}, NETDEV_TX_OK, 3, 0},
        // The first went out, so the caller hears of success; the packet left behind is
        // counted as a transmit drop rather than vanishing.
        {"second meets a stopped queue", 2, 1, {}, NETDEV_TX_OK, 1, 1},
        {"second refused after the first", 2, -1, {NETDEV_TX_OK, NETDEV_TX_BUSY}, NETDEV_TX_OK, 2, 1},
        {"first refused", 2, -1, {NETDEV_TX_BUSY}, -ENETDOWN, 1, 1},
        {"congestion counts as sent", 2, -1, {NET_XMIT_CN, NET_XMIT_DROP}, NETDEV_TX_OK, 2, 0},
        {"single packet dropped by the driver", 1, -1, {NET_XMIT_DROP}, NET_XMIT_DROP, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        struct net_device *dev = make_dev("g%d", false);
        drv(dev)->stop_after = c.stop_after;
        drv(dev)->results = c.results;
        struct sk_buff *skb = tx_packet(dev, 1000u * c.segments);
        if (c.segments > 1) {
            skb_shinfo(skb)->gso_size = 1000;
            skb_shinfo(skb)->gso_segs = (u16)c.segments;
            skb_shinfo(skb)->gso_type = SKB_GSO_TCPV4;
        }
        int live = kx_skb_live();
        EXPECT_EQ(dev_queue_xmit(skb), c.rc);
        EXPECT_EQ((int)drv(dev)->log.size(), c.sent);
        EXPECT_EQ(atomic_long_read(&dev->tx_dropped), c.tx_dropped);
        EXPECT_EQ(kx_skb_live(), live - 1);
        free_dev(dev);
    }
}

TEST(TransmitEntry, SegmentsFallBackToTheDisciplineOneByOne)
{
    struct net_device *dev = make_dev("f%d", true);
    struct Qdisc *q = attach_qdisc(dev, &pfifo_qdisc_ops);
    q->lockless_classify_data = (void *)0x1234;
    dev_lockless_classify = test_classify;
    reset_watch(q);
    netif_tx_stop_queue(netdev_get_tx_queue(dev, 0));
    struct sk_buff *skb = tx_packet(dev, 3000);
    skb_shinfo(skb)->gso_size = 1000;
    skb_shinfo(skb)->gso_segs = 3;
    skb_shinfo(skb)->gso_type = SKB_GSO_TCPV4;
    EXPECT_EQ(dev_queue_xmit(skb), NET_XMIT_SUCCESS);
    // None lost: the first waits at the head (requeued), the other two in the queue.
    EXPECT_EQ(qdisc_qlen(q), 3u);
    EXPECT_EQ(skb_queue_len(&q->gso_skb), 1u);
    q->lockless_classify_data = nullptr;
    dev_lockless_classify = nullptr;
    free_dev(dev);
}

TEST(TransmitHook, PassingHookChangesNothing)
{
    // The same traffic with the key off and with a hook on that takes nothing.
    auto run = [](bool hook) {
        std::vector<int> out;
        if (hook) {
            tx_handler_hook = [](struct sk_buff *) { return 0; };
            static_branch_enable(&tx_handler_jump);
        }
        struct net_device *plain = make_dev("p%d", false);
        struct net_device *fifo = make_dev("f%d", true);
        struct Qdisc *q = attach_qdisc(fifo, &pfifo_qdisc_ops);
        int live = kx_skb_live();
        for (struct net_device *dev : {plain, fifo}) {
            out.push_back(dev_queue_xmit(tx_packet(dev)));
            struct sk_buff *gso = tx_packet(dev, 2500);
            skb_shinfo(gso)->gso_size = 1000;
            skb_shinfo(gso)->gso_segs = 3;
            skb_shinfo(gso)->gso_type = SKB_GSO_TCPV4;
            out.push_back(dev_queue_xmit(gso));
            struct sk_buff *tagged = tx_packet(dev);
            __vlan_hwaccel_put_tag(tagged, htons(ETH_P_8021Q), 3);
            out.push_back(dev_queue_xmit(tagged));
            netif_tx_stop_queue(netdev_get_tx_queue(dev, 0));
            out.push_back(dev_queue_xmit(tx_packet(dev)));
            netif_tx_start_queue(netdev_get_tx_queue(dev, 0));
            for (const sent &s : drv(dev)->log) {
                out.push_back((int)s.len);
                out.push_back(s.more);
                out.push_back(s.proto_in_frame);
            }
            out.push_back(atomic_long_read(&dev->tx_dropped));
        }
        out.push_back((int)qdisc_qlen(q));
        out.push_back(kx_skb_live() - live);
        static_branch_disable(&tx_handler_jump);
        tx_handler_hook = nullptr;
        free_dev(plain);
        free_dev(fifo);
        return out;
    };
    std::vector<int> off = run(false);
    EXPECT_EQ(off, run(true));
}

TEST(TransmitEntry, TapsSeeOutgoingPacketsOnTheQueueTheHashPicks)
{
    struct net_device *dev = make_dev("mq%d", false, 4);
    static int tapped, ignored;
    static u8 tapped_type;
    struct packet_type tap{}, deaf{};
    tap.type = deaf.type = htons(ETH_P_ALL);
    tap.func = [](struct sk_buff *skb, struct net_device *, struct packet_type *,
                  struct net_device *) {
        tapped++;
        tapped_type = skb->pkt_type;
        kfree_skb(skb);
        return 0;
    };
    deaf.ignore_outgoing = true;
    deaf.func = [](struct sk_buff *skb, struct net_device *, struct packet_type *,
                   struct net_device *) {
        ignored++;
        kfree_skb(skb);
        return 0;
    };
    tap.dev = dev; // a tap of this device only
    dev_add_pack(&tap);
    dev_add_pack(&deaf);
    // The last of four queues for a hash in the top quarter; stopping it stops only that road.
    netif_tx_stop_queue(netdev_get_tx_queue(dev, 3));
    struct sk_buff *skb = tx_packet(dev);
    skb->hash = 0xc0000001;
    EXPECT_EQ(dev_queue_xmit(skb), NET_XMIT_DROP);
    skb = tx_packet(dev);
    skb->hash = 0x10000000;
    EXPECT_EQ(dev_queue_xmit(skb), NETDEV_TX_OK);
    EXPECT_EQ(drv(dev)->log.size(), 1u);
    EXPECT_EQ(tapped, 1);
    EXPECT_EQ(tapped_type, PACKET_OUTGOING);
    EXPECT_EQ(ignored, 0);
    dev_remove_pack(&tap);
    dev_remove_pack(&deaf);
    free_dev(dev);
}
