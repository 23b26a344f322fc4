// Frame-size limits of packet-socket sends. While a device has an L2 MTU, the limit is that L2
// MTU plus the header room, with no allowance for a VLAN tag or a check sequence; the sums are
// taken in 64 bits so that a huge L2 MTU cannot wrap into a small limit.
#include "net/packet/af_packet_mtu.h"

#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/net/etherdevice.h"
#include "platform/net/if_vlan.h"

namespace {

u64 reserve_of(const struct packet_tx_sock *po, const struct net_device *dev)
{
    return po->type == SOCK_RAW ? dev->hard_header_len : 0;
}

int extra_len_of(const struct packet_tx_sock *po, const struct net_device *dev, u64 *extra)
{
    *extra = 0;
    if (po->nofcs) {
        if (!(dev->priv_flags & IFF_SUPP_NOFCS))
            return -EPROTONOSUPPORT;
        *extra = 4; // the sender's own check sequence
    }
    return 0;
}

// A frame one tag longer than the MTU passes only as an 802.1Q-tagged Ethernet frame.
bool packet_extra_vlan_len_allowed(const struct net_device *dev, const void *frame, size_t len)
{
    if (dev->type != ARPHRD_ETHER || len < ETH_HLEN)
        return false;
    struct ethhdr eth;
    memcpy(&eth, frame, sizeof(eth));
    return eth.h_proto == htons(ETH_P_8021Q);
}

} // namespace

extern "C" int packet_spkt_len_check(const struct packet_tx_sock *po, const struct net_device *dev,
                                     const void *frame, size_t len)
{
    u64 extra;
    int err = extra_len_of(po, dev, &extra);
    if (err)
        return err;
    u64 l2mtu = dev->l2mtu;
    if (l2mtu) {
        if (len > l2mtu + dev->hard_header_len)
            return -EMSGSIZE;
    } else {
        if (len > (u64)dev->mtu + dev->hard_header_len + VLAN_HLEN + extra)
            return -EMSGSIZE;
        if (len > (u64)dev->mtu + dev->hard_header_len + extra && !packet_extra_vlan_len_allowed(dev, frame, len))
            return -EMSGSIZE;
    }
    return 0;
}

extern "C" int packet_snd_len_check(const struct packet_tx_sock *po, const struct net_device *dev,
                                    const void *frame, size_t len)
{
    u64 extra;
    int err = extra_len_of(po, dev, &extra);
    if (err)
        return err;
    u64 reserve = reserve_of(po, dev);
    u64 mtu = dev->l2mtu ? dev->l2mtu : dev->mtu;
    if (!po->vnet_gso_type) {
        if (len > mtu + reserve + VLAN_HLEN + extra)
            return -EMSGSIZE;
        if (!dev->l2mtu && len > mtu + reserve + extra && !packet_extra_vlan_len_allowed(dev, frame, len))
            return -EMSGSIZE;
    }
    return 0;
}

extern "C" u64 tpacket_size_max(const struct packet_tx_sock *po, const struct net_device *dev, u32 frame_size,
                                u32 tp_hdrlen)
{
    s64 size_max = (s64)frame_size - ((s64)tp_hdrlen - TPACKET_ADDR_LEN);
    if (size_max < 0)
        size_max = 0;
    u64 mtu = dev->l2mtu ? dev->l2mtu : dev->mtu;
    u64 cap = mtu + reserve_of(po, dev) + VLAN_HLEN;
    if ((u64)size_max > cap && !po->has_vnet_hdr)
        return cap;
    return (u64)size_max;
}

extern "C" int tpacket_frame_len_check(const struct packet_tx_sock *po, const struct net_device *dev, u32 frame_size,
                                       u32 tp_hdrlen, const void *frame, size_t tp_len)
{
    if (tp_len > tpacket_size_max(po, dev, frame_size, tp_hdrlen))
        return -EMSGSIZE;
    // The per-frame test keeps the MTU, L2 MTU or not.
    if (!po->has_vnet_hdr && tp_len > (u64)dev->mtu + reserve_of(po, dev) &&
        !packet_extra_vlan_len_allowed(dev, frame, tp_len))
        return -EMSGSIZE;
    return 0;
}

EXPORT_SYMBOL(packet_spkt_len_check);
EXPORT_SYMBOL(packet_snd_len_check);
EXPORT_SYMBOL(tpacket_size_max);
EXPORT_SYMBOL(tpacket_frame_len_check);
