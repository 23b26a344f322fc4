// Connection requests of a listening socket: a SYN queue bounded by the listen backlog, with SYN
// cookies once it is full (or always, when forced). SYN flooding gives the platform's warning, at
// the default level and naming the port as a TCP port, followed by an event for the system's
// event log.
// Partial: no request record, SYN-ACK or handshake: a queued request only counts in the SYN
// queue until reqsk_queue_removed, and a cookie is only counted as sent.
#include "net/ipv4/tcp_input.h"

#include "net/core/kernel_log.h"
#include "platform/kernel/atomic.h"
#include "platform/kernel/export.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/ratelimit.h"

namespace {
const struct kernel_log_desc syn_flood_desc = {KERNEL_LOG_TOPIC_TCP, 2, 0};

void tcp_listendrop(struct sock *sk)
{
    atomic_inc(&sk->sk_drops);
    sock_net(sk)->ipv4.tcp_mib.listen_drops++;
}

} // namespace

extern "C" {
const struct request_sock_ops tcp_request_sock_ops = {"TCP"};
const struct request_sock_ops tcp6_request_sock_ops = {"TCPv6"};
}

extern "C" bool tcp_syn_flood_action(const struct sock *sk, const char *proto)
{
    struct request_sock_queue *queue = &inet_csk(sk)->icsk_accept_queue;
    const char *msg = "Dropping request";
    bool want_cookie = false;
    struct net *net = sock_net(sk);

    if (net->ipv4.sysctl_tcp_syncookies) {
        msg = "Sending cookies";
        want_cookie = true;
        net->ipv4.tcp_mib.tcp_reqq_full_do_cookies++;
    } else {
        net->ipv4.tcp_mib.tcp_reqq_full_drop++;
    }
    if (!queue->synflood_warned && net->ipv4.sysctl_tcp_syncookies != 2 &&
        xchg(&queue->synflood_warned, 1u) == 0 && net_ratelimit()) {
        printk("%s: Possible SYN flooding on tcp port %d. %s.  Check SNMP counters.\n", proto,
               sk->sk_num, msg);
        kernel_log_message(&syn_flood_desc, "possible SYN flooding on tcp port %d", sk->sk_num);
    }
    return want_cookie;
}

extern "C" int tcp_conn_request(const struct request_sock_ops *rsk_ops, struct sock *sk, struct sk_buff *skb)
{
    (void)skb;
    struct net *net = sock_net(sk);
    struct request_sock_queue *queue = &inet_csk(sk)->icsk_accept_queue;
    bool want_cookie = false;

    if (net->ipv4.sysctl_tcp_syncookies == 2 || inet_csk_reqsk_queue_is_full(sk)) {
        want_cookie = tcp_syn_flood_action(sk, rsk_ops->slab_name);
        if (!want_cookie)
            goto drop;
    }
    if (sk_acceptq_is_full(sk)) {
        net->ipv4.tcp_mib.listen_overflows++;
        goto drop;
    }
    if (want_cookie) {
        // The cookie carries the request: nothing is queued.
        net->ipv4.tcp_mib.syncookies_sent++;
        return 0;
    }
    atomic_inc(&queue->qlen);
    atomic_inc(&queue->young);
    return 0;

drop:
    tcp_listendrop(sk);
    return 0;
}

extern "C" void reqsk_queue_removed(struct sock *sk, bool young)
{
    struct request_sock_queue *queue = &inet_csk(sk)->icsk_accept_queue;
    if (young)
        atomic_dec(&queue->young);
    atomic_dec(&queue->qlen);
}

EXPORT_SYMBOL(tcp_conn_request);
