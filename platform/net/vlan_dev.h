// Stand-in of the VLAN driver as far as the receive core meets it: VLAN devices over a real
// device, found by the real device, the tag's protocol and its VLAN id.
// A VLAN device's frames go down to the real device with its tag; its carrier follows the real
// device, and it goes down, comes up and is unregistered with it.
// Partial: no egress priority mapping.
#pragma once

#include "platform/net/if_vlan.h"
#include "platform/net/netdevice.h"

extern "C" {
// A registered VLAN device "<real>.<vid>" (down until opened), its private record and per-CPU
// statistics set up; NULL on failure (also when real_dev has a VLAN device with that protocol
// and id already). Under RTNL.
struct net_device *vlan_dev_create(struct net_device *real_dev, __be16 vlan_proto, u16 vlan_id);
// The same with a name of the caller's (NULL: "<real>.<vid>").
struct net_device *vlan_dev_create_named(struct net_device *real_dev, __be16 vlan_proto, u16 vlan_id,
                                         const char *ifname);
// -EEXIST when real_dev has a VLAN device of this protocol and id, else 0. Under RTNL.
int vlan_check_real_dev(struct net_device *real_dev, __be16 vlan_proto, u16 vlan_id);
// Gives the device the driver's extra statistics record and sets VLAN_FLAG_EXTRA_RX_STATS, or
// with `on` false clears the flag (the record stays until the device goes). -ENOMEM.
int vlan_dev_set_extra_stats(struct net_device *vlan_dev, bool on);
// Unregisters it (under RTNL); it is freed with the teardown.
void vlan_dev_destroy(struct net_device *vlan_dev);
// The VLAN device for the tag on real_dev, NULL for none. Called under RCU.
struct net_device *vlan_find_dev(struct net_device *real_dev, __be16 vlan_proto, u16 vlan_id);
}
