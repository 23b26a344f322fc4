// The class devices of network devices: devices of the initial namespace whose name begins with
// "ppp" are kept out of sysfs (no directory, no queue objects); every other device is added with
// its queue objects as usual.
#include <cstring>

#include "platform/kernel/export.h"
#include "platform/net/net_sysfs.h"

extern "C" {

bool netdev_hide_sysfs(struct net_device *dev)
{
    return dev_net(dev) == &init_net && !strncmp(dev->name, "ppp", 3);
}

int netdev_register_kobject(struct net_device *dev)
{
    int err = kx_netdev_sysfs_init(dev);
    if (err)
        return err;
    // The record stays (unregistration reads it), but nothing appears under /sys/class/net.
    if (netdev_hide_sysfs(dev))
        return 0;
    err = kx_netdev_sysfs_add(dev);
    if (err)
        return err;
    err = netdev_register_queue_kobjects(dev);
    if (err) {
        kx_netdev_sysfs_del(dev);
        return err;
    }
    return 0;
}

void netdev_unregister_kobject(struct net_device *dev)
{
    struct netdev_sysfs *s = dev->sysfs_dev;
    // Partial: namespaces are not torn down with their devices here, so there is no removal event
    // to suppress for a dying namespace.
    kx_netdev_sysfs_get(dev); // dropped by the release of the device
    // What registration kept out of sysfs has nothing to remove, whatever its name or namespace
    // is now.
    if (!s->added)
        return;
    netdev_remove_queue_kobjects(dev);
    kx_netdev_sysfs_del(dev);
}

} // extern "C"

EXPORT_SYMBOL(netdev_hide_sysfs);
