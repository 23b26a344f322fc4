// The receive core: the receive hook in every pass, taps, the VLAN step with and without a VLAN
// device, a bridge port's receive handler, protocol delivery with the tag kept, uncounted drops,
// and NAPI's list of received packets.
#include <gtest/gtest.h>

#include "platform/net/bridge.h"
#include "platform/net/vlan_dev.h"
#include "tests/net/core/roads_fixture.h"

using namespace roads;

namespace {

struct hook_call {
    struct net_device *dev;
    bool tag_present;
};
std::vector<hook_call> hook_calls;
struct net_device *take_on_dev; // the hook takes packets of this device
std::vector<struct sk_buff *> taken;

int test_rx_hook(struct sk_buff *skb)
{
    EXPECT_TRUE(rcu_read_lock_held());
    hook_calls.push_back({skb->dev, skb_vlan_tag_present(skb)});
    if (skb->dev != take_on_dev)
        return 0;
    taken.push_back(skb);
    return 1;
}

struct rx_hooks {
    explicit rx_hooks(struct net_device *take)
    {
        hook_calls.clear();
        taken.clear();
        take_on_dev = take;
        rx_handler_hook = test_rx_hook;
        static_branch_enable(&rx_handler_jump);
    }
    ~rx_hooks()
    {
        static_branch_disable(&rx_handler_jump);
        rx_handler_hook = nullptr;
        for (struct sk_buff *skb : taken)
            kfree_skb(skb);
    }
};

struct rx_bench {
    struct net_device *eth = make_dev("eth%d", false);
    recorder tap, ip;
    bool with_tap;
    explicit rx_bench(bool tap_too = true) : with_tap(tap_too)
    {
        if (with_tap)
            add_recorder(&tap, ETH_P_ALL);
        add_recorder(&ip, ETH_P_IP);
    }
    ~rx_bench()
    {
        if (with_tap)
            dev_remove_pack(&tap.pt);
        dev_remove_pack(&ip.pt);
        free_dev(eth);
    }
};

} // namespace

TEST(ReceiveHook, TakesThePacketInTheFirstPass)
{
    rx_bench b;
    rx_hooks h(b.eth);
    int live = kx_skb_live();
    struct sk_buff *skb = rx_frame(b.eth, 5);
    EXPECT_EQ(netif_receive_skb(skb), NET_RX_DROP);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0], skb);
    EXPECT_EQ(kx_skb_live(), live + 1);       // not freed: the hook owns it
    EXPECT_TRUE(hook_calls[0].tag_present);   // called after the tag left the frame
    EXPECT_TRUE(b.tap.log.empty());
    EXPECT_TRUE(b.ip.log.empty());
    EXPECT_EQ(atomic_long_read(&b.eth->rx_dropped), 0);
}

TEST(ReceiveHook, LaterPassReturnsTheResultOfTheEarlierDelivery)
{
    rx_bench b;
    struct net_device *br = make_dev("br%d", false);
    rtnl_lock();
    ASSERT_EQ(br_add_if(br, b.eth), 0);
    rtnl_unlock();
    recorder port_tap;
    add_recorder(&port_tap, ETH_P_ALL, b.eth);
    port_tap.result = 0x55; // whatever the last delivery returned
    rx_hooks h(br);
    EXPECT_EQ(netif_receive_skb(rx_frame(b.eth)), 0x55);
    ASSERT_EQ(hook_calls.size(), 2u);
    EXPECT_EQ(hook_calls[0].dev, b.eth);
    EXPECT_EQ(hook_calls[1].dev, br); // the bridge's pass sees the bridge device
    EXPECT_EQ(taken.size(), 1u);
    EXPECT_EQ(b.tap.log.size(), 1u);  // the global tap saw the first pass only
    EXPECT_EQ(port_tap.log.size(), 1u);
    EXPECT_TRUE(b.ip.log.empty());
    dev_remove_pack(&port_tap.pt);
    br_del_if(br, b.eth);
    free_dev(br);
}

TEST(ReceiveCore, DeliveryTable)
{
    struct Case {
        const char *what;
        int tci;          // -1: untagged frame
        bool vlan_dev;    // a VLAN device for VLAN id 5 exists and is up
        bool other_host;
        __be16 proto;
        // Expected at the IPv4 handler:
        int ret;
        size_t ip_seen;
        bool tag_kept;
        u8 pkt_type;
        bool on_vlan_dev;
        size_t tap_seen;
    };
    const Case cases[] = {
        {"plain frame", -1, false, false, htons(ETH_P_IP), NET_RX_SUCCESS, 1, false, PACKET_HOST,
         false, 1},
        {"tag without VLAN device: other host, tag kept", 5, false, false, htons(ETH_P_IP),
         NET_RX_SUCCESS, 1, true, PACKET_OTHERHOST, false, 1},
        {"priority tag: handled as untagged, tag kept", 0, false, false, htons(ETH_P_IP),
         NET_RX_SUCCESS, 1, true, PACKET_HOST, false, 1},
        {"tag of a VLAN device: delivered on it untagged", 5, true, false, htons(ETH_P_IP),
         NET_RX_SUCCESS, 1, false, PACKET_HOST, true, 2},
        {"nobody's protocol, a tap takes it", -1, false, false, htons(0x88b5), NET_RX_SUCCESS, 0,
         false, 0, false, 1},
        {"nobody's protocol, no tap: dropped uncounted", -1, false, false, htons(0x88b5),
         NET_RX_DROP, 0, false, 0, false, 0},
        {"unknown tag, no tap: dropped uncounted", 9, false, true, htons(0x88b5), NET_RX_DROP, 0,
         false, 0, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        rx_bench b(c.tap_seen != 0);
        struct net_device *vlan = nullptr;
        if (c.vlan_dev) {
            rtnl_lock();
            vlan = vlan_dev_create(b.eth, htons(ETH_P_8021Q), 5);
            ASSERT_NE(vlan, nullptr);
            dev_open(vlan, nullptr);
            rtnl_unlock();
        }
        int live = kx_skb_live();
        EXPECT_EQ(netif_receive_skb(rx_frame(b.eth, c.tci, c.other_host, c.proto)), c.ret);
        EXPECT_EQ(kx_skb_live(), live);
        ASSERT_EQ(b.ip.log.size(), c.ip_seen);
        EXPECT_EQ(b.tap.log.size(), c.tap_seen); // once per pass
        if (c.ip_seen) {
            const seen &s = b.ip.log[0];
            EXPECT_EQ(s.tag_present, c.tag_kept);
            if (c.tag_kept) {
                EXPECT_EQ(s.tci, c.tci);
            }
            EXPECT_EQ(s.pkt_type, c.pkt_type);
            EXPECT_EQ(s.dev, c.on_vlan_dev ? vlan : b.eth);
            EXPECT_EQ(s.orig_dev, b.eth);
            EXPECT_EQ(s.protocol, htons(ETH_P_IP));
        }
        // Drops are not counted anywhere.
        EXPECT_EQ(atomic_long_read(&b.eth->rx_dropped), 0);
        EXPECT_EQ(atomic_long_read(&b.eth->rx_nohandler), 0);
        if (vlan) {
            EXPECT_EQ(this_cpu_ptr(vlan_dev_priv(vlan)->vlan_pcpu_stats)->rx_packets, 1u);
            rtnl_lock();
            vlan_dev_destroy(vlan);
            rtnl_unlock();
        }
    }
}

TEST(ReceiveCore, EmergencyMemoryFilterDropsUncounted)
{
    rx_bench b;
    recorder other;
    add_recorder(&other, 0x88b5);
    static_branch_enable(&memalloc_socks_key);
    struct Case { __be16 proto; int ret; size_t ip, other; };
    const Case cases[] = {{htons(ETH_P_IP), NET_RX_SUCCESS, 1, 0}, {htons(0x88b5), NET_RX_DROP, 0, 0}};
    for (const Case &c : cases) {
        struct sk_buff *skb = rx_frame(b.eth, -1, false, c.proto);
        skb->pfmemalloc = 1;
        EXPECT_EQ(netif_receive_skb(skb), c.ret);
    }
    EXPECT_EQ(b.ip.log.size(), 1u);
    EXPECT_TRUE(other.log.empty());
    EXPECT_TRUE(b.tap.log.empty()); // taps never see emergency packets
    EXPECT_EQ(atomic_long_read(&b.eth->rx_dropped), 0);
    static_branch_disable(&memalloc_socks_key);
    dev_remove_pack(&other.pt);
}

TEST(ReceiveHook, PassingHooksChangeNothing)
{
    // The same traffic with the keys off and with hooks on that take nothing.
    auto run = [](bool hooks) {
        rx_bench b;
        struct net_device *br = make_dev("br%d", false);
        rtnl_lock();
        br_add_if(br, b.eth);
        rtnl_unlock();
        std::vector<int> rets;
        if (hooks) {
            rx_handler_hook = [](struct sk_buff *) { return 0; };
            static_branch_enable(&rx_handler_jump);
        }
        int live = kx_skb_live();
        for (int tci : {-1, 0, 5, 7})
            rets.push_back(netif_receive_skb(rx_frame(b.eth, tci)));
        rets.push_back(netif_receive_skb(rx_frame(b.eth, -1, false, htons(0x88b5))));
        static_branch_disable(&rx_handler_jump);
        rx_handler_hook = nullptr;
        rets.push_back(kx_skb_live() - live);
        rets.push_back((int)b.tap.log.size());
        for (const seen &s : b.ip.log) {
            rets.push_back(s.dev == br);
            rets.push_back(s.tag_present);
            rets.push_back(s.pkt_type);
        }
        br_del_if(br, b.eth);
        free_dev(br);
        return rets;
    };
    std::vector<int> off = run(false);
    EXPECT_EQ(off, run(true));
    EXPECT_EQ(off.size(), 5u + 2u + 3u * 4u);
}

TEST(GroNormalList, HandsTheBatchOnAndEmptiesTheList)
{
    rx_bench b;
    struct napi_struct napi;
    netif_napi_add(b.eth, &napi, nullptr, 64);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(napi_gro_receive(&napi, rx_frame(b.eth)), GRO_NORMAL);
    EXPECT_TRUE(b.ip.log.empty());
    EXPECT_EQ(napi.rx_count, 3);
    gro_normal_list(&napi);
    EXPECT_EQ(b.ip.log.size(), 3u);
    EXPECT_EQ(napi.rx_count, 0);
    EXPECT_TRUE(list_empty(&napi.rx_list));
    gro_normal_list(&napi); // nothing pending: nothing happens
    EXPECT_EQ(b.ip.log.size(), 3u);
    // A full batch goes on by itself.
    for (int i = 0; i < GRO_NORMAL_BATCH; i++)
        napi_gro_receive(&napi, rx_frame(b.eth));
    EXPECT_EQ(b.ip.log.size(), 3u + GRO_NORMAL_BATCH);
    EXPECT_EQ(napi.rx_count, 0);
    netif_napi_del(&napi);
}

TEST(ReceiveCore, VlanDeviceKeepingHeadersGetsTheTagBackInTheFrame)
{
    rx_bench b(false);
    static unsigned char mac_copy[VLAN_ETH_HLEN];
    static unsigned int mac_len_seen;
    static u32 priority_seen;
    struct packet_type grab{};
    grab.type = htons(ETH_P_IP);
    grab.func = [](struct sk_buff *skb, struct net_device *, struct packet_type *,
                   struct net_device *) {
        memcpy(mac_copy, skb_mac_header(skb), VLAN_ETH_HLEN);
        mac_len_seen = skb->mac_len;
        priority_seen = skb->priority;
        kfree_skb(skb);
        return NET_RX_SUCCESS;
    };
    dev_add_pack(&grab);
    rtnl_lock();
    struct net_device *vlan = vlan_dev_create(b.eth, htons(ETH_P_8021Q), 9);
    vlan_dev_priv(vlan)->flags &= ~VLAN_FLAG_REORDER_HDR;
    vlan_dev_priv(vlan)->ingress_priority_map[5] = 42;
    dev_open(vlan, nullptr);
    rtnl_unlock();

    EXPECT_EQ(netif_receive_skb(rx_frame(b.eth, 0xa009)), NET_RX_SUCCESS);
    ASSERT_EQ(b.ip.log.size(), 1u);
    EXPECT_EQ(b.ip.log[0].dev, vlan);
    EXPECT_FALSE(b.ip.log[0].tag_present);
    EXPECT_EQ(mac_len_seen, (unsigned)VLAN_ETH_HLEN);
    EXPECT_EQ(priority_seen, 5u); // straight from the tag: the ingress map is not consulted
    const struct vlan_ethhdr *veth = (const struct vlan_ethhdr *)mac_copy;
    EXPECT_EQ(veth->h_vlan_proto, htons(ETH_P_8021Q));
    EXPECT_EQ(veth->h_vlan_TCI, htons(0xa009));
    EXPECT_EQ(veth->h_vlan_encapsulated_proto, htons(ETH_P_IP));
    EXPECT_EQ(0, memcmp(veth->h_dest, b.eth->dev_addr, ETH_ALEN));
    EXPECT_EQ(this_cpu_ptr(vlan_dev_priv(vlan)->vlan_pcpu_stats)->rx_bytes, 60u);
    dev_remove_pack(&grab);
    rtnl_lock();
    vlan_dev_destroy(vlan);
    rtnl_unlock();
}
