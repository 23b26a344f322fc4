// Packet buffers: the sk_buff header, the shared information behind its data with the data
// reference count, allocation, clones, copies, queues and the freeing paths. Buffers are linear
// here: page fragments are not modelled (nr_frags stays 0), a frag_list is freed with its head.
#pragma once

#include "platform/kernel/atomic.h"
#include "platform/kernel/list.h"
#include "platform/kernel/slab.h"
#include "platform/kernel/spinlock.h"
#include "platform/kernel/types.h"
#include "platform/net/dst.h"
#include "platform/net/nf_conntrack_ref.h"

// Lays out the packet buffer header and the inline operations on it. The linear area runs from
// head to end, with the payload between data and tail, and the shared information starts at end. A
// header is counted by users and the data behind it by dataref, so two headers can share one data
// area. Route, connection-tracking and extension references sit in the header, and their helpers
// differ in whether they release the old value or take a new reference. Queue helpers with a
// leading double underscore take no lock.
struct net_device;
struct sock;
struct page;

typedef u64 netdev_features_t;
typedef u32 __wsum;

// The board's L1 line.
#define SMP_CACHE_BYTES 32
// Rounds up to a multiple of the cache line: 1 becomes 32, 32 stays 32, and 33 becomes 64.
#define SKB_DATA_ALIGN(X) ALIGN((u32)(X), SMP_CACHE_BYTES)
#define NET_SKB_PAD 32
// Two bytes reserved ahead of a 14-byte Ethernet header put the IP header at offset 16, a multiple
// of four.
#define NET_IP_ALIGN 2
#define MAX_SKB_FRAGS 17

#define CHECKSUM_NONE 0
#define CHECKSUM_UNNECESSARY 1
#define CHECKSUM_COMPLETE 2
#define CHECKSUM_PARTIAL 3

#define PACKET_HOST 0
#define PACKET_BROADCAST 1
#define PACKET_MULTICAST 2
#define PACKET_OTHERHOST 3
#define PACKET_OUTGOING 4
#define PACKET_LOOPBACK 5

// The values must fit the two-bit fclone field of sk_buff.
enum {
    SKB_FCLONE_UNAVAILABLE,
    SKB_FCLONE_ORIG,
    SKB_FCLONE_CLONE,
};

// Bits to be combined in gso_type, which has to be wider than 16 bits to hold the last one.
enum {
    SKB_GSO_TCPV4 = 1 << 0,
    SKB_GSO_DODGY = 1 << 1,
    SKB_GSO_TCP_ECN = 1 << 2,
    SKB_GSO_TCP_FIXEDID = 1 << 3,
    SKB_GSO_TCPV6 = 1 << 4,
    SKB_GSO_UDP_L4 = 1 << 16,
};

typedef struct skb_frag_struct {
    struct page *bv_page;
    unsigned int bv_len;
    unsigned int bv_offset;
} skb_frag_t;

struct skb_shared_hwtstamps {
    ktime_t hwtstamp;
};

// Behind the data area of every buffer; shared by a buffer and its clones.
struct skb_shared_info {
    u8 __unused;
    u8 meta_len;
    u8 nr_frags;
    u8 tx_flags;
    // Zero means the packet is not to be segmented; skb_is_gso tests nothing else. Clones see the
    // same value, as it lives behind the shared data.
    unsigned short gso_size;
    unsigned short gso_segs;
    struct sk_buff *frag_list;
    struct skb_shared_hwtstamps hwtstamps;
    unsigned int gso_type;
    u32 tskey;
    // Everything above is zeroed at allocation; dataref and below are not.
    atomic_t dataref;
    void *destructor_arg;
    skb_frag_t frags[MAX_SKB_FRAGS];
};

// Packet extensions (bridge netfilter, IPsec path ...), shared by reference between copies.
enum skb_ext_id {
    SKB_EXT_BRIDGE_NF,
    SKB_EXT_SEC_PATH,
    SKB_EXT_NUM,
};

struct skb_ext {
    // Counts the buffers that point at this record; __skb_ext_copy raises it when another buffer
    // joins.
    refcount_t refcnt;
    u8 offset[SKB_EXT_NUM];
    u8 chunks;
};

// On the board (32 bits) tail and end are pointers.
typedef unsigned char *sk_buff_data_t;

// The order of the fields matters: next and prev come first to match sk_buff_head, the range from
// headers_start to headers_end is copied as a block, and the fields from tail on are outside the
// zeroed part.
struct sk_buff {
    union {
        struct {
            struct sk_buff *next;
            struct sk_buff *prev;
            union {
                struct net_device *dev;
                uintptr_t dev_scratch;
            };
        };
        // Overlays next and prev, so a buffer can be on a list_head list or in an sk_buff_head
        // queue, but not both. dev lies behind the two pointers and survives.
        struct list_head list;
    };
    union {
        struct sock *sk;
        int ip_defrag_offset;
    };
    union {
        ktime_t tstamp;
        u64 skb_mstamp_ns;
    };
    char cb[48] __aligned(8);
    union {
        struct {
            uintptr_t _skb_refdst;
            void (*destructor)(struct sk_buff *skb);
        };
        // Shares its storage with the route reference and the destructor. Linking the buffer
        // through this anchor overwrites both, so neither may be in use at that time.
        struct list_head tcp_tsorted_anchor;
    };
    // A connection pointer with the ip_conntrack_info value in its low bits; go through skb_nfct
    // to get the pointer.
    uintptr_t _nfct;
    // The board kernel's addition: an opaque word of the fast-path modules. It travels with the
    // connection-tracking reference (header copies, IPv4 and IPv6 fragment metadata copies).
    u32 fp_cookie;
    unsigned int len;
    // The part of len that is outside the linear area. Any nonzero value makes skb_tailroom report
    // 0.
    unsigned int data_len;
    u16 mac_len;
    u16 hdr_len;
    u16 queue_mapping;

    u8 __cloned_offset[0];
    // The cloned bit alone does not prove that the data is still shared, since the other holder
    // may be gone; skb_cloned also looks at dataref.
    u8 cloned : 1, nohdr : 1, fclone : 2, peeked : 1, head_frag : 1, pfmemalloc : 1;
    // Nonzero while extensions holds a valid pointer. It lies before headers_start, so the block
    // copy does not carry it and __skb_ext_copy sets it together with the reference.
    u8 active_extensions;

    // Fields from here to headers_end are copied as one block by the header copy.
    u32 headers_start[0];
    u8 __pkt_type_offset[0];
    u8 pkt_type : 3;
    u8 ignore_df : 1;
    u8 nf_trace : 1;
    u8 ip_summed : 2;
    u8 ooo_okay : 1;

    u8 l4_hash : 1;
    u8 sw_hash : 1;
    u8 wifi_acked_valid : 1;
    u8 wifi_acked : 1;
    u8 no_fcs : 1;
    u8 encapsulation : 1;
    u8 encap_hdr_csum : 1;
    u8 csum_valid : 1;

    u8 __pkt_vlan_present_offset[0];
    u8 vlan_present : 1;
    u8 csum_complete_sw : 1;
    u8 csum_level : 2;
    u8 csum_not_inet : 1;
    u8 dst_pending_confirm : 1;
    u8 ndisc_nodetype : 2;

    u8 ipvs_property : 1;
    u8 inner_protocol_type : 1;
    u8 remcsum_offload : 1;
    u8 offload_fwd_mark : 1;
    u8 offload_l3_fwd_mark : 1;
    u8 tc_skip_classify : 1;
    u8 tc_at_ingress : 1;
    u8 tc_redirected : 1;
    u8 tc_from_ingress : 1;
    u8 decrypted : 1;

    u16 tc_index;
    // The checksum value and the start and offset pair occupy the same four bytes, so ip_summed
    // has to tell which of them is meant.
    union {
        __wsum csum;
        struct {
            u16 csum_start;
            u16 csum_offset;
        };
    };
    u32 priority;
    int skb_iif;
    u32 hash;
    __be16 vlan_proto;
    u16 vlan_tci;
    union {
        unsigned int napi_id;
        unsigned int sender_cpu;
    };
    u32 secmark;
    // Writing reserved_tailroom destroys the mark, and the reverse.
    union {
        u32 mark;
        u32 reserved_tailroom;
    };
    union {
        __be16 inner_protocol;
        u8 inner_ipproto;
    };
    u16 inner_transport_header;
    u16 inner_network_header;
    u16 inner_mac_header;
    __be16 protocol;
    u16 transport_header;
    u16 network_header;
    u16 mac_header;
    u32 headers_end[0];

    // A new buffer is zeroed up to here.
    sk_buff_data_t tail;
    // End of the data area and, at the same address, start of skb_shared_info.
    sk_buff_data_t end;
    unsigned char *head;
    unsigned char *data;
    unsigned int truesize;
    // References to this header alone; the data area has its own count in dataref.
    refcount_t users;
    // Not zeroed in a new buffer, so it must not be read while active_extensions is 0.
    struct skb_ext *extensions;
};

#ifdef KX_MIPS
// Pins three adjacent 32-bit words: with _nfct at offset N, fp_cookie is at N + 4 and len at N +
// 8. A field inserted between them stops the build.
static_assert(offsetof(struct sk_buff, fp_cookie) == offsetof(struct sk_buff, _nfct) + 4,
              "fp_cookie follows _nfct");
static_assert(offsetof(struct sk_buff, len) == offsetof(struct sk_buff, fp_cookie) + 4,
              "len follows fp_cookie");
static_assert(sizeof(((struct sk_buff *)nullptr)->fp_cookie) == 4, "fp_cookie is a u32");
#endif

// X is added as given; the header and the shared information are each rounded up to whole cache
// lines.
#define SKB_TRUESIZE(X) \
    ((X) + SKB_DATA_ALIGN(sizeof(struct sk_buff)) + SKB_DATA_ALIGN(sizeof(struct skb_shared_info)))

// next and prev stand in the same order as in sk_buff, which lets the head be cast to a buffer and
// close the ring as its sentinel.
struct sk_buff_head {
    struct sk_buff *next;
    struct sk_buff *prev;
    u32 qlen;
    spinlock_t lock;
};

// Internal: the header copy shared by clones, copies and segments (the board's version lives in
// the network core, net/core/skbuff.cpp).
extern "C" void __copy_skb_header(struct sk_buff *new_skb, const struct sk_buff *old);

extern "C" {
struct sk_buff *__alloc_skb(unsigned int size, gfp_t priority, int flags, int node);
struct sk_buff *__netdev_alloc_skb(struct net_device *dev, unsigned int length, gfp_t gfp);
void kfree_skb(struct sk_buff *skb);
void kfree_skb_list(struct sk_buff *segs);
void consume_skb(struct sk_buff *skb);
void __kfree_skb(struct sk_buff *skb);
// Releases route, destructor, connection tracking and extensions, as freeing does.
void skb_release_head_state(struct sk_buff *skb);

struct sk_buff *skb_clone(struct sk_buff *skb, gfp_t priority);
struct sk_buff *skb_copy(const struct sk_buff *skb, gfp_t priority);
void skb_copy_header(struct sk_buff *new_skb, const struct sk_buff *old);
int pskb_expand_head(struct sk_buff *skb, int nhead, int ntail, gfp_t gfp_mask);
int skb_copy_bits(const struct sk_buff *skb, int offset, void *to, int len);
// Software segmentation: one buffer of at most gso_size payload bytes per segment, each with the
// headers in front of skb->data (from the MAC header on) and the header copy of the packet.
struct sk_buff *skb_segment(struct sk_buff *head_skb, netdev_features_t features);

void *skb_put(struct sk_buff *skb, unsigned int len);
void *skb_push(struct sk_buff *skb, unsigned int len);
void *skb_pull(struct sk_buff *skb, unsigned int len);
void skb_trim(struct sk_buff *skb, unsigned int len);

void skb_queue_purge(struct sk_buff_head *list);
void skb_queue_tail(struct sk_buff_head *list, struct sk_buff *newsk);
struct sk_buff *skb_dequeue(struct sk_buff_head *list);

// Packet extensions: adds extension `id` (a fresh shared record when none is attached).
void *skb_ext_add(struct sk_buff *skb, enum skb_ext_id id);
void __skb_ext_put(struct skb_ext *ext);

// Test control: sk_buff headers alive (allocated and not yet freed).
int kx_skb_live(void);
}

static inline struct sk_buff *alloc_skb(unsigned int size, gfp_t priority)
{
    return __alloc_skb(size, priority, 0, -1);
}
static inline struct sk_buff *netdev_alloc_skb(struct net_device *dev, unsigned int length)
{
    return __netdev_alloc_skb(dev, length, GFP_ATOMIC);
}
// Passes no device and, through netdev_alloc_skb, GFP_ATOMIC, so it suits callers that cannot
// sleep. The result can be null.
static inline struct sk_buff *dev_alloc_skb(unsigned int length)
{
    return netdev_alloc_skb(nullptr, length);
}

static inline struct skb_shared_info *skb_shinfo(const struct sk_buff *skb)
{
    return (struct skb_shared_info *)skb->end;
}
static inline unsigned char *skb_end_pointer(const struct sk_buff *skb) { return skb->end; }
static inline unsigned int skb_end_offset(const struct sk_buff *skb)
{
    return (unsigned int)(skb->end - skb->head);
}
static inline unsigned char *skb_tail_pointer(const struct sk_buff *skb) { return skb->tail; }
static inline void skb_reset_tail_pointer(struct sk_buff *skb) { skb->tail = skb->data; }
// Moves tail only; len is left for the caller to bring into line.
static inline void skb_set_tail_pointer(struct sk_buff *skb, int offset)
{
    skb->tail = skb->data + offset;
}
static inline unsigned int skb_headlen(const struct sk_buff *skb) { return skb->len - skb->data_len; }
static inline bool skb_is_nonlinear(const struct sk_buff *skb) { return skb->data_len != 0; }
static inline unsigned int skb_headroom(const struct sk_buff *skb)
{
    return (unsigned int)(skb->data - skb->head);
}
// A nonlinear buffer reports 0 even with space before end, because bytes appended at tail would
// land in front of the data held outside the linear area.
static inline int skb_tailroom(const struct sk_buff *skb)
{
    return skb_is_nonlinear(skb) ? 0 : (int)(skb->end - skb->tail);
}
// Shifts data and tail together and moves no bytes, so it belongs on a still empty buffer, before
// the first put. len stays 0 and the headroom grows by the given amount.
static inline void skb_reserve(struct sk_buff *skb, int len)
{
    skb->data += len;
    skb->tail += len;
}
// Returns the old tail, where the caller writes the new bytes. There is no check against end here:
// len must not exceed skb_tailroom. With 100 bytes present, a put of 20 returns data + 100 and
// leaves len at 120 in a linear buffer.
static inline void *__skb_put(struct sk_buff *skb, unsigned int len)
{
    void *tmp = skb_tail_pointer(skb);
    skb->tail += len;
    skb->len += len;
    return tmp;
}
// The new front bytes hold whatever was there until the caller fills them. The caller must have at
// least len bytes of headroom.
static inline void *__skb_push(struct sk_buff *skb, unsigned int len)
{
    skb->data -= len;
    skb->len += len;
    return skb->data;
}
// Requires len to be no more than the linear length; the subtraction is unsigned and would wrap.
// The bytes skipped stay in the headroom, so a push of the same length brings them back.
static inline void *__skb_pull(struct sk_buff *skb, unsigned int len)
{
    skb->len -= len;
    return skb->data += len;
}
static inline void *skb_put_data(struct sk_buff *skb, const void *data, unsigned int len)
{
    void *tmp = skb_put(skb, len);
    __builtin_memcpy(tmp, data, len);
    return tmp;
}

// Adds a reference to the same header, so both holders see each other's changes to its fields,
// unlike with a clone.
static inline struct sk_buff *skb_get(struct sk_buff *skb)
{
    refcount_inc(&skb->users);
    return skb;
}
// True tells the caller that it held the last reference and must free the buffer. A count of 1 is
// recognised without the atomic decrement and stays 1; from 2 it drops to 1 and the result is
// false. Null gives false.
static inline bool skb_unref(struct sk_buff *skb)
{
    if (!skb)
        return false;
    if (refcount_read(&skb->users) == 1)
        return true;
    return refcount_dec_and_test(&skb->users);
}
static inline int skb_shared(const struct sk_buff *skb) { return refcount_read(&skb->users) != 1; }
// Looks at the low 16 bits of dataref: 0x00010002 gives 2, so the data is shared, while 0x00010001
// gives 1 and is not. Data that is shared must be copied before it is written.
static inline int skb_cloned(const struct sk_buff *skb)
{
    return skb->cloned && (atomic_read(&skb_shinfo(skb)->dataref) & 0xffff) != 1;
}
static inline bool skb_is_gso(const struct sk_buff *skb) { return skb_shinfo(skb)->gso_size != 0; }
static inline u16 skb_get_queue_mapping(const struct sk_buff *skb) { return skb->queue_mapping; }
static inline void skb_set_queue_mapping(struct sk_buff *skb, u16 queue_mapping)
{
    skb->queue_mapping = queue_mapping;
}
// Clears next and leaves prev as it was, so this does not take a buffer out of a queue.
static inline void skb_mark_not_on_list(struct sk_buff *skb) { skb->next = nullptr; }

// Header offsets from head; ~0 marks an unset one.
static inline unsigned char *skb_mac_header(const struct sk_buff *skb) { return skb->head + skb->mac_header; }
static inline unsigned char *skb_network_header(const struct sk_buff *skb) { return skb->head + skb->network_header; }
static inline unsigned char *skb_transport_header(const struct sk_buff *skb) { return skb->head + skb->transport_header; }
static inline bool skb_mac_header_was_set(const struct sk_buff *skb) { return skb->mac_header != (u16)~0u; }
// The offset is cut to 16 bits, so data must lie less than 65535 bytes past head; 65535 itself
// reads as unset.
static inline void skb_reset_mac_header(struct sk_buff *skb) { skb->mac_header = (u16)(skb->data - skb->head); }
static inline void skb_reset_network_header(struct sk_buff *skb) { skb->network_header = (u16)(skb->data - skb->head); }
static inline void skb_reset_transport_header(struct sk_buff *skb) { skb->transport_header = (u16)(skb->data - skb->head); }
// The offset counts from data and may be negative: with data 50 bytes past head, -14 gives a
// mac_header of 36.
static inline void skb_set_mac_header(struct sk_buff *skb, int offset) { skb_reset_mac_header(skb); skb->mac_header += offset; }
static inline void skb_set_network_header(struct sk_buff *skb, int offset) { skb_reset_network_header(skb); skb->network_header += offset; }
static inline void skb_set_transport_header(struct sk_buff *skb, int offset) { skb_reset_transport_header(skb); skb->transport_header += offset; }
// Negative once data has been pulled past the network header.
static inline int skb_network_offset(const struct sk_buff *skb) { return (int)(skb_network_header(skb) - skb->data); }
// Both offsets must be set first; 64 for the network header and 50 for the MAC header give 14.
static inline void skb_reset_mac_len(struct sk_buff *skb) { skb->mac_len = (u16)(skb->network_header - skb->mac_header); }

// Route reference.
static inline struct dst_entry *skb_dst(const struct sk_buff *skb)
{
    return (struct dst_entry *)(skb->_skb_refdst & SKB_DST_PTRMASK);
}
// Takes over the caller's reference, which skb_dst_drop later releases. A route already attached
// is overwritten without being released, so drop it first.
static inline void skb_dst_set(struct sk_buff *skb, struct dst_entry *dst) { skb->_skb_refdst = (uintptr_t)dst; }
// The flag bit records that the buffer owns no reference, so the route has to be kept alive by
// other means, such as the RCU read section of the caller.
static inline void skb_dst_set_noref(struct sk_buff *skb, struct dst_entry *dst)
{
    skb->_skb_refdst = (uintptr_t)dst | SKB_DST_NOREF;
}
// Clearing the word makes a second call do nothing.
static inline void skb_dst_drop(struct sk_buff *skb)
{
    if (skb->_skb_refdst) {
        if (!(skb->_skb_refdst & SKB_DST_NOREF))
            dst_release(skb_dst(skb));
        skb->_skb_refdst = 0;
    }
}
// The copy takes its own reference unless the source is marked NOREF. Any route nskb held before
// is overwritten, so it must not own one.
static inline void skb_dst_copy(struct sk_buff *nskb, const struct sk_buff *oskb)
{
    nskb->_skb_refdst = oskb->_skb_refdst;
    if (!(nskb->_skb_refdst & SKB_DST_NOREF))
        dst_clone(skb_dst(nskb));
}

// Connection-tracking reference.
static inline struct nf_conntrack *skb_nfct(const struct sk_buff *skb)
{
    return (struct nf_conntrack *)(skb->_nfct & NFCT_PTRMASK);
}
// Packs pointer and info into one word without taking a reference or releasing an old one; the
// caller hands over a reference it holds.
static inline void nf_ct_set(struct sk_buff *skb, struct nf_conntrack *ct, enum ip_conntrack_info info)
{
    skb->_nfct = (uintptr_t)ct | (uintptr_t)info;
}
static inline void nf_reset_ct(struct sk_buff *skb)
{
    nf_conntrack_put(skb_nfct(skb));
    skb->_nfct = 0;
}
// Expects dst to hold no connection reference, as the old word is overwritten. The copy argument
// decides about nf_trace alone; the reference is taken in both cases.
static inline void __nf_copy(struct sk_buff *dst, const struct sk_buff *src, bool copy)
{
    dst->_nfct = src->_nfct;
    nf_conntrack_get(skb_nfct(src));
    if (copy)
        dst->nf_trace = src->nf_trace;
}
// For a dst that may already hold a connection: its reference is released before the word is
// replaced.
static inline void nf_copy(struct sk_buff *dst, const struct sk_buff *src)
{
    nf_conntrack_put(skb_nfct(dst));
    __nf_copy(dst, src, true);
}

// Extensions.
static inline void skb_ext_put(struct sk_buff *skb)
{
    if (skb->active_extensions)
        __skb_ext_put(skb->extensions);
}
// With no extensions on src, dst->extensions keeps its old value and the zero in active_extensions
// marks it as invalid.
static inline void __skb_ext_copy(struct sk_buff *dst, const struct sk_buff *src)
{
    dst->active_extensions = src->active_extensions;
    if (src->active_extensions) {
        refcount_inc(&src->extensions->refcnt);
        dst->extensions = src->extensions;
    }
}
static inline void skb_ext_copy(struct sk_buff *dst, const struct sk_buff *src)
{
    skb_ext_put(dst);
    __skb_ext_copy(dst, src);
}

// The two flags qualify the hash, so all three have to move together.
static inline void skb_copy_hash(struct sk_buff *to, const struct sk_buff *from)
{
    to->hash = from->hash;
    to->sw_hash = from->sw_hash;
    to->l4_hash = from->l4_hash;
}
static inline void skb_copy_secmark(struct sk_buff *to, const struct sk_buff *from) { to->secmark = from->secmark; }

// Queues.
static inline void __skb_queue_head_init(struct sk_buff_head *list)
{
    list->prev = list->next = (struct sk_buff *)list;
    list->qlen = 0;
}
static inline void skb_queue_head_init(struct sk_buff_head *list)
{
    spin_lock_init(&list->lock);
    __skb_queue_head_init(list);
}
static inline u32 skb_queue_len(const struct sk_buff_head *list) { return list->qlen; }
static inline bool skb_queue_empty(const struct sk_buff_head *list)
{
    return list->next == (const struct sk_buff *)list;
}
static inline struct sk_buff *skb_peek(const struct sk_buff_head *list)
{
    struct sk_buff *skb = list->next;
    return skb == (const struct sk_buff *)list ? nullptr : skb;
}
// On an empty queue prev is the head itself, so the store to prev->next also sets list->next. The
// caller must keep others off the queue, normally by holding list->lock.
static inline void __skb_queue_tail(struct sk_buff_head *list, struct sk_buff *newsk)
{
    struct sk_buff *prev = list->prev;
    newsk->next = (struct sk_buff *)list;
    newsk->prev = prev;
    prev->next = newsk;
    list->prev = newsk;
    list->qlen++;
}
// The buffer must be on this very list, or qlen goes wrong. Both neighbours are read before the
// buffer's own links are cleared.
static inline void __skb_unlink(struct sk_buff *skb, struct sk_buff_head *list)
{
    list->qlen--;
    struct sk_buff *next = skb->next, *prev = skb->prev;
    skb->next = skb->prev = nullptr;
    next->prev = prev;
    prev->next = next;
}
// Takes from the front while __skb_queue_tail adds at the back, giving first in, first out; null
// when the queue is empty.
static inline struct sk_buff *__skb_dequeue(struct sk_buff_head *list)
{
    struct sk_buff *skb = skb_peek(list);
    if (skb)
        __skb_unlink(skb, list);
    return skb;
}

// The successor is read before the body runs, so the body may free skb or clear its next pointer.
// It ends at a null next, so it fits plain chains such as segment lists, not the ring of an
// sk_buff_head.
#define skb_list_walk_safe(first, skb, next_skb)                                               \
    for ((skb) = (first), (next_skb) = (skb) ? (skb)->next : nullptr; (skb);                   \
         (skb) = (next_skb), (next_skb) = (skb) ? (skb)->next : nullptr)
