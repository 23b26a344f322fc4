// The sends of a packet socket without a transmit ring: one frame from the caller's buffer, to the
// bound device or the one an address names, within the device's frame-size limits; and the send
// of a SOCK_PACKET socket, whose address names the device by name.
#include <climits>
#include <cstring>

#include "net/packet/af_packet_mtu.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/net/af_packet.h"
#include "platform/net/dev_core.h"
#include "platform/net/etherdevice.h"
#include "platform/net/rtnetlink.h"

namespace {

struct net_device *device_by_index(struct packet_sock *po, int ifindex)
{
    if (ifindex <= 0)
        return nullptr;
    rtnl_lock();
    struct net_device *dev = dev_get_by_index(po->net, ifindex);
    rtnl_unlock();
    return dev;
}

// A raw frame must hold the device's whole link-layer header.
bool header_fits(const struct net_device *dev, size_t len) { return len >= dev->hard_header_len; }

// A raw frame sent to every protocol takes its protocol from its own header.
__be16 frame_protocol(const struct net_device *dev, const struct sk_buff *skb, __be16 proto)
{
    if ((proto && proto != htons(ETH_P_ALL)) || dev->type != ARPHRD_ETHER || skb->len < ETH_HLEN)
        return proto;
    return eth_hdr(skb)->h_proto;
}

// Builds the packet: headroom for the device, then the Ethernet header of a datagram (to `dest`)
// or nothing, then the caller's bytes.
struct sk_buff *build_skb(struct packet_sock *po, struct net_device *dev, const void *buf, size_t len,
                          __be16 proto, const u8 *dest, int *err)
{
    bool dgram_header = po->type == SOCK_DGRAM && dev->type == ARPHRD_ETHER && dev->hard_header_len >= ETH_HLEN;
    if (dgram_header && !dest) {
        *err = -EINVAL;
        return nullptr;
    }
    unsigned int hlen = ((unsigned int)dev->hard_header_len + dev->needed_headroom + 15) & ~15u;
    struct sk_buff *skb = alloc_skb(hlen + (unsigned int)len + dev->needed_tailroom, GFP_KERNEL);
    if (!skb) {
        *err = -ENOBUFS;
        return nullptr;
    }
    skb_reserve(skb, (int)hlen);
    memcpy(skb_put(skb, (unsigned int)len), buf, len);
    skb_reset_network_header(skb);
    if (dgram_header) {
        auto *eth = static_cast<struct ethhdr *>(skb_push(skb, ETH_HLEN));
        memcpy(eth->h_dest, dest, ETH_ALEN);
        memcpy(eth->h_source, dev->dev_addr, ETH_ALEN);
        eth->h_proto = proto;
    }
    skb_reset_mac_header(skb);
    if (po->type != SOCK_DGRAM && dev->type == ARPHRD_ETHER && skb->len >= ETH_HLEN)
        skb_set_network_header(skb, ETH_HLEN);
    skb->dev = dev;
    skb->protocol = po->type == SOCK_DGRAM ? proto : frame_protocol(dev, skb, proto);
    return skb;
}

// Hands it to the device's queue: a drop on the way is the sender's error.
int xmit(struct sk_buff *skb)
{
    int rc = dev_queue_xmit(skb);
    if (rc > 0)
        return rc == NET_XMIT_CN ? 0 : -ENOBUFS;
    return rc;
}

typedef int (*len_check_fn)(const struct packet_tx_sock *po, const struct net_device *dev, const void *frame,
                            size_t len);

// One frame on a device the caller holds, checked by the send path's own limits.
int send_frame(struct packet_sock *po, struct net_device *dev, const void *buf, size_t len, __be16 proto,
               const u8 *dest, len_check_fn len_check)
{
    if (!(dev->flags & IFF_UP))
        return -ENETDOWN;
    if (po->type != SOCK_DGRAM && !header_fits(dev, len))
        return -EINVAL;
    int err;
    struct sk_buff *skb = build_skb(po, dev, buf, len, proto, dest, &err);
    if (!skb)
        return err;
    if (po->type == SOCK_PACKET)
        skb->protocol = proto;
    // The limits count a datagram's payload, and look at its frame for a VLAN tag.
    const struct packet_tx_sock limits = {po->type, po->nofcs != 0, false, 0};
    err = len_check(&limits, dev, skb->data, len);
    if (err) {
        kfree_skb(skb);
        return err;
    }
    err = xmit(skb);
    return err ? err : (int)len;
}

} // namespace

extern "C" {

int packet_sendmsg(struct packet_sock *po, const void *buf, size_t len, const struct sockaddr_ll *addr)
{
    if (po->tx_ring.area)
        return tpacket_snd(po);
    if (po->type == SOCK_PACKET)
        return -EOPNOTSUPP;
    if (len > INT_MAX)
        return -EMSGSIZE;
    __be16 proto = po->num;
    int ifindex = po->ifindex;
    const u8 *dest = nullptr;
    if (addr) {
        proto = addr->sll_protocol;
        ifindex = addr->sll_ifindex;
        if (addr->sll_halen == ETH_ALEN)
            dest = addr->sll_addr;
    }
    struct net_device *dev = device_by_index(po, ifindex);
    if (!dev)
        return -ENXIO;
    int err = send_frame(po, dev, buf, len, proto, dest, packet_snd_len_check);
    dev_put(dev);
    return err;
}

int packet_sendmsg_spkt(struct packet_sock *po, const void *buf, size_t len, const struct sockaddr_pkt *addr,
                        int addrlen)
{
    if (!addr)
        return -ENOTCONN;
    if (addrlen < 16) // the platform's smallest socket address
        return -EINVAL;
    if (po->type != SOCK_PACKET)
        return -EOPNOTSUPP;
    if (len > INT_MAX)
        return -EMSGSIZE;
    __be16 proto = addrlen == (int)sizeof(struct sockaddr_pkt) ? addr->spkt_protocol : 0;
    char name[sizeof(addr->spkt_device) + 1];
    memcpy(name, addr->spkt_device, sizeof(addr->spkt_device));
    name[sizeof(addr->spkt_device)] = '\0';
    rtnl_lock();
    struct net_device *dev = dev_get_by_name(po->net, name);
    rtnl_unlock();
    if (!dev)
        return -ENODEV;
    int err = send_frame(po, dev, buf, len, proto, nullptr, packet_spkt_len_check);
    dev_put(dev);
    return err;
}

} // extern "C"

EXPORT_SYMBOL(packet_sendmsg);
EXPORT_SYMBOL(packet_sendmsg_spkt);
