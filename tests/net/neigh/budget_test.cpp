// The byte budget over the queues of all neighbours: what the total counts, how a full budget
// replaces a neighbour's own oldest packets, and every way a queued packet leaves giving its bytes
// back.
#include "tests/net/neigh/neigh_fixture.h"

#include "platform/kernel/time.h"

using namespace neigh_test;

TEST(NeighBudget, TotalCountsQueuedTruesizeOverTables)
{
    tables t;
    EXPECT_EQ(arp_bytes_total, 0u);
    EXPECT_EQ(arp_bytes_limit, ARP_BYTES_LIMIT_DEFAULT);
    struct neighbour *a = arp_entry(t.eth, 1);
    send(a, 3);
    EXPECT_EQ(a->nud_state, NUD_INCOMPLETE);
    EXPECT_EQ(skb_queue_len(&a->arp_queue), 3u);
    const u8 key6[16] = {0xfe, 0x80, 15, 1};
    struct neighbour *c = neigh_create(&nd_tbl, key6, t.eth);
    send(c, 2);
    EXPECT_EQ(arp_bytes_total, a->arp_queue_len_bytes + c->arp_queue_len_bytes);
    EXPECT_EQ(a->arp_queue_len_bytes, 3 * a->arp_queue.next->truesize);

    static const u8 mac[ETH_ALEN] = {2, 0, 0, 0, 0, 9};
    neigh_update(a, mac, NUD_REACHABLE, NEIGH_UPDATE_F_OVERRIDE, 0);
    neigh_update(c, mac, NUD_REACHABLE, NEIGH_UPDATE_F_OVERRIDE, 0);
    EXPECT_EQ(arp_bytes_total, 0u);
    EXPECT_EQ(roads::drv(t.eth)->log.size(), 5u); // all sent once resolved
    neigh_release(a);
    neigh_release(c);
}

TEST(NeighBudget, OverTheLimitAPacketReplacesItsOwnNeighboursOldest)
{
    tables t;
    arp_bytes_limit = 1;
    struct neighbour *a = arp_entry(t.eth, 1), *b = arp_entry(t.eth, 2);
    const u8 key6[16] = {0xfe, 0x80, 15, 2};
    struct neighbour *c = neigh_create(&nd_tbl, key6, t.eth);
    u32 discards = NEIGH_STAT_SUM(&arp_tbl, unres_discards);
    send(a, 1);
    send(b, 1); // an empty queue always takes one, past the limit
    send(c, 1);
    EXPECT_EQ(skb_queue_len(&b->arp_queue), 1u);
    EXPECT_EQ(skb_queue_len(&c->arp_queue), 1u);
    u32 total = arp_bytes_total;
    EXPECT_GT(total, arp_bytes_limit);

    struct sk_buff *oldest = skb_peek(&a->arp_queue);
    send(a, 1);
    EXPECT_EQ(skb_queue_len(&a->arp_queue), 1u);
    EXPECT_NE(skb_peek(&a->arp_queue), oldest);
    EXPECT_EQ(skb_queue_len(&b->arp_queue), 1u); // others keep theirs
    EXPECT_EQ(arp_bytes_total, total);
    EXPECT_EQ(NEIGH_STAT_SUM(&arp_tbl, unres_discards), discards + 1);

    // Below the limit again: the queue grows.
    arp_bytes_limit = ARP_BYTES_LIMIT_DEFAULT;
    send(a, 2);
    EXPECT_EQ(skb_queue_len(&a->arp_queue), 3u);
    neigh_ifdown(&arp_tbl, t.eth);
    neigh_ifdown(&nd_tbl, t.eth);
    EXPECT_EQ(arp_bytes_total, 0u);
    neigh_release(a);
    neigh_release(b);
    neigh_release(c);
    EXPECT_EQ(kx_skb_live(), t.live_skbs);
}

TEST(NeighBudget, QueueLenBytesStillBoundsEachNeighbour)
{
    tables t;
    int saved = NEIGH_VAR(&arp_tbl.parms, QUEUE_LEN_BYTES);
    struct neighbour *a = arp_entry(t.eth, 1);
    send(a, 1);
    NEIGH_VAR_SET(&arp_tbl.parms, QUEUE_LEN_BYTES, (int)(2 * a->arp_queue_len_bytes));
    send(a, 4);
    EXPECT_EQ(skb_queue_len(&a->arp_queue), 2u);
    EXPECT_EQ(arp_bytes_total, a->arp_queue_len_bytes);
    NEIGH_VAR_SET(&arp_tbl.parms, QUEUE_LEN_BYTES, saved);
    neigh_ifdown(&arp_tbl, t.eth);
    neigh_release(a);
    EXPECT_EQ(arp_bytes_total, 0u);
}

TEST(NeighBudget, EveryWayOutGivesTheBytesBack)
{
    enum way { RESOLVED, FAILED_ON_THE_CLOCK, FLUSHED_WHILE_HELD, DESTROYED, DEVICE_DOWN };
    const way ways[] = {RESOLVED, FAILED_ON_THE_CLOCK, FLUSHED_WHILE_HELD, DESTROYED, DEVICE_DOWN};
    for (way w : ways) {
        SCOPED_TRACE(w);
        tables t;
        struct neighbour *n = arp_entry(t.eth, 7);
        send(n, 3);
        ASSERT_GT(arp_bytes_total, 0u);
        static const u8 mac[ETH_ALEN] = {2, 0, 0, 0, 0, 7};
        switch (w) {
        case RESOLVED:
            neigh_update(n, mac, NUD_REACHABLE, NEIGH_UPDATE_F_OVERRIDE, 0);
            EXPECT_EQ(roads::drv(t.eth)->log.size(), 3u);
            break;
        case FAILED_ON_THE_CLOCK:
            msleep(10000); // retransmissions run out: the entry fails
            EXPECT_EQ(n->nud_state, NUD_FAILED);
            break;
        case FLUSHED_WHILE_HELD:
            neigh_ifdown(&arp_tbl, t.eth);
            EXPECT_TRUE(n->dead);
            EXPECT_EQ(n->nud_state, NUD_NONE);
            break;
        case DESTROYED:
            neigh_release(n); // only the table holds it now: the flush destroys it
            n = nullptr;
            neigh_ifdown(&arp_tbl, t.eth);
            break;
        case DEVICE_DOWN:
            rtnl_lock();
            dev_close(t.eth);
            rtnl_unlock();
            break;
        }
        EXPECT_EQ(arp_bytes_total, 0u);
        if (n)
            neigh_release(n);
        neigh_ifdown(&arp_tbl, t.eth);
        EXPECT_EQ(kx_skb_live(), t.live_skbs);
    }
}
