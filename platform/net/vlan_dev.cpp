// VLAN devices of the stand-in driver: a small table of (real device, protocol, id) entries.
#include "platform/net/vlan_dev.h"

#include <cstdio>
#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/rcupdate.h"
#include "platform/kernel/spinlock.h"

namespace {

constexpr int kMaxVlanDevs = 64;

struct vlan_entry {
    struct net_device *real_dev;
    __be16 proto;
    u16 vid;
    struct net_device *dev;
};

vlan_entry vlan_table[kMaxVlanDevs];
DEFINE_SPINLOCK(vlan_table_lock);

netdev_tx_t vlan_dev_hard_start_xmit(struct sk_buff *skb, struct net_device *dev)
{
    // Partial: frames are not passed to the real device.
    atomic_long_inc(&dev->tx_dropped);
    kfree_skb(skb);
    return NETDEV_TX_OK;
}

const struct net_device_ops vlan_netdev_ops = {
    .ndo_start_xmit = vlan_dev_hard_start_xmit,
};

void vlan_dev_free(struct net_device *dev)
{
    free_percpu(vlan_dev_priv(dev)->vlan_pcpu_stats);
    free_percpu(vlan_dev_priv(dev)->extra_pcpu_stats);
}

} // namespace

extern "C" struct net_device *vlan_dev_create(struct net_device *real_dev, __be16 vlan_proto,
                                              u16 vlan_id)
{
    return vlan_dev_create_named(real_dev, vlan_proto, vlan_id, nullptr);
}

extern "C" struct net_device *vlan_dev_create_named(struct net_device *real_dev, __be16 vlan_proto,
                                                    u16 vlan_id, const char *ifname)
{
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
    if (!vlan->vlan_pcpu_stats || register_netdevice(dev)) {
        free_percpu(vlan->vlan_pcpu_stats);
        dev->needs_free_netdev = false;
        dev->priv_destructor = nullptr;
        free_netdev(dev);
        return nullptr;
    }
    spin_lock(&vlan_table_lock);
    for (auto &e : vlan_table) {
        if (!e.dev) {
            e.real_dev = real_dev;
            e.proto = vlan_proto;
            e.vid = vlan_id;
            rcu_assign_pointer(e.dev, dev);
            break;
        }
    }
    spin_unlock(&vlan_table_lock);
    return dev;
}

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

extern "C" void vlan_dev_destroy(struct net_device *vlan_dev)
{
    spin_lock(&vlan_table_lock);
    for (auto &e : vlan_table)
        if (e.dev == vlan_dev)
            e = {};
    spin_unlock(&vlan_table_lock);
    synchronize_rcu();
    unregister_netdevice(vlan_dev);
}

extern "C" struct net_device *vlan_find_dev(struct net_device *real_dev, __be16 vlan_proto,
                                            u16 vlan_id)
{
    for (auto &e : vlan_table) {
        struct net_device *dev = rcu_dereference(e.dev);
        if (dev && e.real_dev == real_dev && e.proto == vlan_proto && e.vid == vlan_id)
            return dev;
    }
    return nullptr;
}

EXPORT_SYMBOL(vlan_dev_create);
EXPORT_SYMBOL(vlan_dev_destroy);
EXPORT_SYMBOL(vlan_dev_set_extra_stats);
EXPORT_SYMBOL(vlan_find_dev);
