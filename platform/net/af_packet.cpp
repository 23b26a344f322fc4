// Packet sockets: creation and binding, the options that are not the ring's, the mapping of the
// rings, the socket's own receive queue, and the transmit of a ring's marked frames.
#include "platform/net/af_packet.h"

#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/rcupdate.h"
#include "platform/kernel/export.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/slab.h"
#include "platform/net/dev_core.h"
#include "platform/net/etherdevice.h"
#include "platform/net/if_vlan.h"
#include "platform/net/rtnetlink.h"

namespace {

// What the socket's queue may hold without a ring: the platform's default receive buffer.
constexpr u32 RCVBUF_DEFAULT = 212992;

// Every packet socket, for the device notifier. Lock order: RTNL, sklist_lock, a socket's
// bind_lock.
LIST_HEAD(packet_sklist);
DEFINE_MUTEX(packet_sklist_lock);
DEFINE_MUTEX(packet_notifier_lock); // taken before RTNL
bool notifier_registered;

// A socket follows its device: it unhooks while the device is down and lets go of the device
// when it unregisters, so that the device's teardown never waits for, nor frees under, a socket.
int packet_notifier(struct notifier_block *, unsigned long msg, void *ptr)
{
    struct net_device *dev = netdev_notifier_info_to_dev(static_cast<struct netdev_notifier_info *>(ptr));
    if (msg != NETDEV_UNREGISTER && msg != NETDEV_DOWN && msg != NETDEV_UP)
        return NOTIFY_DONE;
    mutex_lock(&packet_sklist_lock);
    struct packet_sock *po;
    list_for_each_entry(po, &packet_sklist, node) {
        if (po->net != dev_net(dev))
            continue;
        mutex_lock(&po->bind_lock);
        if (msg == NETDEV_UP) {
            if (po->ifindex == dev->ifindex && po->prot_hook.dev == dev)
                packet_register_hook(po);
        } else if (po->prot_hook.dev == dev) {
            packet_unregister_hook(po);
            if (msg == NETDEV_UNREGISTER) {
                po->ifindex = -1;
                po->prot_hook.dev = nullptr;
                dev_put(dev);
            }
        }
        mutex_unlock(&po->bind_lock);
    }
    mutex_unlock(&packet_sklist_lock);
    return NOTIFY_DONE;
}

struct notifier_block packet_netdev_notifier = {.notifier_call = packet_notifier};

// Registered with the first socket: no socket can be bound before then.
void packet_notifier_register(void)
{
    mutex_lock(&packet_notifier_lock);
    if (!notifier_registered)
        notifier_registered = !register_netdevice_notifier(&packet_netdev_notifier);
    mutex_unlock(&packet_notifier_lock);
}

int int_option(const void __user *optval, unsigned int optlen, int *val)
{
    if (optlen != sizeof(int))
        return -EINVAL;
    if (copy_from_user(val, optval, sizeof(int)))
        return -EFAULT;
    return 0;
}

bool has_ring(const struct packet_sock *po) { return po->rx_ring.area || po->tx_ring.area; }

} // namespace

extern "C" {

void packet_register_hook(struct packet_sock *po)
{
    if (po->running || !po->num)
        return;
    po->prot_hook.type = po->num;
    dev_add_pack_net(&po->prot_hook, po->net);
    po->running = true;
}

void packet_unregister_hook(struct packet_sock *po)
{
    if (!po->running)
        return;
    __dev_remove_pack_net(&po->prot_hook, po->net);
    synchronize_rcu();
    po->running = false;
}

struct packet_sock *packet_create(struct net *net, int type, __be16 protocol)
{
    if (type != SOCK_RAW && type != SOCK_DGRAM && type != SOCK_PACKET)
        return static_cast<struct packet_sock *>(ERR_PTR(-ESOCKTNOSUPPORT));
    auto *po = static_cast<struct packet_sock *>(kzalloc(sizeof(struct packet_sock), GFP_KERNEL));
    if (!po)
        return static_cast<struct packet_sock *>(ERR_PTR(-ENOMEM));
    po->sk.sk_net = net;
    po->sk.sk_family = AF_PACKET;
    po->net = net;
    po->type = type;
    po->num = protocol;
    spin_lock_init(&po->lock);
    skb_queue_head_init(&po->sk_receive_queue);
    po->rcvbuf = RCVBUF_DEFAULT;
    po->tp_version = TPACKET_V1;
    po->tp_hdrlen = (u32)TPACKET_HDRLEN;
    po->prot_hook.func = packet_rcv;
    po->prot_hook.af_packet_priv = po;
    INIT_LIST_HEAD(&po->prot_hook.list);
    mutex_init(&po->bind_lock);
    packet_notifier_register();
    mutex_lock(&packet_sklist_lock);
    list_add_tail(&po->node, &packet_sklist);
    mutex_unlock(&packet_sklist_lock);
    mutex_lock(&po->bind_lock);
    packet_register_hook(po);
    mutex_unlock(&po->bind_lock);
    return po;
}

int packet_bind(struct packet_sock *po, int ifindex, __be16 protocol)
{
    struct net_device *dev = nullptr;
    if (ifindex) {
        dev = dev_get_by_index(po->net, ifindex);
        if (!dev)
            return -ENODEV;
    }
    mutex_lock(&po->bind_lock);
    // A device that began to unregister after the look-up may have had its notifier pass this
    // socket already: binding to it now would hold it for ever.
    if (dev && READ_ONCE(dev->reg_state) != NETREG_REGISTERED) {
        mutex_unlock(&po->bind_lock);
        dev_put(dev);
        return -ENODEV;
    }
    packet_unregister_hook(po);
    if (po->prot_hook.dev)
        dev_put(po->prot_hook.dev);
    po->num = protocol;
    po->ifindex = ifindex;
    po->prot_hook.dev = dev; // keeps the reference taken by the look-up
    // A device that is down hooks the socket when it comes up.
    if (!dev || (dev->flags & IFF_UP))
        packet_register_hook(po);
    mutex_unlock(&po->bind_lock);
    return 0;
}

void packet_release(struct packet_sock *po)
{
    if (!po)
        return;
    mutex_lock(&packet_sklist_lock);
    list_del_init(&po->node);
    mutex_unlock(&packet_sklist_lock);
    mutex_lock(&po->bind_lock);
    packet_unregister_hook(po);
    if (po->prot_hook.dev) {
        dev_put(po->prot_hook.dev);
        po->prot_hook.dev = nullptr;
    }
    mutex_unlock(&po->bind_lock);
    union tpacket_req_u req;
    memset(&req, 0, sizeof(req));
    po->mapped = 0;
    if (po->rx_ring.area)
        packet_set_ring(po, &req, 1, 0);
    if (po->tx_ring.area)
        packet_set_ring(po, &req, 1, 1);
    skb_queue_purge(&po->sk_receive_queue);
    kfree(po);
}

int packet_setsockopt(struct packet_sock *po, int level, int optname, const void __user *optval,
                      unsigned int optlen)
{
    int val, err;
    if (level == SOL_SOCKET && optname == SO_NOFCS) {
        if ((err = int_option(optval, optlen, &val)))
            return err;
        po->nofcs = !!val;
        return 0;
    }
    // A SOCK_PACKET socket has no packet options.
    if (level != SOL_PACKET || po->type == SOCK_PACKET)
        return -ENOPROTOOPT;
    switch (optname) {
    case PACKET_RX_RING:
    case PACKET_TX_RING: {
        union tpacket_req_u req_u;
        memset(&req_u, 0, sizeof(req_u));
        unsigned int len = po->tp_version == TPACKET_V3 ? sizeof(struct tpacket_req3) : sizeof(struct tpacket_req);
        if (optlen < len)
            return -EINVAL;
        if (copy_from_user(&req_u, optval, len))
            return -EFAULT;
        return packet_set_ring(po, &req_u, 0, optname == PACKET_TX_RING);
    }
    case PACKET_VERSION:
        if ((err = int_option(optval, optlen, &val)))
            return err;
        if (has_ring(po))
            return -EBUSY;
        if (val != TPACKET_V1 && val != TPACKET_V2 && val != TPACKET_V3)
            return -EINVAL;
        po->tp_version = val;
        return 0;
    case PACKET_RESERVE:
        if ((err = int_option(optval, optlen, &val)))
            return err;
        if (has_ring(po))
            return -EBUSY;
        if (val < 0)
            return -EINVAL;
        po->tp_reserve = (u32)val;
        return 0;
    case PACKET_LOSS:
        if ((err = int_option(optval, optlen, &val)))
            return err;
        if (has_ring(po))
            return -EBUSY;
        po->tp_loss = !!val;
        return 0;
    case PACKET_TX_HAS_OFF:
        if ((err = int_option(optval, optlen, &val)))
            return err;
        if (has_ring(po))
            return -EBUSY;
        po->tp_tx_has_off = !!val;
        return 0;
    default:
        return -ENOPROTOOPT;
    }
}

void *packet_mmap(struct packet_sock *po, size_t *len)
{
    // Each ring is one area here; user space sees the receive ring first, as on the platform.
    // Partial: a socket with both rings gives them as two areas, the receive one returned here
    // and the transmit one at po->tx_ring.area.
    struct packet_ring_buffer *rb = po->rx_ring.area ? &po->rx_ring : &po->tx_ring;
    if (!rb->area)
        return nullptr;
    po->mapped++;
    *len = (size_t)rb->block_size * rb->block_nr;
    return rb->area;
}

void packet_munmap(struct packet_sock *po)
{
    if (po->mapped > 0)
        po->mapped--;
}

void *packet_lookup_frame(const struct packet_sock *, const struct packet_ring_buffer *rb, u32 position)
{
    u32 block = position / rb->frames_per_block;
    u32 in_block = position % rb->frames_per_block;
    return rb->area + (size_t)block * rb->block_size + (size_t)in_block * rb->frame_size;
}

u32 __packet_get_status(const struct packet_sock *po, const void *frame)
{
    switch (po->tp_version) {
    case TPACKET_V1:
        return (u32)READ_ONCE(static_cast<const struct tpacket_hdr *>(frame)->tp_status);
    case TPACKET_V2:
        return READ_ONCE(static_cast<const struct tpacket2_hdr *>(frame)->tp_status);
    default:
        return READ_ONCE(static_cast<const struct tpacket3_hdr *>(frame)->tp_status);
    }
}

void __packet_set_status(const struct packet_sock *po, void *frame, u32 status)
{
    // The frame's contents are visible before user space sees the new status.
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    switch (po->tp_version) {
    case TPACKET_V1:
        WRITE_ONCE(static_cast<struct tpacket_hdr *>(frame)->tp_status, status);
        break;
    case TPACKET_V2:
        WRITE_ONCE(static_cast<struct tpacket2_hdr *>(frame)->tp_status, status);
        break;
    default:
        WRITE_ONCE(static_cast<struct tpacket3_hdr *>(frame)->tp_status, status);
        break;
    }
}

void *packet_current_frame(const struct packet_sock *po, const struct packet_ring_buffer *rb, u32 status)
{
    if (!rb->area)
        return nullptr;
    void *h = packet_lookup_frame(po, rb, rb->head);
    return __packet_get_status(po, h) == status ? h : nullptr;
}

void packet_increment_head(struct packet_ring_buffer *rb) { rb->head = rb->head != rb->frame_max ? rb->head + 1 : 0; }

void packet_fill_sll(struct sockaddr_ll *sll, const struct sk_buff *skb, const struct net_device *dev)
{
    sll->sll_family = AF_PACKET;
    sll->sll_hatype = dev->type;
    sll->sll_protocol = skb->protocol;
    sll->sll_pkttype = skb->pkt_type;
    sll->sll_ifindex = dev->ifindex;
    sll->sll_halen = 0;
    memset(sll->sll_addr, 0, sizeof(sll->sll_addr));
    if (dev->type == ARPHRD_ETHER && skb_mac_header_was_set(skb)) {
        memcpy(sll->sll_addr, eth_hdr(skb)->h_source, ETH_ALEN);
        sll->sll_halen = ETH_ALEN;
    }
}

int packet_rcv(struct sk_buff *skb, struct net_device *dev, struct packet_type *pt, struct net_device *)
{
    auto *po = static_cast<struct packet_sock *>(pt->af_packet_priv);
    if (skb->pkt_type == PACKET_LOOPBACK || dev_net(dev) != po->net) {
        kfree_skb(skb);
        return 0;
    }
    struct sk_buff *copy = skb_clone(skb, GFP_ATOMIC);
    kfree_skb(skb);
    if (!copy || po->rmem_alloc + copy->len > po->rcvbuf) {
        po->stats.tp_drops++;
        kfree_skb(copy);
        return 0;
    }
    // A raw socket sees the link-layer header too.
    if (po->type != SOCK_DGRAM && skb_mac_header_was_set(copy))
        skb_push(copy, (unsigned int)(copy->data - skb_mac_header(copy)));
    spin_lock(&po->lock);
    po->stats.tp_packets++;
    po->rmem_alloc += copy->len;
    __skb_queue_tail(&po->sk_receive_queue, copy);
    spin_unlock(&po->lock);
    return 0;
}

int packet_recvmsg(struct packet_sock *po, void *buf, size_t len)
{
    spin_lock(&po->lock);
    struct sk_buff *skb = __skb_dequeue(&po->sk_receive_queue);
    if (skb)
        po->rmem_alloc -= skb->len;
    spin_unlock(&po->lock);
    if (!skb)
        return -EAGAIN;
    int n = (int)skb->len;
    skb_copy_bits(skb, 0, buf, (int)(len < skb->len ? len : skb->len));
    kfree_skb(skb);
    return n;
}

} // extern "C"

EXPORT_SYMBOL(packet_create);
EXPORT_SYMBOL(packet_bind);
EXPORT_SYMBOL(packet_release);
EXPORT_SYMBOL(packet_setsockopt);
EXPORT_SYMBOL(packet_mmap);
