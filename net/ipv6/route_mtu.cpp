// The MTU of IPv6 routes, of FIB lookup results and of FIB entries taking route exceptions, each
// less the tunnel headroom by the MPLS rule, and the path MTU that a "packet too big" lowers
// through a route exception.
#include "net/ipv6/route_mtu.h"

#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/jiffies.h"
#include "platform/kernel/slab.h"

namespace {

unsigned int cap_ip6(unsigned int mtu) { return mtu < IP6_MAX_MTU ? mtu : (unsigned int)IP6_MAX_MTU; }

} // namespace

extern "C" unsigned int lwtunnel_encap_mtu(const struct lwtunnel_state *lws, unsigned int mtu,
                                           const struct net_device *dev)
{
    if (!lws)
        return mtu;
    if (lws->type == LWTUNNEL_ENCAP_MPLS) {
        u32 limit = dev->l2mtu ? dev->l2mtu : dev->mtu;
        if (dev->mpls_mtu && dev->mpls_mtu < limit)
            limit = dev->mpls_mtu;
        if (lws->headroom < limit) {
            u32 room = limit - lws->headroom;
            return mtu < room ? mtu : room;
        }
    }
    return mtu - lwtunnel_headroom(lws, mtu);
}

extern "C" unsigned int ip6_mtu(const struct dst_entry *dst)
{
    unsigned int mtu = dst_metric_raw(dst, RTAX_MTU);
    if (!mtu) {
        mtu = IPV6_MIN_MTU;
        const struct inet6_dev *idev = __in6_dev_get(dst->dev);
        if (idev)
            mtu = idev->cnf.mtu6;
    }
    return lwtunnel_encap_mtu(dst->lwtstate, cap_ip6(mtu), dst->dev);
}

extern "C" unsigned int ip6_mtu_from_fib6(const struct fib6_result *res, const struct in6_addr *daddr,
                                          const struct in6_addr *saddr)
{
    (void)daddr;
    (void)saddr;
    const struct fib6_nh *nh = res->nh;
    const struct fib6_info *f6i = res->f6i;
    unsigned int mtu = 0;
    if (fib6_metric_locked(f6i, RTAX_MTU) && f6i->fib6_pmtu) {
        mtu = f6i->fib6_pmtu;
    } else {
        if (f6i->exception) {
            mtu = dst_metric_raw(&f6i->exception->dst, RTAX_MTU);
        } else {
            mtu = IPV6_MIN_MTU;
            const struct inet6_dev *idev = __in6_dev_get(nh->fib_nh_dev);
            if (idev && idev->cnf.mtu6 > mtu)
                mtu = idev->cnf.mtu6;
        }
        mtu = cap_ip6(mtu);
    }
    return lwtunnel_encap_mtu(nh->fib_nh_lws, mtu, nh->fib_nh_dev);
}

extern "C" u32 fib6_mtu(const struct fib6_result *res)
{
    const struct fib6_nh *nh = res->nh;
    u32 mtu = res->f6i->fib6_pmtu;
    if (!mtu) {
        // The platform reads the device's IPv6 state unchecked; a device without one counts
        // as the IPv6 minimum here rather than faulting.
        const struct inet6_dev *idev = __in6_dev_get(nh->fib_nh_dev);
        mtu = idev ? idev->cnf.mtu6 : IPV6_MIN_MTU;
    }
    return lwtunnel_encap_mtu(nh->fib_nh_lws, cap_ip6(mtu), nh->fib_nh_dev);
}

extern "C" int rt6_insert_exception(struct rt6_info *nrt, const struct fib6_result *res)
{
    // A path MTU change may have lowered the entry's MTU: keep only a smaller exception.
    if (dst_metric_raw(&nrt->dst, RTAX_MTU) >= fib6_mtu(res))
        return -EINVAL;
    struct rt6_info *old = res->f6i->exception;
    res->f6i->exception = nrt;
    if (old)
        dst_release(&old->dst);
    return 0;
}

extern "C" void rt6_flush_exceptions(struct fib6_info *f6i)
{
    struct rt6_info *old = f6i->exception;
    f6i->exception = nullptr;
    if (old)
        dst_release(&old->dst);
}

namespace {

constexpr u32 IP6_RT_MTU_EXPIRES = 10 * 60 * HZ;

void rt6_dst_free(struct dst_entry *dst) { kfree(reinterpret_cast<struct rt6_info *>(dst)); }

// A cached route toward daddr with the FIB entry's device, tunnel state and metrics.
struct rt6_info *ip6_rt_cache_alloc(const struct fib6_result *res, const struct in6_addr *daddr)
{
    auto *rt = static_cast<struct rt6_info *>(kzalloc(sizeof(struct rt6_info), GFP_ATOMIC));
    if (!rt)
        return nullptr;
    atomic_set(&rt->dst.__refcnt, 1);
    rt->dst.dev = res->nh->fib_nh_dev;
    rt->dst.lwtstate = res->nh->fib_nh_lws;
    rt->dst.destroy = rt6_dst_free;
    rt->dst.output = ip6_output;
    memcpy(rt->dst.metrics, res->f6i->metrics, sizeof(rt->dst.metrics));
    rt->from = res->f6i;
    rt->rt6i_flags = RTF_CACHE;
    rt->rt6i_dst = *daddr;
    return rt;
}

void rt6_do_update_pmtu(struct rt6_info *rt, u32 mtu)
{
    rt->rt6i_flags |= RTF_MODIFIED;
    rt->dst.metrics[RTAX_MTU - 1] = mtu;
    rt->dst.expires = (u32)jiffies + IP6_RT_MTU_EXPIRES;
}

} // namespace

extern "C" void ip6_rt_update_pmtu(struct dst_entry *dst, struct sock *sk, const struct ipv6hdr *iph, u32 mtu)
{
    (void)sk;
    auto *rt6 = reinterpret_cast<struct rt6_info *>(dst);
    // IPv6 path MTU discovery cannot be switched off: a locked MTU metric does not stop it.
    if (mtu < IPV6_MIN_MTU)
        mtu = IPV6_MIN_MTU;
    if (mtu >= ip6_mtu(dst))
        return;
    if ((rt6->rt6i_flags & RTF_CACHE) || !rt6->from) {
        rt6_do_update_pmtu(rt6, mtu);
    } else if (iph) {
        struct fib6_result res = {&rt6->from->fib6_nh, rt6->from};
        struct rt6_info *nrt6 = ip6_rt_cache_alloc(&res, &iph->daddr);
        if (nrt6) {
            rt6_do_update_pmtu(nrt6, mtu);
            if (rt6_insert_exception(nrt6, &res))
                dst_release(&nrt6->dst);
        }
    }
}

EXPORT_SYMBOL(lwtunnel_encap_mtu);
