// The metadata that every IPv4 fragment takes from the packet being fragmented; the fast-path
// word comes right after the connection-tracking reference.
#include "platform/net/ip.h"

#include "platform/net/netdevice.h"

extern "C" void ip_copy_metadata(struct sk_buff *to, struct sk_buff *from)
{
    to->pkt_type = from->pkt_type;
    to->priority = from->priority;
    to->protocol = from->protocol;
    to->skb_iif = from->skb_iif;
    skb_dst_drop(to);
    skb_dst_copy(to, from);
    to->dev = from->dev;
    to->mark = from->mark;
    skb_copy_hash(to, from);
    to->tc_index = from->tc_index;
    nf_copy(to, from);
    to->fp_cookie = from->fp_cookie;
    skb_ext_copy(to, from);
    to->ipvs_property = from->ipvs_property;
    skb_copy_secmark(to, from);
}
