// The fast-path stand-in's port chains: a port device's port_next names the device that its
// packets are delivered on next (a bridge, a VLAN device), and so on down the chain. A linked
// device is held while linked; a link is cut before the device behind it goes, and the reference
// is dropped only after the receivers that may be walking the chain are done.
#include "platform/kernel/errno.h"
#include "platform/kernel/rcupdate.h"
#include "platform/modules/pktweave.h"
#include "platform/net/netdevice.h"
#include "platform/net/rtnetlink.h"

namespace {

bool notifier_registered;

void cut(struct net_device *dev)
{
    struct net_device *next = dev->port_next;
    if (!next)
        return;
    WRITE_ONCE(dev->port_next, nullptr);
    // A receive on another CPU may be on the old link: it runs under RCU.
    synchronize_rcu();
    dev_put(next);
}

// Before a device goes: no chain may lead to it or from it any more.
int chain_event(struct notifier_block *, unsigned long event, void *ptr)
{
    if (event != NETDEV_UNREGISTER)
        return NOTIFY_DONE;
    struct net_device *gone = netdev_notifier_info_to_dev((const struct netdev_notifier_info *)ptr);
    struct net *net;
    struct net_device *d;
    for_each_net(net)
        for_each_netdev(net, d)
            if (d->port_next == gone)
                cut(d);
    cut(gone);
    return NOTIFY_DONE;
}

struct notifier_block chain_nb = {.notifier_call = chain_event, .next = nullptr, .priority = 0};

} // namespace

int pktweave_port_link(struct net_device *dev, struct net_device *next)
{
    if (!notifier_registered) {
        int err = register_netdevice_notifier(&chain_nb);
        if (err)
            return err;
        notifier_registered = true;
    }
    rtnl_lock();
    int err = 0;
    if (dev == next || dev->reg_state != NETREG_REGISTERED || next->reg_state != NETREG_REGISTERED) {
        err = -EINVAL;
    } else {
        for (struct net_device *d = next; d; d = d->port_next)
            if (d == dev)
                err = -ELOOP;
    }
    if (!err) {
        cut(dev);
        dev_hold(next);
        WRITE_ONCE(dev->port_next, next);
    }
    rtnl_unlock();
    return err;
}

void pktweave_port_unlink(struct net_device *dev)
{
    rtnl_lock();
    cut(dev);
    rtnl_unlock();
}
