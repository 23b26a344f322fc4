// Ethernet device defaults.
#include <cstring>

#include "platform/kernel/export.h"
#include "platform/net/etherdevice.h"

// Gives a new network device its Ethernet defaults. The allocator passes ether_setup to
// alloc_netdev_mqs as the setup callback, so devices allocated this way begin with these values.
extern "C" void ether_setup(struct net_device *dev)
{
    dev->type = ARPHRD_ETHER;
    dev->hard_header_len = ETH_HLEN;
    dev->min_header_len = ETH_HLEN;
    dev->mtu = ETH_DATA_LEN;
    dev->min_mtu = ETH_MIN_MTU;
    dev->max_mtu = ETH_DATA_LEN;
    dev->addr_len = ETH_ALEN;
    dev->tx_queue_len = 1000;
    dev->flags = IFF_BROADCAST | IFF_MULTICAST;
    // OR-ed in, unlike the plain assignment to flags above, so private flags set earlier survive.
    dev->priv_flags |= IFF_TX_SKB_SHARING;
    memset(dev->broadcast, 0xff, ETH_ALEN);
}

extern "C" struct net_device *alloc_etherdev_mqs(int sizeof_priv, unsigned int txqs, unsigned int rxqs)
{
    return alloc_netdev_mqs(sizeof_priv, "eth%d", NET_NAME_UNKNOWN, ether_setup, txqs, rxqs);
}

EXPORT_SYMBOL(ether_setup);
EXPORT_SYMBOL(alloc_etherdev_mqs);
