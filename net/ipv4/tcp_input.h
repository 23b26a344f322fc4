// A listening TCP socket taking connection requests into its SYN queue, and the SYN-flood decision
// when that queue is full.
#pragma once

#include "platform/net/sock.h"

struct sk_buff;

// The request kind of a listening socket's family: its name is the one the flood warning gives.
struct request_sock_ops {
    const char *slab_name;
};

extern "C" {
extern const struct request_sock_ops tcp_request_sock_ops;   // "TCP"
extern const struct request_sock_ops tcp6_request_sock_ops;  // "TCPv6"

// Whether to answer with a SYN cookie (the namespace's tcp_syncookies is set); counts the full
// queue, and warns once per listening queue, on the console and in the system event log, unless
// cookies are forced on.
bool tcp_syn_flood_action(const struct sock *sk, const char *proto);

// A SYN (skb, not consumed) for the listening socket sk: queued as a request, answered with a
// cookie without queueing, or dropped, as the SYN queue, the accept queue and tcp_syncookies
// decide. Always 0, as on the platform: a drop is only counted.
int tcp_conn_request(const struct request_sock_ops *rsk_ops, struct sock *sk, struct sk_buff *skb);
// A request leaves the SYN queue (completed, refused or timed out); `young` if it was never
// retransmitted.
void reqsk_queue_removed(struct sock *sk, bool young);
}
