// The network core's receive and transmit entries as the rest of the stack calls them, with the
// registration of a device's receive handler and NAPI contexts with their list of received
// packets. The entries themselves are the board kernel's (net/core/dev.cpp).
#pragma once

#include "platform/kernel/jump_label.h"
#include "platform/kernel/list.h"
#include "platform/kernel/types.h"
#include "platform/net/netdevice.h"
#include "platform/net/packet_type.h"

// Packets that a NAPI context collects before it hands them to the receive core as a list.
#define GRO_NORMAL_BATCH 8

struct napi_struct {
    struct list_head poll_list;
    unsigned long state;
    int weight;
    int (*poll)(struct napi_struct *napi, int budget);
    struct net_device *dev;
    struct list_head dev_list;
    struct list_head rx_list; // received packets not yet handed on
    int rx_count;             // packets on rx_list
};

enum gro_result {
    GRO_MERGED,
    GRO_MERGED_FREE,
    GRO_HELD,
    GRO_NORMAL,
    GRO_DROP,
    GRO_CONSUMED,
};

// Segmentation offload features: one bit per SKB_GSO_* type from bit 16 on.
#define NETIF_F_GSO_SHIFT 16
#define NETIF_F_GSO_MASK (0xfffffull << NETIF_F_GSO_SHIFT)
#define NETIF_F_TSO ((netdev_features_t)SKB_GSO_TCPV4 << NETIF_F_GSO_SHIFT)
#define NETIF_F_HW_VLAN_STAG_TX (1ull << 40)

// Transmit recursion deeper than this on one CPU is a loop.
#define XMIT_RECURSION_LIMIT 10

extern "C" {
// A device's receive handler (a bridge port's, for example): -EBUSY when one is set already.
int netdev_rx_handler_register(struct net_device *dev, rx_handler_func_t *rx_handler,
                               void *rx_handler_data);
void netdev_rx_handler_unregister(struct net_device *dev);

void netif_napi_add(struct net_device *dev, struct napi_struct *napi,
                    int (*poll)(struct napi_struct *, int), int weight);
void netif_napi_del(struct napi_struct *napi);

// Receive: one packet, or a list of packets linked through skb->list.
int netif_receive_skb(struct sk_buff *skb);
void netif_receive_skb_list(struct list_head *head);
void netif_receive_skb_list_internal(struct list_head *head);
// A NAPI driver's receive: the packet joins the context's list, handed on in batches.
int napi_gro_receive(struct napi_struct *napi, struct sk_buff *skb);
void gro_normal_list(struct napi_struct *napi);

// Transmit.
int dev_queue_xmit(struct sk_buff *skb);
int dev_queue_xmit_accel(struct sk_buff *skb, struct net_device *sb_dev);
int dev_direct_xmit(struct sk_buff *skb, u16 queue_id);
struct sk_buff *validate_xmit_skb_list(struct sk_buff *skb, struct net_device *dev, bool *again);
struct sk_buff *dev_hard_start_xmit(struct sk_buff *skb, struct net_device *dev,
                                    struct netdev_queue *txq, int *ret);
// Hands a transmitted packet to the taps that want outgoing packets.
void dev_queue_xmit_nit(struct sk_buff *skb, struct net_device *dev);
struct netdev_queue *netdev_core_pick_tx(struct net_device *dev, struct sk_buff *skb,
                                         struct net_device *sb_dev);

// On while sockets may use emergency memory: the receive core then filters such packets.
extern struct static_key_false memalloc_socks_key;
}

static inline bool dev_nit_active(struct net_device *dev)
{
    return !list_empty(&ptype_all) || !list_empty(&dev->ptype_all);
}
