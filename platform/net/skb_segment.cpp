// Software segmentation of linear packets: each segment gets the packet's headers (from the MAC
// header to data) and at most gso_size payload bytes, and the packet's header copy.
#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/net/skbuff.h"

extern "C" struct sk_buff *skb_segment(struct sk_buff *head_skb, netdev_features_t features)
{
    (void)features;
    unsigned int mss = skb_shinfo(head_skb)->gso_size;
    // Page fragments and frag lists are not modelled: only linear packets are segmented.
    if (!mss || skb_is_nonlinear(head_skb) || skb_shinfo(head_skb)->frag_list)
        return static_cast<struct sk_buff *>(ERR_PTR(-EINVAL));
    unsigned int doffset = (unsigned int)(head_skb->data - skb_mac_header(head_skb));
    unsigned int headroom = skb_headroom(head_skb) - doffset;
    unsigned int len = head_skb->len;

    struct sk_buff *segs = nullptr, *tail = nullptr;
    for (unsigned int offset = 0; offset < len;) {
        unsigned int size = len - offset < mss ? len - offset : mss;
        struct sk_buff *nskb = __alloc_skb(headroom + doffset + size, GFP_ATOMIC, 0, -1);
        if (!nskb) {
            kfree_skb_list(segs);
            return static_cast<struct sk_buff *>(ERR_PTR(-ENOMEM));
        }
        skb_reserve(nskb, (int)headroom);
        __copy_skb_header(nskb, head_skb);
        // Same headroom in front of the headers, so the header offsets stay as they are.
        memcpy(skb_put(nskb, doffset + size), skb_mac_header(head_skb), doffset);
        memcpy(nskb->data + doffset, head_skb->data + offset, size);
        nskb->mac_len = head_skb->mac_len;
        if (tail)
            tail->next = nskb;
        else
            segs = nskb;
        tail = nskb;
        offset += size;
    }
    if (tail)
        tail->next = nullptr;
    return segs;
}

EXPORT_SYMBOL_GPL(skb_segment);
