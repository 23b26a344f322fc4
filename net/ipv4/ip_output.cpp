// IPv4 output: the fragment decision against the packet's route MTU (which for a forwarded packet
// is the forwarding MTU with the MPLS tunnel rule), slow-path fragmentation, and the hand-over to
// the next hop's neighbour. Every fragment takes the packet's metadata; the fast-path word comes
// right after the connection-tracking reference.
// Partial: segmented (GSO) packets are not measured segment by segment, and the output goes to the
// ARP neighbour of the next hop without a cached hardware header.
#include <cstring>

#include "net/ipv4/route_mtu.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/net/etherdevice.h"
#include "platform/net/ip.h"
#include "platform/net/neighbour.h"
#include "platform/net/netdevice.h"
#include "platform/net/netfilter.h"

extern "C" void ip_copy_metadata(struct sk_buff *to, struct sk_buff *from)
{
    to->pkt_type = from->pkt_type;
    to->priority = from->priority;
    to->protocol = from->protocol;
    to->skb_iif = from->skb_iif;
    skb_dst_drop(to);
    skb_dst_copy(to, from);
    to->dev = from->dev;
    to->mark = from->mark;
    skb_copy_hash(to, from);
    to->tc_index = from->tc_index;
    nf_copy(to, from);
    to->fp_cookie = from->fp_cookie;
    skb_ext_copy(to, from);
    to->ipvs_property = from->ipvs_property;
    skb_copy_secmark(to, from);
}

extern "C" int ip_do_fragment(struct net *net, struct sock *sk, struct sk_buff *skb, ip_output_fn output)
{
    struct iphdr *iph = ip_hdr(skb);
    unsigned int hlen = iph->ihl * 4u;
    struct dst_entry *dst = skb_dst(skb);
    struct net_device *dev = dst && dst->dev ? dst->dev : skb->dev;
    unsigned int mtu = dst && dst->dev ? ip_skb_dst_mtu(sk, skb) : dev ? dev->mtu : 576;
    // A reassembled packet leaves in pieces no larger than those it came in.
    if (IPCB(skb)->frag_max_size && IPCB(skb)->frag_max_size < mtu)
        mtu = IPCB(skb)->frag_max_size;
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

namespace {

int ip_finish_output2(struct net *net, struct sock *sk, struct sk_buff *skb)
{
    (void)net;
    (void)sk;
    struct rtable *rt = skb_rtable(skb);
    struct net_device *dev = rt->dst.dev;
    __be32 nexthop = rt->rt_uses_gateway ? rt->rt_gw4 : ip_hdr(skb)->daddr;
    skb->dev = dev;
    return neigh_xmit(NEIGH_ARP_TABLE, dev, &nexthop, skb);
}

int ip_fragment(struct net *net, struct sock *sk, struct sk_buff *skb, unsigned int mtu, ip_output_fn output)
{
    if ((ip_hdr(skb)->frag_off & htons(IP_DF)) == 0)
        return ip_do_fragment(net, sk, skb, output);
    if (!skb->ignore_df || (IPCB(skb)->frag_max_size && IPCB(skb)->frag_max_size > mtu)) {
        icmp_send(skb, ICMP_DEST_UNREACH, ICMP_FRAG_NEEDED, htonl(mtu));
        kfree_skb(skb);
        return -EMSGSIZE;
    }
    return ip_do_fragment(net, sk, skb, output);
}

int ip_finish_output(struct net *net, struct sock *sk, struct sk_buff *skb)
{
    unsigned int mtu = ip_skb_dst_mtu(sk, skb);
    if (skb->len > mtu || IPCB(skb)->frag_max_size)
        return ip_fragment(net, sk, skb, mtu, ip_finish_output2);
    return ip_finish_output2(net, sk, skb);
}

} // namespace

extern "C" int ip_output(struct net *net, struct sock *sk, struct sk_buff *skb)
{
    struct net_device *dev = skb_dst(skb)->dev;
    skb->dev = dev;
    skb->protocol = htons(ETH_P_IP);
    return NF_HOOK(NFPROTO_IPV4, NF_INET_POST_ROUTING, net, sk, skb, nullptr, dev, ip_finish_output);
}

EXPORT_SYMBOL(ip_output);
