// The MTU of an IPv4 route: a valid learned path MTU or the MTU metric, else the device's MTU
// under the gateway rule for locked routes, less the tunnel headroom by the MPLS rule.
#include "net/ipv4/route_mtu.h"

#include "platform/kernel/export.h"
#include "platform/kernel/jiffies.h"

extern "C" unsigned int ipv4_mtu(const struct dst_entry *dst)
{
    const struct rtable *rt = (const struct rtable *)dst;
    unsigned int mtu = rt->rt_pmtu;
    if (!mtu || (dst->expires && time_after_eq(jiffies, dst->expires)))
        mtu = dst_metric_raw(dst, RTAX_MTU);
    if (mtu)
        return mtu;
    mtu = dst->dev->mtu;
    if (ip_mtu_locked(dst) && rt->rt_uses_gateway && mtu > 576)
        mtu = 576;
    if (mtu > IP_MAX_MTU)
        mtu = IP_MAX_MTU;
    return ip_lwt_mtu(dst->lwtstate, mtu, dst->dev);
}
