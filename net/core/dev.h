// The hooks of the fast-path modules on the receive and transmit paths, and the network core's
// functions that carry them: the receive core, packet preparation, the transmit entry and the
// discipline enqueue step.
#pragma once

#include "platform/kernel/jump_label.h"
#include "platform/kernel/types.h"
#include "platform/net/dev_core.h"
#include "platform/net/sch_generic.h"

extern "C" {
// A module sets a hook before it switches its key on, and switches the key off before it clears
// the hook: the kernel tests only the key.
extern struct static_key_false rx_handler_jump;
extern int (*rx_handler_hook)(struct sk_buff *skb); // nonzero: the hook owns the packet
extern struct static_key_false tx_handler_jump;
extern int (*tx_handler_hook)(struct sk_buff *skb); // nonzero: the hook owns the packet
// Called only for a root discipline whose lockless_classify_data is set; cls points to two
// zeroed words, the first of which is the class (0 = the direct way).
extern void (*dev_lockless_classify)(struct sk_buff *skb, void *classify_data, u32 *cls);

// One pass loop of the receive core; the protocol handler still to call is left in *ppt_prev.
int __netif_receive_skb_core(struct sk_buff **pskb, bool pfmemalloc, struct packet_type **ppt_prev);
// Makes a packet ready for the driver (tag, transmit hook, segmentation); NULL when nothing is
// left to send.
struct sk_buff *validate_xmit_skb(struct sk_buff *skb, struct net_device *dev, bool *again);
int __dev_queue_xmit(struct sk_buff *skb, struct net_device *sb_dev);
// Hands a packet to the discipline q of txq, with the class the classifier gave (0 for none).
int __dev_xmit_skb(struct sk_buff *skb, struct Qdisc *q, struct net_device *dev,
                   struct netdev_queue *txq, u32 cls);

// Makes a received buffer reusable for receiving; false (the buffer untouched) when it is cloned,
// shared or too small to hold 64 bytes of headroom.
bool skb_recycle(struct sk_buff *skb);
}
