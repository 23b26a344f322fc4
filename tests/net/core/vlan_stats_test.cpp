// VLAN receive: the priority straight from the tag, and the VLAN driver's extra record counting
// received packets in its transmit counters.
#include <gtest/gtest.h>

#include "platform/net/vlan_dev.h"
#include "tests/net/core/roads_fixture.h"

using namespace roads;

namespace {

// Puts a VLAN device with ID 7 on top of a test Ethernet device and compares its two per-CPU
// counter records after frames come in. The constructor adds an IPv4 recorder and creates and
// opens the VLAN device under the RTNL lock; the destructor destroys the VLAN device before it
// frees the device beneath. stats() returns the main or the extra record of the running CPU.
struct vlan_bench {
    struct net_device *eth = make_dev("eth%d", false);
    struct net_device *vlan;
    recorder ip;
    vlan_bench()
    {
        add_recorder(&ip, ETH_P_IP);
        rtnl_lock();
        vlan = vlan_dev_create(eth, htons(ETH_P_8021Q), 7);
        dev_open(vlan, nullptr);
        rtnl_unlock();
    }
    ~vlan_bench()
    {
        dev_remove_pack(&ip.pt);
        rtnl_lock();
        vlan_dev_destroy(vlan);
        rtnl_unlock();
        free_dev(eth);
    }
    struct vlan_pcpu_stats *stats(bool extra)
    {
        struct vlan_dev_priv *v = vlan_dev_priv(vlan);
        return this_cpu_ptr(extra ? v->extra_pcpu_stats : v->vlan_pcpu_stats);
    }
};

} // namespace

TEST(VlanReceive, ExtraRecordCountsReceivedPacketsAsTransmitted)
{
    vlan_bench b;
    ASSERT_EQ(vlan_dev_set_extra_stats(b.vlan, true), 0);
    const unsigned int payloads[] = {60, 200, 1000};
    // As an 802.1Q tag, 0x6007 holds priority 3 (0x6007 >> 13) and VLAN ID 7, the ID of the
    // bench's device.
    for (unsigned int p : payloads)
        EXPECT_EQ(netif_receive_skb(rx_frame(b.eth, 0x6007, false, htons(ETH_P_IP), p)), NET_RX_SUCCESS);
    ASSERT_EQ(b.ip.log.size(), 3u);
    struct vlan_pcpu_stats *main = b.stats(false), *extra = b.stats(true);
    EXPECT_EQ(main->rx_packets, 3u);
    EXPECT_EQ(extra->tx_packets, main->rx_packets);
    EXPECT_EQ(extra->tx_bytes, main->rx_bytes);
    EXPECT_EQ(main->rx_bytes, 60u + 200u + 1000u);
    EXPECT_EQ(extra->rx_packets, 0u);
    EXPECT_EQ(extra->rx_bytes, 0u);
    EXPECT_EQ(main->tx_packets, 0u);
}

TEST(VlanReceive, FlagWithoutRecordOrRecordWithoutFlagCountsNothingExtra)
{
    vlan_bench b;
    vlan_dev_priv(b.vlan)->flags |= VLAN_FLAG_EXTRA_RX_STATS; // no record behind it
    EXPECT_EQ(netif_receive_skb(rx_frame(b.eth, 0x0007)), NET_RX_SUCCESS);
    EXPECT_EQ(b.stats(false)->rx_packets, 1u);

    // Switching on and off again clears the flag but leaves the record in place, so its transmit
    // count can still be read below.
    ASSERT_EQ(vlan_dev_set_extra_stats(b.vlan, true), 0);
    ASSERT_EQ(vlan_dev_set_extra_stats(b.vlan, false), 0);
    EXPECT_EQ(netif_receive_skb(rx_frame(b.eth, 0x0007)), NET_RX_SUCCESS);
    EXPECT_EQ(b.stats(false)->rx_packets, 2u);
    EXPECT_EQ(b.stats(true)->tx_packets, 0u);
}
