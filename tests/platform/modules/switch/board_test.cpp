// The framework's board switch: made from the device tree once both the host's Ethernet device and
// a type for the switch node are there, in either order; port devices named from the "ports"
// cells, registered and removed again without a leak; frames from the host demultiplexed by the
// type's receive tag and frames of a port tagged onto the host; bad frames dropped and counted.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/errno.h"
#include "platform/kernel/of.h"
#include "platform/kernel/percpu.h"
#include "platform/kernel/slab.h"
#include "platform/modules/switch_board.h"
#include "platform/net/dev_core.h"
#include "platform/net/etherdevice.h"
#include "platform/net/netdevice.h"
#include "platform/net/rtnetlink.h"
#include "platform/net/skbuff.h"
#include "platform/net/vlan_tag.h"

namespace {

std::vector<std::string> calls;
std::vector<std::string> host_sent;

int t_probe(struct switch_instance *) { calls.push_back("probe"); return 0; }
void t_reset(struct switch_instance *) { calls.push_back("reset"); }
int t_ports_init(struct switch_instance *) { calls.push_back("ports_init"); return 0; }
void t_ports_cleanup(struct switch_instance *) { calls.push_back("ports_cleanup"); }

// A plain 4-byte tag after the addresses: byte 13 names the port.
void t_tx_tag(struct switch_port *port, struct switch_packet *pkt, int)
{
    pkt->data -= 4;
    memmove(pkt->data, pkt->data + 4, 12);
    const u8 tag[4] = {0, (u8)(0x40 | (1u << port->hw_port)), 0, 0};
    memcpy(pkt->data + 12, tag, 4);
    pkt->len += 4;
}
int t_rx_tag(void *, struct switch_packet *pkt)
{
    int port = pkt->data[13] & 7;
    memmove(pkt->data + 4, pkt->data, 12);
    pkt->data += 4;
    pkt->len -= 4;
    return port;
}

struct switch_type make_type()
{
    struct switch_type t = {};
    t.type_id = 0x0e;
    t.max_frame_size = 2044;
    t.priv_size = 64;
    t.phy_ops = &phy_default_ops;
    t.probe = t_probe;
    t.reset = t_reset;
    t.ports_init = t_ports_init;
    t.ports_cleanup = t_ports_cleanup;
    t.tx_tag = t_tx_tag;
    t.rx_tag = t_rx_tag;
    return t;
}

netdev_tx_t host_xmit(struct sk_buff *skb, struct net_device *)
{
    host_sent.emplace_back((const char *)skb->data, skb->len);
    consume_skb(skb);
    return NETDEV_TX_OK;
}
const struct net_device_ops host_ops = {.ndo_start_xmit = host_xmit};

void open_dev(struct net_device *dev)
{
    rtnl_lock();
    ASSERT_EQ(0, dev_open(dev, nullptr));
    rtnl_unlock();
}

struct net_device *find(const char *name)
{
    rtnl_lock();
    struct net_device *d = __dev_get_by_name(&init_net, name);
    rtnl_unlock();
    return d;
}

struct device_node *board_tree(const std::vector<u32> &cells)
{
    kx_of_reset();
    struct device_node *root = kx_of_new_node(nullptr, "");
    struct device_node *gsw = kx_of_new_node(root, "gsw@1e110000");
    static const char compat[] = "ralink,mt7620a-gsw";
    kx_of_set_property(gsw, "compatible", compat, sizeof(compat));
    struct device_node *eth = kx_of_new_node(root, "ethernet@1e100000");
    std::vector<u8> be;
    for (u32 c : cells)
        for (int s = 24; s >= 0; s -= 8)
            be.push_back((u8)(c >> s));
    kx_of_set_property(eth, "ports", be.data(), (int)be.size());
    return eth;
}

struct net_device *make_host()
{
    struct net_device *host = alloc_etherdev(0);
    host->netdev_ops = &host_ops;
    EXPECT_EQ(0, register_netdev(host));
    open_dev(host);
    return host;
}

void drop_host(struct net_device *host)
{
    switch_board_host_remove(host);
    unregister_netdev(host);
    free_netdev(host);
}

// A frame as the switch hands it to the CPU: addresses, the tag naming `port`, a type, payload.
struct sk_buff *from_switch(struct net_device *host, u32 port, u32 len)
{
    struct sk_buff *skb = alloc_skb(len, GFP_KERNEL); // exactly the frame: no slack to read into
    u8 *d = (u8 *)skb_put(skb, len);
    memset(d, 0x11, len);
    if (len >= 14) {
        d[12] = 0;
        d[13] = (u8)port;
    }
    skb->dev = host;
    skb->protocol = eth_type_trans(skb, host);
    return skb;
}

} // namespace

TEST(SwitchBoard, PortsCellsNameTheDevices)
{
    struct Case {
        const char *what;
        std::vector<u32> cells;
        std::vector<std::string> names;
        std::vector<u16> hw;
    };
    const Case cases[] = {
        {"no cells", {}, {}, {}},
        {"one port", {0}, {"lan1"}, {0}},
        {"three", {0, 1, 2}, {"lan1", "lan2", "lan3"}, {0, 1, 2}},
        {"five and the SFP", {0, 1, 2, 3, 4, 0x00120005}, {"lan1", "lan2", "lan3", "lan4", "lan5", "sfp"},
         {0, 1, 2, 3, 4, 5}},
        {"out of range and twice", {0, 7, 0, 1}, {"lan1", "lan2"}, {0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u8> be;
        for (u32 v : c.cells)
            for (int s = 24; s >= 0; s -= 8)
                be.push_back((u8)(v >> s));
        struct switch_port_fixture out[SWITCH_HW_PORTS];
        char names[SWITCH_HW_PORTS][16];
        // A trailing partial cell is not read.
        be.push_back(0);
        u32 n = switch_board_parse_ports(be.data(), (int)be.size(), out, names, SWITCH_HW_PORTS);
        ASSERT_EQ(c.names.size(), n);
        for (u32 i = 0; i < n; i++) {
            EXPECT_EQ(c.names[i], out[i].name);
            EXPECT_EQ(c.hw[i], out[i].hw_port);
        }
    }
}

TEST(SwitchBoard, MadeWhenHostAndTypeAreThereInEitherOrderAndGoneWithTheType)
{
    for (bool type_first : {false, true}) {
        SCOPED_TRACE(type_first ? "type first" : "host first");
        calls.clear();
        struct device_node *eth = board_tree({0, 1, 2, 0x00120005});
        struct switch_type t = make_type();
        long live = kx_kmalloc_live();
        struct net_device *host = nullptr;
        if (type_first) {
            ASSERT_EQ(0, register_switch_type(&t));
        }
        host = make_host();
        switch_board_host_add(host, eth, nullptr);
        if (!type_first) {
            EXPECT_EQ(nullptr, switch_board_instance());
            ASSERT_EQ(0, register_switch_type(&t));
        }
        struct switch_instance *sw = switch_board_instance();
        ASSERT_NE(nullptr, sw);
        EXPECT_EQ((std::vector<std::string>{"probe", "reset", "ports_init"}), calls);
        EXPECT_EQ(14u, sw->model);
        for (const char *n : {"lan1", "lan2", "lan3", "sfp"}) {
            struct net_device *d = find(n);
            ASSERT_NE(nullptr, d) << n;
            EXPECT_EQ(1500u, d->mtu);
            EXPECT_EQ(2030u, d->l2mtu);
            EXPECT_EQ(0, memcmp(d->dev_addr, host->dev_addr, ETH_ALEN));
        }
        EXPECT_EQ(SWITCH_PORT_SERDES, switch_board_port("sfp")->flags & SWITCH_PORT_SERDES);

        unregister_switch_type(&t);
        EXPECT_EQ("ports_cleanup", calls.back());
        EXPECT_EQ(nullptr, switch_board_instance());
        EXPECT_EQ(nullptr, find("lan1"));
        EXPECT_EQ(nullptr, find("sfp"));
        EXPECT_EQ(nullptr, host->rx_handler);
        drop_host(host);
        EXPECT_EQ(live, kx_kmalloc_live());
    }
}

TEST(SwitchBoard, FramesCrossTheTagsAndBadOnesAreDroppedAndCounted)
{
    struct device_node *eth = board_tree({0, 1, 2});
    struct switch_type t = make_type();
    ASSERT_EQ(0, register_switch_type(&t));
    struct net_device *host = make_host();
    switch_board_host_add(host, eth, nullptr);
    struct switch_instance *sw = switch_board_instance();
    ASSERT_NE(nullptr, sw);
    struct net_device *lan2 = find("lan2");
    open_dev(lan2);

    // Up from the host: the tag names the port, the frame arrives on its device, whose index the
    // Ethernet driver keeps for the packet sockets while the frame goes up.
    netif_receive_skb(from_switch(host, 1, 64));
    ASSERT_EQ(1u, switch_board_rx_count());
    EXPECT_STREQ("lan2", switch_board_rx_entry(0)->dev);
    EXPECT_EQ(60u, switch_board_rx_entry(0)->len);
    EXPECT_EQ(lan2, this_cpu_read(per_cpu_port));
    this_cpu_write(per_cpu_port, nullptr);

    // Too short for a tag, and a tag naming no port of ours: dropped, counted, nothing delivered.
    struct Case {
        const char *what;
        u32 port, len;
    };
    const Case bad[] = {{"runt", 1, 15}, {"bare header", 1, 14}, {"no such port", 5, 64},
                        {"port beyond the switch", 7, 64}};
    for (const Case &c : bad) {
        SCOPED_TRACE(c.what);
        u32 before = sw->rx_bad;
        netif_receive_skb(from_switch(host, c.port, c.len));
        EXPECT_EQ(before + 1, sw->rx_bad);
        EXPECT_EQ(1u, switch_board_rx_count());
    }

    // Down to the host: the type's tag goes in front of the payload.
    struct sk_buff *skb = alloc_skb(60, GFP_KERNEL); // no headroom: the framework makes room
    memset(skb_put(skb, 60), 0x22, 60);
    skb->dev = lan2;
    dev_queue_xmit(skb);
    ASSERT_EQ(1u, host_sent.size());
    ASSERT_EQ(64u, host_sent[0].size());
    EXPECT_EQ(0x42, (u8)host_sent[0][13]);

    // Without carrier a port sends nothing.
    switch_netdev_set_carrier(lan2, false);
    skb = alloc_skb(60, GFP_KERNEL);
    memset(skb_put(skb, 60), 0x22, 60);
    skb->dev = lan2;
    dev_queue_xmit(skb);
    EXPECT_EQ(1u, host_sent.size());
    EXPECT_EQ(1u, lan2->stats.tx_dropped);

    drop_host(host);
    EXPECT_EQ(nullptr, find("lan2"));
    unregister_switch_type(&t);
}
