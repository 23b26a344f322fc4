// Neighbour tests: the ARP and neighbour-discovery tables set up with their proc files, an open
// Ethernet test device, and packets handed to a neighbour as the IPv4 output does.
#pragma once

#include <gtest/gtest.h>

#include "net/core/neighbour.h"
#include "platform/net/neigh_tables.h"
#include "tests/net/core/roads_fixture.h"

extern "C" int arp_init(void);

namespace neigh_test {

struct tables {
    struct net_device *eth;
    int live_skbs;
    tables()
    {
        neigh_init();
        arp_init();
        arp_bytes_limit = ARP_BYTES_LIMIT_DEFAULT; // as after boot, whatever an earlier test set
        eth = roads::make_dev("eth%d", false);
        live_skbs = kx_skb_live();
    }
    ~tables()
    {
        roads::free_dev(eth);
    }
};

inline struct sk_buff *packet(struct net_device *dev)
{
    struct sk_buff *skb = alloc_skb(128, GFP_KERNEL);
    skb_reserve(skb, 32);
    memset(skb_put(skb, 64), 0, 64);
    skb->protocol = htons(ETH_P_IP);
    skb->dev = dev;
    return skb;
}

inline struct neighbour *arp_entry(struct net_device *dev, u8 last)
{
    const u8 addr[4] = {10, 0, 0, last};
    struct neighbour *n = neigh_create(&arp_tbl, addr, dev);
    EXPECT_FALSE(IS_ERR(n));
    return n;
}

inline void send(struct neighbour *n, int count)
{
    for (int i = 0; i < count; i++)
        n->output(n, packet(n->dev));
}

inline unsigned int truesize() { return SKB_TRUESIZE(SKB_DATA_ALIGN(128)); }

} // namespace neigh_test
