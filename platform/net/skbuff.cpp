// Packet buffers: allocation, clones, copies, head expansion, queues and the freeing paths.
#include "platform/net/skbuff.h"

#include <cstring>

#include "platform/kernel/bug.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/net/netdevice.h"

namespace {

int skb_heads_live;

struct sk_buff *skb_head_alloc(gfp_t gfp)
{
    auto *skb = static_cast<struct sk_buff *>(kmalloc(sizeof(struct sk_buff), gfp & ~__GFP_ZERO));
    if (skb)
        __atomic_add_fetch(&skb_heads_live, 1, __ATOMIC_RELAXED);
    return skb;
}

void skb_head_free(struct sk_buff *skb)
{
    __atomic_sub_fetch(&skb_heads_live, 1, __ATOMIC_RELAXED);
    kfree(skb);
}

void skb_release_data(struct sk_buff *skb)
{
    struct skb_shared_info *shinfo = skb_shinfo(skb);
    if (skb->cloned && atomic_sub_return(skb->nohdr ? (1 << 16) + 1 : 1, &shinfo->dataref))
        return;
    if (shinfo->frag_list)
        kfree_skb_list(shinfo->frag_list);
    kfree(skb->head);
}

void skb_release_all(struct sk_buff *skb)
{
    skb_release_head_state(skb);
    if (likely(skb->head))
        skb_release_data(skb);
}

// The fields a clone shares with its original (the platform's __skb_clone).
struct sk_buff *__skb_clone(struct sk_buff *n, struct sk_buff *skb)
{
    n->next = n->prev = nullptr;
    n->sk = nullptr;
    __copy_skb_header(n, skb);
    n->len = skb->len;
    n->data_len = skb->data_len;
    n->mac_len = skb->mac_len;
    n->hdr_len = skb->nohdr ? (u16)skb_headroom(skb) : skb->hdr_len;
    n->cloned = 1;
    n->nohdr = 0;
    n->peeked = 0;
    n->pfmemalloc = skb->pfmemalloc;
    n->destructor = nullptr;
    n->tail = skb->tail;
    n->end = skb->end;
    n->head = skb->head;
    n->head_frag = skb->head_frag;
    n->data = skb->data;
    n->truesize = skb->truesize;
    refcount_set(&n->users, 1);
    atomic_inc(&skb_shinfo(skb)->dataref);
    skb->cloned = 1;
    return n;
}

} // namespace

extern "C" struct sk_buff *__alloc_skb(unsigned int size, gfp_t gfp_mask, int flags, int node)
{
    (void)flags;
    (void)node;
    struct sk_buff *skb = skb_head_alloc(gfp_mask);
    if (!skb)
        return nullptr;
    size = SKB_DATA_ALIGN(size);
    unsigned int total = size + SKB_DATA_ALIGN(sizeof(struct skb_shared_info));
    auto *data = static_cast<unsigned char *>(kmalloc(total, gfp_mask & ~__GFP_ZERO));
    if (!data) {
        skb_head_free(skb);
        return nullptr;
    }
    // Everything before tail starts at zero, the board's added words included.
    memset(skb, 0, offsetof(struct sk_buff, tail));
    skb->truesize = SKB_TRUESIZE(size);
    refcount_set(&skb->users, 1);
    skb->head = data;
    skb->data = data;
    skb_reset_tail_pointer(skb);
    skb->end = skb->tail + size;
    skb->mac_header = (u16)~0u;
    skb->transport_header = (u16)~0u;
    skb->extensions = nullptr;

    struct skb_shared_info *shinfo = skb_shinfo(skb);
    memset(shinfo, 0, offsetof(struct skb_shared_info, dataref));
    atomic_set(&shinfo->dataref, 1);
    shinfo->destructor_arg = nullptr;
    return skb;
}

extern "C" struct sk_buff *__netdev_alloc_skb(struct net_device *dev, unsigned int len, gfp_t gfp)
{
    struct sk_buff *skb = __alloc_skb(len + NET_SKB_PAD, gfp, 0, -1);
    if (!skb)
        return nullptr;
    skb_reserve(skb, NET_SKB_PAD);
    skb->dev = dev;
    return skb;
}

extern "C" void skb_release_head_state(struct sk_buff *skb)
{
    skb_dst_drop(skb);
    if (skb->destructor) {
        WARN_ON(in_irq());
        skb->destructor(skb);
        skb->destructor = nullptr;
    }
    nf_conntrack_put(skb_nfct(skb));
    skb->_nfct = 0;
    skb_ext_put(skb);
    skb->active_extensions = 0;
}

extern "C" void __kfree_skb(struct sk_buff *skb)
{
    skb_release_all(skb);
    skb_head_free(skb);
}

extern "C" void kfree_skb(struct sk_buff *skb)
{
    if (!skb_unref(skb))
        return;
    __kfree_skb(skb);
}

extern "C" void consume_skb(struct sk_buff *skb) { kfree_skb(skb); }

extern "C" void kfree_skb_list(struct sk_buff *segs)
{
    while (segs) {
        struct sk_buff *next = segs->next;
        kfree_skb(segs);
        segs = next;
    }
}

extern "C" struct sk_buff *skb_clone(struct sk_buff *skb, gfp_t gfp_mask)
{
    struct sk_buff *n = skb_head_alloc(gfp_mask);
    if (!n)
        return nullptr;
    // The clone's own words start from nothing; __skb_clone fills the rest.
    memset(n, 0, sizeof(*n));
    n->fclone = SKB_FCLONE_UNAVAILABLE;
    return __skb_clone(n, skb);
}

extern "C" void skb_copy_header(struct sk_buff *new_skb, const struct sk_buff *old)
{
    __copy_skb_header(new_skb, old);
    skb_shinfo(new_skb)->gso_size = skb_shinfo(old)->gso_size;
    skb_shinfo(new_skb)->gso_segs = skb_shinfo(old)->gso_segs;
    skb_shinfo(new_skb)->gso_type = skb_shinfo(old)->gso_type;
}

extern "C" struct sk_buff *skb_copy(const struct sk_buff *skb, gfp_t gfp_mask)
{
    int headerlen = (int)skb_headroom(skb);
    unsigned int size = skb_end_offset(skb) + skb->data_len;
    struct sk_buff *n = __alloc_skb(size, gfp_mask, 0, -1);
    if (!n)
        return nullptr;
    skb_reserve(n, headerlen);
    skb_put(n, skb->len);
    BUG_ON(skb_copy_bits(skb, -headerlen, n->head, headerlen + (int)skb->len));
    skb_copy_header(n, skb);
    return n;
}

extern "C" int skb_copy_bits(const struct sk_buff *skb, int offset, void *to, int len)
{
    // Linear buffers only: the bytes from data + offset (offset may reach into the headroom).
    if (len < 0 || offset > (int)skb->len - len || -offset > (int)skb_headroom(skb))
        return -EFAULT;
    memcpy(to, skb->data + offset, (size_t)len);
    return 0;
}

extern "C" int pskb_expand_head(struct sk_buff *skb, int nhead, int ntail, gfp_t gfp_mask)
{
    BUG_ON(nhead < 0);
    BUG_ON(skb_shared(skb));
    unsigned int size = SKB_DATA_ALIGN((u32)(nhead + ntail) + skb_end_offset(skb));
    auto *data = static_cast<unsigned char *>(
        kmalloc(size + SKB_DATA_ALIGN(sizeof(struct skb_shared_info)), gfp_mask));
    if (!data)
        return -ENOMEM;
    memcpy(data + nhead, skb->head, (size_t)(skb->tail - skb->head));
    memcpy(data + size, skb_shinfo(skb), offsetof(struct skb_shared_info, frags[0]));
    // The old head stays with the clones still using it; a frag_list moves to the new one.
    if (skb_cloned(skb)) {
        if (skb_shinfo(skb)->frag_list) {
            struct sk_buff *list = skb_shinfo(skb)->frag_list;
            for (; list; list = list->next)
                skb_get(list);
        }
        skb_release_data(skb);
    } else {
        kfree(skb->head);
    }
    long off = (data + nhead) - skb->head;
    skb->head = data;
    skb->head_frag = 0;
    skb->data += off;
    skb->end = skb->head + size;
    skb->tail += off;
    skb->cloned = 0;
    skb->hdr_len = 0;
    skb->nohdr = 0;
    atomic_set(&skb_shinfo(skb)->dataref, 1);
    // Header offsets count from head, which moved by nhead.
    if (skb_mac_header_was_set(skb))
        skb->mac_header += (u16)nhead;
    skb->network_header += (u16)nhead;
    if (skb->transport_header != (u16)~0u)
        skb->transport_header += (u16)nhead;
    skb->inner_mac_header += (u16)nhead;
    skb->inner_network_header += (u16)nhead;
    skb->inner_transport_header += (u16)nhead;
    return 0;
}

extern "C" void *skb_put(struct sk_buff *skb, unsigned int len)
{
    void *tmp = __skb_put(skb, len);
    BUG_ON(skb->tail > skb->end);
    return tmp;
}

extern "C" void *skb_push(struct sk_buff *skb, unsigned int len)
{
    __skb_push(skb, len);
    BUG_ON(skb->data < skb->head);
    return skb->data;
}

extern "C" void *skb_pull(struct sk_buff *skb, unsigned int len)
{
    if (len > skb->len)
        return nullptr;
    return __skb_pull(skb, len);
}

extern "C" void skb_trim(struct sk_buff *skb, unsigned int len)
{
    if (skb->len > len) {
        skb->len = len;
        skb_set_tail_pointer(skb, (int)len);
    }
}

extern "C" void skb_queue_purge(struct sk_buff_head *list)
{
    struct sk_buff *skb;
    while ((skb = skb_dequeue(list)))
        kfree_skb(skb);
}

extern "C" void skb_queue_tail(struct sk_buff_head *list, struct sk_buff *newsk)
{
    u32 flags;
    spin_lock_irqsave(&list->lock, flags);
    __skb_queue_tail(list, newsk);
    spin_unlock_irqrestore(&list->lock, flags);
}

extern "C" struct sk_buff *skb_dequeue(struct sk_buff_head *list)
{
    u32 flags;
    spin_lock_irqsave(&list->lock, flags);
    struct sk_buff *skb = __skb_dequeue(list);
    spin_unlock_irqrestore(&list->lock, flags);
    return skb;
}

extern "C" void *skb_ext_add(struct sk_buff *skb, enum skb_ext_id id)
{
    struct skb_ext *ext = skb->active_extensions ? skb->extensions : nullptr;
    if (!ext) {
        ext = static_cast<struct skb_ext *>(kzalloc(sizeof(struct skb_ext), GFP_ATOMIC));
        if (!ext)
            return nullptr;
        refcount_set(&ext->refcnt, 1);
        skb->extensions = ext;
    }
    skb->active_extensions |= (u8)(1u << id);
    return ext;
}

extern "C" void __skb_ext_put(struct skb_ext *ext)
{
    if (refcount_dec_and_test(&ext->refcnt))
        kfree(ext);
}

extern "C" int kx_skb_live(void) { return __atomic_load_n(&skb_heads_live, __ATOMIC_RELAXED); }

EXPORT_SYMBOL(__alloc_skb);
EXPORT_SYMBOL(__netdev_alloc_skb);
EXPORT_SYMBOL(kfree_skb);
EXPORT_SYMBOL(kfree_skb_list);
EXPORT_SYMBOL(consume_skb);
EXPORT_SYMBOL(__kfree_skb);
EXPORT_SYMBOL(skb_clone);
EXPORT_SYMBOL(skb_copy);
EXPORT_SYMBOL(skb_copy_header);
EXPORT_SYMBOL(pskb_expand_head);
EXPORT_SYMBOL(skb_copy_bits);
EXPORT_SYMBOL(skb_put);
EXPORT_SYMBOL(skb_push);
EXPORT_SYMBOL(skb_pull);
EXPORT_SYMBOL(skb_trim);
EXPORT_SYMBOL(skb_queue_purge);
EXPORT_SYMBOL(skb_queue_tail);
EXPORT_SYMBOL(skb_dequeue);
