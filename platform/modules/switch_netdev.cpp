// Partial stand-in of the network devices that carry switch instances and ports as their private
// areas: a name, the carrier state and the private area. It gives way to the platform's
// net_device (alloc_netdev, netdev_priv) once that is here; only these functions change then.
#include "platform/kernel/slab.h"
#include "platform/kernel/string.h"
#include "platform/modules/switch.h"

namespace {

struct netdev_shell {
    char name[16];
    u32 carrier;
};

// The private area starts at an offset that keeps 64-bit counters aligned.
constexpr size_t PRIV_OFFSET = 32;
static_assert(sizeof(netdev_shell) <= PRIV_OFFSET);

netdev_shell *shell_of(const struct net_device *dev) { return (netdev_shell *)dev; }

struct net_device *alloc_shell(const char *name, size_t priv_size)
{
    netdev_shell *s = (netdev_shell *)kzalloc(PRIV_OFFSET + priv_size, GFP_KERNEL);
    if (!s)
        return nullptr;
    strscpy(s->name, name ? name : "", sizeof(s->name));
    s->carrier = 1;
    return (struct net_device *)s;
}

} // namespace

struct switch_instance *switch_alloc_instance(const char *name)
{
    struct net_device *dev = alloc_shell(name, sizeof(struct switch_instance));
    if (!dev)
        return nullptr;
    struct switch_instance *sw = (struct switch_instance *)switch_netdev_priv(dev);
    sw->netdev = dev;
    return sw;
}

struct switch_port *switch_alloc_port(const char *name)
{
    struct net_device *dev = alloc_shell(name, sizeof(struct switch_port));
    if (!dev)
        return nullptr;
    struct switch_port *p = (struct switch_port *)switch_netdev_priv(dev);
    p->netdev = dev;
    return p;
}

void switch_free_netdev(struct net_device *dev) { kfree(dev); }

void *switch_netdev_priv(struct net_device *dev) { return (char *)dev + PRIV_OFFSET; }

const char *switch_netdev_name(const struct net_device *dev) { return shell_of(dev)->name; }

bool switch_netdev_carrier_ok(const struct net_device *dev) { return shell_of(dev)->carrier; }

void switch_netdev_set_carrier(struct net_device *dev, bool on) { shell_of(dev)->carrier = on; }
