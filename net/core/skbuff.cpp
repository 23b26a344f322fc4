// The header copy of packet buffers, shared by clones, full copies and software segments (the
// fast-path word travels with the rest of the packet's metadata), and the recycling of a received
// buffer for the fast-path modules.
#include <cstring>

#include "net/core/dev.h"
#include "platform/kernel/export.h"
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

// Headroom of a recycled buffer.
#define SKB_RECYCLE_HEADROOM 64

extern "C" bool skb_recycle(struct sk_buff *skb)
{
    // A buffer whose header or data another holder still sees, or whose area cannot hold the
    // headroom, is left alone: resetting it would corrupt the other holder's packet.
    if (skb_shared(skb) || skb_cloned(skb) || skb_end_offset(skb) < SKB_RECYCLE_HEADROOM)
        return false;
    skb_release_head_state(skb);
    struct skb_shared_info *shinfo = skb_shinfo(skb);
    // The frag list is zeroed below: its buffers go first, or nobody could free them.
    if (shinfo->frag_list)
        kfree_skb_list(shinfo->frag_list);
    memset(shinfo, 0, offsetof(struct skb_shared_info, dataref));
    atomic_set(&shinfo->dataref, 1);
    // Zeroes fp_cookie with the rest of the header.
    memset(skb, 0, offsetof(struct sk_buff, tail));
    skb->data = skb->head + SKB_RECYCLE_HEADROOM;
    skb_reset_tail_pointer(skb);
    return true;
}

EXPORT_SYMBOL(skb_recycle);
