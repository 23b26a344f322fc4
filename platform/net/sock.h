// Sockets as far as the network core's changes read them: the namespace and local port of a
// socket, its drop count, and the queues of a listening connection socket (requests waiting for
// the handshake, connections waiting for accept) with the SYN-flood warned flag.
// Partial: the socket layer itself (protocols, buffers, the TCP state machine) is not here.
#pragma once

#include "platform/kernel/atomic.h"
#include "platform/kernel/spinlock.h"
#include "platform/kernel/types.h"
#include "platform/net/net_namespace.h"

struct sock {
    struct net *sk_net;
    u16 sk_num; // local port, host order
    u16 sk_family;
    u32 sk_ack_backlog;     // connections waiting for accept
    u32 sk_max_ack_backlog; // the listen backlog: bounds both queues
    atomic_t sk_drops;
};

struct request_sock_queue {
    spinlock_t rskq_lock;
    u8 rskq_defer_accept;
    u32 synflood_warned;
    atomic_t qlen;  // requests in the SYN queue
    atomic_t young; // of them, not yet retransmitted
};

struct inet_connection_sock {
    struct sock icsk_sk;
    struct request_sock_queue icsk_accept_queue;
};

static inline struct net *sock_net(const struct sock *sk) { return sk->sk_net; }
static inline struct inet_connection_sock *inet_csk(const struct sock *sk)
{
    return (struct inet_connection_sock *)sk;
}

static inline bool sk_acceptq_is_full(const struct sock *sk) { return sk->sk_ack_backlog > sk->sk_max_ack_backlog; }
static inline int inet_csk_reqsk_queue_len(const struct sock *sk)
{
    return atomic_read(&inet_csk(sk)->icsk_accept_queue.qlen);
}
static inline bool inet_csk_reqsk_queue_is_full(const struct sock *sk)
{
    return (u32)inet_csk_reqsk_queue_len(sk) >= sk->sk_max_ack_backlog;
}
