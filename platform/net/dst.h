// Route references of packets: a counted dst_entry behind the packet's _skb_refdst, whose low bit
// marks a reference not taken (SKB_DST_NOREF). Only what packet copies and drops rely on.
#pragma once

#include "platform/kernel/atomic.h"
#include "platform/kernel/types.h"

struct net_device;
struct net;
struct sock;
struct sk_buff;
struct lwtunnel_state;

// Route metrics (RTAX_*), stored at index RTAX_x - 1.
#define RTAX_LOCK 1
#define RTAX_MTU 2
#define RTAX_MAX 17

struct dst_entry {
    struct net_device *dev;
    atomic_t __refcnt;
    // Called when the last reference goes; the owner frees the entry. May be NULL.
    void (*destroy)(struct dst_entry *dst);
    // Where a packet on this route is sent (dst_output); may be NULL.
    int (*output)(struct net *net, struct sock *sk, struct sk_buff *skb);
    u32 expires; // jiffies; 0 = never
    struct lwtunnel_state *lwtstate;
    u32 metrics[RTAX_MAX];
};

static inline u32 dst_metric_raw(const struct dst_entry *dst, int metric) { return dst->metrics[metric - 1]; }
static inline bool dst_metric_locked(const struct dst_entry *dst, int metric)
{
    return (dst_metric_raw(dst, RTAX_LOCK) & (1u << metric)) != 0;
}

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
