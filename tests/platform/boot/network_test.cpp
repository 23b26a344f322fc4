// The board's network in the kernel program: a boot whose /init loads the switch module. In the
// mips build the module runs: the framework makes the switch from the device tree, frames go both
// ways between the port devices and the switch model's link partners, the MIB poll counts them,
// the SFP cage drives the restart, and rmmod takes it all away. The host build says plainly that
// the module's code does not run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kx_chipswitch_module.h"
#include "platform/boot/init_program.h"
#include "platform/boot/start.h"
#include "platform/hw/switch/board_net.h"
#include "platform/kernel/addrspace.h"
#include "platform/kernel/fs/vfs_api.h"
#include "platform/kernel/setup.h"
#include "platform/kernel/module.h"
#include "platform/kernel/time.h"
#include "platform/modules/socether.h"
#include "platform/modules/switch_board.h"
#include "platform/net/netdevice.h"
#include "platform/net/rtnetlink.h"
#include "platform/net/rtnetlink_link.h"
#include "tests/platform/boot/initrd_fixture.h"
#include "tests/support/log_capture.h"

namespace {

std::string console;
void capture(const char *text) { console += text; }

const char kInit[] = "insmod /lib/modules/chipswitch.ko\n"
                     "ip link set eth0 up\n"
                     "ip link show\n"
                     "ls /sys/class/net /sys/class/leds\n";

void boot(const char *board, const char *hw_opt)
{
    std::string ko = read_host_file(KX_CHIPSWITCH_KO);
    ASSERT_FALSE(ko.empty()) << KX_CHIPSWITCH_KO;
    std::string path = write_temp(xz(newc({{"lib", 040755, ""},
                                           {"lib/modules", 040755, ""},
                                           {"lib/modules/chipswitch.ko", 0100644, ko},
                                           {"tmp", 041777, ""},
                                           {"init", 0100755, kInit}})));
    kx_init_set_console(capture);
    const char *argv[] = {"kernel", "--initrd", path.c_str(), board, hw_opt};
    ASSERT_EQ(0, kx_boot_main(5, (char **)argv));
    remove(path.c_str());
}

struct net_device *dev(const char *name)
{
    rtnl_lock();
    struct net_device *d = __dev_get_by_name(&init_net, name);
    rtnl_unlock();
    return d;
}

bool exists(const char *path)
{
    struct kstat st;
    return kx_vfs_stat(path, &st) == 0;
}

#ifdef KX_MIPS
std::string frame_of(u32 len, u8 seq)
{
    std::string f(len, (char)seq);
    memset(&f[0], 0xff, 6);
    const char src[6] = {0x02, 0, 0, 0, 0, (char)seq};
    memcpy(&f[6], src, 6);
    f[12] = 0x08;
    f[13] = 0x00;
    return f;
}

std::string partner_frame(u32 port)
{
    u8 buf[4096];
    int n = kx_board_net_partner_recv(port, buf, sizeof(buf));
    return n < 0 ? std::string() : std::string((const char *)buf, (size_t)n);
}

const struct switch_board_rx *last_rx()
{
    u32 n = switch_board_rx_count();
    return n ? switch_board_rx_entry(n - 1) : nullptr;
}

struct rtnl_link_stats64 stats(const char *name)
{
    struct rtnl_link_stats64 s = {};
    dev_get_stats(dev(name), &s);
    return s;
}
#endif

} // namespace

#ifdef KX_MIPS

// Each port: a frame sent on its device leaves by its model port only, with the special tag gone;
// a frame its partner gives arrives on its device.
void frames_both_ways(const char *const *names, const u32 *hw, u32 count)
{
    for (u32 i = 0; i < count; i++) {
        SCOPED_TRACE(names[i]);
        ASSERT_EQ(0, kx_run_init_line((std::string("ip link set ") + names[i] + " up").c_str()));
        ASSERT_EQ(0, kx_run_init_line((std::string("frame send ") + names[i] + " 60").c_str()));
        for (u32 j = 0; j < count; j++) {
            std::string got = partner_frame(hw[j]);
            if (j != i) {
                EXPECT_TRUE(got.empty()) << "port " << hw[j];
                continue;
            }
            ASSERT_EQ(60u, got.size());
            EXPECT_EQ(0x88, (u8)got[12]); // the test frame's own type, right after the addresses
            EXPECT_EQ(0xb5, (u8)got[13]);
        }
        std::string f = frame_of(64, (u8)i);
        ASSERT_EQ(0, kx_board_net_partner_send(hw[i], (const u8 *)f.data(), (u32)f.size()));
        ASSERT_NE(nullptr, last_rx());
        EXPECT_STREQ(names[i], last_rx()->dev);
        EXPECT_EQ(64u, last_rx()->len);
    }
}

TEST(BoardNetwork, Kxm3PortsCarryFramesBothWaysCountThemAndGoAtRmmod)
{
    boot("board=kxm3", "hw_opt=10");
    struct switch_instance *sw = switch_board_instance();
    ASSERT_NE(nullptr, sw) << console;
    ASSERT_EQ(3u, sw->port_count);
    for (const char *n : {"lan1", "lan2", "lan3"}) {
        EXPECT_NE(std::string::npos, console.find(std::string(n) + ": <")) << n;
        EXPECT_TRUE(exists((std::string("/sys/class/net/") + n).c_str())) << n;
        EXPECT_EQ(1500u, dev(n)->mtu);
        EXPECT_EQ(2044u - 14, dev(n)->l2mtu);
    }
    // Port LEDs of this model.
    EXPECT_TRUE(exists("/sys/class/leds/lan1-led0"));
    EXPECT_TRUE(exists("/sys/class/leds/lan3-led1"));
    // Set through the LED class, they reach the switch's LED register.
    kx_board_net *net = kx_board_net_get();
    const u32 leds_off = kx_switch_get(&net->sw, 0x7d18);
    ASSERT_EQ(0, kx_run_init_line("echo 255 > /sys/class/leds/lan2-led0/brightness"));
    EXPECT_NE(leds_off, kx_switch_get(&net->sw, 0x7d18));
    ASSERT_EQ(0, kx_run_init_line("echo 0 > /sys/class/leds/lan2-led0/brightness"));
    EXPECT_EQ(leds_off, kx_switch_get(&net->sw, 0x7d18));

    const char *names[] = {"lan1", "lan2", "lan3"};
    const u32 hw[] = {0, 1, 2};
    frames_both_ways(names, hw, 3);

    // Bad frames from a partner: a runt is dropped and counted at the port; a frame of a port the
    // board does not use carries a tag naming no port device and is dropped by the framework.
    std::string runt = frame_of(20, 9);
    EXPECT_EQ(-EMSGSIZE, kx_board_net_partner_send(0, (const u8 *)runt.data(), 20));
    u32 before = switch_board_rx_count();
    u32 bad = sw->rx_bad;
    std::string stray = frame_of(64, 9);
    EXPECT_EQ(0, kx_board_net_partner_send(4, (const u8 *)stray.data(), 64));
    EXPECT_EQ(before, switch_board_rx_count());
    EXPECT_EQ(bad + 1, sw->rx_bad);

    // The MIB poll turns the switch's counters into the ports' statistics.
    msleep(3000);
    struct rtnl_link_stats64 s = stats("lan1");
    EXPECT_EQ(1u, s.tx_packets);
    EXPECT_EQ(60u, s.tx_bytes);
    EXPECT_EQ(1u, s.rx_packets);
    EXPECT_EQ(64u, s.rx_bytes);
    EXPECT_EQ(1u, s.rx_length_errors);

    // A partner that goes away takes the port's carrier with it.
    kx_board_net_connect(1, false);
    msleep(2000);
    EXPECT_FALSE(netif_carrier_ok(dev("lan2")));

    ASSERT_EQ(0, kx_run_init_line("rmmod chipswitch"));
    EXPECT_EQ(nullptr, switch_board_instance());
    EXPECT_EQ(0u, switch_instance_count());
    for (const char *n : {"lan1", "lan2", "lan3"}) {
        EXPECT_EQ(nullptr, dev(n)) << n;
        EXPECT_FALSE(exists((std::string("/sys/class/net/") + n).c_str())) << n;
    }
    EXPECT_FALSE(exists("/sys/class/leds/lan1-led0"));
    EXPECT_NE(nullptr, dev("eth0"));
    msleep(2000); // the framework's poll runs on without reaching into the unloaded module

    // Loaded again, the module finds the board as the first time.
    ASSERT_EQ(0, kx_run_init_line("insmod /lib/modules/chipswitch.ko"));
    ASSERT_NE(nullptr, switch_board_instance());
    EXPECT_EQ(3u, switch_board_instance()->port_count);
    EXPECT_NE(nullptr, dev("lan3"));
    ASSERT_EQ(0, kx_run_init_line("ip link set lan3 up"));
    ASSERT_EQ(0, kx_run_init_line("frame send lan3"));
    EXPECT_EQ(60u, partner_frame(2).size());
    ASSERT_EQ(0, kx_run_init_line("rmmod chipswitch"));
}

TEST(BoardNetwork, KxbtSfpModuleRestartsTheSwitchOntoOneCpuPort)
{
    boot("board=kxb-t", "hw_opt=120004");
    struct switch_instance *sw = switch_board_instance();
    ASSERT_NE(nullptr, sw) << console;
    ASSERT_EQ(6u, sw->port_count);
    EXPECT_STREQ("sfp", sw->ports[5]->netdev->name);
    EXPECT_EQ(2u, sw->cpu_port_count);
    EXPECT_FALSE(netif_carrier_ok(dev("sfp"))); // an empty cage

    const char *names[] = {"lan1", "lan2", "lan3", "lan4", "lan5"};
    const u32 hw[] = {0, 1, 2, 3, 4};
    frames_both_ways(names, hw, 5);

    kx_board_net_sfp(true);
    msleep(3000);
    EXPECT_EQ(1u, sw->cpu_port_count);
    EXPECT_GE(sw->restarts, 1u);
    EXPECT_TRUE(netif_carrier_ok(dev("sfp")));
    EXPECT_TRUE(log_contains("schedule restart to reconfigure cpu ports 2->1"));

    // The SFP port's frames go by the second MAC, untagged, to the module and back.
    ASSERT_EQ(0, kx_run_init_line("ip link set sfp up"));
    ASSERT_EQ(0, kx_run_init_line("frame send sfp 60"));
    std::string got = partner_frame(KX_NET_SFP);
    ASSERT_EQ(60u, got.size());
    EXPECT_EQ(0x88, (u8)got[12]);
    std::string f = frame_of(64, 7);
    ASSERT_EQ(0, kx_board_net_partner_send(KX_NET_SFP, (const u8 *)f.data(), 64));
    ASSERT_NE(nullptr, last_rx());
    EXPECT_STREQ("sfp", last_rx()->dev);
    // The SFP port's counters come from the frame engine's.
    msleep(2000);
    struct rtnl_link_stats64 s = stats("sfp");
    EXPECT_EQ(1u, s.tx_packets);
    EXPECT_EQ(60u, s.tx_bytes);
    EXPECT_EQ(1u, s.rx_packets);
    EXPECT_EQ(64u, s.rx_bytes);

    kx_board_net_sfp(false);
    msleep(3000);
    EXPECT_EQ(2u, sw->cpu_port_count);
    EXPECT_FALSE(netif_carrier_ok(dev("sfp")));

    ASSERT_EQ(0, kx_run_init_line("rmmod chipswitch"));
    EXPECT_EQ(nullptr, dev("sfp"));
    EXPECT_EQ(nullptr, dev("lan5"));
}

#else

TEST(BoardNetwork, HostBuildSaysModuleCodeDoesNotRun)
{
    if (!KX_CHIPSWITCH_KO_HAVE)
        GTEST_SKIP() << "no cross compiler: chipswitch.ko is not built";
    boot("board=kxm3", "hw_opt=10");
    EXPECT_TRUE(log_contains("chipswitch: module code is MIPS code and does not run in the host build"));
    EXPECT_NE(std::string::npos, console.find("insmod: cannot insert"));
    EXPECT_EQ(nullptr, find_module("chipswitch"));
    EXPECT_EQ(nullptr, switch_board_instance());
    EXPECT_NE(nullptr, dev("eth0"));
    EXPECT_TRUE(exists("/sys/class/net/eth0"));
    EXPECT_EQ(nullptr, dev("lan1"));
}

#endif

// eth0's frames pass through rings from the DMA mapping: the driver writes them through the
// board's uncached alias, and the cached view of the same pages holds the same bytes.
TEST(BoardNetwork, FramesPassThroughTheFrameEngineRingsUncached)
{
    std::string path = write_temp(
        xz(newc({{"tmp", 041777, ""}, {"init", 0100755, "ip link set eth0 up\nframe send eth0 60\n"}})));
    kx_init_set_console(capture);
    const char *argv[] = {"kernel", "--initrd", path.c_str()};
    ASSERT_EQ(0, kx_boot_main(3, (char **)argv));
    remove(path.c_str());
    dma_addr_t bus;
    const u8 *tx = socether_ring(true, &bus);
    ASSERT_NE(nullptr, tx);
    EXPECT_EQ(kx_board_to_host(arch_dma_set_uncached(CKSEG0ADDR(bus), 0)), (const void *)tx);
    const u8 *cached = (const u8 *)phys_to_virt(bus);
    EXPECT_NE((const void *)cached, (const void *)tx);
    for (int i = 0; i < 6; i++) { // the broadcast destination
        EXPECT_EQ(0xff, tx[i]) << i;
        EXPECT_EQ(0xff, cached[i]) << i;
    }
}
