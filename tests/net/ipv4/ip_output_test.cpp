// IPv4 fragments: each carries the packet's metadata, the fast-path word and the tracking
// reference among it, and together they carry the payload.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/net/etherdevice.h"
#include "platform/net/ip.h"
#include "platform/net/route.h"

namespace {

std::vector<struct sk_buff *> out;
// Takes ownership of the fragment and keeps it for inspection, so the test has to free what lands
// in the vector. Returning 0 tells ip_do_fragment to go on with the next piece.
int collect(struct net *, struct sock *, struct sk_buff *skb)
{
    out.push_back(skb);
    return 0;
}

} // namespace

TEST(IpFragment, EveryFragmentCarriesTheMetadata)
{
    struct net_device *dev = alloc_etherdev(0);
    // 620 less the 20-byte header leaves 600 bytes per fragment, already a multiple of 8. The 1500
    // bytes are thus cut at 0, 600 and 1200, which the headers carry as offsets 0, 75 and 150.
    dev->mtu = 620;
    struct nf_conntrack ct = {};
    // The object lives on the stack, so the test's own reference must keep the count above zero
    // when the last fragment is freed.
    atomic_set(&ct.use, 2); // ours and the packet's
    struct rtable rt = {};
    struct dst_entry &dst = rt.dst;
    dst.dev = dev;
    atomic_set(&dst.__refcnt, 1);

    const unsigned int payload = 1500;
    struct sk_buff *skb = alloc_skb(20 + payload, GFP_KERNEL);
    skb_reset_network_header(skb);
    auto *iph = static_cast<struct iphdr *>(skb_put(skb, 20));
    *iph = {};
    iph->version = 4;
    iph->ihl = 5;
    iph->protocol = 17;
    iph->tot_len = htons(20 + payload);
    // The pattern repeats after 256 bytes and 600 is no multiple of that, so a fragment put in the
    // wrong place shows up as wrong bytes.
    for (unsigned int i = 0; i < payload; i++)
        *static_cast<u8 *>(skb_put(skb, 1)) = (u8)i;
    skb->fp_cookie = 0x600dcafe;
    skb->mark = 9;
    skb->dev = dev;
    // nf_ct_set stores the pointer without raising the count, which is why the count started at 2.
    // The route differs: dst_clone takes the packet's reference itself.
    nf_ct_set(skb, &ct, IP_CT_NEW);
    skb_dst_set(skb, dst_clone(&dst));

    out.clear();
    ASSERT_EQ(ip_do_fragment(&init_net, nullptr, skb, collect), 0);
    ASSERT_EQ(out.size(), 3u); // 600 + 600 + 300
    std::vector<u8> joined;
    for (size_t i = 0; i < out.size(); i++) {
        SCOPED_TRACE(i);
        struct sk_buff *f = out[i];
        EXPECT_EQ(f->fp_cookie, 0x600dcafeu);
        EXPECT_EQ(skb_nfct(f), &ct);
        EXPECT_EQ(skb_dst(f), &dst);
        EXPECT_EQ(f->mark, 9u);
        EXPECT_LE(f->len, dev->mtu);
        struct iphdr *fh = ip_hdr(f);
        u16 off = ntohs(fh->frag_off);
        // The offset field counts units of 8 bytes. Comparing it with the bytes joined so far,
        // before this fragment is appended, proves that there is no gap, overlap or reordering:
        // the second one has 75 * 8 = 600.
        EXPECT_EQ((off & IP_OFFSET) * 8u, joined.size());
        EXPECT_EQ((off & IP_MF) != 0, i + 1 < out.size());
        EXPECT_EQ(ntohs(fh->tot_len), f->len);
        // A header summed together with its own checksum gives 0 when the checksum is right, so it
        // must have been recomputed for the new length and offset.
        EXPECT_EQ(ip_fast_csum(fh, fh->ihl), 0);
        joined.insert(joined.end(), f->data + 20, f->data + f->len);
    }
    ASSERT_EQ(joined.size(), payload);
    for (unsigned int i = 0; i < payload; i++)
        ASSERT_EQ(joined[i], (u8)i);
    EXPECT_EQ(atomic_read(&ct.use), 4); // ours and one per fragment: the packet's went with it
    // One reference held by the test plus three for the fragments; the original packet's was given
    // back.
    EXPECT_EQ(atomic_read(&dst.__refcnt), 4);
    for (struct sk_buff *f : out)
        kfree_skb(f);
    EXPECT_EQ(atomic_read(&ct.use), 1);
    EXPECT_EQ(atomic_read(&dst.__refcnt), 1);
    free_netdev(dev);
}

// The output path: the fragment decision measures a forwarded packet by the forwarding MTU and
// the board's own by its route's MTU; the tunnel size check does the same for segments.
#include "net/ipv4/route_mtu.h"
#include "net/ipv4/xfrm4_output.h"
#include "platform/kernel/errno.h"
#include "platform/net/neigh_tables.h"
#include "tests/net/core/roads_fixture.h"

extern "C" int arp_init(void);
extern "C" int ip_forward(struct sk_buff *skb);

namespace {

constexpr __be32 PEER = 0x0200000a; // 10.0.0.2 as stored

// A route through an MPLS tunnel (8 bytes of labels) on a device of MTU 1500 with room for them
// (l2mtu 1508), with an MTU metric of 1400 for the board's own packets.
struct TunnelRoute {
    // The route points at the tunnel state inside this same object, so a TunnelRoute must stay
    // where it was built; a copy would still refer to the first one's state.
    struct net_device *dev = roads::make_dev("eth%d", false);
    struct lwtunnel_state lws = {LWTUNNEL_ENCAP_MPLS, LWTUNNEL_STATE_XMIT_REDIRECT, 8};
    struct rtable rt = {};
    struct neighbour *peer = nullptr;
    TunnelRoute()
    {
        arp_init();
        dev->l2mtu = 1508;
        rt.dst.dev = dev;
        rt.dst.lwtstate = &lws;
        // Metric numbers start at 1 and the array at 0, hence the subtraction.
        rt.dst.metrics[RTAX_MTU - 1] = 1400;
        rt.dst.output = ip_output;
        atomic_set(&rt.dst.__refcnt, 1);
        static const u8 mac[6] = {0x02, 0, 0, 0, 0, 0x02};
        // A permanent entry with a known MAC address lets ip_output send at once. Without it the
        // packet would wait for an ARP answer that no one gives here.
        peer = neigh_create(&arp_tbl, &PEER, dev);
        neigh_update(peer, mac, NUD_PERMANENT, NEIGH_UPDATE_F_OVERRIDE | NEIGH_UPDATE_F_ADMIN, 0);
    }
    ~TunnelRoute()
    {
        // Gives back the reference from neigh_create before the device that the entry belongs to
        // goes away.
        neigh_release(peer);
        roads::free_dev(dev);
    }
    // Lengths of the frames the test driver logged, in sending order and including the 14-byte
    // Ethernet header.
    std::vector<unsigned int> frames() const
    {
        std::vector<unsigned int> lens;
        for (const roads::sent &s : roads::drv(dev)->log)
            lens.push_back(s.len);
        return lens;
    }
};

struct sk_buff *routed_packet(TunnelRoute &r, unsigned int len, bool df, u8 proto = 17)
{
    struct sk_buff *skb = alloc_skb(64 + len, GFP_KERNEL);
    // Headroom has to be reserved while the buffer is still empty; the link header is later pushed
    // into it.
    skb_reserve(skb, 64);
    memset(skb_put(skb, len), 0, len);
    skb_reset_network_header(skb);
    struct iphdr *iph = ip_hdr(skb);
    iph->version = 4;
    iph->ihl = 5;
    iph->ttl = 64;
    iph->protocol = proto;
    iph->tot_len = htons((u16)len);
    iph->frag_off = df ? htons(IP_DF) : 0;
    iph->daddr = PEER;
    skb->pkt_type = PACKET_HOST;
    // The packet gets a reference of its own, so the route's count returns to 1 once the packet is
    // gone.
    skb_dst_set(skb, dst_clone(&r.rt.dst));
    return skb;
}

} // namespace

TEST(IpOutput, ForwardedPacketsMeetTheForwardingMtuAndOwnOnesTheRouteMtu)
{
    struct Case {
        const char *what;
        bool forwarded, df;
        unsigned int len;
        std::vector<unsigned int> frames; // with their Ethernet header
        int icmps;
    };
    // With the 1400 metric a fragment may hold 1380 bytes, rounded down to 1376 as offsets count
    // in eights. That gives 1376 + 20 + 14 = 1410, and the remaining 54 of the 1430 bytes give 54
    // + 20 + 14 = 88. The forwarded packet has 1508 - 8 = 1500 to fit in.
    const Case cases[] = {
        {"forwarded: the labels fit the l2mtu, no fragments", true, true, 1450, {1464}, 0},
        {"own packet: cut to the 1400 metric", false, false, 1450, {1410, 88}, 0},
        {"own packet with DF: refused with the route MTU", false, true, 1450, {}, 1},
        {"own packet that fits", false, true, 1400, {1414}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TunnelRoute r;
        kx_icmp_last = {};
        struct sk_buff *skb = routed_packet(r, c.len, c.df);
        if (c.forwarded)
            ip_forward(skb);
        else
            EXPECT_EQ(ip_output(&init_net, nullptr, skb), c.icmps ? -EMSGSIZE : 0);
        EXPECT_EQ(r.frames(), c.frames);
        EXPECT_EQ(kx_icmp_last.count, c.icmps);
        if (c.icmps) {
            EXPECT_EQ(kx_icmp_last.code, ICMP_FRAG_NEEDED);
            EXPECT_EQ(kx_icmp_last.info, htonl(1400));
        }
        // Sent, fragmented or refused, the packet must have dropped its route reference.
        EXPECT_EQ(atomic_read(&r.rt.dst.__refcnt), 1);
    }
}

TEST(Xfrm4TunnelCheckSize, MeasuresPacketsByTheRouteAndSegmentsByTheForwardingMtu)
{
    struct Case {
        const char *what;
        unsigned int len;
        bool df, ignore_df, measured, forwarded;
        u16 gso_size;
        u32 l2mtu;
        int result;
    };
    // Segmented packets are judged by segment, so a length of 3000 can pass. The forwarding limit
    // is 1508 - 8 = 1500 with the l2mtu and 1500 - 8 = 1492 without it. For the board's own, the
    // 1472 of gso_size alone is already above 1400.
    const Case cases[] = {
        {"DF over the route MTU", 1450, true, false, false, false, 0, 1508, -EMSGSIZE},
        {"DF within it", 1400, true, false, false, false, 0, 1508, 0},
        {"may be fragmented", 1450, false, false, false, false, 0, 1508, 0},
        {"DF ignored", 1450, true, true, false, false, 0, 1508, 0},
        {"measured already", 1450, true, false, true, false, 0, 1508, 0},
        {"forwarded segments fit with the labels' room", 3000, true, false, false, true, 1472, 1508, 0},
        {"forwarded segments without it", 3000, true, false, false, true, 1472, 0, -EMSGSIZE},
        {"own segments meet the route MTU", 3000, true, false, false, false, 1472, 1508, -EMSGSIZE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TunnelRoute r;
        r.dev->l2mtu = c.l2mtu;
        kx_icmp_last = {};
        struct sk_buff *skb = routed_packet(r, c.len, c.df);
        skb->ignore_df = c.ignore_df;
        IPCB(skb)->flags = (c.measured ? IPSKB_XFRM_TUNNEL_SIZE : 0) | (c.forwarded ? IPSKB_FORWARDED : 0);
        skb_shinfo(skb)->gso_size = c.gso_size;
        EXPECT_EQ(xfrm4_extract_output(nullptr, skb), c.result);
        EXPECT_EQ(kx_icmp_last.count, c.result ? 1 : 0);
        // The ICMP error names the route MTU of 1400 even for forwarded segments that were
        // measured by the forwarding MTU. On success the check has also stored the inner protocol
        // in the control block.
        if (c.result)
            EXPECT_EQ(kx_icmp_last.info, htonl(1400));
        else
            EXPECT_EQ(XFRM_MODE_SKB_CB(skb)->protocol, 17);
        skb_shinfo(skb)->gso_size = 0;
        // xfrm4_extract_output leaves the packet with its caller on success and on error, so it is
        // freed here in both cases.
        kfree_skb(skb);
    }
}
