// The IPv4 addresses of a device: a list hung on the device (ip_ptr), set by an administrator and
// read by the receive path to tell the board's own packets from those of others.
#pragma once

#include "platform/kernel/types.h"

struct net;
struct net_device;

#define INADDR_BROADCAST 0xffffffffu

struct in_ifaddr {
    struct in_ifaddr *ifa_next;
    __be32 ifa_local;
    __be32 ifa_mask;
    __be32 ifa_broadcast;
    u8 ifa_prefixlen;
};

struct in_device {
    struct in_device *next; // every device that has addresses
    struct net_device *dev;
    struct in_ifaddr *ifa_list; // in the order they were added
};

extern "C" {
// Follows devices so that their addresses go with them; once, at boot (not under RTNL).
int devinet_init(void);
// Adds local/prefixlen to dev, a registered device. 0, -EINVAL (prefix over 32, an address that
// cannot be a host's: 0.0.0.0, multicast, the limited broadcast), -ENODEV (not registered),
// -EAGAIN (before devinet_init), -EEXIST (dev has it already), -ENOMEM. Under RTNL.
int kx_inet_addr_add(struct net_device *dev, __be32 local, unsigned int prefixlen);
// Removes it: 0 or -EADDRNOTAVAIL. Under RTNL.
int kx_inet_addr_del(struct net_device *dev, __be32 local, unsigned int prefixlen);
// The device's first address, or 0.
__be32 kx_inet_dev_first_addr(struct net_device *dev);
// Whether addr is one of the addresses of a device of net.
bool kx_inet_addr_is_local(struct net *net, __be32 addr);
// Calls fn for each address of dev, oldest first. Under RTNL.
void kx_inet_dev_for_each_addr(struct net_device *dev, void (*fn)(const struct in_ifaddr *ifa, void *ctx),
                               void *ctx);
}
