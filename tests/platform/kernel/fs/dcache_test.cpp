// Negative dentries: a name that a file system has said is absent is not asked of it again, and
// every change that makes or removes the name (create, mkdir, mknod, symlink, link, rename,
// unlink, rmdir, unmount) is seen at once. The cache of them stays bounded.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "flashfs/yaffs_vfs.h"
#include "platform/hw/flash/flash_chip.h"
#include "platform/kernel/fs/internal.h"
#include "platform/kernel/fs/vfs_api.h"
#include "platform/kernel/mtd/flash_mtd.h"
#include "platform/kernel/mtd/mtd.h"
#include "tests/platform/kernel/fs/fs_test_util.h"
#include "tests/platform/kernel/fs/lookup_counter.h"

namespace {

bool exists(const std::string &path)
{
    struct kstat st;
    return kx_vfs_lstat(path.c_str(), &st) == 0;
}

int create(const std::string &path)
{
    struct file *f = kx_vfs_open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    return IS_ERR(f) ? (int)PTR_ERR(f) : kx_vfs_close(f);
}

} // namespace

TEST(NegativeDentries, AMissingNameIsAskedOnceAndACreateAfterItAsksNoMore)
{
    ASSERT_EQ(0, kx_vfs_mkdir("/n", 0755));
    lookup_counter lc("/n");
    struct kstat st;
    EXPECT_EQ(-ENOENT, kx_vfs_stat("/n/x", &st));
    EXPECT_EQ(1u, lc.calls);
    // What the first program's touch does: a failed utimes, then the create.
    EXPECT_EQ(-ENOENT, kx_vfs_utimes("/n/x", nullptr));
    EXPECT_EQ(-ENOENT, kx_vfs_stat("/n/x/y", &st));
    ASSERT_EQ(0, create("/n/x"));
    EXPECT_EQ(0, kx_vfs_stat("/n/x", &st));
    EXPECT_EQ(1u, lc.calls);
    // Unlinked, the name is known to be absent; made again, it is not asked for either.
    ASSERT_EQ(0, kx_vfs_unlink("/n/x"));
    EXPECT_EQ(-ENOENT, kx_vfs_stat("/n/x", &st));
    ASSERT_EQ(0, create("/n/x"));
    EXPECT_EQ(1u, lc.calls);
    EXPECT_EQ(-EEXIST, PTR_ERR(kx_vfs_open("/n/x", O_WRONLY | O_CREAT | O_EXCL, 0644)));
}

TEST(NegativeDentries, EveryOperationThatMakesOrRemovesANameIsSeen)
{
    ASSERT_EQ(0, kx_vfs_mkdir("/n", 0755));
    ASSERT_EQ(0, create("/n/file"));
    typedef std::function<int()> op;
    struct Case {
        const char *what;
        const char *name;
        op make;
        op remove;
    };
    const Case cases[] = {
        {"create and unlink", "/n/a", [] { return create("/n/a"); },
         [] { return kx_vfs_unlink("/n/a"); }},
        {"mkdir and rmdir", "/n/b", [] { return kx_vfs_mkdir("/n/b", 0755); },
         [] { return kx_vfs_rmdir("/n/b"); }},
        {"mknod", "/n/c", [] { return kx_vfs_mknod("/n/c", S_IFCHR | 0600, MKDEV(1, 3)); },
         [] { return kx_vfs_unlink("/n/c"); }},
        {"symlink", "/n/d", [] { return kx_vfs_symlink("file", "/n/d"); },
         [] { return kx_vfs_unlink("/n/d"); }},
        {"link", "/n/e", [] { return kx_vfs_link("/n/file", "/n/e"); },
         [] { return kx_vfs_unlink("/n/e"); }},
        {"rename in and out", "/n/f", [] { return kx_vfs_rename("/n/file", "/n/f"); },
         [] { return kx_vfs_rename("/n/f", "/n/file"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (int round = 0; round < 2; round++) {
            EXPECT_FALSE(exists(c.name));
            ASSERT_EQ(0, c.make());
            EXPECT_TRUE(exists(c.name));
            ASSERT_EQ(0, c.remove());
            EXPECT_FALSE(exists(c.name));
        }
    }
    EXPECT_TRUE(exists("/n/file"));
    EXPECT_EQ((std::set<std::string>{"file"}), list_dir("/n"));
}

TEST(NegativeDentries, ADirectoryWithCachedMissesIsRemovedAndReplaced)
{
    ASSERT_EQ(0, kx_vfs_mkdir("/n", 0755));
    ASSERT_EQ(0, kx_vfs_mkdir("/n/d", 0755));
    for (const char *p : {"/n/d/a", "/n/d/b", "/n/d/a/deeper"})
        EXPECT_FALSE(exists(p));
    ASSERT_EQ(0, kx_vfs_rmdir("/n/d"));
    EXPECT_FALSE(exists("/n/d/a"));
    ASSERT_EQ(0, kx_vfs_mkdir("/n/d", 0755));
    EXPECT_FALSE(exists("/n/d/a"));
    ASSERT_EQ(0, create("/n/d/a"));
    EXPECT_TRUE(exists("/n/d/a"));

    // A directory renamed over one with cached misses.
    ASSERT_EQ(0, kx_vfs_mkdir("/n/e", 0755));
    EXPECT_FALSE(exists("/n/e/z"));
    ASSERT_EQ(0, kx_vfs_rename("/n/d", "/n/e"));
    EXPECT_TRUE(exists("/n/e/a"));
    EXPECT_FALSE(exists("/n/e/z"));
    EXPECT_FALSE(exists("/n/d"));
}

TEST(NegativeDentries, TheirNumberIsBounded)
{
    ASSERT_EQ(0, kx_vfs_mkdir("/n", 0755));
    const u32 n = 2 * KX_DCACHE_NEGATIVE_MAX + 100;
    for (u32 i = 0; i < n; i++)
        ASSERT_FALSE(exists("/n/m" + std::to_string(i)));
    EXPECT_LE(kx_dcache_negative_count(), KX_DCACHE_NEGATIVE_MAX);
    for (u32 i : {0u, n / 2, n - 1}) {
        std::string p = "/n/m" + std::to_string(i);
        ASSERT_EQ(0, create(p));
        EXPECT_TRUE(exists(p));
    }
    EXPECT_EQ(3u, list_dir("/n").size());
}

// On the flash file system, whose names live on the device: what a mount cached as missing is
// not believed by the next mount of the same device.
TEST(NegativeDentries, AnUnmountForgetsThem)
{
    if (!get_fs_type("yaffs2")) {
        ASSERT_EQ(0, init_yaffs_fs());
    }
    flash_geometry g = flash_geo_nand_2k(16);
    flash_chip *chip = flash_chip_create(&g);
    mtd_info *mtd = flash_mtd_create(chip, "negative");
    ASSERT_EQ(0, add_mtd_device(mtd));
    std::string dev = "/dev/mtdblock" + std::to_string(mtd->index);
    ASSERT_EQ(0, kx_vfs_mkdir("/f", 0755));
    ASSERT_EQ(0, kx_vfs_mkdir("/g", 0755));

    ASSERT_EQ(0, kx_vfs_mount("yaffs2", dev.c_str(), "/f", 0, nullptr));
    ASSERT_EQ(0, kx_vfs_mkdir("/f/d", 0755));
    EXPECT_FALSE(exists("/f/x"));
    EXPECT_FALSE(exists("/f/d/y"));
    ASSERT_EQ(0, kx_vfs_umount("/f", 0));

    ASSERT_EQ(0, kx_vfs_mount("yaffs2", dev.c_str(), "/g", 0, nullptr));
    ASSERT_EQ(0, create("/g/x"));
    ASSERT_EQ(0, create("/g/d/y"));
    ASSERT_EQ(0, kx_vfs_umount("/g", 0));

    ASSERT_EQ(0, kx_vfs_mount("yaffs2", dev.c_str(), "/f", 0, nullptr));
    EXPECT_TRUE(exists("/f/x"));
    EXPECT_TRUE(exists("/f/d/y"));
    // And on the flash file system too, an unlinked name is made again without a fresh lookup.
    ASSERT_EQ(0, kx_vfs_unlink("/f/x"));
    {
        lookup_counter lc("/f");
        EXPECT_FALSE(exists("/f/x"));
        ASSERT_EQ(0, create("/f/x"));
        EXPECT_EQ(0u, lc.calls);
    }
    EXPECT_EQ((std::set<std::string>{"d", "lost+found", "x"}), list_dir("/f"));
    ASSERT_EQ(0, kx_vfs_umount("/f", 0));
    del_mtd_device(mtd);
    flash_mtd_destroy(mtd);
    flash_chip_destroy(chip);
}
