// Packet types: the handlers that the receive core hands packets to, as taps of every protocol
// (ETH_P_ALL, on the global list or a device's) or by protocol (hashed list or a device's).
#pragma once

#include "platform/kernel/list.h"
#include "platform/kernel/types.h"
#include "platform/net/netdevice.h"

#define PTYPE_HASH_SIZE 16
#define PTYPE_HASH_MASK (PTYPE_HASH_SIZE - 1)

struct packet_type {
    __be16 type;          // htons(ETH_P_ALL) for a tap
    bool ignore_outgoing; // a tap that does not see transmitted packets
    struct net_device *dev; // NULL: every device
    // Owns the reference it is handed: frees or keeps the packet.
    int (*func)(struct sk_buff *skb, struct net_device *dev, struct packet_type *pt,
                struct net_device *orig_dev);
    void *af_packet_priv;
    struct list_head list;
};

extern "C" {
extern struct list_head ptype_all;
extern struct list_head ptype_base[PTYPE_HASH_SIZE];

// Registration in the initial namespace; removal waits for a grace period afterwards.
void dev_add_pack(struct packet_type *pt);
void dev_remove_pack(struct packet_type *pt);
// The same for a user of namespace `net` (packet sockets); __dev_remove_pack_net does not wait.
void dev_add_pack_net(struct packet_type *pt, struct net *net);
void __dev_remove_pack_net(struct packet_type *pt, struct net *net);
}
