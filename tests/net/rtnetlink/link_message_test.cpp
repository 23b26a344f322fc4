// Link messages: the compact record of initial-namespace notifications, the normal form's MTU and
// private-flags attributes, the 128-byte IFLA_STATS, and which netdevice events notify.
#include "tests/net/rtnetlink/rtnl_fixture.h"

#include "net/core/dev_l2mtu.h"
#include "platform/kernel/errno.h"
#include "platform/net/sch_generic.h"
#include "tests/support/log_capture.h"

namespace {

class LinkMessage : public ::testing::Test {
protected:
    void SetUp() override
    {
        rtnl_test_init();
        memset(&test_stats, 0, sizeof(test_stats));
        listener = kx_netlink_open(&init_net, NETLINK_ROUTE, 1u << (RTNLGRP_LINK - 1));
        ASSERT_NE(listener, nullptr);
    }
    void TearDown() override { kx_netlink_close(listener); }
    struct netlink_sock *listener = nullptr;
};

struct net *new_netns()
{
    struct net *net = copy_net_ns(CLONE_NEWNET, &init_user_ns, &init_net);
    EXPECT_FALSE(IS_ERR(net));
    return net;
}

void expect_compact(const Msg &m, const struct net_device *dev, u16 type, u32 change)
{
    ASSERT_EQ(m.size(), 156u);
    EXPECT_EQ(get_at<u32>(m, 0), 156u);
    EXPECT_EQ(get_at<u16>(m, 4), type);
    EXPECT_EQ(m[16], 0);
    EXPECT_EQ(m[17], 0);
    EXPECT_EQ(get_at<u16>(m, 18), dev->type);
    EXPECT_EQ(get_at<s32>(m, 20), dev->ifindex);
    EXPECT_EQ(get_at<u32>(m, 24), dev_get_flags(dev));
    EXPECT_EQ(get_at<u32>(m, 28), change);
    EXPECT_EQ(get_at<u16>(m, 32), 10);
    EXPECT_EQ(get_at<u16>(m, 34), IFLA_ADDRESS);
    EXPECT_EQ(0, memcmp(m.data() + 36, dev->dev_addr, 8));
    EXPECT_EQ(get_at<u16>(m, 44), 20);
    EXPECT_EQ(get_at<u16>(m, 46), IFLA_IFNAME);
    char name[IFNAMSIZ] = {};
    strncpy(name, dev->name, IFNAMSIZ);
    EXPECT_EQ(0, memcmp(m.data() + 48, name, IFNAMSIZ));
    EXPECT_EQ(get_at<u16>(m, 64), 92);
    EXPECT_EQ(get_at<u16>(m, 66), IFLA_COMPACT_STATS);
    EXPECT_EQ(get_at<u32>(m, 68), dev->mtu);
}

TEST_F(LinkMessage, EveryNotificationOfAnInitialNamespaceDeviceIsTheCompactRecord)
{
    struct net_device *dev = make_test_dev("kx0");
    rtnl_lock();
    ASSERT_EQ(dev_open(dev, nullptr), 0);
    ASSERT_EQ(dev_set_mtu(dev, 1400), 0);
    dev->l2mtu = 1600;
    netdev_l2mtu_change(dev);
    dev_close(dev);
    rtnl_unlock();
    unregister_netdev(dev);

    struct Expect {
        u16 type;
        u32 change;
    };
    const Expect expected[] = {
        {RTM_NEWLINK, ~0u},                      // registration
        {RTM_NEWLINK, IFF_UP | IFF_RUNNING},     // open
        {RTM_NEWLINK, 0},                        // NETDEV_CHANGEMTU
        {RTM_NEWLINK, 0},                        // NETDEV_CHANGEL2MTU
        {RTM_NEWLINK, IFF_UP | IFF_RUNNING},     // close
        {RTM_DELLINK, ~0u},                      // unregistration
    };
    std::vector<Msg> msgs = drain(listener);
    ASSERT_EQ(msgs.size(), std::size(expected));
    for (size_t i = 0; i < msgs.size(); i++) {
        SCOPED_TRACE(i);
        ASSERT_EQ(msgs[i].size(), 156u);
        EXPECT_EQ(get_at<u16>(msgs[i], 4), expected[i].type);
        EXPECT_EQ(get_at<u32>(msgs[i], 28), expected[i].change);
        EXPECT_EQ(get_at<u16>(msgs[i], 66), IFLA_COMPACT_STATS);
    }
    EXPECT_EQ(get_at<u32>(msgs[2], 68), 1400u);
    EXPECT_EQ(get_at<u16>(msgs[3], 72), 1600u);
}

TEST_F(LinkMessage, CompactRecordCarriesCountersAtTheirOffsets)
{
    struct net_device *dev = make_test_dev("kx0");
    test_stats.rx_packets = 0x100000001ull;
    test_stats.tx_packets = 0x200000002ull;
    test_stats.rx_bytes = 0x123456789abcull;
    test_stats.tx_bytes = 0xfedcba987654ull;
    test_stats.rx_dropped = 5;
    test_stats.tx_dropped = 6;
    test_stats.rx_errors = 7;
    test_stats.tx_errors = 8;
    atomic_long_set(&dev->rx_dropped, 10); // the core's own drops are added
    dev->l2mtu = 65536 + 1508;             // only the low 16 bits show
    dev->mpls_mtu = 1492;
    dev->priv_flags = 0xa5a50000u;
    const u64 fp[6] = {0x1100000001ull, 0x2200000002ull, 0x3300000003ull, 0x4400000004ull,
                       0x5500000005ull, 0xffffffffull};
    memcpy(dev->fp_link_stats, fp, sizeof(fp));
    drain(listener);

    rtnl_lock();
    ASSERT_EQ(dev_open(dev, nullptr), 0);
    dev->qdisc->qstats.drops = 1; // 0xffffffff + 1 wraps to 0
    call_netdevice_notifiers(NETDEV_CHANGEMTU, dev);
    rtnl_unlock();

    std::vector<Msg> msgs = drain(listener);
    ASSERT_EQ(msgs.size(), 2u);
    const Msg &m = msgs[1];
    expect_compact(m, dev, RTM_NEWLINK, 0);
    EXPECT_EQ(get_at<u16>(m, 72), 1508u);
    EXPECT_EQ(get_at<u16>(m, 74), 1492u);
    EXPECT_EQ(get_at<u32>(m, 76), 0xa5a50000u);
    EXPECT_EQ(get_at<u32>(m, 80), 1u);
    EXPECT_EQ(get_at<u32>(m, 84), 2u);
    EXPECT_EQ(get_at<u64>(m, 88), 0x123456789abcull);
    EXPECT_EQ(get_at<u64>(m, 96), 0xfedcba987654ull);
    EXPECT_EQ(get_at<u32>(m, 104), 15u);
    EXPECT_EQ(get_at<u32>(m, 108), 6u);
    EXPECT_EQ(get_at<u32>(m, 112), 7u);
    EXPECT_EQ(get_at<u32>(m, 116), 8u);
    EXPECT_EQ(get_at<u32>(m, 120), 1u);
    EXPECT_EQ(get_at<u32>(m, 124), 2u);
    EXPECT_EQ(get_at<u64>(m, 128), 0x3300000003ull);
    EXPECT_EQ(get_at<u64>(m, 136), 0x4400000004ull);
    EXPECT_EQ(get_at<u64>(m, 144), 0x5500000005ull);
    EXPECT_EQ(get_at<u32>(m, 152), 0u);
    dev->priv_flags = 0; // none of the made-up bits may steer the teardown
    unregister_netdev(dev);
}

TEST_F(LinkMessage, CompactRecordOfADeviceWithoutAddressAndWithStaleNameBytes)
{
    struct net_device *dev = alloc_netdev(0, "longername0", NET_NAME_USER, ether_setup);
    ASSERT_NE(dev, nullptr);
    dev->addr_len = 0;
    const u8 buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    memcpy(dev->dev_addr, buf, 8);
    // A shorter name written over a longer one leaves old bytes behind the terminator.
    memcpy(dev->name, "nb0", 4);
    ASSERT_EQ(register_netdev(dev), 0);
    std::vector<Msg> msgs = drain(listener);
    ASSERT_EQ(msgs.size(), 1u);
    expect_compact(msgs[0], dev, RTM_NEWLINK, ~0u);
    EXPECT_EQ(0, memcmp(msgs[0].data() + 36, buf, 8));
    unregister_netdev(dev);
    free_netdev(dev);
}

TEST_F(LinkMessage, OtherNamespacesGetTheNormalForm)
{
    struct net *net = new_netns();
    struct netlink_sock *nl2 = kx_netlink_open(net, NETLINK_ROUTE, 1u << (RTNLGRP_LINK - 1));
    struct net_device *dev = make_test_dev("kx1", net, true);
    rtnl_lock();
    netdev_l2mtu_change(dev);
    rtnl_unlock();
    EXPECT_TRUE(drain(listener).empty()); // nothing leaks to the initial namespace
    std::vector<Msg> msgs = drain(nl2);
    ASSERT_EQ(msgs.size(), 3u);
    for (const Msg &m : msgs) {
        EXPECT_GT(m.size(), 156u);
        std::vector<Attr> a = attrs_of(m);
        ASSERT_NE(find_attr(a, IFLA_IFNAME), nullptr);
        EXPECT_STREQ(reinterpret_cast<const char *>(find_attr(a, IFLA_IFNAME)->data.data()), "kx1");
        EXPECT_EQ(find_attr(a, IFLA_EVENT), nullptr);
    }
    unregister_netdev(dev);
    kx_netlink_close(nl2);
    put_net(net);
}

TEST_F(LinkMessage, NamespaceMovesNotifyBothSidesInTheirForms)
{
    struct net *net = new_netns();
    struct netlink_sock *nl2 = kx_netlink_open(net, NETLINK_ROUTE, 1u << (RTNLGRP_LINK - 1));
    struct net_device *dev = make_test_dev("kx0");
    // Takes the moving device's index there.
    struct net_device *blocker = make_test_dev("kx9", net, false, dev->ifindex);
    int old_index = dev->ifindex;
    ASSERT_EQ(blocker->ifindex, old_index);
    drain(listener);
    drain(nl2);

    // Leaving the initial namespace: a compact RTM_DELLINK, without the new id or index.
    rtnl_lock();
    ASSERT_EQ(dev_change_net_namespace(dev, net, nullptr), 0);
    rtnl_unlock();
    std::vector<Msg> out = drain(listener);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].size(), 156u);
    EXPECT_EQ(get_at<u16>(out[0], 4), RTM_DELLINK);
    EXPECT_EQ(get_at<s32>(out[0], 20), old_index);
    std::vector<Msg> in = drain(nl2);
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(get_at<u16>(in[0], 4), RTM_NEWLINK);
    EXPECT_GT(in[0].size(), 156u);
    EXPECT_NE(dev->ifindex, old_index);

    // Coming back: the normal form's RTM_DELLINK names the new namespace and index.
    rtnl_lock();
    ASSERT_EQ(dev_change_net_namespace(dev, &init_net, nullptr), 0);
    rtnl_unlock();
    out = drain(nl2);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(get_at<u16>(out[0], 4), RTM_DELLINK);
    std::vector<Attr> a = attrs_of(out[0]);
    ASSERT_NE(find_attr(a, IFLA_NEW_NETNSID), nullptr);
    ASSERT_NE(find_attr(a, IFLA_NEW_IFINDEX), nullptr);
    EXPECT_EQ(get_at<s32>(find_attr(a, IFLA_NEW_IFINDEX)->data, 0), dev->ifindex);
    in = drain(listener);
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0].size(), 156u);
    EXPECT_EQ(get_at<u16>(in[0], 4), RTM_NEWLINK);

    unregister_netdev(blocker);
    unregister_netdev(dev);
    kx_netlink_close(nl2);
    put_net(net);
}

TEST_F(LinkMessage, OnlyTheL2MtuEventOfTheTwoNewOnesNotifies)
{
    struct Case {
        unsigned long event;
        size_t messages;
    };
    const Case cases[] = {
        {NETDEV_CHANGEL2MTU, 1}, {NETDEV_CHANGEMPLSMTU, 0}, {NETDEV_CHANGEMTU, 1},
        {NETDEV_CHANGE, 0},      {NETDEV_FEAT_CHANGE, 1},
    };
    struct net *net = new_netns();
    struct netlink_sock *nl2 = kx_netlink_open(net, NETLINK_ROUTE, 1u << (RTNLGRP_LINK - 1));
    struct net_device *dev = make_test_dev("kx0", net, true);
    for (const Case &c : cases) {
        SCOPED_TRACE(netdev_cmd_to_name((enum netdev_cmd)c.event));
        drain(nl2);
        rtnl_lock();
        call_netdevice_notifiers(c.event, dev);
        rtnl_unlock();
        std::vector<Msg> msgs = drain(nl2);
        ASSERT_EQ(msgs.size(), c.messages);
        if (c.messages) {
            EXPECT_EQ(get_at<u32>(msgs[0], 16 + 12), 0u); // change mask 0
            const Attr *ev = find_attr(attrs_of(msgs[0]), IFLA_EVENT);
            EXPECT_EQ(ev != nullptr, c.event == NETDEV_FEAT_CHANGE);
        }
    }
    unregister_netdev(dev);
    kx_netlink_close(nl2);
    put_net(net);
}

TEST_F(LinkMessage, NormalFormCarriesTheMtuAttributesAfterGsoMaxSize)
{
    struct net_device *dev = make_test_dev("kx0");
    dev->priv_flags = 0x12345678;
    struct Case {
        u32 l2mtu, mpls_mtu;
        std::vector<u16> expected; // the attributes between IFLA_GSO_MAX_SIZE and the next known one
    };
    const Case cases[] = {
        {0, 0, {IFLA_PRIV_FLAGS}},
        {1600, 0, {IFLA_L2MTU, IFLA_PRIV_FLAGS}},
        {0, 1492, {IFLA_MPLS_MTU, IFLA_PRIV_FLAGS}},
        {1600, 1492, {IFLA_L2MTU, IFLA_MPLS_MTU, IFLA_PRIV_FLAGS}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.l2mtu * 10000 + c.mpls_mtu);
        dev->l2mtu = c.l2mtu;
        dev->mpls_mtu = c.mpls_mtu;
        struct sk_buff *skb = nlmsg_new(if_nlmsg_size(dev, 0), GFP_KERNEL);
        rtnl_lock();
        ASSERT_EQ(rtnl_fill_ifinfo(skb, dev, &init_net, RTM_NEWLINK, 0, 0, 0, 0, 0, 0, nullptr, 0, -1, 0), 0);
        rtnl_unlock();
        Msg m(skb->data, skb->data + skb->len);
        kfree_skb(skb);
        std::vector<Attr> a = attrs_of(m);
        size_t i = 0;
        while (i < a.size() && a[i].type != IFLA_GSO_MAX_SIZE)
            i++;
        ASSERT_LT(i + c.expected.size() + 1, a.size());
        for (size_t k = 0; k < c.expected.size(); k++)
            EXPECT_EQ(a[i + 1 + k].type, c.expected[k]);
        EXPECT_EQ(a[i + 1 + c.expected.size()].type, IFLA_NUM_RX_QUEUES); // then the platform's order
        if (c.l2mtu) {
            EXPECT_EQ(get_at<u32>(find_attr(a, IFLA_L2MTU)->data, 0), c.l2mtu);
        }
        if (c.mpls_mtu) {
            EXPECT_EQ(get_at<u32>(find_attr(a, IFLA_MPLS_MTU)->data, 0), c.mpls_mtu);
        }
        EXPECT_EQ(get_at<u32>(find_attr(a, IFLA_PRIV_FLAGS)->data, 0), 0x12345678u);
        EXPECT_LE(m.size(), if_nlmsg_size(dev, 0));
    }
    unregister_netdev(dev);
}

TEST_F(LinkMessage, StatsAttributeIsTheExact128ByteRecord)
{
    struct net_device *dev = make_test_dev("kx0");
    u64 *f = reinterpret_cast<u64 *>(&test_stats);
    for (int i = 0; i < 24; i++)
        f[i] = 0x100000000ull * (u64)(i + 1) + (u64)(i + 1); // every counter past 2^32
    struct sk_buff *skb = nlmsg_new(if_nlmsg_size(dev, 0), GFP_KERNEL);
    // Dirty buffer memory must not show through the record's unfilled words.
    memset(skb->data, 0xee, (size_t)skb_tailroom(skb));
    rtnl_lock();
    ASSERT_EQ(rtnl_fill_ifinfo(skb, dev, &init_net, RTM_NEWLINK, 0, 0, 0, 0, 0, 0, nullptr, 0, -1, 0), 0);
    rtnl_unlock();
    Msg m(skb->data, skb->data + skb->len);
    kfree_skb(skb);

    std::vector<Attr> a = attrs_of(m);
    const Attr *s64 = find_attr(a, IFLA_STATS64);
    const Attr *s = find_attr(a, IFLA_STATS);
    ASSERT_NE(s64, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_LT(s64->offset, s->offset);
    ASSERT_EQ(s64->data.size(), 192u);
    EXPECT_EQ(0, memcmp(s64->data.data(), &test_stats, 192));
    ASSERT_EQ(s->data.size(), 128u);
    EXPECT_EQ((s->offset + 4) % 8, 0u); // payload 8-byte aligned in the message
    size_t si = (size_t)(s - a.data());
    ASSERT_GT(si, 0u);
    if (a[si - 1].type == IFLA_PAD) {
        EXPECT_EQ(a[si - 1].data.size(), 0u);
    }

    const Msg &d = s->data;
    auto lo = [](int i) { return (u32)(i + 1); };
    EXPECT_EQ(get_at<u32>(d, 0), lo(0));
    EXPECT_EQ(get_at<u32>(d, 4), lo(1));
    EXPECT_EQ(get_at<u64>(d, 8), test_stats.rx_bytes);
    EXPECT_EQ(get_at<u64>(d, 16), test_stats.tx_bytes);
    // rx_errors .. collisions: counters 4 to 9.
    for (int i = 4; i <= 9; i++)
        EXPECT_EQ(get_at<u32>(d, 24 + 4 * (size_t)(i - 4)), lo(i)) << i;
    for (size_t off = 48; off < 72; off += 4)
        EXPECT_EQ(get_at<u32>(d, off), 0u) << off;
    // rx_length_errors .. rx_nohandler: counters 10 to 23.
    for (int i = 10; i <= 23; i++)
        EXPECT_EQ(get_at<u32>(d, 72 + 4 * (size_t)(i - 10)), lo(i)) << i;
    unregister_netdev(dev);
}

TEST_F(LinkMessage, NoRoomGivesMsgSizeAndLeavesNothing)
{
    struct net_device *dev = make_test_dev("kx0");
    for (u32 mask : {0u, RTEXT_FILTER_COMPACT}) {
        SCOPED_TRACE(mask);
        struct sk_buff *skb = alloc_skb(100, GFP_KERNEL); // rounded up, still below either form
        ASSERT_LT(skb_tailroom(skb), 156);
        rtnl_lock();
        EXPECT_EQ(rtnl_fill_ifinfo(skb, dev, &init_net, RTM_NEWLINK, 0, 0, 0, 0, mask, 0, nullptr, 0, -1, 0),
                  -EMSGSIZE);
        rtnl_unlock();
        EXPECT_EQ(skb->len, 0u);
        kfree_skb(skb);
    }
    unregister_netdev(dev);
}

TEST_F(LinkMessage, L2MtuChangeWithoutRtnlWarnsAndStillNotifies)
{
    struct net_device *dev = make_test_dev("kx0", &init_net, true);
    drain(listener);
    EXPECT_EQ(netdev_l2mtu_change(dev), NOTIFY_DONE);
    EXPECT_NE(log_text().find("RTNL: assertion failed at "), std::string::npos);
    EXPECT_EQ(drain(listener).size(), 1u);
    unregister_netdev(dev);
}

} // namespace
