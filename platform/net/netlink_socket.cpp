// Netlink sockets: port ids, group membership, delivery to receive queues, acknowledgements and
// dumps. A request runs synchronously in the sender's thread, as the platform's does for the
// kernel side of a netlink send.
#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/slab.h"
#include "platform/kernel/spinlock.h"
#include "platform/net/capability.h"
#include "platform/net/netlink.h"

namespace {

DEFINE_SPINLOCK(nl_table_lock);
LIST_HEAD(nl_sockets);
u32 next_portid = 100;
void (*nl_input[MAX_LINKS])(struct sk_buff *skb);

struct netlink_sock *lookup(struct net *net, int protocol, u32 portid)
{
    struct netlink_sock *nlk;
    list_for_each_entry(nlk, &nl_sockets, node)
        if (nlk->protocol == protocol && nlk->portid == portid && net_eq(sock_net(&nlk->sk), net))
            return nlk;
    return nullptr;
}

} // namespace

extern "C" void netlink_kernel_set_input(int protocol, void (*input)(struct sk_buff *skb))
{
    if (protocol >= 0 && protocol < MAX_LINKS)
        nl_input[protocol] = input;
}

extern "C" int netlink_unicast(struct net *net, int protocol, struct sk_buff *skb, u32 portid)
{
    spin_lock(&nl_table_lock);
    struct netlink_sock *nlk = lookup(net, protocol, portid);
    if (!nlk) {
        spin_unlock(&nl_table_lock);
        kfree_skb(skb);
        return -ECONNREFUSED;
    }
    int len = (int)skb->len;
    skb_queue_tail(&nlk->receive_queue, skb);
    spin_unlock(&nl_table_lock);
    return len;
}

extern "C" int netlink_broadcast(struct net *net, int protocol, struct sk_buff *skb, u32 portid, u32 group)
{
    int delivered = 0;
    spin_lock(&nl_table_lock);
    struct netlink_sock *nlk;
    list_for_each_entry(nlk, &nl_sockets, node) {
        if (nlk->protocol != protocol || nlk->portid == portid || !net_eq(sock_net(&nlk->sk), net))
            continue;
        if (!group || group > 32 || !(nlk->groups & (1u << (group - 1))))
            continue;
        struct sk_buff *copy = skb_clone(skb, GFP_ATOMIC);
        if (!copy) {
            nlk->sk_err = ENOBUFS;
            continue;
        }
        skb_queue_tail(&nlk->receive_queue, copy);
        delivered++;
    }
    spin_unlock(&nl_table_lock);
    consume_skb(skb);
    return delivered ? 0 : -ESRCH;
}

extern "C" int netlink_has_listeners(struct net *net, int protocol, unsigned int group)
{
    int found = 0;
    spin_lock(&nl_table_lock);
    struct netlink_sock *nlk;
    list_for_each_entry(nlk, &nl_sockets, node)
        if (nlk->protocol == protocol && net_eq(sock_net(&nlk->sk), net) && group && group <= 32 &&
            (nlk->groups & (1u << (group - 1))))
            found = 1;
    spin_unlock(&nl_table_lock);
    return found;
}

extern "C" void netlink_set_err(struct net *net, int protocol, u32 portid, u32 group, int code)
{
    spin_lock(&nl_table_lock);
    struct netlink_sock *nlk;
    list_for_each_entry(nlk, &nl_sockets, node)
        if (nlk->protocol == protocol && nlk->portid != portid && net_eq(sock_net(&nlk->sk), net) &&
            group && group <= 32 && (nlk->groups & (1u << (group - 1))))
            nlk->sk_err = code < 0 ? -code : code;
    spin_unlock(&nl_table_lock);
}

extern "C" bool netlink_net_capable(const struct sk_buff *skb, int cap)
{
    return ns_capable(sock_net(NETLINK_CB(skb).sk)->user_ns, cap);
}

extern "C" void netlink_ack(struct sk_buff *in_skb, struct nlmsghdr *nlh, int err,
                            const struct netlink_ext_ack *extack)
{
    (void)extack; // extended acknowledgements are not asked for by the sockets here
    size_t payload = sizeof(struct nlmsgerr);
    if (err)
        payload += (size_t)nlmsg_len(nlh);
    struct sk_buff *skb = nlmsg_new(payload, GFP_KERNEL);
    if (!skb)
        return;
    struct nlmsghdr *rep = nlmsg_put(skb, NETLINK_CB(in_skb).portid, nlh->nlmsg_seq, NLMSG_ERROR,
                                     (int)payload, 0);
    auto *errmsg = static_cast<struct nlmsgerr *>(nlmsg_data(rep));
    errmsg->error = err;
    memcpy(&errmsg->msg, nlh, err ? nlh->nlmsg_len : sizeof(*nlh));
    nlmsg_end(skb, rep);
    netlink_unicast(sock_net(NETLINK_CB(in_skb).sk), container_of(NETLINK_CB(in_skb).sk, struct netlink_sock, sk)->protocol,
                    skb, NETLINK_CB(in_skb).portid);
}

extern "C" int netlink_rcv_skb(struct sk_buff *skb,
                               int (*cb)(struct sk_buff *, struct nlmsghdr *, struct netlink_ext_ack *))
{
    while (skb->len >= (unsigned int)NLMSG_HDRLEN) {
        struct netlink_ext_ack extack = {};
        struct nlmsghdr *nlh = nlmsg_hdr(skb);
        int err = 0;
        if (nlh->nlmsg_len < (u32)NLMSG_HDRLEN || skb->len < nlh->nlmsg_len)
            return 0;
        if (!(nlh->nlmsg_flags & NLM_F_REQUEST))
            goto ack;
        if (nlh->nlmsg_type < NLMSG_MIN_TYPE)
            goto ack;
        err = cb(skb, nlh, &extack);
        if (err == -EINTR)
            goto skip;
    ack:
        if ((nlh->nlmsg_flags & NLM_F_ACK) || err)
            netlink_ack(skb, nlh, err, &extack);
    skip: {
        u32 msglen = NLMSG_ALIGN(nlh->nlmsg_len);
        if (msglen > skb->len)
            msglen = skb->len;
        skb_pull(skb, msglen);
    }
    }
    return 0;
}

extern "C" int netlink_dump_start(struct sk_buff *skb, const struct nlmsghdr *nlh,
                                  struct netlink_dump_control *control)
{
    struct netlink_callback cb = {};
    cb.skb = skb;
    cb.nlh = nlh;
    cb.dump = control->dump;
    cb.done = control->done;
    cb.data = control->data;
    cb.min_dump_alloc = control->min_dump_alloc;
    struct net *net = sock_net(NETLINK_CB(skb).sk);
    int protocol = container_of(NETLINK_CB(skb).sk, struct netlink_sock, sk)->protocol;
    u32 portid = NETLINK_CB(skb).portid;

    int err = control->start ? control->start(&cb) : 0;
    for (;;) {
        unsigned int size = cb.min_dump_alloc > NLMSG_GOODSIZE ? cb.min_dump_alloc : NLMSG_GOODSIZE;
        struct sk_buff *out = alloc_skb(size, GFP_KERNEL);
        if (!out) {
            err = -ENOBUFS;
            break;
        }
        NETLINK_CB(out).portid = portid;
        int len = err ? err : cb.dump(out, &cb);
        if (len > 0) {
            netlink_unicast(net, protocol, out, portid);
            continue;
        }
        // The done message goes into the last batch's buffer when it has room.
        struct nlmsghdr *done = nlmsg_put(out, portid, nlh->nlmsg_seq, NLMSG_DONE, sizeof(int), NLM_F_MULTI);
        *static_cast<int *>(nlmsg_data(done)) = len;
        netlink_unicast(net, protocol, out, portid);
        break;
    }
    if (cb.done)
        cb.done(&cb);
    return -EINTR;
}

extern "C" struct netlink_sock *kx_netlink_open(struct net *net, int protocol, u32 groups)
{
    if (protocol < 0 || protocol >= MAX_LINKS)
        return nullptr;
    auto *nlk = static_cast<struct netlink_sock *>(kzalloc(sizeof(struct netlink_sock), GFP_KERNEL));
    if (!nlk)
        return nullptr;
    nlk->sk.sk_net = get_net(net);
    nlk->sk.sk_family = 16; // AF_NETLINK
    nlk->protocol = protocol;
    nlk->groups = groups;
    skb_queue_head_init(&nlk->receive_queue);
    spin_lock(&nl_table_lock);
    nlk->portid = next_portid++;
    list_add_tail(&nlk->node, &nl_sockets);
    spin_unlock(&nl_table_lock);
    return nlk;
}

extern "C" void kx_netlink_close(struct netlink_sock *nlk)
{
    if (!nlk)
        return;
    spin_lock(&nl_table_lock);
    list_del(&nlk->node);
    spin_unlock(&nl_table_lock);
    skb_queue_purge(&nlk->receive_queue);
    put_net(nlk->sk.sk_net);
    kfree(nlk);
}

extern "C" int kx_netlink_send(struct netlink_sock *nlk, const void *buf, size_t len)
{
    if (len > 65536)
        return -EMSGSIZE;
    void (*input)(struct sk_buff *) = nl_input[nlk->protocol];
    if (!input)
        return -ECONNREFUSED;
    struct sk_buff *skb = alloc_skb((unsigned int)len, GFP_KERNEL);
    if (!skb)
        return -ENOBUFS;
    skb_put_data(skb, buf, (unsigned int)len);
    NETLINK_CB(skb).portid = nlk->portid;
    NETLINK_CB(skb).dst_group = 0;
    NETLINK_CB(skb).sk = &nlk->sk;
    input(skb);
    consume_skb(skb);
    return (int)len;
}

extern "C" int kx_netlink_recv(struct netlink_sock *nlk, void *buf, size_t len)
{
    if (nlk->sk_err) {
        int err = -nlk->sk_err;
        nlk->sk_err = 0;
        return err;
    }
    struct sk_buff *skb = skb_dequeue(&nlk->receive_queue);
    if (!skb)
        return -EAGAIN;
    int total = (int)skb->len;
    memcpy(buf, skb->data, skb->len < len ? skb->len : len);
    consume_skb(skb);
    return total;
}

EXPORT_SYMBOL(netlink_unicast);
EXPORT_SYMBOL(netlink_broadcast);
EXPORT_SYMBOL(netlink_has_listeners);
EXPORT_SYMBOL(netlink_set_err);
EXPORT_SYMBOL(netlink_rcv_skb);
EXPORT_SYMBOL(netlink_ack);
EXPORT_SYMBOL(netlink_dump_start);
