// IPv6 output: the route's MTU (with the MPLS tunnel rule) decides between fragmentation and the
// hand-over to the next hop's neighbour; a packet the board forwards that does not fit is refused
// with a "packet too big" naming the MTU. Every fragment takes the packet's metadata; the fast-path
// word comes right after the connection-tracking reference.
// Partial: only the fixed header is kept in front of the fragment header (no extension headers),
// and the output goes to the neighbour without a cached hardware header.
#include <cstring>

#include "net/ipv6/route_mtu.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/net/etherdevice.h"
#include "platform/net/ip.h"
#include "platform/net/neighbour.h"
#include "platform/net/netdevice.h"
#include "platform/net/netfilter.h"

extern "C" void ip6_copy_metadata(struct sk_buff *to, struct sk_buff *from)
{
    to->pkt_type = from->pkt_type;
    to->priority = from->priority;
    to->protocol = from->protocol;
    skb_dst_drop(to);
    skb_dst_set(to, dst_clone(skb_dst(from)));
    to->dev = from->dev;
    to->mark = from->mark;
    skb_copy_hash(to, from);
    to->tc_index = from->tc_index;
    nf_copy(to, from);
    to->fp_cookie = from->fp_cookie;
    skb_ext_copy(to, from);
    skb_copy_secmark(to, from);
}

namespace {
u32 next_ident = 0x100;
} // namespace

extern "C" int ip6_fragment(struct net *net, struct sock *sk, struct sk_buff *skb, ip_output_fn output)
{
    const unsigned int hlen = sizeof(struct ipv6hdr);
    const unsigned int fhlen = sizeof(struct frag_hdr);
    struct dst_entry *dst = skb_dst(skb);
    struct net_device *dev = dst && dst->dev ? dst->dev : skb->dev;
    unsigned int mtu = dst && dst->dev ? ip6_mtu(dst) : dev ? dev->mtu : IPV6_MIN_MTU;
    if (skb->len < hlen) {
        kfree_skb(skb);
        return -EINVAL;
    }
    // Only the board's own packets are cut; what it forwards must fit, or the sender learns the MTU.
    if ((!skb->ignore_df && skb->len > mtu) || mtu < hlen + fhlen + 8) {
        icmpv6_send(skb, ICMPV6_PKT_TOOBIG, 0, mtu);
        kfree_skb(skb);
        return -EMSGSIZE;
    }
    u8 nexthdr = ipv6_hdr(skb)->nexthdr;
    u32 ident = htonl(__atomic_fetch_add(&next_ident, 1, __ATOMIC_RELAXED));
    unsigned int left = skb->len - hlen, ptr = hlen, offset = 0;
    unsigned int ll_rs = dev ? ALIGN((unsigned int)dev->hard_header_len + dev->needed_headroom, 16u) : 16;
    unsigned int room = (mtu - hlen - fhlen) & ~7u;
    int err = 0;

    while (left > 0) {
        unsigned int len = left > room ? room : left;
        struct sk_buff *frag = alloc_skb(len + hlen + fhlen + ll_rs, GFP_ATOMIC);
        if (!frag) {
            err = -ENOMEM;
            break;
        }
        ip6_copy_metadata(frag, skb);
        skb_reserve(frag, (int)ll_rs);
        skb_put(frag, len + hlen + fhlen);
        skb_reset_network_header(frag);
        frag->transport_header = (u16)(frag->network_header + hlen + fhlen);
        memcpy(frag->data, skb->data, hlen);
        struct ipv6hdr *h = ipv6_hdr(frag);
        h->nexthdr = NEXTHDR_FRAGMENT;
        h->payload_len = htons((u16)(len + fhlen));
        auto *fh = reinterpret_cast<struct frag_hdr *>(frag->data + hlen);
        fh->nexthdr = nexthdr;
        fh->reserved = 0;
        left -= len;
        fh->frag_off = htons((u16)(offset | (left > 0 ? IP6_MF : 0)));
        fh->identification = ident;
        memcpy(frag->data + hlen + fhlen, skb->data + ptr, len);
        ptr += len;
        offset += len;
        err = output(net, sk, frag);
        if (err)
            break;
    }
    if (err)
        kfree_skb(skb);
    else
        consume_skb(skb);
    return err;
}

EXPORT_SYMBOL(ip6_fragment);

namespace {

int ip6_finish_output2(struct net *net, struct sock *sk, struct sk_buff *skb)
{
    (void)net;
    (void)sk;
    struct rt6_info *rt = reinterpret_cast<struct rt6_info *>(skb_dst(skb));
    struct net_device *dev = rt->dst.dev;
    const struct in6_addr *nexthop = rt->rt6i_flags & RTF_GATEWAY ? &rt->rt6i_gateway : &ipv6_hdr(skb)->daddr;
    skb->dev = dev;
    return neigh_xmit(NEIGH_ND_TABLE, dev, nexthop, skb);
}

int ip6_finish_output(struct net *net, struct sock *sk, struct sk_buff *skb)
{
    if (skb->len > ip6_mtu(skb_dst(skb)) && !skb_is_gso(skb))
        return ip6_fragment(net, sk, skb, ip6_finish_output2);
    return ip6_finish_output2(net, sk, skb);
}

} // namespace

extern "C" int ip6_output(struct net *net, struct sock *sk, struct sk_buff *skb)
{
    struct net_device *dev = skb_dst(skb)->dev;
    skb->protocol = htons(ETH_P_IPV6);
    skb->dev = dev;
    return NF_HOOK(NFPROTO_IPV6, NF_INET_POST_ROUTING, net, sk, skb, nullptr, dev, ip6_finish_output);
}

EXPORT_SYMBOL(ip6_output);
