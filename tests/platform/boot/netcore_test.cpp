// The network core's additions in the kernel program: an /init that adds and deletes a dummy and a
// VLAN device, a routing rule with the fast-path stand-in listening, and neighbours whose queued
// bytes /proc/arp_bytes and /proc/net/arpn show.
#include <gtest/gtest.h>

#include <string>

#include "net/core/dev_todo.h"
#include "platform/boot/init_program.h"
#include "platform/boot/start.h"
#include "platform/kernel/workqueue.h"
#include "platform/net/netdevice.h"
#include "tests/platform/boot/initrd_fixture.h"

namespace {

std::string console;
void capture(const char *text) { console += text; }

const char kInit[] = "pktweave load\n"
                     "ip rule add pref 100 table 10 protocol 3\n"
                     "ip link add dummy0 type dummy\n"
                     "ip link add link eth0 name eth0.7 type vlan id 7 extra_stats on\n"
                     "ip link show eth0.7\n"
                     "ip link del eth0.7\n"
                     "ip link del dummy0\n"
                     "ip link del dummy0\n"
                     "cat /proc/pktweave\n"
                     "ip rule del pref 100\n"
                     "cat /proc/arp_bytes\n"
                     "echo 1048576 > /proc/arp_bytes\n"
                     "echo nonsense > /proc/arp_bytes\n"
                     "ip neigh add 192.168.1.2 lladdr 02:11:22:33:44:55 dev eth0\n"
                     "ip neigh send 192.168.1.3 dev eth0 count 2\n"
                     "cat /proc/net/arpn\n"
                     "ip neigh add 192.168.1.3 lladdr 02:11:22:33:44:66 dev eth0 nud reachable\n"
                     "cat /proc/arp_bytes\n";

} // namespace

TEST(NetcoreInit, DevicesComeAndGoAndNeighboursShowInBothFiles)
{
    std::string path = write_temp(xz(newc({{"tmp", 041777, ""}, {"init", 0100755, kInit}})));
    kx_init_set_console(capture);
    u32 freed = kx_netdevs_freed();
    const char *argv[] = {"kernel", "--initrd", path.c_str()};
    ASSERT_EQ(0, kx_boot_main(3, (char **)argv));
    remove(path.c_str());
    flush_work(&netdev_todo_work);

    EXPECT_NE(console.find("eth0.7: <BROADCAST,MULTICAST> mtu 1500"), std::string::npos) << console;
    EXPECT_NE(console.find("ip: error -19\n"), std::string::npos); // the second del finds nothing
    EXPECT_NE(console.find("policy_routing 1\n"), std::string::npos);
    EXPECT_NE(console.find("8388608 0\n"), std::string::npos);
    EXPECT_NE(console.find("IP address       HW type     State       HW address            Mask     Device\n"
                           "192.168.1.2      0x1         0x80        02:11:22:33:44:55     *        eth0\n"
                           "192.168.1.3      0x1         0x1         00:00:00:00:00:00     *        eth0\n"),
              std::string::npos)
        << console;
    // Resolved: the queue went out and the total is back at 0 under the new limit.
    EXPECT_NE(console.find("1048576 0\n"), std::string::npos);
    EXPECT_EQ(kx_netdevs_freed(), freed + 2); // the VLAN device at once, the dummy in the work item
}
