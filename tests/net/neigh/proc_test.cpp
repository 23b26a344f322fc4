// /proc/arp_bytes as outside input, and /proc/net/arp beside its twin /proc/net/arpn.
#include "tests/net/neigh/neigh_fixture.h"

#include <string>

#include "platform/kernel/fs/vfs_api.h"
#include "platform/kernel/uaccess.h"
#include "tests/platform/kernel/fs/fs_test_util.h"

using namespace neigh_test;

TEST(ArpBytesFile, ReadsLimitAndTotalOnceThenNothing)
{
    tables t;
    EXPECT_EQ(read_text("/proc/arp_bytes"), "8388608 0\n");
    struct neighbour *n = arp_entry(t.eth, 3);
    send(n, 1);
    EXPECT_EQ(read_text("/proc/arp_bytes"), "8388608 " + std::to_string(n->arp_queue_len_bytes) + "\n");
    struct file *f = kx_vfs_open("/proc/arp_bytes", O_RDONLY, 0);
    char buf[64];
    EXPECT_GT(kx_vfs_read(f, buf, sizeof(buf)), 0);
    EXPECT_EQ(kx_vfs_read(f, buf, sizeof(buf)), 0);
    kx_vfs_close(f);
    neigh_ifdown(&arp_tbl, t.eth);
    neigh_release(n);
}

TEST(ArpBytesFile, WritesSetTheLimitOrLeaveIt)
{
    tables t;
    struct Case {
        std::string text;
        u32 limit_after; // 0: unchanged
    };
    const Case cases[] = {
        {"0x100000", 1048576},
        {"4096\n", 4096},
        {"010", 8},
        {"0", 0},
        {"0\n", 0},
        {"abc", 0},
        {"-5", 0},
        {"12k", 0},
        {"4294967296", 0},
        {"", 0},
        // 40 bytes: only the first 31 count, so the tail neither spoils nor extends the number.
        {std::string(30, '0') + "7" + std::string(9, 'x'), 7},
        {"12345" + std::string(35, 'z'), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        arp_bytes_limit = 5000;
        EXPECT_EQ(write_text("/proc/arp_bytes", c.text), (ssize_t)c.text.size());
        EXPECT_EQ(arp_bytes_limit, c.limit_after ? c.limit_after : 5000u);
    }
}

TEST(ArpBytesFile, AFaultingCopyIsRefused)
{
    tables t;
    arp_bytes_limit = 5000;
    struct file *f = kx_vfs_open("/proc/arp_bytes", O_WRONLY, 0);
    ASSERT_FALSE(IS_ERR(f));
    kx_uaccess_fault_next(1);
    EXPECT_EQ(kx_vfs_write(f, "4096", 4), -EINVAL);
    kx_uaccess_reset();
    kx_vfs_close(f);
    EXPECT_EQ(arp_bytes_limit, 5000u);
}

TEST(ArpProcFiles, TwinsListTheSameEntriesWithFlagsOrRawState)
{
    tables t;
    static const u8 mac[ETH_ALEN] = {0x02, 0xab, 0, 0, 0, 0x01};
    struct neighbour *perm = arp_entry(t.eth, 1);
    neigh_update(perm, mac, NUD_PERMANENT, NEIGH_UPDATE_F_OVERRIDE | NEIGH_UPDATE_F_ADMIN, 0);
    struct neighbour *reach = arp_entry(t.eth, 2);
    neigh_update(reach, mac, NUD_REACHABLE, NEIGH_UPDATE_F_OVERRIDE, 0);
    struct neighbour *pending = arp_entry(t.eth, 3);
    send(pending, 1);
    const u8 proxy[4] = {10, 0, 0, 9};
    ASSERT_NE(pneigh_lookup(&arp_tbl, &init_net, proxy, t.eth, 1), nullptr);
    ASSERT_NE(pneigh_lookup(&arp_tbl, &init_net, proxy, nullptr, 1), nullptr);
    // An entry of a device without ARP is left out of both.
    struct net_device *quiet = roads::make_dev("quiet%d", false);
    quiet->flags |= IFF_NOARP;
    struct neighbour *noarp = arp_entry(quiet, 4);

    std::string arp = read_text("/proc/net/arp"), arpn = read_text("/proc/net/arpn");
    const std::string e = t.eth->name;
    EXPECT_EQ(arp, "IP address       HW type     Flags       HW address            Mask     Device\n"
                   "10.0.0.1         0x1         0x6         02:ab:00:00:00:01     *        " + e + "\n"
                   "10.0.0.2         0x1         0x2         02:ab:00:00:00:01     *        " + e + "\n"
                   "10.0.0.3         0x1         0x0         00:00:00:00:00:00     *        " + e + "\n"
                   "10.0.0.9         0x0         0xc         00:00:00:00:00:00     *        *\n"
                   "10.0.0.9         0x1         0xc         00:00:00:00:00:00     *        " + e + "\n");
    EXPECT_EQ(arpn, "IP address       HW type     State       HW address            Mask     Device\n"
                    "10.0.0.1         0x1         0x80        02:ab:00:00:00:01     *        " + e + "\n"
                    "10.0.0.2         0x1         0x2         02:ab:00:00:00:01     *        " + e + "\n"
                    "10.0.0.3         0x1         0x1         00:00:00:00:00:00     *        " + e + "\n"
                    "10.0.0.9         0x0         0x80        00:00:00:00:00:00     *        *\n"
                    "10.0.0.9         0x1         0x80        00:00:00:00:00:00     *        " + e + "\n");
    EXPECT_EQ(read_text("/proc/net/arpn", 7), arpn); // the same text in small reads

    pneigh_ifdown(&arp_tbl, nullptr);
    for (struct neighbour *n : {perm, reach, pending, noarp})
        neigh_release(n);
    neigh_ifdown(&arp_tbl, t.eth);
    roads::free_dev(quiet);
}
