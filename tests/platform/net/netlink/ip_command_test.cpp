// The first program's `ip link`: show, and set mtu, l2mtu and mpls_mtu.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/core/rtnetlink.h"
#include "platform/boot/init_commands.h"
#include "platform/net/etherdevice.h"
#include "platform/net/rtnetlink.h"
#include "tests/support/init_command.h"

namespace {

std::string output;

int run(const std::vector<const char *> &words) { return run_init_command(words, &output); }

int store_l2mtu(struct net_device *dev, int l2mtu)
{
    dev->l2mtu = (u32)l2mtu;
    return 0;
}
const struct net_device_ops ops = {.ndo_change_l2mtu = store_l2mtu};

TEST(IpCommand, ShowsAndSetsTheThreeMtus)
{
    ASSERT_EQ(rtnetlink_init(), 0);
    struct net_device *dev = alloc_etherdev(0);
    dev->netdev_ops = &ops;
    dev->needs_free_netdev = true;
    dev->max_mtu = 9000;
    ASSERT_EQ(register_netdev(dev), 0);
    std::string name = dev->name;

    ASSERT_EQ(run({"ip", "link", "show"}), 0);
    EXPECT_NE(output.find(name + ": <BROADCAST,MULTICAST> mtu 1500 qdisc noop qlen 1000\n"), std::string::npos)
        << output;
    EXPECT_EQ(output.find("l2mtu"), std::string::npos);

    EXPECT_EQ(run({"ip", "link", "set", name.c_str(), "mtu", "1400"}), 0);
    EXPECT_EQ(run({"ip", "link", "set", name.c_str(), "l2mtu", "1600"}), 0);
    EXPECT_EQ(run({"ip", "link", "set", name.c_str(), "mpls_mtu", "1492"}), 0);
    ASSERT_EQ(run({"ip", "link", "show", name.c_str()}), 0);
    EXPECT_NE(output.find("mtu 1400 l2mtu 1600 mpls_mtu 1492"), std::string::npos) << output;
    EXPECT_EQ(dev->mtu, 1400u);
    EXPECT_EQ(dev->l2mtu, 1600u);
    EXPECT_EQ(dev->mpls_mtu, 1492u);

    struct Bad {
        std::vector<const char *> words;
        const char *text;
    };
    const Bad bad[] = {
        {{"ip", "link", "set", "nosuch0", "mtu", "1400"}, "ip: error -19\n"},
        {{"ip", "link", "set", "nosuch0", "l2mtu", "1400"}, "ip: error -19\n"},
        {{"ip", "link", "set", name.c_str(), "mtu", "12"}, "ip: error -22\n"},
        {{"ip", "link", "set", name.c_str(), "mtu", "x"}, "ip: error -22\n"},
        {{"ip", "link", "show", "nosuch0"}, "ip: error -19\n"},
        {{"ip", "tunnel"}, "Usage: "},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.text);
        EXPECT_EQ(run(b.words), 1);
        EXPECT_EQ(output.rfind(b.text, 0), 0u) << output;
    }
    unregister_netdev(dev);
}

} // namespace
