// Frames of a fragmented IPv4 datagram, as a link partner of the board would send them.
#pragma once

#include "platform/kernel/types.h"

struct net_device;

#define KX_IPFRAG_PROTO 253    // experimental: the payload is a plain byte pattern
#define KX_IPFRAG_DATA_MAX 1480 // fragment payload at a 1500-byte MTU
#define KX_IPFRAG_LEN_MIN 29    // header and 9 bytes: the least that still makes two fragments
#define KX_IPFRAG_LEN_MAX 0xFFFFu

extern "C" {
// Builds one datagram of `len` bytes (header included, protocol KX_IPFRAG_PROTO, identification
// `id`) from saddr/src_mac to dev's first IPv4 address and MAC address, cut into at least two
// fragments, and hands each frame to send, last fragment first, then from the first on.
// The number of fragments sent, -EINVAL (len out of range), -EADDRNOTAVAIL (dev has no
// address), or send's first error (the rest are not sent).
int kx_ip_frag_give(struct net_device *dev, const u8 *src_mac, __be32 saddr, u16 id, u32 len,
                    int (*send)(void *ctx, const u8 *frame, u32 len), void *ctx);
}
