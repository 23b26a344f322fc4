// IPv4 forwarding, exported for the outside packet modules: the packet leaves through its route
// when it fits the forwarding MTU (with the MPLS tunnel rule) or may be fragmented.
#include "platform/kernel/export.h"
#include "platform/net/netdevice.h"
#include "net/ipv4/route_mtu.h"

namespace {

bool ip_exceeds_mtu(const struct sk_buff *skb, unsigned int mtu)
{
    if (skb->len <= mtu)
        return false;
    if ((ip_hdr(skb)->frag_off & htons(IP_DF)) == 0)
        return false;
    if (skb->ignore_df)
        return false;
    // Partial: a segmented packet is not measured segment by segment.
    return true;
}

int ip_decrease_ttl(struct iphdr *iph)
{
    u32 check = iph->check;
    check += htons(0x0100);
    iph->check = (u16)(check + (check >= 0xFFFF));
    return --iph->ttl;
}

int ip_forward_finish(struct net *net, struct sock *sk, struct sk_buff *skb)
{
    struct dst_entry *dst = skb_dst(skb);
    if (dst->output)
        return dst->output(net, sk, skb);
    kfree_skb(skb);
    return NET_RX_DROP;
}

} // namespace

// Partial: the forwarding hooks, IPsec policy checks, router alerts and redirects are not here.
extern "C" int ip_forward(struct sk_buff *skb)
{
    if (skb->pkt_type != PACKET_HOST || !skb_dst(skb))
        goto drop;
    IPCB(skb)->flags |= IPSKB_FORWARDED;
    if (ip_hdr(skb)->ttl <= 1) {
        icmp_send(skb, ICMP_TIME_EXCEEDED, ICMP_EXC_TTL, 0);
        goto drop;
    }
    {
        struct rtable *rt = skb_rtable(skb);
        unsigned int mtu = ip_dst_mtu_maybe_forward(&rt->dst, true);
        if (ip_exceeds_mtu(skb, mtu)) {
            icmp_send(skb, ICMP_DEST_UNREACH, ICMP_FRAG_NEEDED, htonl(mtu));
            goto drop;
        }
        ip_decrease_ttl(ip_hdr(skb));
        return ip_forward_finish(dev_net(rt->dst.dev), nullptr, skb);
    }
drop:
    kfree_skb(skb);
    return NET_RX_DROP;
}

EXPORT_SYMBOL(ip_forward);
