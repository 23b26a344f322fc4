// IPv4 slow-path fragmentation: the header copied into each fragment with its offset, length and
// checksum, the payload cut at 8-byte units, the metadata copied from the packet.
#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/net/ip.h"
#include "platform/net/netdevice.h"

extern "C" u16 ip_fast_csum(const void *iph, unsigned int ihl)
{
    const u8 *p = static_cast<const u8 *>(iph);
    u32 sum = 0;
    for (unsigned int i = 0; i < ihl * 4; i += 2)
        sum += (u32)(p[i] | (p[i + 1] << 8));
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return (u16)~sum;
}

extern "C" int ip_do_fragment(struct net *net, struct sock *sk, struct sk_buff *skb, ip_output_fn output)
{
    struct iphdr *iph = ip_hdr(skb);
    unsigned int hlen = iph->ihl * 4u;
    struct dst_entry *dst = skb_dst(skb);
    struct net_device *dev = dst && dst->dev ? dst->dev : skb->dev;
    unsigned int mtu = dev ? dev->mtu : 576;
    if (mtu < hlen + 8 || skb->len < hlen) {
        kfree_skb(skb);
        return -EINVAL;
    }
    unsigned int left = skb->len - hlen;
    unsigned int ptr = hlen;
    unsigned int ll_rs = dev ? ALIGN((unsigned int)dev->hard_header_len + dev->needed_headroom, 16u) : 16;
    u16 base_off = ntohs(iph->frag_off);
    unsigned int offset = (base_off & IP_OFFSET) << 3;
    bool not_last_frag = base_off & IP_MF;
    int err = 0;

    while (left > 0) {
        unsigned int len = left > mtu - hlen ? ((mtu - hlen) & ~7u) : left;
        struct sk_buff *skb2 = alloc_skb(len + hlen + ll_rs, GFP_ATOMIC);
        if (!skb2) {
            err = -ENOMEM;
            break;
        }
        ip_copy_metadata(skb2, skb);
        skb_reserve(skb2, (int)ll_rs);
        skb_put(skb2, len + hlen);
        skb_reset_network_header(skb2);
        skb2->transport_header = (u16)(skb2->network_header + hlen);
        memcpy(skb_network_header(skb2), skb->data, hlen);
        memcpy(skb2->data + hlen, skb->data + ptr, len);
        left -= len;
        struct iphdr *fh = ip_hdr(skb2);
        u16 off = (u16)((offset >> 3) | (base_off & ~IP_OFFSET & ~IP_MF));
        if (left > 0 || not_last_frag)
            off |= IP_MF;
        fh->frag_off = htons(off);
        fh->tot_len = htons((u16)(len + hlen));
        ip_send_check(fh);
        ptr += len;
        offset += len;
        err = output(net, sk, skb2);
        if (err)
            break;
    }
    if (err)
        kfree_skb(skb);
    else
        consume_skb(skb);
    return err;
}

EXPORT_SYMBOL(ip_do_fragment);
