// A fragmented datagram from a link partner. The last fragment goes first, so the board learns
// the datagram's length before it has its start, and the board cannot take any order for granted.
#include "platform/net/ipv4/ip_frag_frames.h"

#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/slab.h"
#include "platform/net/etherdevice.h"
#include "platform/net/ip.h"
#include "platform/net/ipv4/devinet.h"
#include "platform/net/netdevice.h"

namespace {

constexpr u32 IPHDR_LEN = sizeof(struct iphdr);
constexpr u32 MIN_FRAME = 60; // shorter frames are padded, as a sender's MAC does

u8 payload_byte(u32 offset) { return (u8)(offset * 7 + 3); }

// Fragment i's frame in f; its length.
u32 build_fragment(u8 *f, const struct net_device *dev, const u8 *src_mac, __be32 saddr, __be32 daddr, u16 id,
                   u32 payload, u32 per_frag, u32 i)
{
    const u32 offset = i * per_frag;
    const u32 n = payload - offset < per_frag ? payload - offset : per_frag;
    const bool more = offset + n < payload;
    memcpy(f, dev->dev_addr, ETH_ALEN);
    memcpy(f + ETH_ALEN, src_mac, ETH_ALEN);
    f[12] = ETH_P_IP >> 8;
    f[13] = ETH_P_IP & 0xff;
    struct iphdr iph = {};
    iph.version = 4;
    iph.ihl = IPHDR_LEN / 4;
    iph.tot_len = htons((u16)(IPHDR_LEN + n));
    iph.id = htons(id);
    iph.frag_off = htons((u16)((offset >> 3) | (more ? IP_MF : 0)));
    iph.ttl = 64;
    iph.protocol = KX_IPFRAG_PROTO;
    iph.saddr = saddr;
    iph.daddr = daddr;
    ip_send_check(&iph);
    memcpy(f + ETH_HLEN, &iph, IPHDR_LEN);
    u8 *p = f + ETH_HLEN + IPHDR_LEN;
    for (u32 k = 0; k < n; k++)
        p[k] = payload_byte(offset + k);
    u32 len = ETH_HLEN + IPHDR_LEN + n;
    if (len < MIN_FRAME) {
        memset(f + len, 0, MIN_FRAME - len);
        len = MIN_FRAME;
    }
    return len;
}

} // namespace

extern "C" int kx_ip_frag_give(struct net_device *dev, const u8 *src_mac, __be32 saddr, u16 id, u32 len,
                               int (*send)(void *ctx, const u8 *frame, u32 len), void *ctx)
{
    if (len < KX_IPFRAG_LEN_MIN || len > KX_IPFRAG_LEN_MAX)
        return -EINVAL;
    const __be32 daddr = kx_inet_dev_first_addr(dev);
    if (!daddr)
        return -EADDRNOTAVAIL;
    const u32 payload = len - IPHDR_LEN;
    // Every fragment but the last carries a multiple of 8 bytes; a short datagram is halved.
    u32 per_frag = KX_IPFRAG_DATA_MAX;
    if (payload <= per_frag)
        per_frag = (payload / 2 + 7) & ~7u;
    const u32 count = (payload + per_frag - 1) / per_frag;
    auto *f = static_cast<u8 *>(kmalloc(ETH_HLEN + IPHDR_LEN + KX_IPFRAG_DATA_MAX, GFP_KERNEL));
    if (!f)
        return -ENOMEM;
    int err = 0;
    for (u32 k = 0; k < count && !err; k++) {
        const u32 i = k == 0 ? count - 1 : k - 1;
        err = send(ctx, f, build_fragment(f, dev, src_mac, saddr, daddr, id, payload, per_frag, i));
    }
    kfree(f);
    return err ? err : (int)count;
}
