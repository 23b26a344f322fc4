// Every discipline measures a packet by its len: backlog and byte counts, for segmentation-offload
// packets and with a size table attached.
#include <gtest/gtest.h>

#include "platform/net/etherdevice.h"
#include "platform/net/sch_generic.h"

TEST(QueueingLength, BacklogAndBytesGrowByLen)
{
    struct net_device *dev = alloc_etherdev(0);
    struct Qdisc *q = qdisc_create_dflt(netdev_get_tx_queue(dev, 0), &bfifo_qdisc_ops, TC_H_ROOT, nullptr);
    ASSERT_NE(q, nullptr);
    // A size table that would add a large overhead if it were applied.
    auto *stab = static_cast<struct qdisc_size_table *>(kzalloc(sizeof(struct qdisc_size_table) + 16, GFP_KERNEL));
    stab->szopts.overhead = 1000;
    stab->szopts.tsize = 8;

    struct Case { const char *what; unsigned int len; unsigned short gso_size, gso_segs; bool stab; };
    const Case cases[] = {
        {"plain", 1000, 0, 0, false},
        {"segmentation offload", 4000, 1400, 3, false},
        {"size table", 700, 0, 0, true},
        {"both", 3000, 1000, 3, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        q->stab = c.stab ? stab : nullptr;
        struct sk_buff *skb = alloc_skb(c.len + 64, GFP_KERNEL);
        skb_reserve(skb, 64);
        skb_put(skb, c.len);
        skb_shinfo(skb)->gso_size = c.gso_size;
        skb_shinfo(skb)->gso_segs = c.gso_segs;
        qdisc_skb_cb(skb)->pkt_len = 0xdead; // whatever the control block says
        u32 backlog = q->qstats.backlog;
        u64 bytes = q->bstats.bytes;
        struct sk_buff *to_free = nullptr;
        ASSERT_EQ(qdisc_enqueue(skb, q, &to_free), NET_XMIT_SUCCESS);
        EXPECT_EQ(q->qstats.backlog - backlog, c.len);
        EXPECT_EQ(qdisc_pkt_len(skb), c.len);
        struct sk_buff *out = q->dequeue(q);
        EXPECT_EQ(out, skb);
        EXPECT_EQ(q->bstats.bytes - bytes, c.len);
        kfree_skb(out);
    }
    q->stab = nullptr;
    kfree(stab);
    qdisc_put(q);
    free_netdev(dev);
}
