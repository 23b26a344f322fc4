// Output of an IPv4 packet into an IPsec tunnel: before the outer header is built, a packet that
// may not be fragmented must fit its route, a segmented one segment by segment against the
// forwarding MTU (with the MPLS tunnel rule); one that does not gets the ICMP error naming the MTU.
// Partial: no states or transforms: the path ends after the inner header's protocol is noted, and
// a packet of a local socket is refused without the socket's error report.
#include "net/ipv4/xfrm4_output.h"

#include "net/ipv4/route_mtu.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/net/etherdevice.h"

#define IPPROTO_TCP 6
#define IPPROTO_UDP 17

namespace {

// One segment's length from its IPv4 header on: the headers, then gso_size of payload.
unsigned int skb_gso_network_seglen(const struct sk_buff *skb)
{
    const struct iphdr *iph = ip_hdr(skb);
    unsigned int hdrs = iph->ihl * 4u;
    if (iph->protocol == IPPROTO_TCP)
        hdrs += (skb_network_header(skb)[hdrs + 12] >> 4) * 4u; // the TCP data offset
    else if (iph->protocol == IPPROTO_UDP)
        hdrs += 8;
    return hdrs + skb_shinfo(skb)->gso_size;
}

} // namespace

extern "C" int xfrm4_tunnel_check_size(struct sk_buff *skb)
{
    if (IPCB(skb)->flags & IPSKB_XFRM_TUNNEL_SIZE)
        return 0;
    if (!(ip_hdr(skb)->frag_off & htons(IP_DF)) || skb->ignore_df)
        return 0;
    unsigned int mtu = ipv4_mtu(skb_dst(skb));
    if ((!skb_is_gso(skb) && skb->len > mtu) ||
        (skb_is_gso(skb) && skb_gso_network_seglen(skb) > ip_skb_dst_mtu(skb->sk, skb))) {
        skb->protocol = htons(ETH_P_IP);
        if (!skb->sk)
            icmp_send(skb, ICMP_DEST_UNREACH, ICMP_FRAG_NEEDED, htonl(mtu));
        return -EMSGSIZE;
    }
    return 0;
}

extern "C" int xfrm4_extract_output(struct xfrm_state *x, struct sk_buff *skb)
{
    (void)x;
    int err = xfrm4_tunnel_check_size(skb);
    if (err)
        return err;
    XFRM_MODE_SKB_CB(skb)->protocol = ip_hdr(skb)->protocol;
    return 0;
}

EXPORT_SYMBOL(xfrm4_extract_output);
