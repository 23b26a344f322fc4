// IPv4 receive: the ETH_P_IP packet type, and the IPv4 counters each namespace keeps for it.
#pragma once

#include "platform/kernel/types.h"

struct net;
struct net_device;
struct packet_type;
struct sk_buff;

// The receive counters, in the order /proc/net/snmp shows them (reassembly's own are kept by
// the reassembly); the truncated-packet count is not on its "Ip:" lines.
enum ipstats_mib_field {
    IPSTATS_MIB_INRECEIVES,
    IPSTATS_MIB_INHDRERRORS,
    IPSTATS_MIB_INADDRERRORS,
    IPSTATS_MIB_INDISCARDS,
    IPSTATS_MIB_INDELIVERS,
    IPSTATS_MIB_INTRUNCATEDPKTS,
    IPSTATS_MIB_MAX,
};

extern "C" {
// The packet type's handler: takes a packet whose data starts at its IPv4 header (shared or
// not), checks and trims it, passes the pre-routing hook and delivers it locally when it is for
// the board. NET_RX_SUCCESS, or NET_RX_DROP when it was dropped (and counted).
int ip_rcv(struct sk_buff *skb, struct net_device *dev, struct packet_type *pt, struct net_device *orig_dev);

// Registers the packet type and the namespaces' counters and files, once.
int inet_init(void);

void kx_ip_inc_stats(struct net *net, enum ipstats_mib_field field);
u64 kx_ip_get_stats(struct net *net, enum ipstats_mib_field field);

// Internal: the namespace's /proc/net/snmp (platform/net/ipv4/proc_snmp.cpp).
int kx_proc_snmp_init(struct net *net);
void kx_proc_snmp_exit(struct net *net);
}
