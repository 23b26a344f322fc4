// The metadata that every IPv6 fragment takes from the packet being fragmented; the fast-path
// word comes right after the connection-tracking reference.
#include "platform/net/ip.h"

#include "platform/net/netdevice.h"

extern "C" void ip6_copy_metadata(struct sk_buff *to, struct sk_buff *from)
{
    to->pkt_type = from->pkt_type;
    to->priority = from->priority;
    to->protocol = from->protocol;
    skb_dst_drop(to);
    skb_dst_set(to, dst_clone(skb_dst(from)));
    to->dev = from->dev;
    to->mark = from->mark;
    skb_copy_hash(to, from);
    to->tc_index = from->tc_index;
    nf_copy(to, from);
    to->fp_cookie = from->fp_cookie;
    skb_ext_copy(to, from);
    skb_copy_secmark(to, from);
}
