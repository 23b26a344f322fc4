// A tree written through the system-call entry points survives sync, unmount and mount in every
// format, byte for byte.
#include "tests/flashfs/vfs/vfs_fixture.h"

namespace {

// Returns void because the ASSERT_ macros leave a function with a plain return; a fatal failure
// ends this helper, not the calling test.
void write_tree()
{
    write_file("/mnt/a", pattern(10000, 1));
    write_file("/mnt/empty", "");
    ASSERT_EQ(kx_vfs_mkdir("/mnt/d", 0750), 0);
    ASSERT_EQ(kx_vfs_mkdir("/mnt/d/e", 0700), 0);
    write_file("/mnt/d/b", pattern(5000, 2));
    write_file("/mnt/d/e/big", pattern(70000, 3));
    ASSERT_EQ(kx_vfs_link("/mnt/a", "/mnt/d/hard"), 0);
    // The target is relative to the link's own directory, so /mnt/sym resolves to /mnt/d/b.
    ASSERT_EQ(kx_vfs_symlink("d/b", "/mnt/sym"), 0);
    ASSERT_EQ(kx_vfs_mknod("/mnt/d/tty", S_IFCHR | 0600, MKDEV(4, 5)), 0);
    ASSERT_EQ(kx_vfs_mknod("/mnt/fifo", S_IFIFO | 0644, 0), 0);
    // Overwrite inside a page and append across one.
    struct file *f = kx_vfs_open("/mnt/a", O_WRONLY, 0);
    ASSERT_FALSE(IS_ERR(f));
    // Bytes 4090 to 4101 are replaced, on both sides of offset 4096; the file stays 10000 bytes
    // long.
    ASSERT_EQ(kx_vfs_lseek(f, 4090, 0), 4090);
    ASSERT_EQ(kx_vfs_write(f, "XXXXXXXXXXXX", 12), 12);
    kx_vfs_close(f);
    f = kx_vfs_open("/mnt/d/b", O_WRONLY | O_APPEND, 0);
    ASSERT_FALSE(IS_ERR(f));
    // O_APPEND must override this seek: the four bytes land at offset 5000, not 0, giving the 5004
    // the test checks.
    ASSERT_EQ(kx_vfs_lseek(f, 0, 0), 0);
    ASSERT_EQ(kx_vfs_write(f, "tail", 4), 4);
    kx_vfs_close(f);
}

struct Case {
    const char *name;
    Geo geo;
    const char *type;
    const char *opts;
};

// GoogleTest finds this by overload and prints the case name instead of the raw bytes of the
// struct.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class RoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(RoundTrip, TreeIsTheSameAfterRemount)
{
    const Case &c = GetParam();
    MountedFlash fl(c.geo);
    ASSERT_EQ(fl.mount(c.type, c.opts), 0);
    write_tree();
    EXPECT_EQ(read_file("/mnt/d/b").size(), 5004u);
    EXPECT_EQ(read_file("/mnt/sym"), read_file("/mnt/d/b"));
    auto before = describe_tree("/mnt");
    // Ten entries come from write_tree, counting the hard link by its own path, and lost+found
    // makes eleven.
    EXPECT_EQ(before.size(), 11u); // lost+found too
    ASSERT_EQ(kx_vfs_sync(), 0);
    ASSERT_EQ(fl.umount(), 0);
    ASSERT_EQ(fl.mount(c.type, c.opts), 0);
    EXPECT_EQ(describe_tree("/mnt"), before);
    struct kstat a = {}, h = {};
    ASSERT_EQ(kx_vfs_stat("/mnt/a", &a), 0);
    ASSERT_EQ(kx_vfs_stat("/mnt/d/hard", &h), 0);
    // Equal contents would also fit two separate copies; the shared inode number and link count
    // prove the hard link itself survived.
    EXPECT_EQ(a.ino, h.ino);
    EXPECT_EQ(a.nlink, 2u);
}

// Names must be unique and use only letters, digits and underscores, since the lambda turns them
// into test names.
INSTANTIATE_TEST_SUITE_P(
    Formats, RoundTrip,
    ::testing::Values(Case{"nand_hamming", Geo::nand_2k, "yaffs2", nullptr},
                      Case{"mlc_bch", Geo::mlc_4k, "yaffs2", nullptr},
                      Case{"nand_inband_chosen", Geo::nand_2k_tight, "yaffs2", nullptr},
                      Case{"nand_inband_option", Geo::nand_2k, "yaffs2", "inband-tags"},
                      Case{"yaffs1_512", Geo::nand_512, "yaffs", nullptr},
                      Case{"nor", Geo::nor, "yaffs2", nullptr}),
    [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

} // namespace
