// IPv4 fragments: each carries the packet's metadata, the fast-path word and the tracking
// reference among it, and together they carry the payload.
#include <gtest/gtest.h>

#include <cstring>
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

TEST(IpFragment, EveryFragmentCarriesTheMetadata)
{
    struct net_device *dev = alloc_etherdev(0);
    dev->mtu = 620;
    struct nf_conntrack ct = {};
    atomic_set(&ct.use, 2); // ours and the packet's
    struct dst_entry dst = {};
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
    for (unsigned int i = 0; i < payload; i++)
        *static_cast<u8 *>(skb_put(skb, 1)) = (u8)i;
    skb->fp_cookie = 0x600dcafe;
    skb->mark = 9;
    skb->dev = dev;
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
        EXPECT_EQ((off & IP_OFFSET) * 8u, joined.size());
        EXPECT_EQ((off & IP_MF) != 0, i + 1 < out.size());
        EXPECT_EQ(ntohs(fh->tot_len), f->len);
        EXPECT_EQ(ip_fast_csum(fh, fh->ihl), 0);
        joined.insert(joined.end(), f->data + 20, f->data + f->len);
    }
    ASSERT_EQ(joined.size(), payload);
    for (unsigned int i = 0; i < payload; i++)
        ASSERT_EQ(joined[i], (u8)i);
    EXPECT_EQ(atomic_read(&ct.use), 4); // ours and one per fragment: the packet's went with it
    EXPECT_EQ(atomic_read(&dst.__refcnt), 4);
    for (struct sk_buff *f : out)
        kfree_skb(f);
    EXPECT_EQ(atomic_read(&ct.use), 1);
    EXPECT_EQ(atomic_read(&dst.__refcnt), 1);
    free_netdev(dev);
}
