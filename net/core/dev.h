// The hooks of the fast-path modules on the receive and transmit paths, and the network core's
// functions that carry them: the receive core, packet preparation, the transmit entry and the
// discipline enqueue step.
#pragma once

#include "platform/kernel/jump_label.h"
#include "platform/kernel/types.h"
#include "platform/net/dev_core.h"
#include "platform/net/sch_generic.h"

// The fast-path hook call sites can be left out of a build (KX_NET_FP_HOOKS=0) to measure what
// they cost; the hook variables stay, so modules still link.
#ifndef KX_NET_FP_HOOKS
#define KX_NET_FP_HOOKS 1
#endif

// The per-packet test of a hook key: one compare of the key's count in memory, with the ordering
// against the hook pointer's load paid only while the key is on (the module sets the pointer
// before it switches the key on). Same rule as static_branch_unlikely: on while the count is
// above 0.
static inline bool fp_hook_key_on(const struct static_key_false *k)
{
    bool on;
#if defined(__x86_64__)
    asm("cmpl $0, %1" : "=@ccg"(on) : "m"(k->key.enabled));
#else
    on = __atomic_load_n(&k->key.enabled, __ATOMIC_RELAXED) > 0;
#endif
    if (__builtin_expect(on, 0)) {
        __atomic_thread_fence(__ATOMIC_ACQUIRE);
        return true;
    }
    return false;
}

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
