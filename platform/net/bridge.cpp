// The bridge stand-in's port receive handler, and the ports' removal with either end.
#include "platform/net/bridge.h"

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/net/rtnetlink.h"
#include "platform/kernel/rcupdate.h"
#include "platform/net/dev_core.h"

namespace {

rx_handler_result_t br_handle_frame(struct sk_buff **pskb)
{
    struct sk_buff *skb = *pskb;
    if (skb->pkt_type == PACKET_LOOPBACK)
        return RX_HANDLER_PASS;
    skb->dev = static_cast<struct net_device *>(rcu_dereference(skb->dev->rx_handler_data));
    return RX_HANDLER_ANOTHER;
}

bool notifier_registered; // under RTNL

// A port leaves its bridge when either of them unregisters: no port may pass frames up to a
// bridge that is gone.
int br_device_event(struct notifier_block *, unsigned long event, void *ptr)
{
    struct net_device *dev = netdev_notifier_info_to_dev(static_cast<struct netdev_notifier_info *>(ptr));
    if (event != NETDEV_UNREGISTER)
        return NOTIFY_DONE;
    if (dev->priv_flags & IFF_BRIDGE_PORT)
        br_del_if(static_cast<struct net_device *>(dev->rx_handler_data), dev);
    if (dev->priv_flags & IFF_EBRIDGE) {
        struct net_device *port;
        for_each_netdev(dev_net(dev), port)
            if ((port->priv_flags & IFF_BRIDGE_PORT) && port->rx_handler_data == dev)
                br_del_if(dev, port);
    }
    return NOTIFY_DONE;
}

struct notifier_block br_device_notifier = {.notifier_call = br_device_event};

} // namespace

extern "C" int br_add_if(struct net_device *br, struct net_device *port)
{
    ASSERT_RTNL();
    if (!notifier_registered)
        notifier_registered = !register_netdevice_notifier_locked(&br_device_notifier);
    if (!notifier_registered)
        return -ENOMEM;
    br->priv_flags |= IFF_EBRIDGE;
    int err = netdev_rx_handler_register(port, br_handle_frame, br);
    if (!err)
        port->priv_flags |= IFF_BRIDGE_PORT;
    return err;
}

extern "C" void br_del_if(struct net_device *br, struct net_device *port)
{
    (void)br;
    port->priv_flags &= ~IFF_BRIDGE_PORT;
    netdev_rx_handler_unregister(port);
}

EXPORT_SYMBOL(br_add_if);
EXPORT_SYMBOL(br_del_if);
