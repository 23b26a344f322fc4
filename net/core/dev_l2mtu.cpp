// The device core's MTU changes: netdev_l2mtu_change, the names of the notifier events, and the
// MTU range rule, whose upper bound does not apply while the device has an L2 MTU.
#include "net/core/dev_l2mtu.h"

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/printk.h"
#include "platform/net/rtnetlink.h"

extern "C" int netdev_l2mtu_change(struct net_device *dev)
{
    // call_netdevice_notifiers asserts RTNL and goes on without it.
    return call_netdevice_notifiers(NETDEV_CHANGEL2MTU, dev);
}

extern "C" const char *netdev_cmd_to_name(enum netdev_cmd cmd)
{
#define N(val)                                                                                 \
    case NETDEV_##val:                                                                         \
        return "NETDEV_" #val;
    switch (cmd) {
        N(UP) N(DOWN) N(REBOOT) N(CHANGE) N(REGISTER) N(UNREGISTER) N(CHANGEMTU) N(CHANGEADDR)
        N(PRE_CHANGEADDR)        N(GOING_DOWN) N(CHANGENAME) N(FEAT_CHANGE) N(BONDING_FAILOVER) N(PRE_UP)
        N(PRE_TYPE_CHANGE) N(POST_TYPE_CHANGE) N(POST_INIT) N(RELEASE) N(NOTIFY_PEERS) N(JOIN)
        N(CHANGEUPPER) N(RESEND_IGMP) N(PRECHANGEMTU) N(CHANGEINFODATA) N(BONDING_INFO)
        N(PRECHANGEUPPER) N(CHANGELOWERSTATE) N(UDP_TUNNEL_PUSH_INFO) N(UDP_TUNNEL_DROP_INFO)
        N(CHANGE_TX_QUEUE_LEN) N(CVLAN_FILTER_PUSH_INFO) N(CVLAN_FILTER_DROP_INFO)
        N(SVLAN_FILTER_PUSH_INFO) N(SVLAN_FILTER_DROP_INFO) N(CHANGEL2MTU) N(CHANGEMPLSMTU)
    }
#undef N
    return "UNKNOWN_NETDEV_EVENT";
}

namespace {

// The range rule shared by validation and the MTU change itself.
int check_mtu_range(const struct net_device *dev, int new_mtu, struct netlink_ext_ack *extack)
{
    if (new_mtu < 0 || (unsigned int)new_mtu < dev->min_mtu) {
        NL_SET_ERR_MSG(extack, "mtu less than device minimum");
        return -EINVAL;
    }
    // A device with an L2 MTU lets its driver judge the upper end.
    if (!dev->l2mtu && dev->max_mtu > 0 && (unsigned int)new_mtu > dev->max_mtu) {
        NL_SET_ERR_MSG(extack, "mtu greater than device maximum");
        return -EINVAL;
    }
    return 0;
}

} // namespace

extern "C" int dev_validate_mtu(struct net_device *dev, int new_mtu, struct netlink_ext_ack *extack)
{
    return check_mtu_range(dev, new_mtu, extack);
}

extern "C" int __dev_set_mtu(struct net_device *dev, int new_mtu)
{
    const struct net_device_ops *ops = dev->netdev_ops;
    if (ops && ops->ndo_change_mtu)
        return ops->ndo_change_mtu(dev, new_mtu);
    dev->mtu = (unsigned int)new_mtu;
    return 0;
}

extern "C" int dev_set_mtu_ext(struct net_device *dev, int new_mtu, struct netlink_ext_ack *extack)
{
    if ((unsigned int)new_mtu == dev->mtu)
        return 0;
    int err = check_mtu_range(dev, new_mtu, extack);
    if (err)
        return err;
    if (!netif_device_present(dev))
        return -ENODEV;
    err = notifier_to_errno(call_netdevice_notifiers(NETDEV_PRECHANGEMTU, dev));
    if (err)
        return err;
    int orig_mtu = (int)dev->mtu;
    err = __dev_set_mtu(dev, new_mtu);
    if (!err) {
        err = notifier_to_errno(call_netdevice_notifiers(NETDEV_CHANGEMTU, dev));
        if (err) {
            // Put the old MTU back and tell everybody again so that they can revert.
            __dev_set_mtu(dev, orig_mtu);
            call_netdevice_notifiers(NETDEV_CHANGEMTU, dev);
        }
    }
    return err;
}

extern "C" int dev_set_mtu(struct net_device *dev, int new_mtu)
{
    struct netlink_ext_ack extack = {};
    int err = dev_set_mtu_ext(dev, new_mtu, &extack);
    if (err && extack._msg)
        pr_err("%s: %s\n", dev->name, extack._msg);
    return err;
}

EXPORT_SYMBOL(netdev_l2mtu_change);
EXPORT_SYMBOL(netdev_cmd_to_name);
EXPORT_SYMBOL(dev_validate_mtu);
EXPORT_SYMBOL(dev_set_mtu_ext);
EXPORT_SYMBOL(dev_set_mtu);
