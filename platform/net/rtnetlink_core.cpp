// Routing netlink core: handler registration, the request input under RTNL, unicast replies and
// group notifications, link kinds, and the device statistics and flags that link messages read.
#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/net/capability.h"
#include "platform/net/rtnetlink.h"
#include "platform/net/rtnetlink_link.h"

extern "C" {
void (*rtmsg_ifinfo_hook)(int type, struct net_device *dev, unsigned int change, gfp_t flags);
void (*rtmsg_ifinfo_newnet_hook)(int type, struct net_device *dev, unsigned int change, gfp_t flags,
                                 int *new_nsid, int new_ifindex);
}

namespace {

struct rtnl_link {
    rtnl_doit_func doit;
    rtnl_dumpit_func dumpit;
};

// Only the family-independent table (PF_UNSPEC): every family falls back to it.
struct rtnl_link rtnl_msg_handlers[RTM_NR_MSGTYPES];
LIST_HEAD(link_ops);

int rtnetlink_rcv_msg(struct sk_buff *skb, struct nlmsghdr *nlh, struct netlink_ext_ack *extack)
{
    int type = nlh->nlmsg_type;
    if (type > RTM_NR_MSGTYPES + RTM_NEWLINK - 1)
        return -EOPNOTSUPP;
    type -= RTM_NEWLINK;
    if (nlmsg_len(nlh) < (int)sizeof(struct rtgenmsg))
        return 0;
    int kind = type & 3;
    if (kind != 2 && !netlink_net_capable(skb, CAP_NET_ADMIN))
        return -EPERM;

    const struct rtnl_link *link = &rtnl_msg_handlers[type];
    if (kind == 2 && (nlh->nlmsg_flags & NLM_F_DUMP) == NLM_F_DUMP) {
        if (!link->dumpit)
            return -EOPNOTSUPP;
        struct netlink_dump_control c = {};
        c.dump = link->dumpit;
        rtnl_lock(); // the platform's dump mutex of this protocol is RTNL
        int err = netlink_dump_start(skb, nlh, &c);
        rtnl_unlock();
        return err;
    }
    if (!link->doit)
        return -EOPNOTSUPP;
    rtnl_lock();
    int err = link->doit(skb, nlh, extack);
    rtnl_unlock();
    return err;
}

} // namespace

extern "C" int rtnl_register_module(void *owner, int protocol, int msgtype, rtnl_doit_func doit,
                                    rtnl_dumpit_func dumpit, unsigned int flags)
{
    (void)owner;
    (void)flags;
    if (protocol != 0 || msgtype < RTM_NEWLINK || msgtype >= RTM_NEWLINK + RTM_NR_MSGTYPES)
        return -EINVAL;
    struct rtnl_link *link = &rtnl_msg_handlers[msgtype - RTM_NEWLINK];
    if (doit)
        link->doit = doit;
    if (dumpit)
        link->dumpit = dumpit;
    return 0;
}

extern "C" void rtnl_register(int protocol, int msgtype, rtnl_doit_func doit, rtnl_dumpit_func dumpit,
                              unsigned int flags)
{
    int err = rtnl_register_module(nullptr, protocol, msgtype, doit, dumpit, flags);
    if (err)
        pr_err("Unable to register rtnetlink message handler, protocol = %d, message type = %d\n",
               protocol, msgtype);
}

extern "C" int rtnl_unregister(int protocol, int msgtype)
{
    if (protocol != 0 || msgtype < RTM_NEWLINK || msgtype >= RTM_NEWLINK + RTM_NR_MSGTYPES)
        return -ENOENT;
    rtnl_msg_handlers[msgtype - RTM_NEWLINK] = {};
    return 0;
}

extern "C" void rtnetlink_rcv(struct sk_buff *skb) { netlink_rcv_skb(skb, rtnetlink_rcv_msg); }

extern "C" void rtnetlink_init_sockets(void) { netlink_kernel_set_input(NETLINK_ROUTE, rtnetlink_rcv); }

extern "C" int rtnl_unicast(struct sk_buff *skb, struct net *net, u32 pid)
{
    int err = netlink_unicast(net, NETLINK_ROUTE, skb, pid);
    return err < 0 ? err : 0;
}

extern "C" void rtnl_notify(struct sk_buff *skb, struct net *net, u32 pid, u32 group,
                            struct nlmsghdr *nlh, gfp_t flags)
{
    (void)flags;
    int report = nlh ? (nlh->nlmsg_flags & NLM_F_ECHO) : 0;
    if (report) {
        struct sk_buff *echo = skb_clone(skb, GFP_KERNEL);
        if (echo)
            netlink_unicast(net, NETLINK_ROUTE, echo, pid);
    }
    netlink_broadcast(net, NETLINK_ROUTE, skb, report ? pid : 0, group);
}

extern "C" void rtnl_set_sk_err(struct net *net, u32 group, int error)
{
    netlink_set_err(net, NETLINK_ROUTE, 0, group, error);
}

extern "C" int rtnl_link_register(struct rtnl_link_ops *ops)
{
    rtnl_lock();
    int err = 0;
    if (rtnl_link_ops_get(ops->kind))
        err = -EEXIST;
    else
        list_add_tail(&ops->list, &link_ops);
    rtnl_unlock();
    return err;
}

extern "C" void rtnl_link_unregister(struct rtnl_link_ops *ops)
{
    rtnl_lock();
    list_del_init(&ops->list);
    rtnl_unlock();
}

extern "C" const struct rtnl_link_ops *rtnl_link_ops_get(const char *kind)
{
    const struct rtnl_link_ops *ops;
    list_for_each_entry(ops, &link_ops, list)
        if (!strcmp(ops->kind, kind))
            return ops;
    return nullptr;
}

namespace {

void netdev_stats_to_stats64(struct rtnl_link_stats64 *stats64, const struct net_device_stats *netdev_stats)
{
    // Field for field: the 32-bit record is a prefix of the 64-bit one.
    const ulong32 *src = reinterpret_cast<const ulong32 *>(netdev_stats);
    u64 *dst = reinterpret_cast<u64 *>(stats64);
    size_t n = sizeof(*netdev_stats) / sizeof(ulong32);
    for (size_t i = 0; i < n; i++)
        dst[i] = src[i];
    for (size_t i = n; i < sizeof(*stats64) / sizeof(u64); i++)
        dst[i] = 0;
}

} // namespace

extern "C" struct rtnl_link_stats64 *dev_get_stats(struct net_device *dev, struct rtnl_link_stats64 *storage)
{
    const struct net_device_ops *ops = dev->netdev_ops;
    if (ops && ops->ndo_get_stats64) {
        memset(storage, 0, sizeof(*storage));
        ops->ndo_get_stats64(dev, storage);
    } else if (ops && ops->ndo_get_stats) {
        netdev_stats_to_stats64(storage, ops->ndo_get_stats(dev));
    } else {
        netdev_stats_to_stats64(storage, &dev->stats);
    }
    // The counters are unsigned long on the board: they add as 32-bit values.
    storage->rx_dropped += (ulong32)atomic_long_read(&dev->rx_dropped);
    storage->tx_dropped += (ulong32)atomic_long_read(&dev->tx_dropped);
    storage->rx_nohandler += (ulong32)atomic_long_read(&dev->rx_nohandler);
    return storage;
}

extern "C" unsigned int dev_get_flags(const struct net_device *dev)
{
    unsigned int flags = (dev->flags & ~(IFF_PROMISC | IFF_ALLMULTI | IFF_RUNNING | IFF_LOWER_UP | IFF_DORMANT)) |
                         (dev->gflags & (IFF_PROMISC | IFF_ALLMULTI));
    if (netif_running(dev)) {
        if (dev->operstate == IF_OPER_UP || dev->operstate == IF_OPER_UNKNOWN)
            flags |= IFF_RUNNING;
        if (netif_carrier_ok(dev))
            flags |= IFF_LOWER_UP;
        if (test_bit(__LINK_STATE_DORMANT, &dev->state))
            flags |= IFF_DORMANT;
    }
    return flags;
}

EXPORT_SYMBOL(rtnl_register_module);
EXPORT_SYMBOL(rtnl_unregister);
EXPORT_SYMBOL(rtnl_unicast);
EXPORT_SYMBOL(rtnl_notify);
EXPORT_SYMBOL(rtnl_set_sk_err);
EXPORT_SYMBOL(rtnl_link_register);
EXPORT_SYMBOL(rtnl_link_unregister);
EXPORT_SYMBOL(dev_get_stats);
EXPORT_SYMBOL(dev_get_flags);
