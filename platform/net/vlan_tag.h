// Moving an 802.1Q or 802.1ad tag between the frame and the packet's out-of-band tag, the
// received Ethernet frame's protocol and packet type, and the copy-on-share helpers they use.
#pragma once

#include "platform/net/etherdevice.h"
#include "platform/net/if_vlan.h"
#include "platform/net/skbuff.h"

extern "C" {
// A received frame: sets the device, the MAC header and the packet type, pulls the Ethernet
// header and returns the protocol.
__be16 eth_type_trans(struct sk_buff *skb, struct net_device *dev);
// Takes the tag out of the frame into the out-of-band tag (the frame's data starts at the tag);
// NULL (the packet freed) when the frame is too short or memory is short.
struct sk_buff *skb_vlan_untag(struct sk_buff *skb);
// Writes the out-of-band tag into the frame behind the MAC addresses (data at the MAC header);
// NULL (the packet freed) without memory.
struct sk_buff *__vlan_hwaccel_push_inside(struct sk_buff *skb);
// Writes a tag into the frame mac_len bytes after the MAC header start (data at the MAC header).
struct sk_buff *vlan_insert_inner_tag(struct sk_buff *skb, __be16 vlan_proto, u16 vlan_tci,
                                      unsigned int mac_len);
}

// A packet shared with other holders becomes a private clone (the original reference dropped).
static inline struct sk_buff *skb_share_check(struct sk_buff *skb, gfp_t pri)
{
    if (skb_shared(skb)) {
        struct sk_buff *nskb = skb_clone(skb, pri);
        kfree_skb(skb);
        skb = nskb;
    }
    return skb;
}

// Room for `headroom` bytes in front and a private header: 0 or -ENOMEM.
static inline int skb_cow_head(struct sk_buff *skb, unsigned int headroom)
{
    unsigned int room = skb_headroom(skb);
    int delta = headroom > room ? (int)(headroom - room) : 0;
    if (delta || skb_cloned(skb))
        return pskb_expand_head(skb, ALIGN(delta, NET_SKB_PAD), 0, GFP_ATOMIC);
    return 0;
}

static inline bool pskb_may_pull(struct sk_buff *skb, unsigned int len) { return len <= skb->len; }
