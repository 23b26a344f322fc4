// Hand-over of a tagged packet to the VLAN device of its tag: the packet becomes the device's,
// the tag goes back into the frame unless the device reorders headers, the priority comes straight
// from the tag, and the device counts the packet, also in the VLAN driver's extra record when it
// asks for that.
#include "net/8021q/vlan_core.h"

#include <cstring>

#include "platform/kernel/export.h"
#include "platform/kernel/u64_stats.h"
#include "platform/net/vlan_dev.h"
#include "platform/net/vlan_tag.h"

extern "C" bool vlan_do_receive(struct sk_buff **skbp)
{
    struct sk_buff *skb = *skbp;
    __be16 vlan_proto = skb->vlan_proto;
    u16 vlan_id = skb_vlan_tag_get_id(skb);
    struct net_device *vlan_dev = vlan_find_dev(skb->dev, vlan_proto, vlan_id);
    if (!vlan_dev)
        return false;
    skb = *skbp = skb_share_check(skb, GFP_ATOMIC);
    if (unlikely(!skb))
        return false;
    if (unlikely(!(vlan_dev->flags & IFF_UP))) {
        kfree_skb(skb);
        *skbp = nullptr;
        return false;
    }
    skb->dev = vlan_dev;
    if (unlikely(skb->pkt_type == PACKET_OTHERHOST) &&
        memcmp(eth_hdr(skb)->h_dest, vlan_dev->dev_addr, ETH_ALEN) == 0)
        skb->pkt_type = PACKET_HOST;

    struct vlan_dev_priv *vlan = vlan_dev_priv(vlan_dev);
    if (!(vlan->flags & VLAN_FLAG_REORDER_HDR) && !(vlan_dev->priv_flags & IFF_BRIDGE_PORT)) {
        unsigned int offset = (unsigned int)(skb->data - skb_mac_header(skb));
        __skb_push(skb, offset);
        skb = *skbp = vlan_insert_inner_tag(skb, skb->vlan_proto, skb->vlan_tci, skb->mac_len);
        if (!skb)
            return false;
        __skb_pull(skb, offset + VLAN_HLEN);
        skb_reset_mac_len(skb);
    }
    // The tag's priority code point as it is: the ingress map is not consulted.
    skb->priority = (u32)((skb->vlan_tci & VLAN_PRIO_MASK) >> VLAN_PRIO_SHIFT);
    __vlan_hwaccel_clear_tag(skb);

    struct vlan_pcpu_stats *rx_stats = this_cpu_ptr(vlan->vlan_pcpu_stats);
    u64_stats_update_begin(&rx_stats->syncp);
    rx_stats->rx_packets++;
    rx_stats->rx_bytes += skb->len;
    if (skb->pkt_type == PACKET_MULTICAST)
        rx_stats->rx_multicast++;
    u64_stats_update_end(&rx_stats->syncp);

    // The outside VLAN driver's own count of received packets, kept in the transmit counters of
    // its extra record.
    if ((vlan->flags & VLAN_FLAG_EXTRA_RX_STATS) && vlan->extra_pcpu_stats) {
        struct vlan_pcpu_stats *extra = this_cpu_ptr(vlan->extra_pcpu_stats);
        u64_stats_update_begin(&extra->syncp);
        extra->tx_packets++;
        extra->tx_bytes += skb->len;
        u64_stats_update_end(&extra->syncp);
    }
    return true;
}

EXPORT_SYMBOL(vlan_do_receive);
