// The first program's `ip addr`: addresses added, shown and removed, and what it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/boot/init_commands.h"
#include "platform/net/ipv4/devinet.h"
#include "platform/net/ipv4/ip_rcv.h"
#include "tests/net/core/roads_fixture.h"
#include "tests/support/init_command.h"

namespace {

// Runs `ip addr` commands in sequence against one device and compares the captured text, which
// each run of ip() replaces. The steps build on each other: the addresses added first are what the
// listing shows, what makes the repeated add a duplicate, and what the last removal takes away. A
// refused command returns 1 and prints a negative errno on its first line.
std::string output;

int ip(const std::vector<const char *> &words) { return run_init_command(words, &output); }

} // namespace

TEST(IpAddrCommand, AddsShowsAndRemoves)
{
    ASSERT_EQ(inet_init(), 0);
    struct net_device *dev = roads::make_dev("eth%d", false);
    const std::string name = dev->name;
    const std::string head = std::to_string(dev->ifindex) + ": " + name + "\n";
    EXPECT_EQ(ip({"ip", "addr", "add", "192.168.1.1/24", "dev", name.c_str()}), 0);
    EXPECT_EQ(ip({"ip", "addr", "add", "10.1.2.3", "dev", name.c_str()}), 0);
    EXPECT_EQ(ip({"ip", "addr", "show", "dev", name.c_str()}), 0);
    // The /24 address gets the broadcast address 192.168.1.255. An address given without a prefix
    // becomes a /32 and is shown without one.
    EXPECT_EQ(output, head + "    inet 192.168.1.1/24 brd 192.168.1.255 scope global " + name +
                          "\n    inet 10.1.2.3/32 scope global " + name + "\n");
    // Without a device name other devices may be listed too, so only this device's part is
    // searched for.
    EXPECT_EQ(ip({"ip", "addr"}), 0);
    EXPECT_NE(output.find(head + "    inet 192.168.1.1/24"), std::string::npos) << output;
    EXPECT_TRUE(kx_inet_addr_is_local(&init_net, htonl(0x0a010203)));

    struct Bad {
        std::vector<const char *> words;
        const char *error;
    };
    // -17 is EEXIST, -22 EINVAL for malformed words, and -19 ENODEV. Deleting an address the
    // device lacks gives -126.
    const Bad bad[] = {
        {{"ip", "addr", "add", "192.168.1.1/24", "dev", name.c_str()}, "ip: error -17\n"},
        {{"ip", "addr", "add", "192.168.1.256/24", "dev", name.c_str()}, "ip: error -22\n"},
        {{"ip", "addr", "add", "192.168.1/24", "dev", name.c_str()}, "ip: error -22\n"},
        {{"ip", "addr", "add", "192.168.1.2/33", "dev", name.c_str()}, "ip: error -22\n"},
        {{"ip", "addr", "add", "192.168.1.2/", "dev", name.c_str()}, "ip: error -22\n"},
        {{"ip", "addr", "add", "192.168.1.2/24x", "dev", name.c_str()}, "ip: error -22\n"},
        {{"ip", "addr", "add", "192.168.1.2/24", "dev", "nosuch0"}, "ip: error -19\n"},
        {{"ip", "addr", "add", "192.168.1.2/24", name.c_str()}, "ip: error -22\n"},
        {{"ip", "addr", "del", "192.168.1.9/24", "dev", name.c_str()}, "ip: error -126\n"},
        {{"ip", "addr", "show", "nosuch0"}, "ip: error -19\n"},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.words[3]);
        EXPECT_EQ(ip(b.words), 1);
        // Only the first line is compared; anything printed after it is left open.
        EXPECT_EQ(output.substr(0, output.find('\n') + 1), b.error);
    }
    EXPECT_EQ(ip({"ip", "addr", "del", "10.1.2.3", "dev", name.c_str()}), 0);
    EXPECT_FALSE(kx_inet_addr_is_local(&init_net, htonl(0x0a010203)));
    EXPECT_EQ(ip({"ip", "addr", "show", name.c_str()}), 0);
    EXPECT_EQ(output, head + "    inet 192.168.1.1/24 brd 192.168.1.255 scope global " + name + "\n");
    roads::free_dev(dev);
}
