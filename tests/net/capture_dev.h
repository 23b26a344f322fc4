// A test Ethernet device that keeps every frame it is asked to send (device name, bytes and
// protocol), registered and, unless asked otherwise, up.
#pragma once

#include <string>
#include <vector>

#include "platform/net/etherdevice.h"
#include "platform/net/rtnetlink.h"

struct captured_frame {
    std::string dev;
    std::string data;
    __be16 protocol;
};

inline std::vector<captured_frame> &captured_frames()
{
    static std::vector<captured_frame> frames;
    return frames;
}

inline netdev_tx_t capture_xmit(struct sk_buff *skb, struct net_device *dev)
{
    captured_frames().push_back({dev->name, std::string((const char *)skb->data, skb->len), skb->protocol});
    kfree_skb(skb);
    return NETDEV_TX_OK;
}

inline const struct net_device_ops capture_ops = {.ndo_start_xmit = capture_xmit};

inline void capture_setup(struct net_device *dev)
{
    ether_setup(dev);
    dev->netdev_ops = &capture_ops;
    dev->needs_free_netdev = true;
    dev->priv_flags |= IFF_NO_QUEUE;
}

inline struct net_device *capture_dev(const char *name, bool up = true)
{
    struct net_device *dev = alloc_netdev(0, name, NET_NAME_USER, capture_setup);
    if (register_netdev(dev)) {
        free_netdev(dev);
        return nullptr;
    }
    if (up) {
        rtnl_lock();
        dev_open(dev, nullptr);
        rtnl_unlock();
    }
    return dev;
}
