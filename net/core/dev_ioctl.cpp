// Device ioctl dispatch, with the board's commands for the L2 MTU, the MPLS MTU and the
// fast-path configuration word.
#include "net/core/dev_ioctl.h"

#include <cstring>

#include "net/core/dev_l2mtu.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/rcupdate.h"
#include "platform/net/capability.h"
#include "platform/net/rtnetlink.h"
#include "platform/net/rtnetlink_link.h"

namespace {

// Loading a device's module on demand: every driver here is built in.
void dev_load(struct net *net, const char *name)
{
    (void)net;
    (void)name;
}

// The one command looked up by index instead of by name: ifr_name is output here, so dev_ioctl
// branches off to this before it terminates or cuts the name.
int dev_ifname(struct net *net, struct ifreq *ifr)
{
    // Held until the name is copied, so the device cannot be freed between the lookup and the
    // memcpy.
    rcu_read_lock();
    struct net_device *dev = dev_get_by_index_rcu(net, ifr->ifr_ifindex);
    if (!dev) {
        rcu_read_unlock();
        return -ENODEV;
    }
    memcpy(ifr->ifr_name, dev->name, IFNAMSIZ);
    rcu_read_unlock();
    return 0;
}

// Reading commands: under RCU, no capability.
int dev_ifsioc_locked(struct net *net, struct ifreq *ifr, unsigned int cmd)
{
    struct net_device *dev = __dev_get_by_name(net, ifr->ifr_name);
    if (!dev)
        return -ENODEV;
    switch (cmd) {
    case SIOCGIFFLAGS:
        ifr->ifr_flags = (short)dev_get_flags(dev);
        return 0;
    // A constant 0, in step with SIOCSIFMETRIC, which is refused.
    case SIOCGIFMETRIC:
        ifr->ifr_metric = 0;
        return 0;
    case SIOCGIFMTU:
        ifr->ifr_mtu = (int)dev->mtu;
        return 0;
    case SIOCGIFHWADDR:
        // Zeroed first so that a short address carries no stale bytes back: 6 address bytes in a
        // 14-byte sa_data leave 8 zeros. A longer address is cut to fit.
        memset(ifr->ifr_hwaddr.sa_data, 0, sizeof(ifr->ifr_hwaddr.sa_data));
        memcpy(ifr->ifr_hwaddr.sa_data, dev->dev_addr,
               dev->addr_len < sizeof(ifr->ifr_hwaddr.sa_data) ? dev->addr_len : sizeof(ifr->ifr_hwaddr.sa_data));
        ifr->ifr_hwaddr.sa_family = dev->type;
        return 0;
    case SIOCGIFINDEX:
        ifr->ifr_ifindex = dev->ifindex;
        return 0;
    case SIOCGIFTXQLEN:
        ifr->ifr_qlen = (int)dev->tx_queue_len;
        return 0;
    case SIOCGIFFPCONF:
        ifr->ifr_ifru.ifru_ivalue = (int)dev->fp_conf;
        return 0;
    // Reached only if a command joins dev_ioctl's reading group without a case here.
    default:
        WARN_ON(1);
        return -ENOTTY;
    }
}

int dev_set_l2mtu(struct net_device *dev, int l2mtu)
{
    if (!netif_device_present(dev))
        return -ENODEV;
    const struct net_device_ops *ops = dev->netdev_ops;
    if (!ops || !ops->ndo_change_l2mtu)
        return -EOPNOTSUPP;
    // The driver validates and stores the value; the kernel neither compares nor stores it.
    int err = ops->ndo_change_l2mtu(dev, l2mtu);
    if (err)
        return err;
    // Runs after each call the driver accepts on an up device, even when the value is the one it
    // already had.
    if (dev->flags & IFF_UP)
        call_netdevice_notifiers(NETDEV_CHANGEL2MTU, dev);
    return 0;
}

int dev_set_mpls_mtu(struct net_device *dev, int value)
{
    // An unchanged value succeeds before the presence test.
    if ((u32)value == dev->mpls_mtu)
        return 0;
    if (!netif_device_present(dev))
        return -ENODEV;
    // Stored before the notifiers run, so a listener that reads mpls_mtu sees the new value.
    dev->mpls_mtu = (u32)value;
    if (dev->flags & IFF_UP)
        call_netdevice_notifiers(NETDEV_CHANGEMPLSMTU, dev);
    return 0;
}

// Partial: only the up bit of SIOCSIFFLAGS is acted on.
int dev_change_up(struct net_device *dev, short flags)
{
    bool up = (flags & IFF_UP) != 0;
    // Only a change of state acts: flags with IFF_UP set on a device that is down open it, and on
    // one already up return 0 at once. An error from dev_open becomes the ioctl's result.
    if (up == ((dev->flags & IFF_UP) != 0))
        return 0;
    if (up)
        return dev_open(dev, nullptr);
    dev_close(dev);
    return 0;
}

// Configuring commands: under RTNL.
int dev_ifsioc(struct net *net, struct ifreq *ifr, unsigned int cmd)
{
    struct net_device *dev = __dev_get_by_name(net, ifr->ifr_name);
    if (!dev)
        return -ENODEV;
    switch (cmd) {
    case SIOCSIFFLAGS:
        return dev_change_up(dev, ifr->ifr_flags);
    case SIOCSIFMETRIC:
        return -EOPNOTSUPP;
    case SIOCSIFMTU:
        return dev_set_mtu(dev, ifr->ifr_mtu);
    case SIOCSIFL2MTU:
        return dev_set_l2mtu(dev, ifr->ifr_ifru.ifru_ivalue);
    case SIOCSIFMPLSMTU:
        return dev_set_mpls_mtu(dev, ifr->ifr_ifru.ifru_ivalue);
    case SIOCSIFFPCONF:
        dev->fp_conf = (u32)ifr->ifr_ifru.ifru_ivalue;
        return 0;
    case SIOCSIFTXQLEN:
        // Tested while still signed: -1 would turn into 4294967295 in the cast below.
        if (ifr->ifr_qlen < 0)
            return -EINVAL;
        dev->tx_queue_len = (unsigned int)ifr->ifr_qlen;
        return 0;
    default:
        return -EINVAL;
    }
}

} // namespace

extern "C" int dev_ioctl(struct net *net, unsigned int cmd, struct ifreq *ifr, bool *need_copyout)
{
    // Set before any return, so the caller always finds a defined value. Only a configuring
    // command that got as far as dev_ifsioc clears it, whatever its result.
    if (need_copyout)
        *need_copyout = true;
    if (cmd == SIOCGIFNAME)
        return dev_ifname(net, ifr);

    // The name may fill all its bytes without a terminator, and strchr and the lookups need one.
    ifr->ifr_name[IFNAMSIZ - 1] = 0;
    // An alias such as "eth0:1" is looked up as "eth0". The colon is put back before returning, so
    // the caller's name comes back whole.
    char *colon = strchr(ifr->ifr_name, ':');
    if (colon)
        *colon = 0;

    int ret;
    switch (cmd) {
    case SIOCGIFFLAGS:
    case SIOCGIFMETRIC:
    case SIOCGIFMTU:
    case SIOCGIFHWADDR:
    case SIOCGIFINDEX:
    case SIOCGIFTXQLEN:
    case SIOCGIFFPCONF:
        dev_load(net, ifr->ifr_name);
        // Covers the lookup and the reading of the fields, so the device stays valid for both.
        rcu_read_lock();
        ret = dev_ifsioc_locked(net, ifr, cmd);
        rcu_read_unlock();
        break;
    // Has to pass two tests: CAP_NET_ADMIN in the initial user namespace here, then the check
    // against the network namespace's owner below. The other configuring commands need only the
    // second.
    case SIOCSIFTXQLEN:
        if (!capable(CAP_NET_ADMIN)) {
            ret = -EPERM;
            break;
        }
        [[fallthrough]];
    case SIOCSIFFLAGS:
    case SIOCSIFMETRIC:
    case SIOCSIFMTU:
    case SIOCSIFL2MTU:
    case SIOCSIFMPLSMTU:
    case SIOCSIFFPCONF:
        if (!ns_capable(net->user_ns, CAP_NET_ADMIN)) {
            ret = -EPERM;
            break;
        }
        dev_load(net, ifr->ifr_name);
        // Taken around lookup and change together, so the device cannot be unregistered in between
        // and the notifiers run under RTNL.
        rtnl_lock();
        ret = dev_ifsioc(net, ifr, cmd);
        rtnl_unlock();
        if (need_copyout)
            *need_copyout = false;
        break;
    default:
        ret = -ENOTTY;
        break;
    }
    if (colon)
        *colon = ':';
    return ret;
}

extern "C" int kx_sock_dev_ioctl(struct net *net, unsigned int cmd, void __user *arg)
{
    struct ifreq ifr;
    if (copy_from_user(&ifr, arg, sizeof(ifr)))
        return -EFAULT;
    bool need_copyout;
    int err = dev_ioctl(net, cmd, &ifr, &need_copyout);
    // Only a successful reading command writes back; after an error or a configuring command the
    // user's record is left as it was.
    if (!err && need_copyout && copy_to_user(arg, &ifr, sizeof(ifr)))
        return -EFAULT;
    return err;
}

EXPORT_SYMBOL(dev_ioctl);
