// Where IPv6 applies the MPLS tunnel MTU rule: route MTU, FIB lookups and route exceptions.
#include <gtest/gtest.h>

#include "net/ipv6/route_mtu.h"
#include "platform/kernel/errno.h"
#include "platform/net/etherdevice.h"

namespace {

// dev points into this object through ip6_ptr, and the tests point routes at lws, so a fixture
// must stay in place and outlive the routes built on it. The 8 is the tunnel headroom, which turns
// an MTU of 1500 into 1492 unless l2mtu leaves room for it.
struct Fixture {
    struct net_device *dev = alloc_etherdev(0);
    struct inet6_dev idev = {{1500}};
    struct lwtunnel_state lws = {LWTUNNEL_ENCAP_MPLS, LWTUNNEL_STATE_OUTPUT_REDIRECT, 8};
    Fixture(u32 l2mtu, bool with_idev = true)
    {
        dev->l2mtu = l2mtu;
        if (with_idev)
            dev->ip6_ptr = &idev;
    }
    ~Fixture() { free_netdev(dev); }
};

TEST(Ip6Mtu, MetricInterfaceMtuAndCap)
{
    struct Case {
        const char *what;
        u32 l2mtu, metric, mtu6;
        bool idev;
        unsigned int expected;
    };
    const Case cases[] = {
        {"metric 1400 stays below the limit", 0, 1400, 1500, true, 1400}, // platform: 1392
        {"interface mtu less headroom", 0, 0, 1500, true, 1492},
        {"l2mtu room", 1508, 0, 1500, true, 1500},
        {"no IPv6 state: 1280", 0, 0, 0, false, 1280},
        {"cap at 65575", 70000, 0, 70000, true, 65575},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(c.l2mtu, c.idev);
        // In the cap case the device MTU goes up to 70000 too, and l2mtu less headroom gives
        // 69992, so 65575 is the lowest bound in play.
        f.dev->mtu = c.mtu6 > 65575 ? c.mtu6 : 1500;
        f.idev.cnf.mtu6 = c.mtu6;
        struct rt6_info rt = {};
        rt.dst.dev = f.dev;
        rt.dst.lwtstate = &f.lws;
        // The metrics array starts at attribute 1, hence the index less one. A metric of 0 means
        // unset, and the interface MTU is used.
        rt.dst.metrics[RTAX_MTU - 1] = c.metric;
        EXPECT_EQ(ip6_mtu(&rt.dst), c.expected);
    }
}

TEST(Ip6MtuFromFib6, NextHopDeviceAndCachedException)
{
    Fixture f(1508);
    struct fib6_info f6i = {};
    f6i.fib6_nh = {f.dev, &f.lws};
    struct fib6_result res = {&f6i.fib6_nh, &f6i};
    EXPECT_EQ(ip6_mtu_from_fib6(&res, nullptr, nullptr), 1500u);
    // res points at the live entry and device, so the same lookup now sees the lost room: 1500
    // less 8 is 1492.
    f.dev->l2mtu = 0;
    EXPECT_EQ(ip6_mtu_from_fib6(&res, nullptr, nullptr), 1492u);
    struct rt6_info exc = {};
    exc.dst.metrics[RTAX_MTU - 1] = 1300;
    f6i.exception = &exc;
    EXPECT_EQ(ip6_mtu_from_fib6(&res, nullptr, nullptr), 1300u);
}

TEST(Rt6InsertException, OnlyBelowTheEntrysMtuByTheRule)
{
    struct Case {
        u32 l2mtu, pmtu, exception_mtu;
        int err;
    };
    const Case cases[] = {
        {1508, 0, 1499, 0},
        {1508, 0, 1500, -EINVAL}, // the entry's MTU is 1500 with room for the labels
        {0, 0, 1495, -EINVAL},    // 1492 without it
        {0, 1400, 1395, 0},       // the entry's own path MTU, then the rule
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.exception_mtu);
        Fixture f(c.l2mtu);
        struct fib6_info f6i = {};
        f6i.fib6_pmtu = c.pmtu;
        f6i.fib6_nh = {f.dev, &f.lws};
        struct fib6_result res = {&f6i.fib6_nh, &f6i};
        struct rt6_info nrt = {};
        nrt.dst.metrics[RTAX_MTU - 1] = c.exception_mtu;
        // The new MTU must be strictly lower: 1499 passes against 1500, but 1500 does not. In the
        // last case 1395 passes against a path MTU of 1400, so the 8 bytes are not taken off that
        // value, as 1392 would refuse it.
        EXPECT_EQ(rt6_insert_exception(&nrt, &res), c.err);
        // An accepted route is linked in itself, not copied; a refused one leaves the entry
        // untouched.
        EXPECT_EQ(f6i.exception, c.err ? nullptr : &nrt);
    }
}

} // namespace
