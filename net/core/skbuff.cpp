// The header copy of packet buffers, shared by clones, full copies and software segments: the
// fast-path word travels with the rest of the packet's metadata.
#include <cstring>

#include "platform/net/skbuff.h"

extern "C" void __copy_skb_header(struct sk_buff *new_skb, const struct sk_buff *old)
{
    new_skb->tstamp = old->tstamp;
    new_skb->dev = old->dev;
    memcpy(new_skb->cb, old->cb, sizeof(old->cb));
    skb_dst_copy(new_skb, old);
    __skb_ext_copy(new_skb, old);
    __nf_copy(new_skb, old, false);
    // Right after the connection-tracking reference, which it accompanies everywhere.
    new_skb->fp_cookie = old->fp_cookie;
    new_skb->queue_mapping = old->queue_mapping;
    memcpy(&new_skb->headers_start, &old->headers_start,
           offsetof(struct sk_buff, headers_end) - offsetof(struct sk_buff, headers_start));
}
