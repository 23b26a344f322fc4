// The byte budget over the queues of all neighbours of all tables, and its proc file.
#pragma once

#include "platform/net/neighbour.h"

#define ARP_BYTES_LIMIT_DEFAULT 8388608u

// Walk flag of /proc/net/arpn: show each entry's raw NUD state in place of ARP flags.
#define NEIGH_SEQ_RAW_STATE 0x10000

extern "C" {
// The sum of every neighbour's queued bytes (truesize); changed only atomically.
extern u32 arp_bytes_total;
// The limit; never 0 (a write of 0 is ignored).
extern u32 arp_bytes_limit;
// Creates /proc/arp_bytes (the neighbour code's start-up).
int neigh_init(void);
}
