// IPv4 reassembly: per namespace, queues of fragments keyed by source, destination, id, protocol
// and the caller's defrag user, each with a timer on the tick counter, and a memory budget over
// all queues of the namespace (the platform's sysctls ipfrag_high_thresh, ipfrag_low_thresh and
// ipfrag_time).
#pragma once

#include "platform/kernel/types.h"

struct net;
struct sk_buff;

// Defrag users: queues of different users never meet.
enum ip_defrag_users {
    IP_DEFRAG_LOCAL_DELIVER,
    IP_DEFRAG_CALL_RA_CHAIN,
    IP_DEFRAG_CONNTRACK_IN,
};

#define IPFRAG_HIGH_THRESH_DEFAULT (4u * 1024 * 1024)
#define IPFRAG_LOW_THRESH_DEFAULT (3u * 1024 * 1024)
#define IPFRAG_TIME_DEFAULT (30u * 100) // jiffies: 30 s at HZ 100

// A namespace's reassembly settings and counters. The settings may be changed at any time, as the
// sysctls would; they apply to the next fragment.
struct ipfrag_ns {
    u32 high_thresh; // bytes; over it the oldest queues go until mem is at low_thresh
    u32 low_thresh;
    u32 timeout; // jiffies from a queue's first fragment
    // IPSTATS counters of reassembly.
    u32 reasm_reqds, reasm_oks, reasm_fails, reasm_timeout;
};

extern "C" {
// Queues skb (its data at the IPv4 header) on its datagram. 0: skb is now the whole datagram, its
// header rewritten as unfragmented. -EINPROGRESS: kept until the rest arrives. Any other error:
// skb was dropped (and with it, for overlaps and bad lengths, the datagram's queue).
int ip_defrag(struct net *net, struct sk_buff *skb, u32 user);

// The namespace's settings and counters, made on first use.
struct ipfrag_ns *ipfrag_ns_get(struct net *net);
// Bytes the namespace's queues hold (buffer truesize plus queue records), and how many queues.
u32 ipfrag_mem(struct net *net);
u32 ipfrag_queue_count(struct net *net);
}
