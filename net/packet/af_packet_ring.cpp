// Packet-socket rings with the 36-byte version-2 header: the receive into a ring frame (the CPU
// that wrote it and the port device the packet entered by, from this CPU's per_cpu_port and the
// port_next chains), the ring set-up with each version's header length, and the options read.
#include <climits>
#include <cstring>

#include "platform/kernel/addrspace.h"
#include "platform/kernel/rcupdate.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/percpu.h"
#include "platform/kernel/slab.h"
#include "platform/kernel/smp.h"
#include "platform/kernel/time.h"
#include "platform/net/af_packet.h"
#include "platform/net/etherdevice.h"
#include "platform/net/if_vlan.h"

namespace {

// The version-3 block descriptor in front of a block's frames, rounded up to 8.
constexpr u64 BLK_HDR_LEN = 48;
u64 blk_plus_priv(u64 sizeof_priv) { return BLK_HDR_LEN + ((sizeof_priv + 7) & ~7ull); }

// The interface index of the port device a packet delivered on `dev` came in by: this CPU's
// per_cpu_port when `dev` is linked somewhere down its port_next chain, else 0. The links are
// read without a lock; whoever builds the chains keeps linked devices alive and never makes a
// cycle.
u32 tpacket_port(const struct net_device *dev)
{
    struct net_device *head = this_cpu_read(per_cpu_port);
    if (!head)
        return 0;
    for (struct net_device *d = READ_ONCE(head->port_next); d; d = READ_ONCE(d->port_next))
        if (d->ifindex == dev->ifindex)
            return (u32)head->ifindex;
    return 0;
}

void free_ring_area(struct packet_ring_buffer *rb)
{
    kvfree(rb->area);
    memset(rb, 0, sizeof(*rb));
}

} // namespace

extern "C" {

int tpacket_rcv(struct sk_buff *skb, struct net_device *dev, struct packet_type *pt, struct net_device *orig_dev)
{
    (void)orig_dev;
    auto *po = static_cast<struct packet_sock *>(pt->af_packet_priv);
    u8 *skb_head = skb->data;
    unsigned int skb_len = skb->len;
    u32 status = TP_STATUS_USER;
    unsigned int snaplen, macoff, netoff;
    void *h;
    struct timespec64 ts;
    u32 ts_status = 0;
    struct sockaddr_ll *sll;
    unsigned int hdrlen;

    if (skb->pkt_type == PACKET_LOOPBACK)
        goto drop;
    if (dev_net(dev) != po->net)
        goto drop;
    // A raw socket gets the link-layer header too; for an outgoing packet a datagram socket
    // starts at the network header.
    if (dev->type == ARPHRD_ETHER && skb_mac_header_was_set(skb)) {
        if (po->type != SOCK_DGRAM)
            skb_push(skb, (unsigned int)(skb->data - skb_mac_header(skb)));
        else if (skb->pkt_type == PACKET_OUTGOING)
            skb_pull(skb, (unsigned int)skb_network_offset(skb));
    }
    snaplen = skb->len;
    if (skb->ip_summed == CHECKSUM_PARTIAL)
        status |= TP_STATUS_CSUMNOTREADY;

    if (po->type == SOCK_DGRAM) {
        macoff = netoff = TPACKET_ALIGN(po->tp_hdrlen) + 16 + po->tp_reserve;
    } else {
        unsigned int maclen = (unsigned int)skb_network_offset(skb);
        netoff = TPACKET_ALIGN(po->tp_hdrlen + (maclen < 16 ? 16 : maclen)) + po->tp_reserve;
        macoff = netoff - maclen;
    }
    // The header's offsets are 16 bits: a reserve that pushes them further cannot be described.
    if (netoff > USHRT_MAX) {
        po->stats.tp_drops++;
        goto drop_n_restore;
    }
    if (po->tp_version <= TPACKET_V2) {
        // Never past the frame's end: a frame too small for the data keeps only the header.
        if ((u64)macoff + snaplen > po->rx_ring.frame_size)
            snaplen = macoff < po->rx_ring.frame_size ? po->rx_ring.frame_size - macoff : 0;
    } else {
        // Partial: the block-based version-3 receive is not here; its packets count as drops.
        po->stats.tp_drops++;
        goto drop_n_restore;
    }

    spin_lock(&po->lock);
    h = packet_current_frame(po, &po->rx_ring, TP_STATUS_KERNEL);
    if (!h) {
        po->stats.tp_drops++;
        spin_unlock(&po->lock);
        goto drop_n_restore;
    }
    packet_increment_head(&po->rx_ring);
    if (po->stats.tp_drops)
        status |= TP_STATUS_LOSING;
    po->stats.tp_packets++;
    spin_unlock(&po->lock);

    skb_copy_bits(skb, 0, static_cast<u8 *>(h) + macoff, (int)snaplen);
    if (skb->tstamp) {
        ts = ktime_to_timespec64(skb->tstamp);
        ts_status = TP_STATUS_TS_SOFTWARE;
    } else {
        ktime_get_real_ts64(&ts);
    }
    status |= ts_status;

    if (po->tp_version == TPACKET_V1) {
        auto *h1 = static_cast<struct tpacket_hdr *>(h);
        h1->tp_len = skb->len;
        h1->tp_snaplen = snaplen;
        h1->tp_mac = (u16)macoff;
        h1->tp_net = (u16)netoff;
        h1->tp_sec = (u32)ts.tv_sec;
        h1->tp_usec = (u32)(ts.tv_nsec / 1000);
        hdrlen = sizeof(*h1);
    } else {
        auto *h2 = static_cast<struct tpacket2_hdr *>(h);
        h2->tp_len = skb->len;
        h2->tp_snaplen = snaplen;
        h2->tp_mac = (u16)macoff;
        h2->tp_net = (u16)netoff;
        h2->tp_sec = (u32)ts.tv_sec;
        h2->tp_nsec = (u32)ts.tv_nsec;
        if (skb_vlan_tag_present(skb)) {
            h2->tp_vlan_tci = skb_vlan_tag_get(skb);
            h2->tp_vlan_tpid = ntohs(skb->vlan_proto);
            status |= TP_STATUS_VLAN_VALID | TP_STATUS_VLAN_TPID_VALID;
        } else {
            h2->tp_vlan_tci = 0;
            h2->tp_vlan_tpid = 0;
        }
        h2->tp_cpu = (u16)smp_processor_id();
        h2->tp_padding = 0;
        h2->tp_port = tpacket_port(dev);
        hdrlen = sizeof(*h2);
    }

    sll = reinterpret_cast<struct sockaddr_ll *>(static_cast<u8 *>(h) + TPACKET_ALIGN(hdrlen));
    packet_fill_sll(sll, skb, dev);
    __packet_set_status(po, h, status);

drop_n_restore:
    if (skb_head != skb->data && skb_shared(skb)) {
        skb->data = skb_head;
        skb->len = skb_len;
    }
drop:
    kfree_skb(skb);
    return 0;
}

int packet_set_ring(struct packet_sock *po, union tpacket_req_u *req_u, int closing, int tx_ring)
{
    struct packet_ring_buffer *rb = tx_ring ? &po->tx_ring : &po->rx_ring;
    struct tpacket_req *req = &req_u->req;
    struct packet_ring_buffer fresh;
    memset(&fresh, 0, sizeof(fresh));

    if (req->tp_block_nr) {
        if (rb->area)
            return -EBUSY;
        switch (po->tp_version) {
        case TPACKET_V1:
            po->tp_hdrlen = (u32)TPACKET_HDRLEN;
            break;
        case TPACKET_V2:
            po->tp_hdrlen = (u32)TPACKET2_HDRLEN;
            break;
        case TPACKET_V3:
            po->tp_hdrlen = (u32)TPACKET3_HDRLEN;
            break;
        }
        if ((int)req->tp_block_size <= 0)
            return -EINVAL;
        if (req->tp_block_size & (PAGE_SIZE - 1))
            return -EINVAL;
        u64 min_frame_size = (u64)po->tp_hdrlen + po->tp_reserve;
        if (po->tp_version >= TPACKET_V3 && !tx_ring &&
            req->tp_block_size <= blk_plus_priv(req_u->req3.tp_sizeof_priv) + min_frame_size)
            return -EINVAL;
        if (req->tp_frame_size < min_frame_size)
            return -EINVAL;
        if (req->tp_frame_size & (TPACKET_ALIGNMENT - 1))
            return -EINVAL;
        fresh.frames_per_block = req->tp_block_size / req->tp_frame_size;
        if (fresh.frames_per_block == 0)
            return -EINVAL;
        if (fresh.frames_per_block > UINT_MAX / req->tp_block_nr)
            return -EINVAL;
        if (fresh.frames_per_block * req->tp_block_nr != req->tp_frame_nr)
            return -EINVAL;
        if (po->tp_version >= TPACKET_V3 && tx_ring &&
            (req_u->req3.tp_retire_blk_tov || req_u->req3.tp_sizeof_priv || req_u->req3.tp_feature_req_word))
            return -EINVAL;
        u64 bytes = (u64)req->tp_block_size * req->tp_block_nr;
        if (bytes > PACKET_RING_MAX_BYTES)
            return -ENOMEM;
        fresh.area = static_cast<u8 *>(kvzalloc((size_t)bytes, GFP_KERNEL));
        if (!fresh.area)
            return -ENOMEM;
        fresh.block_size = req->tp_block_size;
        fresh.block_nr = req->tp_block_nr;
        fresh.frame_size = req->tp_frame_size;
        fresh.frame_max = req->tp_frame_nr - 1;
    } else if (req->tp_frame_nr) {
        return -EINVAL;
    }

    // A mapped ring stays until it is unmapped, except when the socket closes.
    if (!closing && po->mapped) {
        kvfree(fresh.area);
        return -EBUSY;
    }
    mutex_lock(&po->bind_lock);
    bool was_running = po->running;
    packet_unregister_hook(po);
    spin_lock(&po->lock);
    struct packet_ring_buffer old = *rb;
    *rb = fresh;
    po->prot_hook.func = po->rx_ring.area ? tpacket_rcv : packet_rcv;
    skb_queue_purge(&po->sk_receive_queue);
    po->rmem_alloc = 0;
    spin_unlock(&po->lock);
    if (was_running)
        packet_register_hook(po);
    mutex_unlock(&po->bind_lock);
    free_ring_area(&old);
    return 0;
}

int packet_getsockopt(struct packet_sock *po, int level, int optname, void __user *optval, int __user *optlen)
{
    int len;
    int val;
    const void *data = &val;
    int lv = sizeof(int);
    struct tpacket_stats st;

    if (level != SOL_PACKET)
        return -ENOPROTOOPT;
    if (get_user(len, optlen))
        return -EFAULT;
    if (len < 0)
        return -EINVAL;

    switch (optname) {
    case PACKET_STATISTICS:
        spin_lock(&po->lock);
        st = po->stats;
        memset(&po->stats, 0, sizeof(po->stats));
        spin_unlock(&po->lock);
        st.tp_packets += st.tp_drops;
        data = &st;
        lv = sizeof(st);
        break;
    case PACKET_VERSION:
        val = po->tp_version;
        break;
    case PACKET_HDRLEN:
        if (len > (int)sizeof(int))
            len = sizeof(int);
        if (len < (int)sizeof(int))
            return -EINVAL;
        if (copy_from_user(&val, optval, (size_t)len))
            return -EFAULT;
        switch (val) {
        case TPACKET_V1:
            val = sizeof(struct tpacket_hdr);
            break;
        case TPACKET_V2:
            val = sizeof(struct tpacket2_hdr);
            break;
        case TPACKET_V3:
            val = sizeof(struct tpacket3_hdr);
            break;
        default:
            return -EINVAL;
        }
        break;
    case PACKET_RESERVE:
        val = (int)po->tp_reserve;
        break;
    case PACKET_LOSS:
        val = po->tp_loss;
        break;
    case PACKET_TX_HAS_OFF:
        val = po->tp_tx_has_off;
        break;
    default:
        return -ENOPROTOOPT;
    }
    if (len > lv)
        len = lv;
    if (put_user(len, optlen))
        return -EFAULT;
    if (copy_to_user(optval, data, (size_t)len))
        return -EFAULT;
    return 0;
}

} // extern "C"

EXPORT_SYMBOL(packet_getsockopt);
