// Receive-handler registration and NAPI contexts of a device, as on the platform.
#include "platform/net/dev_core.h"

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/rcupdate.h"

extern "C" {
DEFINE_STATIC_KEY_FALSE(memalloc_socks_key);
}

extern "C" int netdev_rx_handler_register(struct net_device *dev, rx_handler_func_t *rx_handler,
                                          void *rx_handler_data)
{
    if (dev->rx_handler || (dev->priv_flags & IFF_NO_RX_HANDLER))
        return -EBUSY;
    // The data first: a receiving CPU that sees the handler must see its data.
    rcu_assign_pointer(dev->rx_handler_data, rx_handler_data);
    rcu_assign_pointer(dev->rx_handler, rx_handler);
    return 0;
}

extern "C" void netdev_rx_handler_unregister(struct net_device *dev)
{
    RCU_INIT_POINTER(dev->rx_handler, nullptr);
    synchronize_rcu();
    RCU_INIT_POINTER(dev->rx_handler_data, nullptr);
}

extern "C" void netif_napi_add(struct net_device *dev, struct napi_struct *napi,
                               int (*poll)(struct napi_struct *, int), int weight)
{
    INIT_LIST_HEAD(&napi->poll_list);
    INIT_LIST_HEAD(&napi->rx_list);
    napi->rx_count = 0;
    napi->state = 0;
    napi->poll = poll;
    napi->weight = weight;
    napi->dev = dev;
    list_add(&napi->dev_list, &dev->napi_list);
}

extern "C" void netif_napi_del(struct napi_struct *napi)
{
    list_del_init(&napi->dev_list);
    // Packets never handed on go with the context.
    struct sk_buff *skb, *n;
    list_for_each_entry_safe(skb, n, &napi->rx_list, list) {
        list_del(&skb->list);
        kfree_skb(skb);
    }
    napi->rx_count = 0;
}

EXPORT_SYMBOL(memalloc_socks_key);
EXPORT_SYMBOL(netdev_rx_handler_register);
EXPORT_SYMBOL(netdev_rx_handler_unregister);
EXPORT_SYMBOL(netif_napi_add);
EXPORT_SYMBOL(netif_napi_del);
