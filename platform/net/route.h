// The route model as far as the MTU rules need it: IPv4 routes with their learned path MTU and
// gateway use, IPv6 routes and FIB entries with next hops and route exceptions, the IPv6 state
// of a device, and light-weight tunnel states with their headroom.
#pragma once

#include "platform/kernel/types.h"
#include "platform/net/dst.h"
#include "platform/net/ip.h"
#include "platform/net/netdevice.h"

#define IP_MAX_MTU 0xFFFFu
#define IPV6_MIN_MTU 1280u
#define IP6_MAX_MTU (0xFFFFu + sizeof(struct ipv6hdr))

// Light-weight tunnel encapsulation types and state flags.
enum lwtunnel_encap_types {
    LWTUNNEL_ENCAP_NONE,
    LWTUNNEL_ENCAP_MPLS,
    LWTUNNEL_ENCAP_IP,
    LWTUNNEL_ENCAP_ILA,
    LWTUNNEL_ENCAP_IP6,
    LWTUNNEL_ENCAP_SEG6,
    LWTUNNEL_ENCAP_BPF,
    LWTUNNEL_ENCAP_SEG6_LOCAL,
};
#define LWTUNNEL_STATE_OUTPUT_REDIRECT (1u << 0)
#define LWTUNNEL_STATE_INPUT_REDIRECT (1u << 1)
#define LWTUNNEL_STATE_XMIT_REDIRECT (1u << 2)

struct lwtunnel_state {
    u16 type;
    u16 flags;
    u16 headroom;
};

// The platform's headroom subtraction: only for a state that redirects output or transmission,
// and only when the headroom is below the MTU.
static inline unsigned int lwtunnel_headroom(const struct lwtunnel_state *lwtstate, unsigned int mtu)
{
    if (lwtstate && (lwtstate->flags & (LWTUNNEL_STATE_OUTPUT_REDIRECT | LWTUNNEL_STATE_XMIT_REDIRECT)) &&
        lwtstate->headroom < mtu)
        return lwtstate->headroom;
    return 0;
}

struct rtable {
    struct dst_entry dst;
    u8 rt_is_input;
    u8 rt_uses_gateway;
    u8 rt_gw_family;
    __be32 rt_gw4;
    u32 rt_mtu_locked : 1, rt_pmtu : 31;
};

static inline struct rtable *skb_rtable(const struct sk_buff *skb) { return (struct rtable *)skb_dst(skb); }
static inline bool ip_mtu_locked(const struct dst_entry *dst)
{
    const struct rtable *rt = (const struct rtable *)dst;
    return rt->rt_mtu_locked || dst_metric_locked(dst, RTAX_MTU);
}

// The IPv6 state of a device (dev->ip6_ptr).
struct inet6_dev {
    struct {
        u32 mtu6;
    } cnf;
};
static inline struct inet6_dev *__in6_dev_get(const struct net_device *dev)
{
    return static_cast<struct inet6_dev *>(dev->ip6_ptr);
}

struct fib6_info;

// Route flags (RTF_*).
#define RTF_GATEWAY 0x0002u
#define RTF_MODIFIED 0x0020u
#define RTF_CACHE 0x01000000u

struct rt6_info {
    struct dst_entry dst;
    struct fib6_info *from; // the FIB entry it was made from; NULL for none
    u32 rt6i_flags;
    struct in6_addr rt6i_dst; // the destination of a cached (exception) route
    struct in6_addr rt6i_gateway;
};

struct fib6_nh {
    struct net_device *fib_nh_dev;
    struct lwtunnel_state *fib_nh_lws;
};

// Partial: a FIB entry keeps one route exception (the platform hashes them by address).
struct fib6_info {
    u32 fib6_pmtu;
    u32 metrics[RTAX_MAX];
    struct fib6_nh fib6_nh;
    struct rt6_info *exception;
};

struct fib6_result {
    struct fib6_nh *nh;
    struct fib6_info *f6i;
};

static inline bool fib6_metric_locked(const struct fib6_info *f6i, int metric)
{
    return (f6i->metrics[RTAX_LOCK - 1] & (1u << metric)) != 0;
}

#define ICMP_DEST_UNREACH 3
#define ICMP_TIME_EXCEEDED 11
#define ICMP_FRAG_NEEDED 4
#define ICMP_EXC_TTL 0
#define ICMPV6_PKT_TOOBIG 2

extern "C" {
// Partial: the ICMP error is not built; the last one asked for is kept for inspection.
struct kx_icmp_record {
    int type, code;
    __be32 info;
    int count;
};
extern struct kx_icmp_record kx_icmp_last;
extern struct kx_icmp_record kx_icmpv6_last; // info in host order, as icmpv6_send takes it
void icmp_send(struct sk_buff *skb_in, int type, int code, __be32 info);
void icmpv6_send(struct sk_buff *skb, u8 type, u8 code, u32 info);
}
