// The IPv4 addresses of devices. Changes come under RTNL; the receive path reads under the
// address lock, so a list never changes under a reader. The devices that have addresses are also
// on one list of their own, which the receive path walks without RTNL. A device's addresses go
// when it unregisters.
#include "platform/net/ipv4/devinet.h"

#include "platform/kernel/errno.h"
#include "platform/kernel/notifier.h"
#include "platform/kernel/slab.h"
#include "platform/kernel/spinlock.h"
#include "platform/net/byteorder.h"
#include "platform/net/net_namespace.h"
#include "platform/net/netdevice.h"
#include "platform/net/rtnetlink.h"

namespace {

// Keeps a device's addresses in an in_device that hangs on ip_ptr and is linked into in_dev_list.
// The first kx_inet_addr_add creates and publishes it; kx_inet_addr_del removes only addresses, so
// an emptied in_device stays until inetdev_event destroys it at unregister. Writers hold RTNL and
// also take inet_addr_lock to relink, so a reader needs just one of the two. devinet_init has to
// succeed first, or adds are refused.
DEFINE_SPINLOCK(inet_addr_lock);
struct in_device *in_dev_list;

struct in_device *in_dev_get(const struct net_device *dev) { return static_cast<struct in_device *>(dev->ip_ptr); }

// Shifting a 32-bit value by 32 is undefined, so /0 is handled apart; /24 gives ~0u << 8 =
// 0xffffff00, then network order.
__be32 inet_make_mask(unsigned int prefixlen) { return prefixlen ? htonl(~0u << (32 - prefixlen)) : 0; }

void in_dev_destroy(struct net_device *dev)
{
    // The in_device leaves both the device and the global list under the lock; after the unlock no
    // reader can reach it, so the freeing needs no lock.
    spin_lock_bh(&inet_addr_lock);
    struct in_device *in_dev = in_dev_get(dev);
    dev->ip_ptr = nullptr;
    for (struct in_device **pp = &in_dev_list; in_dev && *pp; pp = &(*pp)->next) {
        if (*pp == in_dev) {
            *pp = in_dev->next;
            break;
        }
    }
    spin_unlock_bh(&inet_addr_lock);
    if (!in_dev)
        return;
    for (struct in_ifaddr *ifa = in_dev->ifa_list, *next; ifa; ifa = next) {
        next = ifa->ifa_next;
        kfree(ifa);
    }
    kfree(in_dev);
}

int inetdev_event(struct notifier_block *, unsigned long event, void *ptr)
{
    if (event == NETDEV_UNREGISTER)
        in_dev_destroy(netdev_notifier_info_to_dev(static_cast<struct netdev_notifier_info *>(ptr)));
    return NOTIFY_DONE;
}

struct notifier_block ip_netdev_notifier = {.notifier_call = inetdev_event};
bool notifier_registered;

} // namespace

extern "C" int devinet_init(void)
{
    if (notifier_registered)
        return 0;
    int err = register_netdevice_notifier(&ip_netdev_notifier);
    // A failed registration leaves this false, so adds stay refused and a later call tries again.
    notifier_registered = !err;
    return err;
}

extern "C" int kx_inet_addr_add(struct net_device *dev, __be32 local, unsigned int prefixlen)
{
    ASSERT_RTNL();
    const u32 host = ntohl(local);
    if (prefixlen > 32 || host == 0 || (host >> 28) == 0xe || host == INADDR_BROADCAST)
        return -EINVAL;
    // Once the unregister event has passed, nothing would free an address added later.
    if (dev->reg_state != NETREG_REGISTERED)
        return -ENODEV;
    // Without the notifier a device's addresses would outlive it.
    if (!notifier_registered)
        return -EAGAIN;
    struct in_device *in_dev = in_dev_get(dev);
    for (struct in_ifaddr *ifa = in_dev ? in_dev->ifa_list : nullptr; ifa; ifa = ifa->ifa_next)
        if (ifa->ifa_local == local && ifa->ifa_prefixlen == prefixlen)
            return -EEXIST;
    // Both allocations come before the spinlock is taken, since GFP_KERNEL may sleep.
    auto *ifa = static_cast<struct in_ifaddr *>(kzalloc(sizeof(struct in_ifaddr), GFP_KERNEL));
    if (!ifa)
        return -ENOMEM;
    ifa->ifa_local = local;
    ifa->ifa_prefixlen = (u8)prefixlen;
    ifa->ifa_mask = inet_make_mask(prefixlen);
    // A /31 or /32 has no broadcast address of its own.
    ifa->ifa_broadcast = prefixlen < 31 ? (local | ~ifa->ifa_mask) : 0;
    if (!in_dev) {
        in_dev = static_cast<struct in_device *>(kzalloc(sizeof(struct in_device), GFP_KERNEL));
        if (!in_dev) {
            kfree(ifa);
            return -ENOMEM;
        }
        in_dev->dev = dev;
    }
    spin_lock_bh(&inet_addr_lock);
    // Only the first address links the in_device; linking it a second time would tie the list into
    // a loop.
    if (!dev->ip_ptr) {
        in_dev->next = in_dev_list;
        in_dev_list = in_dev;
    }
    // Appending keeps the oldest address first, the one that kx_inet_dev_first_addr returns.
    struct in_ifaddr **pp = &in_dev->ifa_list;
    while (*pp)
        pp = &(*pp)->ifa_next;
    *pp = ifa;
    dev->ip_ptr = in_dev;
    spin_unlock_bh(&inet_addr_lock);
    return 0;
}

extern "C" int kx_inet_addr_del(struct net_device *dev, __be32 local, unsigned int prefixlen)
{
    ASSERT_RTNL();
    struct in_device *in_dev = in_dev_get(dev);
    if (!in_dev)
        return -EADDRNOTAVAIL;
    spin_lock_bh(&inet_addr_lock);
    struct in_ifaddr **pp = &in_dev->ifa_list;
    while (*pp && !((*pp)->ifa_local == local && (*pp)->ifa_prefixlen == prefixlen))
        pp = &(*pp)->ifa_next;
    struct in_ifaddr *ifa = *pp;
    if (ifa)
        *pp = ifa->ifa_next;
    spin_unlock_bh(&inet_addr_lock);
    if (!ifa)
        return -EADDRNOTAVAIL;
    kfree(ifa);
    return 0;
}

extern "C" __be32 kx_inet_dev_first_addr(struct net_device *dev)
{
    spin_lock_bh(&inet_addr_lock);
    struct in_device *in_dev = in_dev_get(dev);
    __be32 addr = in_dev && in_dev->ifa_list ? in_dev->ifa_list->ifa_local : 0;
    spin_unlock_bh(&inet_addr_lock);
    return addr;
}

extern "C" bool kx_inet_addr_is_local(struct net *net, __be32 addr)
{
    bool found = false;
    spin_lock_bh(&inet_addr_lock);
    for (struct in_device *in_dev = in_dev_list; in_dev && !found; in_dev = in_dev->next) {
        if (!net_eq(dev_net(in_dev->dev), net))
            continue;
        for (struct in_ifaddr *ifa = in_dev->ifa_list; ifa && !found; ifa = ifa->ifa_next)
            found = ifa->ifa_local == addr;
    }
    spin_unlock_bh(&inet_addr_lock);
    return found;
}

extern "C" void kx_inet_dev_for_each_addr(struct net_device *dev, void (*fn)(const struct in_ifaddr *ifa, void *ctx),
                                          void *ctx)
{
    ASSERT_RTNL();
    struct in_device *in_dev = in_dev_get(dev);
    // RTNL alone keeps the list stable here, without the spinlock. ifa_next is read after fn
    // returns, so fn must not free the entry it is given.
    for (struct in_ifaddr *ifa = in_dev ? in_dev->ifa_list : nullptr; ifa; ifa = ifa->ifa_next)
        fn(ifa, ctx);
}
