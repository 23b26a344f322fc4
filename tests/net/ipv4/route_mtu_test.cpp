// The MPLS tunnel MTU rule and where IPv4 applies it: route MTU, forwarding MTU, ip_forward.
#include <gtest/gtest.h>

#include <cstring>

#include "net/ipv4/route_mtu.h"
#include "net/ipv6/route_mtu.h"
#include "platform/net/etherdevice.h"

extern "C" int ip_forward(struct sk_buff *skb);

namespace {

// One row of the rule: the device's limits, the tunnel's type, flags and label room, the MTU going
// in and the MTU expected out. A zero in l2mtu or mpls_mtu means that the limit is not set.
struct RuleCase {
    const char *what;
    u32 dev_mtu, l2mtu, mpls_mtu;
    u16 type, flags, headroom;
    unsigned int mtu;
    unsigned int expected;
};

constexpr u16 kRedirect = LWTUNNEL_STATE_XMIT_REDIRECT;

// For MPLS the limit starts from l2mtu if set, else the device MTU; a smaller mpls_mtu lowers it,
// and the headroom comes off: min(1508, 1400) - 8 = 1392. The result is the smaller of that and
// the incoming MTU. If the headroom uses up the limit, the platform's way applies: 1500 - 100 =
// 1400 with the redirect flag, unchanged without it or when the headroom exceeds the MTU.
const RuleCase rule_cases[] = {
    {"mpls: metric below the device limit stays", 1500, 0, 0, LWTUNNEL_ENCAP_MPLS, kRedirect, 8, 1400, 1400},
    {"mpls: device mtu less headroom", 1500, 0, 0, LWTUNNEL_ENCAP_MPLS, kRedirect, 8, 1500, 1492},
    {"mpls: l2mtu makes room for the labels", 1500, 1508, 0, LWTUNNEL_ENCAP_MPLS, kRedirect, 8, 1500, 1500},
    {"mpls: smaller mpls_mtu limits", 1500, 1508, 1400, LWTUNNEL_ENCAP_MPLS, kRedirect, 8, 1500, 1392},
    {"mpls: larger mpls_mtu does not", 1500, 1508, 1600, LWTUNNEL_ENCAP_MPLS, kRedirect, 8, 1500, 1500},
    {"mpls: mpls_mtu alone limits", 1500, 0, 1000, LWTUNNEL_ENCAP_MPLS, kRedirect, 8, 1500, 992},
    {"mpls: rule needs no redirect flag", 1500, 0, 0, LWTUNNEL_ENCAP_MPLS, 0, 8, 1500, 1492},
    {"mpls: headroom equal to limit, platform subtraction", 100, 0, 0, LWTUNNEL_ENCAP_MPLS, kRedirect, 100, 1500, 1400},
    {"mpls: headroom above limit and mtu", 100, 0, 0, LWTUNNEL_ENCAP_MPLS, kRedirect, 2000, 1500, 1500},
    {"mpls: headroom above limit, no redirect", 100, 0, 0, LWTUNNEL_ENCAP_MPLS, 0, 200, 1500, 1500},
    {"ip tunnel: platform subtraction", 1500, 1508, 0, LWTUNNEL_ENCAP_IP, kRedirect, 20, 1500, 1480},
    {"ip tunnel without redirect", 1500, 1508, 0, LWTUNNEL_ENCAP_IP, LWTUNNEL_STATE_INPUT_REDIRECT, 20, 1500, 1500},
};

// The device is not registered; the caller releases it with free_netdev.
struct net_device *dev_with(u32 mtu, u32 l2mtu, u32 mpls_mtu)
{
    struct net_device *dev = alloc_etherdev(0);
    dev->mtu = mtu;
    dev->l2mtu = l2mtu;
    dev->mpls_mtu = mpls_mtu;
    return dev;
}

TEST(MplsMtuRule, IPv4AndIPv6ApplyTheSameRule)
{
    for (const RuleCase &c : rule_cases) {
        SCOPED_TRACE(c.what);
        struct net_device *dev = dev_with(c.dev_mtu, c.l2mtu, c.mpls_mtu);
        struct lwtunnel_state lws = {c.type, c.flags, c.headroom};
        // Both functions are held to the same expected value, so a change to one family's rule
        // without the other fails here.
        EXPECT_EQ(ip_lwt_mtu(&lws, c.mtu, dev), c.expected);
        EXPECT_EQ(lwtunnel_encap_mtu(&lws, c.mtu, dev), c.expected);
        free_netdev(dev);
    }
    struct net_device *dev = dev_with(1500, 1508, 0);
    // Without a tunnel state the MTU passes through unchanged.
    EXPECT_EQ(lwtunnel_encap_mtu(nullptr, 1500, dev), 1500u);
    EXPECT_EQ(ip_lwt_mtu(nullptr, 1500, dev), 1500u);
    free_netdev(dev);
}

// The route points at the tunnel state in the same object, so a Route must not be copied or
// outlived by a packet that uses it. The destructor frees the device.
struct Route {
    struct rtable rt = {};
    struct lwtunnel_state lws = {LWTUNNEL_ENCAP_MPLS, kRedirect, 8};
    struct net_device *dev;
    Route(u32 mtu, u32 l2mtu) : dev(dev_with(mtu, l2mtu, 0))
    {
        rt.dst.dev = dev;
        rt.dst.lwtstate = &lws;
    }
    ~Route() { free_netdev(dev); }
};

TEST(Ipv4Mtu, LearnedAndMetricMtusComeBeforeTheRule)
{
    struct Case {
        const char *what;
        u32 dev_mtu, l2mtu, pmtu, metric;
        bool locked, gateway;
        unsigned int expected;
    };
    // A learned MTU or a metric is taken before the device's MTU is looked at. A locked route
    // lowers the device MTU to 576 only if it also uses a gateway. In the last row the labels
    // leave 70008 - 8 = 70000, so it is the cap that gives 65535.
    const Case cases[] = {
        {"learned path mtu", 1500, 0, 1300, 0, false, false, 1300},
        {"mtu metric", 1500, 0, 0, 1450, false, false, 1450},
        {"device mtu, mpls headroom", 1500, 0, 0, 0, false, false, 1492},
        {"device mtu, l2mtu room", 1500, 1508, 0, 0, false, false, 1500},
        {"locked through a gateway: 576 first", 1500, 0, 0, 0, true, true, 576},
        {"locked without a gateway", 1500, 0, 0, 0, true, false, 1492},
        {"cap at 65535", 70000, 70008, 0, 0, false, false, 65535},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Route r(c.dev_mtu, c.l2mtu);
        r.rt.rt_pmtu = c.pmtu;
        r.rt.dst.metrics[RTAX_MTU - 1] = c.metric;
        r.rt.rt_mtu_locked = c.locked;
        r.rt.rt_uses_gateway = c.gateway;
        EXPECT_EQ(ipv4_mtu(&r.rt.dst), c.expected);
    }
}

TEST(Ipv4Mtu, ForwardingBranchAppliesTheRuleToTheDeviceMtu)
{
    Route r(1500, 1508);
    r.rt.rt_pmtu = 1300;
    // The learned 1300 does not bind a forwarded packet by default; the device gives 1508 - 8 =
    // 1500. A locked MTU or the sysctl below brings the 1300 back.
    EXPECT_EQ(ip_dst_mtu_maybe_forward(&r.rt.dst, true), 1500u);  // platform: 1492
    EXPECT_EQ(ip_dst_mtu_maybe_forward(&r.rt.dst, false), 1300u); // the route's MTU
    r.rt.rt_mtu_locked = 1;
    EXPECT_EQ(ip_dst_mtu_maybe_forward(&r.rt.dst, true), 1300u);
    r.rt.rt_mtu_locked = 0;
    init_net.ipv4.sysctl_ip_fwd_use_pmtu = 1;
    EXPECT_EQ(ip_dst_mtu_maybe_forward(&r.rt.dst, true), 1300u);
    // The setting lives in the shared init_net, so it must be put back or later tests would
    // forward by the path MTU.
    init_net.ipv4.sysctl_ip_fwd_use_pmtu = 0;
    // For another tunnel type the l2mtu does not count, and the headroom comes off the device MTU:
    // 1500 - 20 = 1480.
    r.lws = {LWTUNNEL_ENCAP_IP, kRedirect, 20};
    EXPECT_EQ(ip_dst_mtu_maybe_forward(&r.rt.dst, true), 1480u);
}

TEST(Ipv4Mtu, ForwardingBranchIgnoresTheMtuMetric)
{
    // Only the route's own MTU answers with the metric; a forwarded packet sees the device.
    Route r(1500, 0);
    r.rt.dst.metrics[RTAX_MTU - 1] = 1400;
    EXPECT_EQ(ipv4_mtu(&r.rt.dst), 1400u);
    EXPECT_EQ(ip_dst_mtu_maybe_forward(&r.rt.dst, true), 1492u); // MPLS headroom of the device
    r.rt.dst.lwtstate = nullptr;
    EXPECT_EQ(ip_dst_mtu_maybe_forward(&r.rt.dst, true), 1500u);
}

int sent;
// Stands in for the route's output and ends the packet's life. Freeing it also returns its route
// reference, which the forwarding test checks.
int count_output(struct net *, struct sock *, struct sk_buff *skb)
{
    sent++;
    kfree_skb(skb);
    return 0;
}

struct sk_buff *ip_packet(unsigned int len, bool df, struct dst_entry *dst)
{
    struct sk_buff *skb = alloc_skb(len, GFP_KERNEL);
    skb_put(skb, len);
    memset(skb->data, 0, len);
    skb_reset_network_header(skb);
    struct iphdr *iph = ip_hdr(skb);
    iph->version = 4;
    iph->ihl = 5;
    // ip_forward refuses a packet whose TTL is used up or that is not marked as addressed to this
    // host, so both fields must be set for the MTU check to decide.
    iph->ttl = 64;
    iph->frag_off = df ? htons(IP_DF) : 0;
    skb->pkt_type = PACKET_HOST;
    // skb_dst_set hands a reference to the packet without taking one, so it is taken here first.
    dst_hold(dst);
    skb_dst_set(skb, dst);
    return skb;
}

TEST(IpForward, ForwardsWhatFitsTheMplsRuleAndRefusesTheRest)
{
    struct Case {
        u32 l2mtu;
        unsigned int len;
        bool df;
        bool forwarded;
        u32 icmp_mtu;
    };
    // Without an l2mtu the limit is 1500 - 8 = 1492, so 1500 with DF is refused and that number
    // goes into the ICMP error. Without DF the packet reaches the output function once and whole,
    // as cutting it up is the work of a later step.
    const Case cases[] = {
        {1508, 1500, true, true, 0},
        {0, 1500, true, false, 1492},
        {0, 1500, false, true, 0}, // may be fragmented
        {0, 1492, true, true, 0},
        {0, 1450, true, true, 0}, // a 1400 metric does not bind a forwarded packet
    };
    for (const Case &c : cases) {
        // Packs two columns into one number: 15081500 is an l2mtu of 1508 and a length of 1500.
        SCOPED_TRACE(c.l2mtu * 10000 + c.len);
        Route r(1500, c.l2mtu);
        // The length 1450 marks the one row that gets a metric; the others run with none.
        r.rt.dst.metrics[RTAX_MTU - 1] = c.len == 1450 ? 1400 : 0;
        atomic_set(&r.rt.dst.__refcnt, 1);
        r.rt.dst.output = count_output;
        sent = 0;
        kx_icmp_last = {};
        struct sk_buff *skb = ip_packet(c.len, c.df, &r.rt.dst);
        ip_forward(skb);
        EXPECT_EQ(sent, c.forwarded ? 1 : 0);
        EXPECT_EQ(kx_icmp_last.count, c.forwarded ? 0 : 1);
        if (!c.forwarded) {
            EXPECT_EQ(kx_icmp_last.type, ICMP_DEST_UNREACH);
            EXPECT_EQ(kx_icmp_last.code, ICMP_FRAG_NEEDED);
            EXPECT_EQ(kx_icmp_last.info, htonl(c.icmp_mtu));
        }
        // Forwarded or refused, the packet has given up its reference and the test's own is left.
        EXPECT_EQ(atomic_read(&r.rt.dst.__refcnt), 1);
    }
}

} // namespace
