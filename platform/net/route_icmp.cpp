// ICMP errors of the route model: only remembered, not sent.
#include "platform/kernel/export.h"
#include "platform/net/route.h"

extern "C" {
struct kx_icmp_record kx_icmp_last;
struct kx_icmp_record kx_icmpv6_last;

void icmp_send(struct sk_buff *skb_in, int type, int code, __be32 info)
{
    (void)skb_in;
    kx_icmp_last.type = type;
    kx_icmp_last.code = code;
    kx_icmp_last.info = info;
    kx_icmp_last.count++;
}

void icmpv6_send(struct sk_buff *skb, u8 type, u8 code, u32 info)
{
    (void)skb;
    kx_icmpv6_last.type = type;
    kx_icmpv6_last.code = code;
    kx_icmpv6_last.info = info;
    kx_icmpv6_last.count++;
}
}

EXPORT_SYMBOL(icmp_send);
EXPORT_SYMBOL(icmpv6_send);
