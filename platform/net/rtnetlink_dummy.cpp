// The simple link kind "dummy": an Ethernet-like device without hardware that drops what it is
// given to send, created and deleted over routing netlink.
#include "platform/kernel/errno.h"
#include "platform/kernel/init.h"
#include "platform/net/etherdevice.h"
#include "platform/net/rtnetlink.h"
#include "platform/net/rtnetlink_link.h"

namespace {

netdev_tx_t dummy_xmit(struct sk_buff *skb, struct net_device *dev)
{
    dev->stats.tx_packets++;
    dev->stats.tx_bytes += skb->len;
    kfree_skb(skb);
    return NETDEV_TX_OK;
}

const struct net_device_ops dummy_netdev_ops = {
    .ndo_start_xmit = dummy_xmit,
};

void dummy_setup(struct net_device *dev)
{
    ether_setup(dev);
    dev->netdev_ops = &dummy_netdev_ops;
    // Nothing but the record to free: its teardown may wait for holders in the background.
    dev->priv_destructor = free_netdev;
    dev->flags |= IFF_NOARP;
    dev->flags &= ~IFF_MULTICAST;
    dev->priv_flags |= IFF_LIVE_ADDR_CHANGE | IFF_NO_QUEUE;
    dev->min_mtu = 0;
    dev->max_mtu = 0;
    static const unsigned char addr[ETH_ALEN] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    for (int i = 0; i < ETH_ALEN; i++)
        dev->dev_addr[i] = addr[i];
}

void dummy_dellink(struct net_device *dev, struct list_head *head)
{
    unregister_netdevice_queue(dev, head);
}

struct rtnl_link_ops dummy_link_ops = {
    .list = LIST_HEAD_INIT(dummy_link_ops.list),
    .kind = "dummy",
    .priv_size = 0,
    .setup = dummy_setup,
    .maxtype = 0,
    .validate = nullptr,
    .newlink = nullptr,
    .dellink = dummy_dellink,
    .get_num_tx_queues = nullptr,
    .get_num_rx_queues = nullptr,
};

bool registered;

} // namespace

extern "C" int dummy_init_module(void)
{
    if (registered)
        return 0;
    registered = true;
    return rtnl_link_register(&dummy_link_ops);
}
device_initcall(dummy_init_module);
