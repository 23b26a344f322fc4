// Renaming a network device (under RTNL).
#pragma once

#include "platform/net/netdevice.h"

extern "C" {
// 0, -EINVAL for an invalid name, -EEXIST when the name is taken, or a listener's error (the old
// name then stays).
int dev_change_name(struct net_device *dev, const char *newname);
}
