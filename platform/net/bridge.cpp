// The bridge stand-in's port receive handler.
#include "platform/net/bridge.h"

#include "platform/kernel/export.h"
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

} // namespace

extern "C" int br_add_if(struct net_device *br, struct net_device *port)
{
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
