// Change notifications of the initial namespace to the fast path: taps for all protocols,
// netfilter hooks and IPsec policies come and go; policy routing counted over all namespaces.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "net/core/notify.h"
#include "platform/kernel/errno.h"
#include "platform/net/etherdevice.h"
#include "platform/net/fib_rules.h"
#include "platform/net/ipv4/fib_table.h"
#include "platform/net/netfilter.h"
#include "platform/net/packet_type.h"
#include "platform/net/rtnetlink.h"
#include "platform/net/rtnetlink_link.h"
#include "platform/net/xfrm.h"
#include "tests/support/log_capture.h"

extern "C" int rtnetlink_init(void);

namespace {

struct call {
    int delta;
    int pf; // -1 where the notification has none
};
std::vector<call> ptype_calls, nf_calls, xfrm_calls;

void on_ptype(int delta) { ptype_calls.push_back({delta, -1}); }
void on_nf(int delta, u8 pf) { nf_calls.push_back({delta, pf}); }
void on_xfrm(int delta) { xfrm_calls.push_back({delta, -1}); }

// Listens as a fast-path module does while the test runs.
struct listener {
    listener()
    {
        ptype_calls.clear();
        nf_calls.clear();
        xfrm_calls.clear();
        fp_ptype_all_changed = on_ptype;
        fp_nf_changed = on_nf;
        fp_xfrm_changed = on_xfrm;
    }
    ~listener()
    {
        fp_ptype_all_changed = nullptr;
        fp_nf_changed = fp_nf_changed_nop;
        fp_xfrm_changed = fp_xfrm_changed_nop;
    }
};

int sum(const std::vector<call> &calls)
{
    int s = 0;
    for (const call &c : calls)
        s += c.delta;
    return s;
}

struct net *new_net() { return copy_net_ns(CLONE_NEWNET, &init_user_ns, &init_net); }

int rcv(struct sk_buff *skb, struct net_device *, struct packet_type *, struct net_device *)
{
    kfree_skb(skb);
    return 0;
}

unsigned int accept_hook(void *, struct sk_buff *, const struct nf_hook_state *) { return NF_ACCEPT; }

} // namespace

TEST(PacketTypeNotify, OnlyTapsOfTheInitialNamespaceAreTold)
{
    listener l;
    struct net *other = new_net();
    ASSERT_FALSE(IS_ERR(other));
    struct Case {
        u16 type;
        struct net *net;
        size_t calls;
    };
    const Case cases[] = {
        {ETH_P_ALL, &init_net, 2},
        {ETH_P_ALL, other, 0},
        {ETH_P_IP, &init_net, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        ptype_calls.clear();
        struct packet_type pt{};
        pt.type = htons(c.type);
        pt.func = rcv;
        dev_add_pack_net(&pt, c.net);
        __dev_remove_pack_net(&pt, c.net);
        ASSERT_EQ(ptype_calls.size(), c.calls);
        if (c.calls) {
            EXPECT_EQ(ptype_calls[0].delta, 1);
            EXPECT_EQ(ptype_calls[1].delta, -1);
        }
    }
    put_net(other);
}

TEST(PacketTypeNotify, RemovingATypeNeverAddedWarnsAndTellsNothing)
{
    listener l;
    log_reset();
    struct packet_type pt{};
    pt.type = htons(ETH_P_ALL);
    pt.func = rcv;
    dev_remove_pack(&pt);
    EXPECT_TRUE(ptype_calls.empty());
    EXPECT_TRUE(log_contains("dev_remove_pack: "));
    EXPECT_TRUE(log_contains(" not found\n"));
}

TEST(NetfilterNotify, CombinedFamilyTellsTwiceWithItsOwnFamily)
{
    listener l;
    struct nf_hook_ops ops = {accept_hook, nullptr, nullptr, NFPROTO_INET, NF_INET_LOCAL_IN, 0};
    ASSERT_EQ(nf_register_net_hook(&init_net, &ops), 0);
    ASSERT_EQ(nf_calls.size(), 2u);
    for (const call &c : nf_calls) {
        EXPECT_EQ(c.delta, 1);
        EXPECT_EQ(c.pf, NFPROTO_INET);
    }
    EXPECT_NE(init_net.nf.hooks[NFPROTO_IPV4][NF_INET_LOCAL_IN], nullptr);
    EXPECT_NE(init_net.nf.hooks[NFPROTO_IPV6][NF_INET_LOCAL_IN], nullptr);
    nf_unregister_net_hook(&init_net, &ops);
    EXPECT_EQ(nf_calls.size(), 4u);
    EXPECT_EQ(sum(nf_calls), 0);
    EXPECT_EQ(init_net.nf.hooks[NFPROTO_IPV4][NF_INET_LOCAL_IN], nullptr);
}

TEST(NetfilterNotify, OtherNamespacesAndUnknownHooks)
{
    listener l;
    struct net *other = new_net();
    struct nf_hook_ops a = {accept_hook, nullptr, nullptr, NFPROTO_IPV4, NF_INET_FORWARD, 10};
    struct nf_hook_ops b = {accept_hook, nullptr, nullptr, NFPROTO_IPV4, NF_INET_FORWARD, 20};
    ASSERT_EQ(nf_register_net_hook(other, &a), 0);
    nf_unregister_net_hook(other, &a);
    EXPECT_TRUE(nf_calls.empty());

    // A hook that is not in an existing table has still been told as removed.
    ASSERT_EQ(nf_register_net_hook(&init_net, &a), 0);
    log_reset();
    nf_unregister_net_hook(&init_net, &b);
    EXPECT_TRUE(log_contains("hook not found, pf 2 num 2"));
    ASSERT_EQ(nf_calls.size(), 2u);
    EXPECT_EQ(nf_calls[1].delta, -1);
    nf_unregister_net_hook(&init_net, &a);
    put_net(other);
}

TEST(NetfilterNotify, WorksWithoutAListener)
{
    struct nf_hook_ops ops = {accept_hook, nullptr, nullptr, NFPROTO_IPV6, NF_INET_PRE_ROUTING, 0};
    EXPECT_EQ(nf_register_net_hook(&init_net, &ops), 0);
    nf_unregister_net_hook(&init_net, &ops);
    EXPECT_EQ(init_net.nf.hooks[NFPROTO_IPV6][NF_INET_PRE_ROUTING], nullptr);
}

TEST(XfrmNotify, InsertTellsTwiceAndDeleteOnce)
{
    listener l;
    struct xfrm_policy *pol = xfrm_policy_alloc(&init_net, GFP_KERNEL);
    pol->selector.daddr = htonl(0x0a000001);
    ASSERT_EQ(xfrm_policy_insert(XFRM_POLICY_OUT, pol, 1), 0);
    xfrm_pol_put(pol); // the list keeps its own reference
    EXPECT_EQ(xfrm_calls.size(), 2u);
    EXPECT_EQ(sum(xfrm_calls), 2);
    EXPECT_EQ(init_net.xfrm.policy_count[XFRM_POLICY_OUT], 1u);

    // The same selector again, exclusively: refused, nothing told.
    struct xfrm_policy *dup = xfrm_policy_alloc(&init_net, GFP_KERNEL);
    dup->selector = pol->selector;
    EXPECT_EQ(xfrm_policy_insert(XFRM_POLICY_OUT, dup, 1), -EEXIST);
    dup->dead = true;
    xfrm_policy_destroy(dup);
    EXPECT_EQ(xfrm_calls.size(), 2u);

    ASSERT_EQ(xfrm_policy_delete(pol, XFRM_POLICY_OUT), 0);
    EXPECT_EQ(xfrm_calls.size(), 3u);
    EXPECT_EQ(xfrm_calls[2].delta, -1);
    EXPECT_EQ(init_net.xfrm.policy_count[XFRM_POLICY_OUT], 0u);
}

TEST(XfrmNotify, SocketPoliciesAndOtherNamespaces)
{
    listener l;
    struct xfrm_sock_policies sp{}, clone{};
    struct xfrm_policy *pol = xfrm_policy_alloc(&init_net, GFP_KERNEL);
    ASSERT_EQ(xfrm_sk_policy_insert(&sp, &init_net, XFRM_POLICY_IN, pol), 0);
    xfrm_pol_put(pol);
    ASSERT_EQ(__xfrm_sk_clone_policy(&clone, &sp, &init_net), 0);
    EXPECT_EQ(sum(xfrm_calls), 2); // the socket's and its clone's
    EXPECT_EQ(init_net.xfrm.policy_count[XFRM_POLICY_MAX + XFRM_POLICY_IN], 2u);
    xfrm_sk_free_policy(&sp, &init_net);
    xfrm_sk_free_policy(&clone, &init_net);
    EXPECT_EQ(sum(xfrm_calls), 0);

    struct net *other = new_net();
    struct xfrm_policy *p2 = xfrm_policy_alloc(other, GFP_KERNEL);
    ASSERT_EQ(xfrm_policy_insert(XFRM_POLICY_IN, p2, 0), 0);
    xfrm_pol_put(p2);
    EXPECT_EQ(xfrm_policy_delete(p2, XFRM_POLICY_IN), 0);
    EXPECT_EQ(xfrm_calls.size(), 4u); // only the initial namespace's four
    put_net(other);
}

namespace {

// Sends one rule request in `net` and returns the acknowledgement's error.
int rule_request(struct net *net, u16 type, u8 family, u8 proto, u32 pref)
{
    struct {
        struct nlmsghdr nlh;
        struct fib_rule_hdr frh;
        u8 attrs[32];
    } req{};
    req.nlh.nlmsg_len = NLMSG_LENGTH(sizeof(struct fib_rule_hdr));
    req.nlh.nlmsg_type = type;
    req.nlh.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE;
    req.frh.family = family;
    req.frh.action = FR_ACT_TO_TBL;
    req.frh.table = 10;
    auto put = [&](int attr, const void *data, u16 len) {
        auto *nla = reinterpret_cast<struct nlattr *>(reinterpret_cast<u8 *>(&req) + NLMSG_ALIGN(req.nlh.nlmsg_len));
        nla->nla_type = (u16)attr;
        nla->nla_len = (u16)(NLA_HDRLEN + len);
        memcpy(nla_data(nla), data, len);
        req.nlh.nlmsg_len = NLMSG_ALIGN(req.nlh.nlmsg_len) + NLA_ALIGN(nla->nla_len);
    };
    put(FRA_PRIORITY, &pref, 4);
    put(FRA_PROTOCOL, &proto, 1);
    struct netlink_sock *nl = kx_netlink_open(net, NETLINK_ROUTE, 0);
    int err = kx_netlink_send(nl, &req, req.nlh.nlmsg_len);
    u8 buf[1024];
    while (err >= 0) {
        int n = kx_netlink_recv(nl, buf, sizeof(buf));
        auto *nlh = reinterpret_cast<struct nlmsghdr *>(buf);
        if (n < 0) {
            err = n == -EAGAIN ? 0 : n;
        } else if (nlh->nlmsg_type == NLMSG_ERROR) {
            err = static_cast<struct nlmsgerr *>(nlmsg_data(nlh))->error;
            break;
        }
        if (n < 0)
            break;
    }
    kx_netlink_close(nl);
    return err;
}

struct rules_ready {
    rules_ready()
    {
        rtnetlink_init();
        ip_fib_init();
    }
};

} // namespace

TEST(PolicyRouting, CountsUserRulesOfEveryNamespace)
{
    rules_ready r;
    struct net *other = new_net();
    ASSERT_FALSE(IS_ERR(other));
    EXPECT_FALSE(static_key_enabled(&policy_routing)); // the default rules do not count
    struct Case {
        struct net *net;
        u8 family;
        u8 proto;
        int add_result;
        bool on;
    };
    const Case cases[] = {
        {other, AF_INET, RTPROT_BOOT, 0, true},
        {&init_net, AF_INET, RTPROT_STATIC, 0, true},
        {&init_net, AF_INET, RTPROT_KERNEL, 0, false},
        {other, AF_INET6, RTPROT_BOOT, -EAFNOSUPPORT, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.proto);
        EXPECT_EQ(rule_request(c.net, RTM_NEWRULE, c.family, c.proto, 100), c.add_result);
        EXPECT_EQ(static_key_enabled(&policy_routing), c.on);
        if (!c.add_result) {
            EXPECT_EQ(rule_request(c.net, RTM_DELRULE, c.family, c.proto, 100), 0);
        }
        EXPECT_FALSE(static_key_enabled(&policy_routing));
    }
    EXPECT_EQ(rule_request(other, RTM_DELRULE, AF_INET, RTPROT_BOOT, 100), -ENOENT);
    EXPECT_EQ(static_key_count(&policy_routing), 0);
    put_net(other);
}

TEST(PolicyRouting, ANamespaceThatGoesTakesItsRulesOutOfTheCount)
{
    rules_ready r;
    struct net *other = new_net();
    ASSERT_EQ(rule_request(other, RTM_NEWRULE, AF_INET, RTPROT_BOOT, 200), 0);
    ASSERT_EQ(rule_request(&init_net, RTM_NEWRULE, AF_INET, RTPROT_BOOT, 200), 0);
    EXPECT_EQ(static_key_count(&policy_routing), 2);
    put_net(other);
    EXPECT_EQ(static_key_count(&policy_routing), 1); // the initial namespace's rule still counts
    EXPECT_EQ(rule_request(&init_net, RTM_DELRULE, AF_INET, RTPROT_BOOT, 200), 0);
    EXPECT_EQ(static_key_count(&policy_routing), 0);
}

TEST(FibGetTable, IdZeroIsTheMainTable)
{
    rules_ready r;
    struct fib_table *main_table = fib_get_table(&init_net, RT_TABLE_MAIN);
    ASSERT_NE(main_table, nullptr);
    EXPECT_EQ(fib_get_table(&init_net, 0), main_table);
    EXPECT_NE(fib_get_table(&init_net, RT_TABLE_LOCAL), nullptr);
    EXPECT_EQ(fib_get_table(&init_net, 77), nullptr);
}
