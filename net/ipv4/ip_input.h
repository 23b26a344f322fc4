// Local delivery of IPv4 packets, exported for the outside packet modules.
#pragma once

#include "platform/net/skbuff.h"

extern "C" {
// Consumes the packet (its data starts at the IPv4 header); a fragment waits for its datagram,
// which goes on whole. 0 (also for a fragment kept or refused), or -EPERM when a hook dropped it.
int ip_local_deliver(struct sk_buff *skb);
}
