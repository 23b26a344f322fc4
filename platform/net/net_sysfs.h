// The class device of a network device under /sys/class/net: its record with the kobject that
// the platform embeds in net_device, the steps of adding and removing it, and the "queues" object
// with one object per receive and transmit queue. Registration and unregistration of a device
// call netdev_register_kobject and netdev_unregister_kobject.
#pragma once

#include "platform/kernel/fs/kobject.h"
#include "platform/net/netdevice.h"

struct netdev_sysfs {
    struct kobject kobj;
    struct net_device *dev; // back-pointer
    struct kobject *queues; // "queues", NULL while not made
    struct kobject **rx;    // num_rx_queues objects
    struct kobject **tx;    // num_tx_queues objects
    bool added;             // in sysfs (registration may keep a device out)
};

extern "C" {
// Initialises the device's record: type, back-pointer, attributes and the device's name. 0 or
// -ENOMEM.
int kx_netdev_sysfs_init(struct net_device *dev);
// Adds the record under /sys/class/net, and takes it away again.
int kx_netdev_sysfs_add(struct net_device *dev);
void kx_netdev_sysfs_del(struct net_device *dev);
// The "queues" object with "rx-N" and "tx-N" for every queue; removal undoes what was made.
int netdev_register_queue_kobjects(struct net_device *dev);
void netdev_remove_queue_kobjects(struct net_device *dev);
// References on the record; the last one goes when the device is released.
void kx_netdev_sysfs_get(struct net_device *dev);
void kx_netdev_sysfs_put(struct net_device *dev);

// The network core's steps, called at registration and unregistration.
int netdev_register_kobject(struct net_device *dev);
void netdev_unregister_kobject(struct net_device *dev);
}

extern "C" {
// True for a device of the initial namespace whose name begins with "ppp": it gets no class
// device in sysfs.
bool netdev_hide_sysfs(struct net_device *dev);
}
