// The transmit of a packet socket's ring: every frame that user space marked, from the offset
// its header gives or from behind the header, checked against the device's limits; a sent frame
// becomes available again when its packet is freed.
#include <cstring>

#include "net/packet/af_packet_mtu.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/printk.h"
#include "platform/net/af_packet.h"
#include "platform/net/dev_core.h"
#include "platform/net/etherdevice.h"
#include "platform/net/rtnetlink.h"

namespace {

struct packet_sock *pkt_sk(struct sock *sk) { return container_of(sk, struct packet_sock, sk); }

// A sent frame's packet is freed: its frame is the user's again.
void tpacket_destruct_skb(struct sk_buff *skb)
{
    struct packet_sock *po = pkt_sk(skb->sk);
    void *ph = skb_shinfo(skb)->destructor_arg;
    if (ph) {
        po->tx_ring.pending--;
        __packet_set_status(po, ph, TP_STATUS_AVAILABLE);
    }
}

// The frame's data: from the header's own offset when the socket asked for it (checked to lie
// inside the frame behind the header), else right behind the header.
int tpacket_parse_header(struct packet_sock *po, void *frame, u64 size_max, void **data)
{
    u32 tp_len;
    unsigned int off;
    switch (po->tp_version) {
    case TPACKET_V3:
        if (static_cast<struct tpacket3_hdr *>(frame)->tp_next_offset != 0)
            return -EINVAL;
        tp_len = static_cast<struct tpacket3_hdr *>(frame)->tp_len;
        break;
    case TPACKET_V2:
        tp_len = static_cast<struct tpacket2_hdr *>(frame)->tp_len;
        break;
    default:
        tp_len = static_cast<struct tpacket_hdr *>(frame)->tp_len;
        break;
    }
    if (tp_len > size_max) {
        printk(KERN_ERR "packet size is too long (%u > %llu)\n", tp_len, (unsigned long long)size_max);
        return -EMSGSIZE;
    }
    if (po->tp_tx_has_off) {
        unsigned int off_min = po->tp_hdrlen - (unsigned int)sizeof(struct sockaddr_ll);
        unsigned int off_max = po->tx_ring.frame_size - tp_len;
        bool dgram = po->type == SOCK_DGRAM;
        switch (po->tp_version) {
        case TPACKET_V3:
            off = dgram ? static_cast<struct tpacket3_hdr *>(frame)->tp_net
                        : static_cast<struct tpacket3_hdr *>(frame)->tp_mac;
            break;
        case TPACKET_V2:
            off = dgram ? static_cast<struct tpacket2_hdr *>(frame)->tp_net
                        : static_cast<struct tpacket2_hdr *>(frame)->tp_mac;
            break;
        default:
            off = dgram ? static_cast<struct tpacket_hdr *>(frame)->tp_net
                        : static_cast<struct tpacket_hdr *>(frame)->tp_mac;
            break;
        }
        if (off < off_min || off_max < off)
            return -EINVAL;
    } else {
        off = po->tp_hdrlen - (unsigned int)sizeof(struct sockaddr_ll);
    }
    *data = static_cast<u8 *>(frame) + off;
    return (int)tp_len;
}

struct sk_buff *tpacket_fill_skb(struct packet_sock *po, struct net_device *dev, void *frame, const void *data,
                                 int tp_len)
{
    unsigned int hlen = ((unsigned int)dev->hard_header_len + dev->needed_headroom + 15) & ~15u;
    struct sk_buff *skb = alloc_skb(hlen + (unsigned int)tp_len + dev->needed_tailroom, GFP_KERNEL);
    if (!skb)
        return nullptr;
    skb_reserve(skb, (int)hlen);
    memcpy(skb_put(skb, (unsigned int)tp_len), data, (size_t)tp_len);
    skb->dev = dev;
    skb->protocol = po->num;
    skb_reset_mac_header(skb);
    if (po->type == SOCK_RAW && dev->type == ARPHRD_ETHER && tp_len >= ETH_HLEN) {
        skb->protocol = eth_hdr(skb)->h_proto;
        skb_set_network_header(skb, ETH_HLEN);
    } else {
        skb_reset_network_header(skb);
    }
    skb->sk = &po->sk;
    skb->destructor = tpacket_destruct_skb;
    skb_shinfo(skb)->destructor_arg = frame;
    return skb;
}

} // namespace

extern "C" {

int tpacket_snd(struct packet_sock *po)
{
    rtnl_lock();
    struct net_device *dev = po->ifindex ? dev_get_by_index(po->net, po->ifindex) : nullptr;
    rtnl_unlock();
    if (!dev)
        return -ENXIO;
    int err = 0;
    int len_sum = 0;
    if (!(dev->flags & IFF_UP)) {
        err = -ENETDOWN;
        goto out;
    }
    {
        const struct packet_tx_sock limits = {po->type, po->nofcs != 0, false, 0};
        u64 size_max = tpacket_size_max(&limits, dev, po->tx_ring.frame_size, po->tp_hdrlen);
        for (;;) {
            void *ph = packet_current_frame(po, &po->tx_ring, TP_STATUS_SEND_REQUEST);
            if (!ph)
                break;
            void *data;
            struct sk_buff *skb = nullptr;
            int tp_len = tpacket_parse_header(po, ph, size_max, &data);
            if (tp_len >= 0) {
                int err_len = tpacket_frame_len_check(&limits, dev, po->tx_ring.frame_size, po->tp_hdrlen, data,
                                                      (size_t)tp_len);
                if (err_len)
                    tp_len = err_len;
                if (tp_len >= 0) {
                    skb = tpacket_fill_skb(po, dev, ph, data, tp_len);
                    if (!skb)
                        tp_len = -ENOBUFS;
                }
            }
            if (tp_len < 0) {
                if (po->tp_loss && tp_len != -ENOBUFS) {
                    __packet_set_status(po, ph, TP_STATUS_AVAILABLE);
                    packet_increment_head(&po->tx_ring);
                    continue;
                }
                __packet_set_status(po, ph, TP_STATUS_WRONG_FORMAT);
                err = tp_len;
                goto out;
            }
            __packet_set_status(po, ph, TP_STATUS_SENDING);
            po->tx_ring.pending++;
            int rc = dev_queue_xmit(skb);
            if (rc > 0 && (rc & NET_XMIT_MASK) == NET_XMIT_DROP && __packet_get_status(po, ph) == TP_STATUS_AVAILABLE) {
                // Dropped and already freed: the frame goes back to the sender's hands.
                __packet_set_status(po, ph, TP_STATUS_SEND_REQUEST);
                err = -ENOBUFS;
                goto out;
            }
            packet_increment_head(&po->tx_ring);
            len_sum += tp_len;
        }
        err = len_sum;
    }
out:
    dev_put(dev);
    return err;
}

} // extern "C"


