// MTU of IPv6 routes and FIB entries, with the MPLS tunnel rule shared by every IPv6 place.
#pragma once

#include "platform/net/route.h"

extern "C" {
// mtu less the tunnel headroom: an MPLS state is measured against the device's L2 or MPLS MTU
// (which may leave mtu unreduced), any other state gets the platform's subtraction; no state
// returns mtu.
unsigned int lwtunnel_encap_mtu(const struct lwtunnel_state *lws, unsigned int mtu,
                                const struct net_device *dev);

unsigned int ip6_mtu(const struct dst_entry *dst);
// The MTU of a FIB lookup result toward its next hop (a cached exception's metric if any).
unsigned int ip6_mtu_from_fib6(const struct fib6_result *res, const struct in6_addr *daddr,
                               const struct in6_addr *saddr);
// The FIB entry's MTU that a new route exception must stay below.
u32 fib6_mtu(const struct fib6_result *res);
// Keeps nrt (and the caller's reference) as the entry's exception when its MTU metric is below
// fib6_mtu, in place of an earlier one; else -EINVAL and nrt stays the caller's.
int rt6_insert_exception(struct rt6_info *nrt, const struct fib6_result *res);
// Drops the entry's exceptions, as when the entry goes.
void rt6_flush_exceptions(struct fib6_info *f6i);
// A "packet too big" (or a socket) reports mtu toward iph's destination on this route: an MTU
// below the route's own is kept, on the route itself if it is an exception already, else in a new
// exception of its FIB entry. iph may be NULL (no destination known: no exception is made).
void ip6_rt_update_pmtu(struct dst_entry *dst, struct sock *sk, const struct ipv6hdr *iph, u32 mtu);
}
