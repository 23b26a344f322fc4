// Sysctl tables below /proc/sys: integer files read and written as text, refused writes that
// change nothing, per-namespace copies, and directories that go with their last entry.
#include <gtest/gtest.h>

#include "platform/kernel/errno.h"
#include "platform/kernel/fs/vfs_api.h"
#include "platform/kernel/sysctl.h"
#include "platform/net/net_namespace.h"
#include "tests/platform/kernel/fs/fs_test_util.h"

namespace {

int lo = 1, hi = 10;
int plain = 5, ranged = 3, pair[2] = {1, 2}, fixed = 9;
struct ctl_table table[] = {
    {"plain", &plain, sizeof(int), 0644, nullptr, proc_dointvec, nullptr, nullptr},
    {"ranged", &ranged, sizeof(int), 0644, nullptr, proc_dointvec_minmax, &lo, &hi},
    {"pair", pair, sizeof(pair), 0644, nullptr, proc_dointvec, nullptr, nullptr},
    {"fixed", &fixed, sizeof(int), 0444, nullptr, proc_dointvec, nullptr, nullptr},
    {},
};
int other = 0;
struct ctl_table sibling[] = {
    {"other", &other, sizeof(int), 0644, nullptr, proc_dointvec, nullptr, nullptr},
    {},
};

} // namespace

TEST(Sysctl, FilesReadAndWriteTheirIntegers)
{
    kx_vfs_init();
    struct ctl_table_header *h = register_sysctl("kx/test", table);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ("5\n", read_text("/proc/sys/kx/test/plain"));
    EXPECT_EQ("1\t2\n", read_text("/proc/sys/kx/test/pair"));
    struct Case {
        const char *file, *text;
        ssize_t rc;
        const int *var;
        int want;
    };
    const Case cases[] = {
        {"plain", "7\n", 2, &plain, 7},        {"plain", "-3", 2, &plain, -3},
        {"plain", "x1\n", -EINVAL, &plain, -3}, {"plain", "\n", -EINVAL, &plain, -3},
        {"ranged", "10", 2, &ranged, 10},      {"ranged", "11", -EINVAL, &ranged, 10},
        {"ranged", "0", -EINVAL, &ranged, 10}, {"pair", "4 5\n", 4, &pair[1], 5},
        {"fixed", "1", -EACCES, &fixed, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " <- " + c.text);
        std::string path = std::string("/proc/sys/kx/test/") + c.file;
        ssize_t rc = write_text(path.c_str(), c.text);
        if (c.rc > 0) {
            EXPECT_EQ(c.rc, rc);
        } else {
            EXPECT_LT(rc, 0);
            EXPECT_EQ((int)c.rc, kx_sysctl_write(nullptr, (std::string("kx/test/") + c.file).c_str(), c.text));
        }
        EXPECT_EQ(c.want, *c.var);
    }
    EXPECT_EQ(4, pair[0]);
    EXPECT_EQ(nullptr, register_sysctl("kx/test", table)) << "a name registered twice";
    unregister_sysctl_table(h);
}

TEST(Sysctl, NamespacesHaveTheirOwnTablesAndEmptyDirectoriesGo)
{
    kx_vfs_init();
    struct net *ns = copy_net_ns(CLONE_NEWNET, &init_user_ns, &init_net);
    ASSERT_FALSE(IS_ERR(ns));
    struct ctl_table_header *mine = register_net_sysctl(&init_net, "kx/test", table);
    struct ctl_table_header *theirs = register_net_sysctl(ns, "kx/test", table);
    struct ctl_table_header *side = register_sysctl("kx/side", sibling);
    ASSERT_NE(nullptr, mine);
    ASSERT_NE(nullptr, theirs) << "the same path in another namespace";
    EXPECT_EQ(&table[0], kx_sysctl_find(ns, "kx/test/plain"));
    EXPECT_EQ(&sibling[0], kx_sysctl_find(ns, "kx/side/other")) << "kernel-wide tables are seen everywhere";
    EXPECT_EQ(nullptr, kx_sysctl_find(ns, "kx/test/none"));

    unregister_net_sysctl_table(mine);
    struct kstat st;
    EXPECT_NE(0, kx_vfs_stat("/proc/sys/kx/test", &st));
    EXPECT_EQ(std::set<std::string>{"side"}, list_dir("/proc/sys/kx"));
    EXPECT_TRUE(kx_sysctl_dir_exists(ns, "kx/test"));
    EXPECT_FALSE(kx_sysctl_dir_exists(&init_net, "kx/test"));
    unregister_net_sysctl_table(theirs);
    unregister_sysctl_table(side);
    EXPECT_EQ(std::set<std::string>{}, list_dir("/proc/sys"));
    put_net(ns);
}
