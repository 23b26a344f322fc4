// Route references of packets: a counted dst_entry behind the packet's _skb_refdst, whose low bit
// marks a reference not taken (SKB_DST_NOREF). Only what packet copies and drops rely on.
#pragma once

#include "platform/kernel/atomic.h"
#include "platform/kernel/types.h"

struct net_device;

struct dst_entry {
    struct net_device *dev;
    atomic_t __refcnt;
    // Called when the last reference goes; the owner frees the entry. May be NULL.
    void (*destroy)(struct dst_entry *dst);
};

#define SKB_DST_NOREF 1ul
#define SKB_DST_PTRMASK (~SKB_DST_NOREF)

static inline void dst_hold(struct dst_entry *dst) { atomic_inc(&dst->__refcnt); }
static inline struct dst_entry *dst_clone(struct dst_entry *dst)
{
    if (dst)
        dst_hold(dst);
    return dst;
}
static inline void dst_release(struct dst_entry *dst)
{
    if (dst && atomic_dec_return(&dst->__refcnt) == 0 && dst->destroy)
        dst->destroy(dst);
}
