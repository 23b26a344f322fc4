// The MTU side of the device core: the L2-MTU change notification, event names, and MTU changes
// with their range rule (which lets an MTU above max_mtu through while the device has an L2 MTU).
#pragma once

#include "platform/net/netdevice.h"
#include "platform/net/netlink.h"

extern "C" {
// Raises NETDEV_CHANGEL2MTU for a device whose driver changed its l2mtu; under RTNL. The
// notifier call's result.
int netdev_l2mtu_change(struct net_device *dev);
const char *netdev_cmd_to_name(enum netdev_cmd cmd);

int dev_validate_mtu(struct net_device *dev, int new_mtu, struct netlink_ext_ack *extack);
int __dev_set_mtu(struct net_device *dev, int new_mtu);
int dev_set_mtu_ext(struct net_device *dev, int new_mtu, struct netlink_ext_ack *extack);
int dev_set_mtu(struct net_device *dev, int new_mtu);
}
