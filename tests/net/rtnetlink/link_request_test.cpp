// Link requests: get and dump in either form, creation with IFLA_L2MTU, changes that ignore the
// board's attributes, and malformed attributes.
#include "tests/net/rtnetlink/rtnl_fixture.h"

#include "platform/kernel/errno.h"
#include "platform/net/capability.h"

namespace {

class LinkRequest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rtnl_test_init();
        nl = kx_netlink_open(&init_net, NETLINK_ROUTE, 0);
        ASSERT_NE(nl, nullptr);
    }
    void TearDown() override { kx_netlink_close(nl); }
    struct netlink_sock *nl = nullptr;
};

struct ifinfomsg ifm_for(int index, unsigned int flags = 0)
{
    struct ifinfomsg ifm = {};
    ifm.ifi_index = index;
    ifm.ifi_flags = flags;
    return ifm;
}

std::vector<Msg> links_only(const std::vector<Msg> &msgs)
{
    std::vector<Msg> out;
    for (const Msg &m : msgs)
        if (get_at<u16>(m, 4) == RTM_NEWLINK)
            out.push_back(m);
    return out;
}

TEST_F(LinkRequest, GetHonoursTheCompactBitInAnyNamespace)
{
    struct net *net = copy_net_ns(CLONE_NEWNET, &init_user_ns, &init_net);
    struct netlink_sock *nl2 = kx_netlink_open(net, NETLINK_ROUTE, 0);
    struct net_device *init_dev = make_test_dev("kx0");
    struct net_device *other_dev = make_test_dev("kx1", net);
    struct Case {
        struct netlink_sock *sock;
        struct net_device *dev;
        bool with_mask;
        u32 mask;
        bool compact;
    };
    const Case cases[] = {
        {nl, init_dev, false, 0, false},
        {nl, init_dev, true, 0x1, false},
        {nl, init_dev, true, RTEXT_FILTER_COMPACT, true},
        {nl2, other_dev, true, RTEXT_FILTER_COMPACT | RTEXT_FILTER_VF, true},
        {nl2, other_dev, false, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dev->name + std::to_string(c.mask));
        struct ifinfomsg ifm = ifm_for(c.dev->ifindex);
        Request req(RTM_GETLINK, 0, &ifm, sizeof(ifm), 7);
        if (c.with_mask)
            req.add_u32(IFLA_EXT_MASK, c.mask);
        std::vector<Msg> r = transact(c.sock, req);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(get_at<u16>(r[0], 4), RTM_NEWLINK);
        EXPECT_EQ(get_at<u32>(r[0], 8), 7u);           // the request's sequence number
        EXPECT_EQ(get_at<u32>(r[0], 12), c.sock->portid);
        EXPECT_EQ(r[0].size() == 156, c.compact);
        EXPECT_EQ(get_at<s32>(r[0], 20), c.dev->ifindex);
    }
    unregister_netdev(other_dev);
    unregister_netdev(init_dev);
    kx_netlink_close(nl2);
    put_net(net);
}

TEST_F(LinkRequest, GetByNameAndUnknownDevice)
{
    struct net_device *dev = make_test_dev("kx0");
    struct ifinfomsg ifm = ifm_for(0);
    Request by_name(RTM_GETLINK, 0, &ifm, sizeof(ifm));
    by_name.add_str(IFLA_IFNAME, "kx0");
    std::vector<Msg> r = transact(nl, by_name);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(get_at<s32>(r[0], 20), dev->ifindex);

    int err = 0;
    Request absent(RTM_GETLINK, 0, &ifm, sizeof(ifm));
    absent.add_str(IFLA_IFNAME, "nosuch");
    transact(nl, absent, &err);
    EXPECT_EQ(err, -ENODEV);
    Request neither(RTM_GETLINK, 0, &ifm, sizeof(ifm));
    transact(nl, neither, &err);
    EXPECT_EQ(err, -EINVAL);
    unregister_netdev(dev);
}

TEST_F(LinkRequest, DumpSpansBatchesAndHonoursTheCompactBit)
{
    std::vector<struct net_device *> devs;
    for (int i = 0; i < 40; i++) // more normal-form messages than one batch holds
        devs.push_back(make_test_dev(("kx" + std::to_string(i)).c_str()));
    for (bool compact : {false, true}) {
        SCOPED_TRACE(compact);
        struct rtgenmsg g = {};
        struct ifinfomsg ifm = ifm_for(0);
        Request req = compact ? Request(RTM_GETLINK, NLM_F_DUMP, &ifm, sizeof(ifm))
                              : Request(RTM_GETLINK, NLM_F_DUMP, &g, sizeof(g));
        if (compact)
            req.add_u32(IFLA_EXT_MASK, RTEXT_FILTER_COMPACT);
        std::vector<Msg> r = transact(nl, req);
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(get_at<u16>(r.back(), 4), NLMSG_DONE);
        EXPECT_EQ(get_at<int>(r.back(), 16), 0);
        std::vector<Msg> links = links_only(r);
        ASSERT_EQ(links.size(), devs.size());
        for (size_t i = 0; i < links.size(); i++) {
            EXPECT_EQ(get_at<s32>(links[i], 20), devs[i]->ifindex);
            EXPECT_EQ(get_at<u16>(links[i], 6) & NLM_F_MULTI, NLM_F_MULTI);
            EXPECT_EQ(links[i].size() == 156, compact);
        }
    }
    for (struct net_device *dev : devs)
        unregister_netdev(dev);
}

// A link kind whose devices have max_mtu 1500 and, for "l2", an L2 MTU set by the set-up routine.
void bounded_setup(struct net_device *dev)
{
    ether_setup(dev);
    dev->needs_free_netdev = true;
}
void bounded_l2_setup(struct net_device *dev)
{
    bounded_setup(dev);
    dev->l2mtu = 9100;
}
struct rtnl_link_ops bounded_ops = {LIST_HEAD_INIT(bounded_ops.list), "bounded", 0, bounded_setup};
struct rtnl_link_ops bounded_l2_ops = {LIST_HEAD_INIT(bounded_l2_ops.list), "bounded_l2", 0, bounded_l2_setup};

Request create_request(const char *name, const char *kind, u32 mtu, u32 l2mtu)
{
    struct ifinfomsg ifm = ifm_for(0);
    Request req(RTM_NEWLINK, NLM_F_CREATE | NLM_F_EXCL | NLM_F_ACK, &ifm, sizeof(ifm));
    req.add_str(IFLA_IFNAME, name).add_u32(IFLA_MTU, mtu).add_u32(IFLA_L2MTU, l2mtu);
    u8 li[32] = {};
    u16 l = (u16)(4 + strlen(kind) + 1), t = IFLA_INFO_KIND;
    memcpy(li, &l, 2);
    memcpy(li + 2, &t, 2);
    memcpy(li + 4, kind, strlen(kind) + 1);
    req.add(IFLA_LINKINFO, li, NLA_ALIGN(l));
    return req;
}

TEST_F(LinkRequest, CreationStoresTheRequestsL2MtuUnchecked)
{
    Request req = create_request("d0", "dummy", 9000, 0xfffffff0u);
    int err = 1;
    transact(nl, req, &err);
    ASSERT_EQ(err, 0);
    rtnl_lock();
    struct net_device *dev = __dev_get_by_name(&init_net, "d0");
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(dev->l2mtu, 0xfffffff0u);
    EXPECT_EQ(dev->mtu, 9000u);
    EXPECT_EQ(dev->rtnl_link_ops, rtnl_link_ops_get("dummy"));
    rtnl_unlock();
    Request again = create_request("d0", "dummy", 1500, 0);
    transact(nl, again, &err);
    EXPECT_EQ(err, -EEXIST);
    Request unknown = create_request("u0", "nosuchkind", 1500, 0);
    transact(nl, unknown, &err);
    EXPECT_EQ(err, -EOPNOTSUPP);
    unregister_netdev(dev);
}

TEST_F(LinkRequest, CreationChecksTheMtuBeforeTheRequestsL2Mtu)
{
    ASSERT_EQ(rtnl_link_register(&bounded_ops), 0);
    ASSERT_EQ(rtnl_link_register(&bounded_l2_ops), 0);
    struct Case {
        const char *name, *kind;
        u32 mtu, l2mtu;
        int err;
        u32 stored_l2mtu;
    };
    const Case cases[] = {
        {"b0", "bounded", 1500, 1518, 0, 1518},
        // The request's own l2mtu is stored after IFLA_MTU was checked: no exemption yet.
        {"b1", "bounded", 9000, 9018, -EINVAL, 0},
        // The set-up routine's l2mtu exempts the MTU from the upper bound.
        {"b2", "bounded_l2", 9000, 9018, 0, 9018},
        {"b3", "bounded_l2", 10, 9018, -EINVAL, 0}, // the lower bound stays
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Request req = create_request(c.name, c.kind, c.mtu, c.l2mtu);
        int err = 1;
        transact(nl, req, &err);
        EXPECT_EQ(err, c.err);
        rtnl_lock();
        struct net_device *dev = __dev_get_by_name(&init_net, c.name);
        EXPECT_EQ(dev != nullptr, c.err == 0);
        if (dev) {
            EXPECT_EQ(dev->mtu, c.mtu);
            EXPECT_EQ(dev->l2mtu, c.stored_l2mtu);
            unregister_netdevice(dev);
        }
        rtnl_unlock();
    }
    rtnl_link_unregister(&bounded_ops);
    rtnl_link_unregister(&bounded_l2_ops);
}

TEST_F(LinkRequest, ChangesIgnoreTheBoardsAttributes)
{
    struct net_device *dev = make_test_dev("kx0");
    dev->l2mtu = 1600;
    dev->mpls_mtu = 1400;
    dev->priv_flags = 0x11;
    for (u16 type : {(u16)RTM_SETLINK, (u16)RTM_NEWLINK}) {
        SCOPED_TRACE(type);
        struct ifinfomsg ifm = ifm_for(dev->ifindex);
        Request req(type, NLM_F_ACK, &ifm, sizeof(ifm));
        req.add_u32(IFLA_MTU, 1400).add_u32(IFLA_L2MTU, 9000).add_u32(IFLA_MPLS_MTU, 9000).add_u32(IFLA_PRIV_FLAGS, 0);
        int err = 1;
        transact(nl, req, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(dev->mtu, 1400u);
        EXPECT_EQ(dev->l2mtu, 1600u);
        EXPECT_EQ(dev->mpls_mtu, 1400u);
        EXPECT_EQ(dev->priv_flags, 0x11u);
    }
    unregister_netdev(dev);
}

TEST_F(LinkRequest, MalformedAttributesAreRefused)
{
    struct net_device *dev = make_test_dev("kx0");
    const u8 two[2] = {0xdc, 0x05};
    const char long_name[] = "a-name-far-too-long";
    const u32 v = 1000;
    struct Case {
        const char *what;
        u16 msgtype;
        u16 attr;
        const void *data;
        size_t len;
        int err;
    };
    const Case cases[] = {
        {"truncated IFLA_MTU", RTM_SETLINK, IFLA_MTU, two, 2, -ERANGE},
        {"truncated IFLA_EXT_MASK", RTM_GETLINK, IFLA_EXT_MASK, two, 2, -ERANGE},
        {"truncated IFLA_L2MTU", RTM_SETLINK, IFLA_L2MTU, two, 2, -ERANGE},
        {"IFLA_IFNAME too long", RTM_SETLINK, IFLA_IFNAME, long_name, sizeof(long_name), -ERANGE},
        {"IFLA_MIN_MTU is read-only", RTM_SETLINK, IFLA_MIN_MTU, &v, 4, -EINVAL},
        {"type without policy is ignored", RTM_SETLINK, 150, two, 2, 0},
        {"type past the table is ignored", RTM_SETLINK, 250, two, 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        struct ifinfomsg ifm = ifm_for(dev->ifindex);
        Request req(c.msgtype, NLM_F_ACK, &ifm, sizeof(ifm));
        req.add(c.attr, c.data, c.len);
        int err = 1;
        transact(nl, req, &err);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(dev->mtu, 1500u);
    }
    // A payload shorter than the interface header.
    struct rtgenmsg g = {};
    Request shorty(RTM_SETLINK, NLM_F_ACK, &g, sizeof(g));
    int err = 1;
    transact(nl, shorty, &err);
    EXPECT_EQ(err, -EINVAL);
    unregister_netdev(dev);
}

TEST_F(LinkRequest, ChangesNeedNetAdminInTheNamespacesUserNamespace)
{
    struct net_device *dev = make_test_dev("kx0");
    kx_set_current_cred((kuid_t){1000}, 0, &init_user_ns);
    struct ifinfomsg ifm = ifm_for(dev->ifindex);
    Request set(RTM_SETLINK, NLM_F_ACK, &ifm, sizeof(ifm));
    set.add_u32(IFLA_MTU, 1400);
    int err = 1;
    transact(nl, set, &err);
    EXPECT_EQ(err, -EPERM);
    EXPECT_EQ(dev->mtu, 1500u);
    Request get(RTM_GETLINK, 0, &ifm, sizeof(ifm));
    EXPECT_EQ(links_only(transact(nl, get)).size(), 1u);
    kx_set_current_cred(GLOBAL_ROOT_UID, CAP_FULL_SET, &init_user_ns);
    unregister_netdev(dev);
}

} // namespace
