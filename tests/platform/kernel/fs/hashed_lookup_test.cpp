// Name lookups through the dentry hash: equal names under different parents stay apart, and
// renames and unlinks keep the hash in step with the tree while it grows.
#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/fs/vfs_api.h"
#include "tests/platform/kernel/fs/fs_test_util.h"

namespace {

u64 ino_of(const std::string &path)
{
    struct kstat st;
    return kx_vfs_stat(path.c_str(), &st) ? 0 : st.ino;
}

} // namespace

TEST(HashedLookup, ManyEqualNamesUnderTwoParentsThroughRenamesAndUnlinks)
{
    kx_vfs_init();
    ASSERT_EQ(kx_vfs_mkdir("/a", 0755), 0);
    ASSERT_EQ(kx_vfs_mkdir("/b", 0755), 0);
    const int n = 1500; // several growths of the table
    for (int i = 0; i < n; i++)
        for (const char *dir : {"/a/", "/b/"})
            ASSERT_GT(write_text((dir + std::to_string(i)).c_str(), dir, O_WRONLY | O_CREAT), 0);
    for (int i = 0; i < n; i++) {
        std::string name = std::to_string(i);
        u64 a = ino_of("/a/" + name), b = ino_of("/b/" + name);
        ASSERT_NE(a, 0u) << name;
        ASSERT_NE(b, 0u) << name;
        ASSERT_NE(a, b) << name;
    }
    // Even names move from a to b under a new name, multiples of three in b go away.
    for (int i = 0; i < n; i += 2)
        ASSERT_EQ(kx_vfs_rename(("/a/" + std::to_string(i)).c_str(),
                                ("/b/m" + std::to_string(i)).c_str()),
                  0);
    for (int i = 0; i < n; i += 3)
        ASSERT_EQ(kx_vfs_unlink(("/b/" + std::to_string(i)).c_str()), 0);
    for (int i = 0; i < n; i++) {
        std::string name = std::to_string(i);
        SCOPED_TRACE(name);
        EXPECT_EQ(ino_of("/a/" + name) != 0, i % 2 != 0);
        EXPECT_EQ(ino_of("/b/m" + name) != 0, i % 2 == 0);
        EXPECT_EQ(ino_of("/b/" + name) != 0, i % 3 != 0);
    }
    EXPECT_EQ(read_text("/b/m4"), "/a/");
    EXPECT_EQ(list_dir("/a").size(), (size_t)n / 2);
}
