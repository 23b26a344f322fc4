// The naming rules in the kernel program: the default /init adds wwan0, ppp0 and eth9 as dummy
// links, lists /sys/class/net and /proc/sys/net/ipv6/conf, and reads the conntrack counts.
#include <gtest/gtest.h>

#include <string>

#include "platform/boot/init_program.h"
#include "platform/boot/start.h"
#include "platform/kernel/fs/vfs_api.h"
#include "platform/net/netdevice.h"
#include "platform/net/rtnetlink.h"

namespace {

std::string console;
void capture(const char *text) { console += text; }

bool exists(const char *path)
{
    struct kstat st;
    return kx_vfs_stat(path, &st) == 0;
}

} // namespace

TEST(KernelProgramNaming, DefaultInitShowsTheRulesAndTheCounts)
{
    kx_init_set_console(capture);
    const char *argv[] = {"kernel"};
    ASSERT_EQ(0, kx_boot_main(1, (char **)argv));
    size_t at = console.find("== naming rules");
    ASSERT_NE(std::string::npos, at) << console;
    std::string section = console.substr(at, console.find("\n== ", at) - at);
    EXPECT_NE(std::string::npos, section.find("\neth9\n")) << section;
    EXPECT_EQ(std::string::npos, section.find("ppp0")) << section;
    EXPECT_NE(std::string::npos, section.find("\nall\ndefault\nwwan0\n")) << section;
    EXPECT_EQ(std::string::npos, section.find("\neth9\n", section.find("\nall\n"))) << section;
    EXPECT_NE(std::string::npos, section.find("nf_conntrack_count6\n")) << section;
    EXPECT_NE(std::string::npos, section.find("\n0\n0\n4096")) << section;
    EXPECT_EQ(std::string::npos, section.find("error")) << section;

    EXPECT_TRUE(exists("/sys/class/net/wwan0/queues/tx-0"));
    EXPECT_TRUE(exists("/proc/sys/net/ipv6/neigh/wwan0"));
    EXPECT_FALSE(exists("/proc/sys/net/ipv6/conf/eth9"));
    rtnl_lock();
    EXPECT_EQ(nullptr, __dev_get_by_name(&init_net, "ppp0")) << "deleted again by /init";
    EXPECT_NE(nullptr, __dev_get_by_name(&init_net, "eth9"));
    rtnl_unlock();
    // Deleting it from the first program works the same way for a visible device.
    EXPECT_EQ(0, kx_run_init_line("ip link del eth9"));
    EXPECT_FALSE(exists("/sys/class/net/eth9"));
    EXPECT_NE(0, kx_run_init_line("ip link del eth9"));
}
