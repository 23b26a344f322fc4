// Tag removal and insertion of 802.1Q frames, and the Ethernet receive classification.
#include "platform/net/vlan_tag.h"

#include <cstring>

#include "platform/kernel/export.h"

namespace {

bool ether_addr_equal(const u8 *a, const u8 *b) { return memcmp(a, b, ETH_ALEN) == 0; }

} // namespace

extern "C" __be16 eth_type_trans(struct sk_buff *skb, struct net_device *dev)
{
    skb->dev = dev;
    skb_reset_mac_header(skb);
    const struct ethhdr *eth = (const struct ethhdr *)skb->data;
    __skb_pull(skb, ETH_HLEN);
    if (eth->h_dest[0] & 1)
        skb->pkt_type = ether_addr_equal(eth->h_dest, dev->broadcast) ? PACKET_BROADCAST
                                                                      : PACKET_MULTICAST;
    else if (!ether_addr_equal(eth->h_dest, dev->dev_addr))
        skb->pkt_type = PACKET_OTHERHOST;
    return eth->h_proto;
}

extern "C" struct sk_buff *skb_vlan_untag(struct sk_buff *skb)
{
    if (skb_vlan_tag_present(skb))
        return skb; // the out-of-band tag is taken: an inner one stays in the frame
    skb = skb_share_check(skb, GFP_ATOMIC);
    if (!skb)
        return nullptr;
    if (!pskb_may_pull(skb, VLAN_HLEN) || skb_cow_head(skb, 0) < 0) {
        kfree_skb(skb);
        return nullptr;
    }
    const struct vlan_hdr *vhdr = (const struct vlan_hdr *)skb->data;
    __vlan_hwaccel_put_tag(skb, skb->protocol, ntohs(vhdr->h_vlan_TCI));
    skb->protocol = vhdr->h_vlan_encapsulated_proto;
    __skb_pull(skb, VLAN_HLEN);
    // The MAC addresses move up over the tag, so the MAC header stays contiguous.
    unsigned char *mac = skb_mac_header(skb);
    memmove(mac + VLAN_HLEN, mac, 2 * ETH_ALEN);
    skb->mac_header += VLAN_HLEN;
    skb_reset_network_header(skb);
    skb_reset_transport_header(skb);
    skb_reset_mac_len(skb);
    return skb;
}

extern "C" struct sk_buff *vlan_insert_inner_tag(struct sk_buff *skb, __be16 vlan_proto,
                                                 u16 vlan_tci, unsigned int mac_len)
{
    if (skb_cow_head(skb, VLAN_HLEN) < 0) {
        kfree_skb(skb);
        return nullptr;
    }
    constexpr unsigned int ETH_TLEN = 2;
    __skb_push(skb, VLAN_HLEN);
    // The MAC header without its protocol word moves to the front; the old protocol word becomes
    // the tag's encapsulated protocol.
    if (mac_len > ETH_TLEN)
        memmove(skb->data, skb->data + VLAN_HLEN, mac_len - ETH_TLEN);
    skb->mac_header -= VLAN_HLEN;
    auto *veth = (struct vlan_ethhdr *)(skb->data + mac_len - ETH_HLEN);
    if (mac_len >= ETH_TLEN)
        veth->h_vlan_proto = vlan_proto;
    else
        veth->h_vlan_encapsulated_proto = skb->protocol;
    veth->h_vlan_TCI = htons(vlan_tci);
    return skb;
}

extern "C" struct sk_buff *__vlan_hwaccel_push_inside(struct sk_buff *skb)
{
    skb = vlan_insert_inner_tag(skb, skb->vlan_proto, skb_vlan_tag_get(skb), ETH_HLEN);
    if (skb) {
        skb->protocol = skb->vlan_proto;
        __vlan_hwaccel_clear_tag(skb);
    }
    return skb;
}

EXPORT_SYMBOL(eth_type_trans);
EXPORT_SYMBOL(skb_vlan_untag);
EXPORT_SYMBOL(__vlan_hwaccel_push_inside);
EXPORT_SYMBOL(vlan_insert_inner_tag);
