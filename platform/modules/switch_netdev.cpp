// The network devices that carry switch instances and ports as their private areas.
#include "platform/modules/switch.h"
#include "platform/kernel/export.h"
#include "platform/net/etherdevice.h"
#include "platform/net/netdevice.h"

namespace {

// Allocates network devices whose private area is the switch or port object itself, so device and
// object share one lifetime. Both allocators store the device back in the object, which lets
// callers go either way, and the small wrappers give access to a device without its full
// definition.
struct net_device *alloc_switch_dev(const char *name, size_t priv_size)
{
    struct net_device *dev = alloc_netdev((int)priv_size, name && *name ? name : "sw%d",
                                          NET_NAME_USER, ether_setup);
    // Raised at the start because switch_board_update_links skips instances without a host and
    // would never do it for them.
    if (dev)
        netif_carrier_on(dev);
    return dev;
}

} // namespace

struct switch_instance *switch_alloc_instance(const char *name)
{
    struct net_device *dev = alloc_switch_dev(name, sizeof(struct switch_instance));
    if (!dev)
        return nullptr;
    struct switch_instance *sw = (struct switch_instance *)netdev_priv(dev);
    sw->netdev = dev;
    return sw;
}

struct switch_port *switch_alloc_port(const char *name)
{
    struct net_device *dev = alloc_switch_dev(name, sizeof(struct switch_port));
    if (!dev)
        return nullptr;
    struct switch_port *p = (struct switch_port *)netdev_priv(dev);
    p->netdev = dev;
    return p;
}

// Also ends the instance or port living in the private area, so no pointer to it may be used
// afterwards.
void switch_free_netdev(struct net_device *dev) { free_netdev(dev); }

void *switch_netdev_priv(struct net_device *dev) { return netdev_priv(dev); }

const char *switch_netdev_name(const struct net_device *dev) { return dev->name; }

bool switch_netdev_carrier_ok(const struct net_device *dev) { return netif_carrier_ok(dev); }

void switch_netdev_set_carrier(struct net_device *dev, bool on)
{
    if (on)
        netif_carrier_on(dev);
    else
        netif_carrier_off(dev);
}

EXPORT_SYMBOL(switch_netdev_priv);
EXPORT_SYMBOL(switch_netdev_name);
EXPORT_SYMBOL(switch_netdev_carrier_ok);
EXPORT_SYMBOL(switch_netdev_set_carrier);
