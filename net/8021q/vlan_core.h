// The receive core's hand-over of a tagged packet to its VLAN device.
#pragma once

#include "platform/net/skbuff.h"

extern "C" {
// True when the packet moved to its VLAN device (another pass follows); false when no VLAN
// device takes it (*skbp NULL when the packet was freed on the way).
bool vlan_do_receive(struct sk_buff **skbp);
}
