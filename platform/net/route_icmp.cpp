// ICMP errors of the route model: only remembered, not sent.
#include "platform/kernel/export.h"
#include "platform/net/route.h"

namespace {

void remember(struct kx_icmp_record *r, int type, int code, u32 info)
{
    r->type = type;
    r->code = code;
    r->info = info;
    r->count++;
}

} // namespace

extern "C" {
struct kx_icmp_record kx_icmp_last;
struct kx_icmp_record kx_icmpv6_last;

void icmp_send(struct sk_buff *, int type, int code, __be32 info) { remember(&kx_icmp_last, type, code, info); }

void icmpv6_send(struct sk_buff *, u8 type, u8 code, u32 info) { remember(&kx_icmpv6_last, type, code, info); }
}

EXPORT_SYMBOL(icmp_send);
EXPORT_SYMBOL(icmpv6_send);
