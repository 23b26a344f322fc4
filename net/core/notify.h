// What the kernel tells an outside fast-path module about the stack's own interest in packets:
// taps for all protocols, netfilter hooks and IPsec policies of the initial namespace come and go
// (deltas of +1 and -1, which the receiver counts itself), and whether policy routing is in use in
// any namespace. Plus a slot that outside modules share among themselves.
#pragma once

#include "platform/kernel/jump_label.h"
#include "platform/kernel/types.h"

struct sk_buff;

extern "C" {
// May be empty: tested before each call. Called under the packet-type spinlock.
extern void (*fp_ptype_all_changed)(int delta);
// Never empty: they start as functions that do nothing, and a module that set them puts such a
// function back before it goes. fp_nf_changed runs under the netfilter hook mutex with the
// registration's family; fp_xfrm_changed under the namespace's policy lock, bottom halves off.
extern void (*fp_nf_changed)(int delta, u8 pf);
extern void (*fp_xfrm_changed)(int delta);
void fp_nf_changed_nop(int delta, u8 pf);
void fp_xfrm_changed_nop(int delta);
// On while an IPv4 routing rule not made by the kernel exists in any namespace.
extern struct static_key_false policy_routing;
// Set by one outside module, called by another; the kernel neither sets nor calls it.
extern int (*netif_receive_try_fp)(struct sk_buff *skb);
}
