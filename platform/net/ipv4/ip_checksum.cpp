// The IPv4 header checksum.
#include "platform/net/ip.h"

// Adds the header's ihl * 4 bytes as little-endian 16-bit pairs, folds the carries back in and
// inverts.
extern "C" u16 ip_fast_csum(const void *iph, unsigned int ihl)
{
    const u8 *p = static_cast<const u8 *>(iph);
    u32 sum = 0;
    for (unsigned int i = 0; i < ihl * 4; i += 2)
        sum += (u32)(p[i] | (p[i + 1] << 8));
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return (u16)~sum;
}
