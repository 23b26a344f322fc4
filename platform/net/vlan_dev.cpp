// VLAN devices of the stand-in driver: a small table of (real device, protocol, id) entries, each
// device holding its real device until it is freed.
#include "platform/net/vlan_dev.h"

#include <cstdio>
#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/rcupdate.h"
#include "platform/kernel/spinlock.h"
#include "platform/kernel/u64_stats.h"
#include "platform/net/dev_core.h"
#include "platform/net/rtnetlink.h"
#include "platform/net/rtnetlink_link.h"

namespace {

// Creates VLAN devices on top of real ones, finds them for a given tag and passes their traffic
// down. Creation runs under RTNL: it rejects a duplicate, picks a free slot, registers the device
// and publishes the entry last, so that vlan_find_dev can scan the table without the lock. A
// notifier carries state changes of the lower device over to its VLAN devices. On unregistration
// the entry is cleared and readers are waited for, and the destructor later frees the counters and
// drops the lower device.
constexpr int kMaxVlanDevs = 64;

// A slot is free while dev is null; the other fields count only when it is set.
struct vlan_entry {
    struct net_device *real_dev;
    __be16 proto;
    u16 vid;
    struct net_device *dev;
};

vlan_entry vlan_table[kMaxVlanDevs];
// Taken around changes to the entries. vlan_find_dev relies on RCU instead.
DEFINE_SPINLOCK(vlan_table_lock);
bool notifier_registered; // under RTNL

vlan_entry *find_entry(const struct net_device *real_dev, __be16 proto, u16 vid)
{
    for (auto &e : vlan_table)
        if (e.dev && e.real_dev == real_dev && e.proto == proto && e.vid == vid)
            return &e;
    return nullptr;
}

// The carrier of a VLAN device is its lower device's; without it the device is up but its lower
// layer is down.
void transfer_operstate(struct net_device *real_dev, struct net_device *dev)
{
    // Both conditions are needed: a lower device that is closed counts as having no carrier,
    // whatever its carrier bit says.
    bool carrier = netif_running(real_dev) && netif_carrier_ok(real_dev);
    if (carrier)
        netif_carrier_on(dev);
    else
        netif_carrier_off(dev);
    dev->operstate = carrier ? IF_OPER_UP : IF_OPER_LOWERLAYERDOWN;
}

int vlan_dev_open(struct net_device *dev)
{
    struct net_device *real_dev = vlan_dev_priv(dev)->real_dev;
    // Refusing here keeps a VLAN device from being up over a lower device that is down; NETDEV_UP
    // of the lower device opens it later.
    if (!(real_dev->flags & IFF_UP))
        return -ENETDOWN;
    transfer_operstate(real_dev, dev);
    return 0;
}

int vlan_dev_stop(struct net_device *dev)
{
    netif_carrier_off(dev);
    dev->operstate = IF_OPER_DOWN;
    return 0;
}

// The frame goes down to the lower device with the device's tag; with the lower device down or
// without carrier it is dropped here and counted.
netdev_tx_t vlan_dev_hard_start_xmit(struct sk_buff *skb, struct net_device *dev)
{
    struct vlan_dev_priv *vlan = vlan_dev_priv(dev);
    struct net_device *real_dev = vlan->real_dev;
    struct vlan_pcpu_stats *stats = this_cpu_ptr(vlan->vlan_pcpu_stats);
    if (!netif_running(real_dev) || !netif_carrier_ok(real_dev)) {
        stats->tx_dropped++;
        kfree_skb(skb);
        return (netdev_tx_t)NET_XMIT_DROP;
    }
    // Saved now because dev_queue_xmit consumes the buffer, which must not be touched afterwards.
    unsigned int len = skb->len;
    // The tag goes into the buffer's VLAN fields, not into the frame bytes, so len does not
    // include it.
    __vlan_hwaccel_put_tag(skb, vlan->vlan_proto, vlan->vlan_id);
    skb->dev = real_dev;
    int rc = dev_queue_xmit(skb);
    // NET_XMIT_CN signals congestion but is not a sure loss of this frame, so it counts as sent.
    if (rc == NET_XMIT_SUCCESS || rc == NET_XMIT_CN) {
        u64_stats_update_begin(&stats->syncp);
        stats->tx_packets++;
        stats->tx_bytes += len;
        u64_stats_update_end(&stats->syncp);
    } else {
        stats->tx_dropped++;
    }
    return (netdev_tx_t)rc;
}

void vlan_dev_get_stats64(struct net_device *dev, struct rtnl_link_stats64 *stats)
{
    struct vlan_dev_priv *vlan = vlan_dev_priv(dev);
    int cpu;
    for_each_possible_cpu(cpu) {
        const struct vlan_pcpu_stats *p = per_cpu_ptr(vlan->vlan_pcpu_stats, cpu);
        u64 rxp, rxb, rxm, txp, txb;
        u32 start;
        // Repeats the reads if a writer was active in between, so that packets and bytes of one
        // CPU belong together and a 64-bit counter is not seen half updated on a 32-bit machine.
        do {
            start = u64_stats_fetch_begin(&p->syncp);
            rxp = p->rx_packets;
            rxb = p->rx_bytes;
            rxm = p->rx_multicast;
            txp = p->tx_packets;
            txb = p->tx_bytes;
        } while (u64_stats_fetch_retry(&p->syncp, start));
        // Adds to what is there, so the caller must pass in zeroed or otherwise meaningful totals.
        stats->rx_packets += rxp;
        stats->rx_bytes += rxb;
        stats->multicast += rxm;
        stats->tx_packets += txp;
        stats->tx_bytes += txb;
        stats->rx_errors += READ_ONCE(p->rx_errors);
        stats->tx_dropped += READ_ONCE(p->tx_dropped);
    }
}

int vlan_dev_get_iflink(const struct net_device *dev) { return vlan_dev_priv(dev)->real_dev->ifindex; }

// However the device is unregistered, receive stops finding it before it goes.
void vlan_dev_uninit(struct net_device *dev)
{
    // The scan goes by device pointer, so a device that never got an entry, such as one whose
    // registration failed, changes nothing.
    spin_lock(&vlan_table_lock);
    for (auto &e : vlan_table)
        if (e.dev == dev)
            e = {};
    spin_unlock(&vlan_table_lock);
    // A reader in vlan_find_dev may have loaded the pointer just before it was cleared; this waits
    // until such readers are done. It can sleep, so it comes after the spinlock is released.
    synchronize_rcu();
}

const struct net_device_ops vlan_netdev_ops = {
    .ndo_uninit = vlan_dev_uninit,
    .ndo_open = vlan_dev_open,
    .ndo_stop = vlan_dev_stop,
    .ndo_start_xmit = vlan_dev_hard_start_xmit,
    .ndo_get_stats64 = vlan_dev_get_stats64,
    .ndo_get_iflink = vlan_dev_get_iflink,
};

// Runs as the device's priv_destructor. extra_pcpu_stats may still be null, which free_percpu
// accepts. The lower device goes last, as its reference was held for the whole life of this one.
void vlan_dev_free(struct net_device *dev)
{
    free_percpu(vlan_dev_priv(dev)->vlan_pcpu_stats);
    free_percpu(vlan_dev_priv(dev)->extra_pcpu_stats);
    dev_put(vlan_dev_priv(dev)->real_dev);
}

// The VLAN devices follow their lower device: down and up with it, and unregistered with it so
// that none is left pointing at a freed device.
int vlan_device_event(struct notifier_block *, unsigned long event, void *ptr)
{
    struct net_device *real_dev = netdev_notifier_info_to_dev(static_cast<struct netdev_notifier_info *>(ptr));
    if (event != NETDEV_UNREGISTER && event != NETDEV_DOWN && event != NETDEV_UP && event != NETDEV_CHANGE)
        return NOTIFY_DONE;
    // One lower device can carry several VLANs, so the loop goes on after a match. Destroying a
    // device clears its slot through vlan_dev_uninit but moves no other entry, so the walk stays
    // valid.
    for (auto &e : vlan_table) {
        struct net_device *dev = e.dev;
        if (!dev || e.real_dev != real_dev)
            continue;
        switch (event) {
        case NETDEV_UNREGISTER:
            vlan_dev_destroy(dev);
            break;
        case NETDEV_DOWN:
            dev_close(dev);
            break;
        case NETDEV_UP:
            dev_open(dev, nullptr);
            break;
        default:
            // Reached for NETDEV_CHANGE. A closed VLAN device is left alone and picks up the
            // carrier when it is opened.
            if (netif_running(dev))
                transfer_operstate(real_dev, dev);
            break;
        }
    }
    return NOTIFY_DONE;
}

struct notifier_block vlan_notifier_block = {.notifier_call = vlan_device_event};

} // namespace

extern "C" struct net_device *vlan_dev_create(struct net_device *real_dev, __be16 vlan_proto,
                                              u16 vlan_id)
{
    // The null name asks for one built from the lower device and the id.
    return vlan_dev_create_named(real_dev, vlan_proto, vlan_id, nullptr);
}

extern "C" struct net_device *vlan_dev_create_named(struct net_device *real_dev, __be16 vlan_proto,
                                                    u16 vlan_id, const char *ifname)
{
    ASSERT_RTNL();
    if (vlan_check_real_dev(real_dev, vlan_proto, vlan_id))
        return nullptr;
    // The first free slot is remembered but not yet filled; RTNL keeps another creation from
    // choosing it too.
    vlan_entry *slot = nullptr;
    for (auto &e : vlan_table)
        if (!e.dev && !slot)
            slot = &e;
    if (!slot)
        return nullptr;
    // Registered with the first device. Success returns 0, which the negation turns into true;
    // after a failure the flag stays false and the next creation tries again.
    if (!notifier_registered)
        notifier_registered = !register_netdevice_notifier_locked(&vlan_notifier_block);
    if (!notifier_registered)
        return nullptr;
    // The generated name takes at most 10 characters of the lower name, a dot and 4 digits (4095),
    // 15 in all, which fits IFNAMSIZ with its terminator. eth0 with id 100 gives eth0.100. A given
    // name that is too long is refused, not cut.
    char name[IFNAMSIZ + 8];
    if (ifname && strlen(ifname) < IFNAMSIZ)
        snprintf(name, sizeof(name), "%s", ifname);
    else if (ifname)
        return nullptr;
    else
        snprintf(name, sizeof(name), "%.10s.%u", real_dev->name, (unsigned)(vlan_id & VLAN_VID_MASK));
    struct net_device *dev =
        alloc_netdev_mqs(sizeof(struct vlan_dev_priv), name, NET_NAME_USER, ether_setup, 1, 1);
    if (!dev)
        return nullptr;
    dev->priv_flags |= IFF_802_1Q_VLAN | IFF_NO_QUEUE;
    dev->netdev_ops = &vlan_netdev_ops;
    dev->priv_destructor = vlan_dev_free;
    dev->needs_free_netdev = true;
    struct vlan_dev_priv *vlan = vlan_dev_priv(dev);
    vlan->vlan_proto = vlan_proto;
    vlan->vlan_id = vlan_id;
    vlan->flags = VLAN_FLAG_REORDER_HDR;
    vlan->real_dev = real_dev;
    vlan->vlan_pcpu_stats = alloc_percpu(struct vlan_pcpu_stats);
    for (int i = 0; i < ETH_ALEN; i++)
        dev->perm_addr[i] = real_dev->dev_addr[i];
    // Starts without carrier; vlan_dev_open sets the real state.
    netif_carrier_off(dev);
    dev->operstate = IF_OPER_DOWN;
    dev_hold(real_dev); // dropped by vlan_dev_free
    if (!vlan->vlan_pcpu_stats || register_netdevice(dev)) {
        free_percpu(vlan->vlan_pcpu_stats);
        dev_put(real_dev);
        dev->needs_free_netdev = false;
        dev->priv_destructor = nullptr;
        free_netdev(dev);
        return nullptr;
    }
    // Filled only after registration has succeeded, so the failure path above has no entry to
    // undo.
    spin_lock(&vlan_table_lock);
    slot->real_dev = real_dev;
    slot->proto = vlan_proto;
    slot->vid = vlan_id;
    // Stored last and with release ordering: a reader that sees dev also sees the three key fields
    // written before it.
    rcu_assign_pointer(slot->dev, dev);
    spin_unlock(&vlan_table_lock);
    return dev;
}

extern "C" int vlan_check_real_dev(struct net_device *real_dev, __be16 vlan_proto, u16 vlan_id)
{
    ASSERT_RTNL();
    return find_entry(real_dev, vlan_proto, vlan_id) ? -EEXIST : 0;
}

// The counters are allocated on the first switch-on, before the flag is set, so the flag never
// stands without them. Switching off clears the flag alone; the memory stays for reuse until
// vlan_dev_free. Returns -ENOMEM with the flag unchanged if the allocation fails.
extern "C" int vlan_dev_set_extra_stats(struct net_device *vlan_dev, bool on)
{
    struct vlan_dev_priv *vlan = vlan_dev_priv(vlan_dev);
    if (on && !vlan->extra_pcpu_stats) {
        vlan->extra_pcpu_stats = alloc_percpu(struct vlan_pcpu_stats);
        if (!vlan->extra_pcpu_stats)
            return -ENOMEM;
    }
    if (on)
        vlan->flags |= VLAN_FLAG_EXTRA_RX_STATS;
    else
        vlan->flags &= (u16)~VLAN_FLAG_EXTRA_RX_STATS;
    return 0;
}

// Needs RTNL, as unregister_netdevice does. The table entry is cleared on the way by
// vlan_dev_uninit.
extern "C" void vlan_dev_destroy(struct net_device *vlan_dev) { unregister_netdevice(vlan_dev); }

// Call it inside an RCU read section or under RTNL. No reference is taken on the result, so a
// caller that keeps it longer must hold the device itself.
extern "C" struct net_device *vlan_find_dev(struct net_device *real_dev, __be16 vlan_proto,
                                            u16 vlan_id)
{
    for (auto &e : vlan_table) {
        struct net_device *dev = rcu_dereference(e.dev);
        if (dev && READ_ONCE(e.real_dev) == real_dev && READ_ONCE(e.proto) == vlan_proto && READ_ONCE(e.vid) == vlan_id)
            return dev;
    }
    return nullptr;
}

EXPORT_SYMBOL(vlan_dev_create);
EXPORT_SYMBOL(vlan_dev_destroy);
EXPORT_SYMBOL(vlan_dev_set_extra_stats);
EXPORT_SYMBOL(vlan_find_dev);
