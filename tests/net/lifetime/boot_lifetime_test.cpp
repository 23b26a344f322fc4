// Device lifetimes in the kernel program, as /init meets them: a packet socket on a device that is
// deleted, VLAN devices on a deleted lower device, and (mips build, where the switch module runs)
// rmmod with a socket, a VLAN device and a bridge on the port devices, the switch's counters
// across SFP restarts and a reload, tagged frames reaching their VLAN device, and `ip -s link`
// beside /proc/net/dev.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "kx_chipswitch_module.h"
#include "platform/boot/init_program.h"
#include "platform/boot/start.h"
#include "platform/hw/switch/board_net.h"
#include "platform/kernel/time.h"
#include "platform/net/netdevice.h"
#include "platform/net/rtnetlink.h"
#include "platform/net/rtnetlink_link.h"
#include "tests/platform/boot/initrd_fixture.h"

namespace {

std::string console;
void capture(const char *text) { console += text; }

void boot(const char *hw_opt)
{
    std::string ko = read_host_file(KX_CHIPSWITCH_KO);
    std::string path = write_temp(xz(newc({{"lib", 040755, ""},
                                           {"lib/modules", 040755, ""},
                                           {"lib/modules/chipswitch.ko", 0100644, ko},
                                           {"tmp", 041777, ""},
                                           {"init", 0100755, "echo booted\n"}})));
    console.clear();
    kx_init_set_console(capture);
    const char *argv[] = {"kernel", "--initrd", path.c_str(), "board=kxb-t", hw_opt};
    ASSERT_EQ(0, kx_boot_main(5, (char **)argv));
    remove(path.c_str());
}

// Runs one /init line: its exit status, with what it printed in `out`.
int run(const std::string &line, std::string *out = nullptr)
{
    console.clear();
    int rc = kx_run_init_line(line.c_str());
    if (out)
        *out = console;
    return rc;
}

// Runs each line, which must succeed.
void run_all(std::initializer_list<const char *> lines)
{
    for (const char *line : lines)
        ASSERT_EQ(0, run(line)) << line << ": " << console;
}

struct net_device *dev(const char *name)
{
    rtnl_lock();
    struct net_device *d = __dev_get_by_name(&init_net, name);
    rtnl_unlock();
    return d;
}

} // namespace

TEST(BootLifetime, SocketsAndVlanDevicesOutlivedByNothingTheyPointAt)
{
    boot("hw_opt=120004");
    run_all({"ip link add br0 type dummy", "ip link set br0 up", "packet ring br0", "ip link del br0",
             "sleep 1"});
    std::string out;
    EXPECT_EQ(0, run("packet close", &out));
    EXPECT_EQ("", out);

    ASSERT_EQ(0, run("ip link add d0 type dummy"));
    ASSERT_EQ(0, run("ip link add link d0 type vlan id 10"));
    EXPECT_NE(0, run("ip link add link d0 name v10 type vlan id 10", &out));
    EXPECT_NE(std::string::npos, out.find("error -17")) << out;
    EXPECT_NE(0, run("ip link set d0.10 up")); // its lower device is down
    ASSERT_EQ(0, run("ip link set d0 up"));
    EXPECT_EQ(0, run("ip link show d0.10", &out));
    EXPECT_NE(std::string::npos, out.find("UP,LOWER_UP")) << out;
    EXPECT_EQ(0, run("frame send d0.10"));
    ASSERT_EQ(0, run("ip link del d0"));
    EXPECT_EQ(nullptr, dev("d0.10"));
    EXPECT_NE(0, run("frame send d0.10", &out));
    EXPECT_NE(std::string::npos, out.find("frame: error")) << out;

    // A neighbour of a VLAN device with packets queued goes with the VLAN device, when the lower
    // device is deleted, and gives back what its queue took.
    run_all({"ip link add d1 type dummy", "ip link set d1 up", "ip link add link d1 type vlan id 5",
             "ip link set d1.5 up", "ip neigh send 10.0.0.4 dev d1.5 count 2"});
    ASSERT_EQ(0, run("ip neigh show", &out));
    EXPECT_NE(std::string::npos, out.find("10.0.0.4 dev d1.5")) << out;
    run_all({"ip link del d1", "sleep 2"});
    ASSERT_EQ(0, run("ip neigh show", &out));
    EXPECT_EQ(std::string::npos, out.find("d1.5")) << out;
    ASSERT_EQ(0, run("cat /proc/arp_bytes", &out));
    EXPECT_NE(std::string::npos, out.find(" 0\n")) << out;

    // A frame the discipline drops did not leave: the command says so.
    ASSERT_EQ(0, run("ip link set eth0 down"));
    EXPECT_NE(0, run("frame send eth0 4096", &out));
    EXPECT_NE(std::string::npos, out.find("frame: error")) << out;
}

#ifdef KX_MIPS

namespace {

struct rtnl_link_stats64 stats(const char *name)
{
    struct rtnl_link_stats64 s = {};
    dev_get_stats(dev(name), &s);
    return s;
}

const char *const kPorts[] = {"lan1", "lan2", "lan3", "lan4", "lan5"};

void expect_counters(u64 packets, const char *when)
{
    for (const char *p : kPorts) {
        SCOPED_TRACE(std::string(p) + " " + when);
        struct rtnl_link_stats64 s = stats(p);
        EXPECT_EQ(packets, s.tx_packets);
        EXPECT_EQ(packets, s.rx_packets);
    }
}

} // namespace

TEST(BootLifetime, PortCountersHoldOnlyTheFramesSentSinceTheModuleLoaded)
{
    boot("hw_opt=100004");
    ASSERT_EQ(0, run("insmod /lib/modules/chipswitch.ko"));
    ASSERT_EQ(0, run("ip link set eth0 up"));
    for (const char *p : kPorts) {
        ASSERT_EQ(0, run(std::string("ip link set ") + p + " up"));
        ASSERT_EQ(0, run(std::string("frame send ") + p));
        ASSERT_EQ(0, run(std::string("frame give ") + p));
    }
    msleep(2000);
    expect_counters(1, "after one frame each way");
    ASSERT_EQ(0, run("frame sfp insert"));
    msleep(3000);
    expect_counters(1, "after the restart onto one CPU port");
    ASSERT_EQ(0, run("frame sfp remove"));
    msleep(3000);
    expect_counters(1, "after the restart back");
    ASSERT_EQ(0, run("rmmod chipswitch"));
    ASSERT_EQ(0, run("insmod /lib/modules/chipswitch.ko"));
    msleep(2000);
    expect_counters(0, "after the reload");
    ASSERT_EQ(0, run("rmmod chipswitch"));
}

TEST(BootLifetime, TaggedFramesReachTheirVlanDeviceAndStatisticsAgree)
{
    boot("hw_opt=100004");
    run_all({"insmod /lib/modules/chipswitch.ko", "ip link set eth0 up", "ip link set lan1 up",
             "ip link add link lan1 type vlan id 10", "ip link set lan1.10 up"});
    std::string out;
    ASSERT_EQ(0, run("frame give lan1 64 vlan 10 prio 5", &out));
    EXPECT_NE(std::string::npos, out.find("frame: lan1.10 took it with priority 5")) << out;
    struct rtnl_link_stats64 s = stats("lan1.10");
    EXPECT_EQ(1u, s.rx_packets);
    EXPECT_EQ(46u, s.rx_bytes); // counted behind the Ethernet header, without the tag
    ASSERT_EQ(0, run("frame give lan1 badtag", &out));
    EXPECT_NE(std::string::npos, out.find("nothing arrived")) << out;
    EXPECT_EQ(1u, stats("eth0").rx_errors);

    // Both listings read the same record.
    ASSERT_EQ(0, run("frame send lan1.10"));
    msleep(2000);
    for (const char *name : {"eth0", "lan1", "lan1.10"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(0, run(std::string("ip -s link show ") + name, &out));
        struct rtnl_link_stats64 st = stats(name);
        char rx[96], tx[96];
        snprintf(rx, sizeof(rx), "RX: bytes %llu packets %llu errors %llu", (unsigned long long)st.rx_bytes,
                 (unsigned long long)st.rx_packets, (unsigned long long)st.rx_errors);
        snprintf(tx, sizeof(tx), "TX: bytes %llu packets %llu", (unsigned long long)st.tx_bytes,
                 (unsigned long long)st.tx_packets);
        EXPECT_NE(std::string::npos, out.find(rx)) << out;
        EXPECT_NE(std::string::npos, out.find(tx)) << out;
        std::string proc;
        ASSERT_EQ(0, run("cat /proc/net/dev", &proc));
        char line[160];
        snprintf(line, sizeof(line), "%s:%8llu %7llu", name, (unsigned long long)st.rx_bytes,
                 (unsigned long long)st.rx_packets);
        EXPECT_NE(std::string::npos, proc.find(line)) << proc;
    }
    // The port's link goes: the VLAN device loses its carrier with it, and sends are dropped.
    run_all({"frame link lan1 down", "sleep 2"});
    EXPECT_FALSE(netif_carrier_ok(dev("lan1")));
    EXPECT_FALSE(netif_carrier_ok(dev("lan1.10")));
    u64 dropped = stats("lan1.10").tx_dropped;
    EXPECT_NE(0, run("frame send lan1.10"));
    EXPECT_EQ(dropped + 1, stats("lan1.10").tx_dropped);
    run_all({"frame link lan1 up", "sleep 2"});
    EXPECT_TRUE(netif_carrier_ok(dev("lan1.10")));
    ASSERT_EQ(0, run("ip link set lan1.10 name vl10"));
    EXPECT_NE(nullptr, dev("vl10"));
    EXPECT_EQ(nullptr, dev("lan1.10"));
    ASSERT_EQ(0, run("rmmod chipswitch"));
    EXPECT_EQ(nullptr, dev("vl10"));
}

TEST(BootLifetime, RmmodWithASocketAVlanDeviceAndABridgeOnThePorts)
{
    boot("hw_opt=100004");
    run_all({"insmod /lib/modules/chipswitch.ko", "ip link set eth0 up", "ip link set lan1 up",
             "ip link set lan2 up", "ip link add link lan2 type vlan id 7", "ip link set lan2.7 up",
             "ip link add br0 type dummy", "ip link set br0 up", "packet chain lan3 br0", "packet ring lan1",
             "packet ring lan2.7", "packet ring br0", "frame give lan1", "frame give lan2 vlan 7",
             "frame give lan3", "packet send lan1 60", "rmmod chipswitch"});
    EXPECT_EQ(nullptr, dev("lan1"));
    EXPECT_EQ(nullptr, dev("lan2.7"));
    std::string out;
    EXPECT_NE(0, run("packet send lan1 60", &out));
    ASSERT_EQ(0, run("sleep 1"));
    EXPECT_EQ(0, run("packet close", &out));
    EXPECT_EQ("", out);
    ASSERT_EQ(0, run("ip link del br0"));
    // A reload starts afresh with everything.
    run_all({"insmod /lib/modules/chipswitch.ko", "ip link set lan1 up", "packet ring lan1"});
    ASSERT_EQ(0, run("frame give lan1", &out));
    EXPECT_NE(std::string::npos, out.find("arrived on lan1")) << out;
    ASSERT_EQ(0, run("packet close"));
    ASSERT_EQ(0, run("rmmod chipswitch"));
}

#endif
