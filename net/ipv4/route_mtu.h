// MTU of IPv4 routes: the MPLS tunnel rule, which measures the label headroom against the output
// device's L2 or MPLS MTU, the route MTU and the forwarding MTU.
#pragma once

#include "platform/net/route.h"

// The MTU left for an IPv4 packet on a route with this tunnel state and output device. An MPLS
// state is measured against the device's own limit, which may leave mtu unreduced; every other
// state gets the platform's headroom subtraction.
static inline unsigned int ip_lwt_mtu(const struct lwtunnel_state *lws, unsigned int mtu,
                                      const struct net_device *dev)
{
    if (lws && lws->type == LWTUNNEL_ENCAP_MPLS) {
        u32 limit = dev->l2mtu ? dev->l2mtu : dev->mtu;
        if (dev->mpls_mtu && dev->mpls_mtu < limit)
            limit = dev->mpls_mtu;
        if (lws->headroom < limit) {
            u32 room = limit - lws->headroom;
            return mtu < room ? mtu : room;
        }
    }
    return mtu - lwtunnel_headroom(lws, mtu);
}

extern "C" {
unsigned int ipv4_mtu(const struct dst_entry *dst);
}

static inline unsigned int ip_dst_mtu_maybe_forward(const struct dst_entry *dst, bool forwarding)
{
    struct net *net = dev_net(dst->dev);
    if (net->ipv4.sysctl_ip_fwd_use_pmtu || ip_mtu_locked(dst) || !forwarding)
        return ipv4_mtu(dst);
    // A forwarded packet is measured against the output device alone; only the route's own MTU
    // (ipv4_mtu) answers with its metric first.
    unsigned int mtu = dst->dev->mtu;
    if (mtu > IP_MAX_MTU)
        mtu = IP_MAX_MTU;
    return ip_lwt_mtu(dst->lwtstate, mtu, dst->dev);
}

// The MTU a packet leaving on its route must fit: the forwarding MTU for a forwarded packet, the
// route MTU for one the board sends. Sockets here always follow the path MTU (there is no probe mode).
static inline unsigned int ip_skb_dst_mtu(const struct sock *sk, const struct sk_buff *skb)
{
    (void)sk;
    return ip_dst_mtu_maybe_forward(skb_dst(skb), (IPCB(skb)->flags & IPSKB_FORWARDED) != 0);
}
