// The transmit of packet sockets that bypass the queueing discipline.
#pragma once

#include "platform/net/skbuff.h"

extern "C" {
// The device's direct transmit on the queue of the sending CPU (or the driver's choice): the
// driver's result, or NET_XMIT_DROP when the packet could not be prepared or the device is down.
int packet_direct_xmit(struct sk_buff *skb);
}
