// Netlink messages and sockets: the 64-bit padding rule, policy parsing, group delivery across
// namespaces, errors reported to listeners, and acknowledgements.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/net/netlink.h"
#include "tests/support/log_capture.h"

namespace {

TEST(NetlinkAttr, SixtyFourBitPayloadsAreAlignedWithAPadAttribute)
{
    struct sk_buff *skb = alloc_skb(256, GFP_KERNEL);
    ASSERT_EQ((uintptr_t)skb->data % 8, 0u);
    // Tail 8-aligned: a pad attribute first, so the payload lands on 8.
    const u64 v = 0x1122334455667788ull;
    ASSERT_EQ(nla_put_64bit(skb, 7, 8, &v, 42), 0);
    EXPECT_EQ(skb->len, 4u + 12u);
    EXPECT_EQ(*(u16 *)(skb->data + 0), 4);
    EXPECT_EQ(*(u16 *)(skb->data + 2), 42);
    EXPECT_EQ(((uintptr_t)skb->data + 8) % 8, 0u);
    // A 4-byte attribute leaves the tail at 20: the payload is aligned without a pad.
    ASSERT_EQ(nla_put(skb, 1, 0, nullptr), 0);
    unsigned int before = skb->len;
    ASSERT_EQ(nla_put_64bit(skb, 7, 8, &v, 42), 0);
    EXPECT_EQ(skb->len, before + 12u);
    EXPECT_EQ(*(u16 *)(skb->data + before + 2), 7);
    kfree_skb(skb);
}

TEST(NetlinkAttr, NoRoomLeavesTheBufferAlone)
{
    struct sk_buff *skb = alloc_skb(32, GFP_KERNEL);
    ASSERT_NE(nlmsg_put(skb, 1, 2, 16, 8, 0), nullptr);
    unsigned int len = skb->len;
    const u8 big[16] = {};
    EXPECT_EQ(nla_put(skb, 1, sizeof(big), big), -EMSGSIZE);
    EXPECT_EQ(nla_reserve_64bit(skb, 1, 8, 42), nullptr);
    EXPECT_EQ(nlmsg_put(skb, 1, 2, 16, 16, 0), nullptr);
    EXPECT_EQ(skb->len, len);
    kfree_skb(skb);
}

TEST(NetlinkParse, PolicyAndStreamRules)
{
    const struct nla_policy policy[5] = {{}, {NLA_U32, 0, 0}, {NLA_STRING, 0, 3}, {NLA_NUL_STRING, 0, 0}, {}};
    struct Case {
        const char *what;
        std::vector<u8> stream;
        int err;
        bool leftover;
    };
    const Case cases[] = {
        {"u32 ok", {8, 0, 1, 0, 1, 2, 3, 4}, 0, false},
        {"u32 truncated", {6, 0, 1, 0, 1, 2, 0, 0}, -ERANGE, false},
        {"string at its limit", {8, 0, 2, 0, 'a', 'b', 'c', 0}, 0, false},
        {"string too long", {8, 0, 2, 0, 'a', 'b', 'c', 'd'}, -ERANGE, false},
        {"nul string without NUL", {6, 0, 3, 0, 'a', 'b', 0, 0}, -EINVAL, false},
        {"unknown type skipped", {8, 0, 9, 0, 1, 2, 3, 4}, 0, false},
        {"attribute runs past the end", {12, 0, 1, 0, 1, 2, 3, 4}, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        log_reset();
        struct nlattr *tb[5];
        struct netlink_ext_ack extack = {};
        EXPECT_EQ(nla_parse_deprecated(tb, 4, (const struct nlattr *)c.stream.data(), (int)c.stream.size(),
                                       policy, &extack),
                  c.err);
        EXPECT_EQ(log_contains("bytes leftover after parsing attributes"), c.leftover);
        if (c.leftover) {
            EXPECT_EQ(tb[1], nullptr); // a truncated attribute is never handed out
        }
    }
}

struct Sockets : public ::testing::Test {
    void SetUp() override
    {
        other = copy_net_ns(CLONE_NEWNET, &init_user_ns, &init_net);
        a = kx_netlink_open(&init_net, NETLINK_ROUTE, 1u << 0);
        b = kx_netlink_open(&init_net, NETLINK_ROUTE, 1u << 1);
        c = kx_netlink_open(other, NETLINK_ROUTE, 1u << 0);
    }
    void TearDown() override
    {
        kx_netlink_close(a);
        kx_netlink_close(b);
        kx_netlink_close(c);
        put_net(other);
    }
    struct net *other;
    struct netlink_sock *a, *b, *c;
};

struct sk_buff *one_message(u16 type)
{
    struct sk_buff *skb = nlmsg_new(4, GFP_KERNEL);
    struct nlmsghdr *nlh = nlmsg_put(skb, 0, 0, type, 4, 0);
    memset(nlmsg_data(nlh), 0, 4);
    nlmsg_end(skb, nlh);
    return skb;
}

TEST_F(Sockets, BroadcastReachesGroupMembersOfTheNamespaceOnly)
{
    u8 buf[64];
    EXPECT_EQ(netlink_broadcast(&init_net, NETLINK_ROUTE, one_message(20), 0, 1), 0);
    EXPECT_EQ(kx_netlink_recv(a, buf, sizeof(buf)), 20);
    EXPECT_EQ(kx_netlink_recv(b, buf, sizeof(buf)), -EAGAIN);
    EXPECT_EQ(kx_netlink_recv(c, buf, sizeof(buf)), -EAGAIN);
    EXPECT_TRUE(netlink_has_listeners(other, NETLINK_ROUTE, 1));
    EXPECT_FALSE(netlink_has_listeners(other, NETLINK_ROUTE, 2));
}

TEST_F(Sockets, AnErrorIsReportedOnceToTheGroupsListeners)
{
    u8 buf[64];
    netlink_set_err(&init_net, NETLINK_ROUTE, 0, 1, -EMSGSIZE);
    EXPECT_EQ(kx_netlink_recv(a, buf, sizeof(buf)), -EMSGSIZE);
    EXPECT_EQ(kx_netlink_recv(a, buf, sizeof(buf)), -EAGAIN);
    EXPECT_EQ(kx_netlink_recv(b, buf, sizeof(buf)), -EAGAIN);
    EXPECT_EQ(kx_netlink_recv(c, buf, sizeof(buf)), -EAGAIN);
}

int refuse(struct sk_buff *, struct nlmsghdr *, struct netlink_ext_ack *) { return -EOPNOTSUPP; }
int accept_msg(struct sk_buff *, struct nlmsghdr *, struct netlink_ext_ack *) { return 0; }
void refuse_input(struct sk_buff *skb) { netlink_rcv_skb(skb, refuse); }
void accept_input(struct sk_buff *skb) { netlink_rcv_skb(skb, accept_msg); }

TEST_F(Sockets, AcknowledgementsCarryTheErrorAndTheRequest)
{
    struct {
        struct nlmsghdr h;
        u32 payload;
    } req = {{20, 30, NLM_F_REQUEST, 77, 0}, 0xabcdef01};
    u8 buf[128];

    netlink_kernel_set_input(NETLINK_ROUTE, refuse_input);
    ASSERT_EQ(kx_netlink_send(a, &req, sizeof(req)), (int)sizeof(req));
    int n = kx_netlink_recv(a, buf, sizeof(buf));
    ASSERT_EQ(n, 16 + 4 + 20); // the whole request comes back with an error
    auto *h = reinterpret_cast<struct nlmsghdr *>(buf);
    EXPECT_EQ(h->nlmsg_type, NLMSG_ERROR);
    EXPECT_EQ(h->nlmsg_seq, 77u);
    auto *e = static_cast<struct nlmsgerr *>(nlmsg_data(h));
    EXPECT_EQ(e->error, -EOPNOTSUPP);
    EXPECT_EQ(0, memcmp(&e->msg, &req, sizeof(req)));

    // Success is acknowledged only when asked for, with the header alone.
    netlink_kernel_set_input(NETLINK_ROUTE, accept_input);
    ASSERT_EQ(kx_netlink_send(a, &req, sizeof(req)), (int)sizeof(req));
    EXPECT_EQ(kx_netlink_recv(a, buf, sizeof(buf)), -EAGAIN);
    req.h.nlmsg_flags |= NLM_F_ACK;
    ASSERT_EQ(kx_netlink_send(a, &req, sizeof(req)), (int)sizeof(req));
    EXPECT_EQ(kx_netlink_recv(a, buf, sizeof(buf)), 16 + 4 + 16);
    netlink_kernel_set_input(NETLINK_ROUTE, nullptr);
}

} // namespace
