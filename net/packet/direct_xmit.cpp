// Packet sockets that bypass the queueing discipline: the queue is the sending CPU's unless the
// driver picks one, and the packet goes straight to the device's direct transmit.
#include "net/packet/direct_xmit.h"

#include "platform/kernel/export.h"
#include "platform/net/dev_core.h"

namespace {

u16 packet_pick_tx_queue(struct sk_buff *skb)
{
    struct net_device *dev = skb->dev;
    const struct net_device_ops *ops = dev->netdev_ops;
    unsigned int queue_index = (unsigned int)raw_smp_processor_id() % dev->real_num_tx_queues;
    if (ops && ops->ndo_select_queue) {
        queue_index = ops->ndo_select_queue(dev, skb, nullptr);
        if (queue_index >= dev->real_num_tx_queues)
            queue_index = 0;
    }
    return (u16)queue_index;
}

} // namespace

extern "C" int packet_direct_xmit(struct sk_buff *skb)
{
    return dev_direct_xmit(skb, packet_pick_tx_queue(skb));
}
