// Stand-in of the bridge as far as the receive core meets it: a port's receive handler passes
// every frame up to the bridge device for another pass of the receive core.
// Partial: no forwarding between ports, no address learning, no bridge transmit.
#pragma once

#include "platform/net/netdevice.h"

extern "C" {
// Makes `port` a port of `br` (its receive handler is set): 0, or -EBUSY when it has a handler.
int br_add_if(struct net_device *br, struct net_device *port);
void br_del_if(struct net_device *br, struct net_device *port);
}
