// SYN flooding of a listening socket: the platform's warning, at the default level and naming the
// port as a TCP port, followed by an event for the system's event log.
#include "net/ipv4/tcp_input.h"

#include "net/core/kernel_log.h"
#include "platform/kernel/atomic.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/ratelimit.h"

namespace {
const struct kernel_log_desc syn_flood_desc = {KERNEL_LOG_TOPIC_TCP, 2, 0};
} // namespace

extern "C" bool tcp_syn_flood_action(const struct sock *sk, const char *proto)
{
    struct request_sock_queue *queue = &inet_csk(sk)->icsk_accept_queue;
    const char *msg = "Dropping request";
    bool want_cookie = false;
    struct net *net = sock_net(sk);

    if (net->ipv4.sysctl_tcp_syncookies) {
        msg = "Sending cookies";
        want_cookie = true;
    }
    if (!queue->synflood_warned && net->ipv4.sysctl_tcp_syncookies != 2 &&
        xchg(&queue->synflood_warned, 1u) == 0 && net_ratelimit()) {
        printk("%s: Possible SYN flooding on tcp port %d. %s.  Check SNMP counters.\n", proto,
               sk->sk_num, msg);
        kernel_log_message(&syn_flood_desc, "possible SYN flooding on tcp port %d", sk->sk_num);
    }
    return want_cookie;
}
