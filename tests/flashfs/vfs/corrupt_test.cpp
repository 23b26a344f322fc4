// Images with corrupted object headers, tags and sequence numbers: the mount fails cleanly or
// gives a tree that can be walked, read and written, never a crash (the host build runs this
// under the address and undefined-behaviour sanitizers).
#include <vector>

#include "tests/flashfs/vfs/vfs_fixture.h"

namespace {

// Leaves regular files of 700 to 10200 bytes, a hard link, a symlink that resolves to /mnt/d/f2, a
// file moved between directories and a deleted one, so the damage can hit the traces of each
// operation.
void build_tree()
{
    ASSERT_EQ(kx_vfs_mkdir("/mnt/d", 0755), 0);
    ASSERT_EQ(kx_vfs_mkdir("/mnt/d/e", 0755), 0);
    for (int i = 0; i < 6; i++)
        write_file("/mnt/d/f" + std::to_string(i), pattern(700 + (size_t)i * 1900, (unsigned)i));
    ASSERT_EQ(kx_vfs_link("/mnt/d/f1", "/mnt/d/e/h"), 0);
    ASSERT_EQ(kx_vfs_symlink("../f2", "/mnt/d/e/s"), 0);
    ASSERT_EQ(kx_vfs_rename("/mnt/d/f3", "/mnt/d/e/f3"), 0);
    ASSERT_EQ(kx_vfs_unlink("/mnt/d/f4"), 0);
}

// A linear congruential generator modulo 2^32. With an odd multiplier and an odd increment the
// lowest bit of x merely alternates, so next() drops the low 8 bits and returns 24.
struct Rng {
    u32 x;
    u32 next()
    {
        x = x * 1664525u + 1013904223u;
        return x >> 8;
    }
};

enum class Where { header_data, oob, any };

// Overwrites bytes directly in the cells, so bits can change either way. Pages are drawn with
// repeats and a new value may equal the old one: n_bytes is an upper bound on the bytes changed.
void corrupt(flash_chip *chip, Rng &rng, Where where, int n_bytes)
{
    const flash_geometry &g = chip->geo;
    std::vector<u32> used;
    u32 pages = g.pages_per_block * g.block_count;
    // Erased pages, all 0xff in data and spare area, are left out so that the damage lands on
    // something written.
    for (u32 p = 0; p < pages; p++) {
        const u8 *c = flash_page_cells(chip, p);
        bool blank = true;
        for (u32 i = 0; i < g.page_size + g.oob_size && blank; i++)
            blank = c[i] == 0xff;
        if (!blank)
            used.push_back(p);
    }
    ASSERT_FALSE(used.empty());
    for (int k = 0; k < n_bytes; k++) {
        u8 *c = flash_page_cells(chip, used[rng.next() % used.size()]);
        u32 off;
        switch (where) {
        // The page drawn may hold file data instead of a header; the damage then goes into its
        // first 512 bytes.
        case Where::header_data: off = rng.next() % 512; break; // the object header area
        case Where::oob: off = g.page_size + rng.next() % g.oob_size; break;
        default: off = rng.next() % (g.page_size + g.oob_size); break;
        }
        c[off] = (u8)rng.next();
    }
}

struct Case {
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char *name;
    const char *opts;
    Where where;
    int n_bytes;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class YaffsCorruptImage : public ::testing::TestWithParam<Case> {};

TEST_P(YaffsCorruptImage, MountFailsCleanlyOrGivesAUsableTree)
{
    const Case &c = GetParam();
    for (u32 seed = 1; seed <= 25; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        MountedFlash fl(Geo::nand_2k, 2);
        ASSERT_EQ(fl.mount("yaffs2", c.opts), 0);
        build_tree();
        ASSERT_EQ(kx_vfs_sync(), 0);
        ASSERT_EQ(fl.umount(), 0);
        // The damage depends on the seed alone, so a failing seed can be replayed.
        Rng rng{seed * 7919u};
        corrupt(fl.chip, rng, c.where, c.n_bytes);
        int err = fl.mount("yaffs2", c.opts);
        if (err) {
            EXPECT_EQ(err, -EINVAL);
            continue;
        }
        // The result is dropped because damage may change names and contents; the walk only has to
        // finish.
        describe_tree("/mnt");
        kx_vfs_mkdir("/mnt/new", 0755);
        write_file("/mnt/new/file", pattern(5000, seed));
        EXPECT_EQ(read_file("/mnt/new/file"), pattern(5000, seed));
        ASSERT_EQ(fl.umount(), 0);
        // Once a damaged image has mounted and been written to, it must mount again.
        ASSERT_EQ(fl.mount("yaffs2", c.opts), 0);
        describe_tree("/mnt");
        ASSERT_EQ(fl.umount(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Damage, YaffsCorruptImage,
    ::testing::Values(Case{"headers", nullptr, Where::header_data, 40},
                      Case{"tags_checked", nullptr, Where::oob, 40},
                      // Loaded eagerly too: the same damage with every object's details read at
                      // mount.
                      Case{"tags_checked_eager", "lazy-loading-off", Where::oob, 40},
                      Case{"tags_unchecked", "tags-ecc-off", Where::oob, 12},
                      Case{"anywhere_unchecked", "tags-ecc-off", Where::any, 60}),
    [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

} // namespace
