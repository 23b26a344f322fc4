// IPv4 output into an IPsec tunnel, as far as the tunnel's size check.
#pragma once

#include "platform/net/ip.h"

struct xfrm_state;

// What the tunnel keeps of the inner packet in its control block, after IPv4's own.
struct xfrm_mode_skb_cb {
    struct inet_skb_parm header;
    u8 protocol;
};
#define XFRM_MODE_SKB_CB(skb) (reinterpret_cast<struct xfrm_mode_skb_cb *>((skb)->cb))

extern "C" {
// 0 when the packet (its data at the IPv4 header, its route set) fits the tunnel's route or may be
// fragmented; -EMSGSIZE otherwise, after the ICMP error for a packet that is not the board's own.
int xfrm4_tunnel_check_size(struct sk_buff *skb);
// The first step of tunnel output: the size check, then the inner protocol is noted. The packet
// stays the caller's either way.
int xfrm4_extract_output(struct xfrm_state *x, struct sk_buff *skb);
}
