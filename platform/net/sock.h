// Sockets as far as the network core's changes read them: the namespace and local port of a
// socket, and the accept queue of a listening connection socket with its SYN-flood warned flag.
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
    u32 sk_max_ack_backlog;
};

struct request_sock_queue {
    spinlock_t rskq_lock;
    u8 rskq_defer_accept;
    u32 synflood_warned;
    atomic_t qlen;
    atomic_t young;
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
