// IPv6 slow-path fragmentation of a packet with the fixed header only: a fragment header after it
// in every fragment, the payload cut at 8-byte units, the metadata copied from the packet.
#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/net/ip.h"
#include "platform/net/netdevice.h"

namespace {
u32 next_ident = 0x100;
} // namespace

extern "C" int ip6_fragment(struct net *net, struct sock *sk, struct sk_buff *skb, ip_output_fn output)
{
    const unsigned int hlen = sizeof(struct ipv6hdr);
    const unsigned int fhlen = sizeof(struct frag_hdr);
    struct dst_entry *dst = skb_dst(skb);
    struct net_device *dev = dst && dst->dev ? dst->dev : skb->dev;
    unsigned int mtu = dev ? dev->mtu : 1280;
    if (mtu < hlen + fhlen + 8 || skb->len < hlen) {
        kfree_skb(skb);
        return -EINVAL;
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
