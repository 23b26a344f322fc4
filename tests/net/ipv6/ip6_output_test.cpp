// IPv6 fragments: each carries the packet's metadata, the fast-path word and the tracking
// reference among it, behind a fragment header.
#include <gtest/gtest.h>

#include <vector>

#include "platform/net/etherdevice.h"
#include "platform/net/ip.h"

namespace {

std::vector<struct sk_buff *> out;
int collect(struct net *, struct sock *, struct sk_buff *skb)
{
    out.push_back(skb);
    return 0;
}

} // namespace

TEST(Ip6Fragment, EveryFragmentCarriesTheMetadata)
{
    struct net_device *dev = alloc_etherdev(0);
    dev->mtu = 1280;
    struct nf_conntrack ct = {};
    atomic_set(&ct.use, 2); // ours and the packet's

    const unsigned int payload = 3000;
    struct sk_buff *skb = alloc_skb(40 + payload, GFP_KERNEL);
    skb_reset_network_header(skb);
    auto *h = static_cast<struct ipv6hdr *>(skb_put(skb, 40));
    *h = {};
    h->version = 6;
    h->nexthdr = 17;
    h->payload_len = htons(payload);
    skb_put(skb, payload);
    skb->fp_cookie = 0x1234abcd;
    skb->priority = 5;
    skb->dev = dev;
    skb->ignore_df = 1; // the board's own packet: it may be cut
    nf_ct_set(skb, &ct, IP_CT_ESTABLISHED);

    out.clear();
    ASSERT_EQ(ip6_fragment(&init_net, nullptr, skb, collect), 0);
    ASSERT_EQ(out.size(), 3u); // 1232 + 1232 + 536
    unsigned int carried = 0;
    for (size_t i = 0; i < out.size(); i++) {
        SCOPED_TRACE(i);
        struct sk_buff *f = out[i];
        EXPECT_EQ(f->fp_cookie, 0x1234abcdu);
        EXPECT_EQ(skb_nfct(f), &ct);
        EXPECT_EQ(f->priority, 5u);
        EXPECT_LE(f->len, dev->mtu);
        EXPECT_EQ(ipv6_hdr(f)->nexthdr, NEXTHDR_FRAGMENT);
        auto *fh = reinterpret_cast<struct frag_hdr *>(f->data + 40);
        EXPECT_EQ(fh->nexthdr, 17);
        u16 off = ntohs(fh->frag_off);
        EXPECT_EQ(off & IP6_OFFSET, carried);
        EXPECT_EQ((off & IP6_MF) != 0, i + 1 < out.size());
        carried += f->len - 48;
    }
    EXPECT_EQ(carried, payload);
    for (struct sk_buff *f : out)
        kfree_skb(f);
    EXPECT_EQ(atomic_read(&ct.use), 1);
    free_netdev(dev);
}

// The output path: the route's MTU decides, and a "packet too big" lowers it through a route
// exception of the FIB entry.
#include "net/ipv6/route_mtu.h"
#include "platform/kernel/errno.h"
#include "platform/net/neigh_tables.h"
#include "tests/net/core/roads_fixture.h"

extern "C" int arp_init(void);

namespace {

const struct in6_addr PEER6 = {{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}};

// A FIB entry and its route through an MPLS tunnel (8 bytes of labels) on a device whose IPv6
// MTU is 1500, with a resolved neighbour for the peer.
struct Route6 {
    struct net_device *dev = roads::make_dev("eth%d", false);
    struct inet6_dev idev = {{1500}};
    struct lwtunnel_state lws = {LWTUNNEL_ENCAP_MPLS, LWTUNNEL_STATE_XMIT_REDIRECT, 8};
    struct fib6_info f6i = {};
    struct rt6_info rt = {};
    struct neighbour *peer = nullptr;
    int live;
    Route6()
    {
        arp_init();
        dev->ip6_ptr = &idev;
        f6i.fib6_nh = {dev, &lws};
        rt.dst.dev = dev;
        rt.dst.lwtstate = &lws;
        rt.dst.output = ip6_output;
        atomic_set(&rt.dst.__refcnt, 1);
        rt.from = &f6i;
        static const u8 mac[6] = {0x02, 0, 0, 0, 0, 0x06};
        peer = neigh_create(&nd_tbl, &PEER6, dev);
        neigh_update(peer, mac, NUD_PERMANENT, NEIGH_UPDATE_F_OVERRIDE | NEIGH_UPDATE_F_ADMIN, 0);
        live = kx_skb_live();
    }
    ~Route6()
    {
        rt6_flush_exceptions(&f6i);
        EXPECT_EQ(kx_skb_live(), live);
        EXPECT_EQ(atomic_read(&rt.dst.__refcnt), 1);
        neigh_release(peer);
        dev->ip6_ptr = nullptr;
        roads::free_dev(dev);
    }
    // Sends a packet of len bytes on dst; the frames the device got since the last call.
    std::vector<unsigned int> send(struct dst_entry *dst, unsigned int len, bool own, int result = 0)
    {
        struct sk_buff *skb = alloc_skb(64 + len, GFP_KERNEL);
        skb_reserve(skb, 64);
        memset(skb_put(skb, len), 0, len);
        skb_reset_network_header(skb);
        struct ipv6hdr *h = ipv6_hdr(skb);
        h->version = 6;
        h->nexthdr = 17;
        h->payload_len = htons((u16)(len - 40));
        h->daddr = PEER6;
        skb->ignore_df = own;
        skb_dst_set(skb, dst_clone(dst));
        EXPECT_EQ(dst->output(&init_net, nullptr, skb), result);
        std::vector<unsigned int> lens;
        for (const roads::sent &s : roads::drv(dev)->log)
            lens.push_back(s.len);
        roads::drv(dev)->log.clear();
        return lens;
    }
};

} // namespace

TEST(Ip6Output, TheRouteMtuDecidesBetweenSendingCuttingAndRefusing)
{
    Route6 r;
    EXPECT_EQ(r.send(&r.rt.dst, 1492, false), std::vector<unsigned int>({1506}));
    kx_icmpv6_last = {};
    EXPECT_EQ(r.send(&r.rt.dst, 1500, false, -EMSGSIZE), std::vector<unsigned int>());
    EXPECT_EQ(kx_icmpv6_last.count, 1);
    EXPECT_EQ(kx_icmpv6_last.type, ICMPV6_PKT_TOOBIG);
    EXPECT_EQ(kx_icmpv6_last.info, 1492u);
    // The board's own packet is cut to 1440 bytes of payload per fragment: 1492 less the headers,
    // in 8-byte units.
    EXPECT_EQ(r.send(&r.rt.dst, 1500, true), std::vector<unsigned int>({1502, 82}));
    r.dev->l2mtu = 1508; // room for the labels
    EXPECT_EQ(r.send(&r.rt.dst, 1500, false), std::vector<unsigned int>({1514}));
}

TEST(Ip6Output, PacketTooBigLowersThePathMtuThroughAnException)
{
    Route6 r;
    struct ipv6hdr iph = {};
    iph.daddr = PEER6;
    struct fib6_result res = {&r.f6i.fib6_nh, &r.f6i};

    ip6_rt_update_pmtu(&r.rt.dst, nullptr, &iph, 1492); // not below the route's own
    EXPECT_EQ(r.f6i.exception, nullptr);
    ip6_rt_update_pmtu(&r.rt.dst, nullptr, &iph, 1400);
    struct rt6_info *exc = r.f6i.exception;
    ASSERT_NE(exc, nullptr);
    EXPECT_EQ(ip6_mtu(&exc->dst), 1400u);
    EXPECT_EQ(ip6_mtu(&r.rt.dst), 1492u); // the route itself keeps its MTU
    EXPECT_EQ(ip6_mtu_from_fib6(&res, &PEER6, nullptr), 1400u);
    EXPECT_EQ(memcmp(&exc->rt6i_dst, &PEER6, sizeof(PEER6)), 0);

    kx_icmpv6_last = {};
    EXPECT_EQ(r.send(&exc->dst, 1450, false, -EMSGSIZE), std::vector<unsigned int>());
    EXPECT_EQ(kx_icmpv6_last.info, 1400u);
    EXPECT_EQ(r.send(&exc->dst, 1450, true).size(), 2u);

    // A report on the exception lowers it in place, never below the IPv6 minimum.
    ip6_rt_update_pmtu(&exc->dst, nullptr, &iph, 1000);
    EXPECT_EQ(r.f6i.exception, exc);
    EXPECT_EQ(ip6_mtu(&exc->dst), 1280u);
    // A new report on the route replaces the exception.
    ip6_rt_update_pmtu(&r.rt.dst, nullptr, &iph, 1450);
    ASSERT_NE(r.f6i.exception, nullptr);
    EXPECT_EQ(ip6_mtu(&r.f6i.exception->dst), 1450u);
}

TEST(Ip6Output, AnExceptionMustStayBelowTheFibEntrysMtu)
{
    Route6 r;
    r.dev->l2mtu = 1508; // room for the labels: the route's MTU is 1500
    struct ipv6hdr iph = {};
    iph.daddr = PEER6;
    ip6_rt_update_pmtu(&r.rt.dst, nullptr, &iph, 1500);
    EXPECT_EQ(r.f6i.exception, nullptr);
    ip6_rt_update_pmtu(&r.rt.dst, nullptr, &iph, 1496);
    ASSERT_NE(r.f6i.exception, nullptr);
    EXPECT_EQ(ip6_mtu(&r.f6i.exception->dst), 1496u);
    rt6_flush_exceptions(&r.f6i);
    // The entry's own path MTU went down to 1400 meanwhile: a report above it is not kept.
    r.f6i.fib6_pmtu = 1400;
    ip6_rt_update_pmtu(&r.rt.dst, nullptr, &iph, 1450);
    EXPECT_EQ(r.f6i.exception, nullptr);
    ip6_rt_update_pmtu(&r.rt.dst, nullptr, &iph, 1350);
    ASSERT_NE(r.f6i.exception, nullptr);
    EXPECT_EQ(ip6_mtu(&r.f6i.exception->dst), 1350u);
}
