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
