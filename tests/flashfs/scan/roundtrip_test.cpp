// A tree built through the core survives being dropped and scanned again from the flash, in
// every format, and the device goes on writing after the mount.
#include <gtest/gtest.h>

#include "platform/kernel/fs/fs.h"
#include "tests/flashfs/scan/scan_fixture.h"

namespace {

// Builds files on a fresh ScanDev, mounts the same chip again and compares what the core reports
// on each side of the mount. Whole trees are compared as the text maps of describe_tree, so one
// equality covers paths, types, modes, file sizes and bytes. The second test looks at the
// allocation cursor instead, because formats differ in what they do with a half-filled block. The
// last one counts flash operations during a read-only mount.
const Format all_formats[] = {Format::yaffs2_oob, Format::yaffs2_inband, Format::yaffs1_512,
                              Format::nor};

// Every kind of object and every way a file's data changes.
void build_state(ScanDev &d)
{
    int n = d.dbpc();
    yaffs_obj *root = d.root();
    yaffs_obj *dir = yaffs_create_dir(root, "etc", S_IFDIR | 0755, 0, 0);
    yaffs_obj *sub = yaffs_create_dir(dir, "config", S_IFDIR | 0700, 0, 0);
    ASSERT_NE(sub, nullptr);
    make_file(root, "small", pattern(1, 100));
    yaffs_obj *big = make_file(sub, "big", pattern(2, 3 * n + 17));
    make_file(dir, "empty", "");

    yaffs_obj *over = make_file(root, "overwritten", pattern(3, 2 * n));
    std::string patch = pattern(4, n / 2);
    // The patch straddles a chunk boundary: with n = 512 it covers bytes 502 to 757, 10 in the
    // first chunk and 246 in the second.
    yaffs_wr_file(over, (const u8 *)patch.data(), n - 10, (int)patch.size(), 0);

    yaffs_obj *shrunk = make_file(root, "shrunk", pattern(5, 5 * n));
    // Flushed before the resize so that chunks beyond the new end are already on the flash; the
    // scan then has to honour the shorter length, which ends in the middle of the second chunk.
    yaffs_flush_file(shrunk, 0, 0, 0);
    yaffs_resize_file(shrunk, n + n / 2);

    // Cut back, then written past the old end: the hole must not bring back the old chunks.
    yaffs_obj *regrown = make_file(root, "regrown", pattern(9, 5 * n));
    yaffs_flush_file(regrown, 0, 0, 0);
    yaffs_resize_file(regrown, 100);
    std::string tail = pattern(10, 50);
    // With n = 512 the file ends at 2048 + 50 = 2098 bytes, and bytes 100 to 2047 are the hole.
    yaffs_wr_file(regrown, (const u8 *)tail.data(), 4 * n, (int)tail.size(), 0);

    make_file(root, "old-name", pattern(6, 300));
    ASSERT_EQ(yaffs_rename_obj(root, "old-name", dir, "new-name"), YAFFS_OK);
    make_file(root, "gone", pattern(7, 2 * n));
    ASSERT_EQ(yaffs_unlinker(root, "gone"), YAFFS_OK);

    ASSERT_NE(yaffs_create_symlink(root, "link", S_IFLNK | 0777, 0, 0, "/etc/config/big"), nullptr);
    // describe_tree records a hard link by the object id of its target, so the id of "big" has to
    // survive the mount too.
    ASSERT_NE(yaffs_link_obj(dir, "hard", big), nullptr);
    ASSERT_NE(yaffs_create_special(root, "fifo", S_IFIFO | 0600, 0, 0, 0), nullptr);
}

TEST(YaffsScanRoundTrip, TreeAndBytesSurviveEveryFormat)
{
    for (Format f : all_formats) {
        SCOPED_TRACE(format_name(f));
        ScanDev d(f);
        ASSERT_EQ(d.mount(), 1);
        build_state(d);
        yaffs_flush_whole_cache(&d.dev, 0);
        Tree before = describe_tree(&d.dev);
        // Shows that the delete and the rename took effect before the mount; the equality below
        // would also hold for a tree in which neither had.
        ASSERT_EQ(before.count("/gone"), 0u);
        ASSERT_EQ(before.count("/etc/new-name"), 1u);

        ASSERT_EQ(d.remount(), 1);
        EXPECT_EQ(describe_tree(&d.dev), before);
        d.check_invariants();

        // Writing after the mount, then another scan, keeps both old and new data.
        yaffs_obj *added = make_file(d.root(), "after", pattern(8, 2 * d.dbpc() + 5));
        ASSERT_NE(added, nullptr);
        Tree with_added = describe_tree(&d.dev);
        ASSERT_EQ(d.remount(), 1);
        EXPECT_EQ(describe_tree(&d.dev), with_added);
        d.check_invariants();
    }
}

TEST(YaffsScanRoundTrip, BlockLeftFillingIsContinuedClosedOrMadeFull)
{
    for (Format f : all_formats) {
        SCOPED_TRACE(format_name(f));
        ScanDev d(f);
        ASSERT_EQ(d.mount(), 1);
        make_file(d.root(), "a", pattern(1, 3 * d.dbpc()));
        d.sync();
        // The cursor is noted before the mount, since remounting rebuilds the device state it
        // lives in.
        int filling = d.dev.alloc_block;
        u32 page = d.dev.alloc_page;
        ASSERT_GT(filling, 0);

        ASSERT_EQ(d.remount(), 1);
        yaffs_block_state s = yaffs_get_block_info(&d.dev, filling)->block_state;
        // A yaffs1 scan closes the partly written block and leaves no block open, hence -1; the
        // other formats resume at the same page.
        if (f == Format::yaffs1_512) {
            EXPECT_EQ(s, YAFFS_BLOCK_STATE_FULL);
            EXPECT_EQ(d.dev.alloc_block, -1);
        } else {
            EXPECT_EQ(s, YAFFS_BLOCK_STATE_ALLOCATING);
            EXPECT_EQ(d.dev.alloc_block, filling);
            EXPECT_EQ(d.dev.alloc_page, page);
            EXPECT_EQ(d.dev.alloc_block_finder, f == Format::yaffs2_inband ? -2 : filling);
        }

        // The next write lands where the format says.
        make_file(d.root(), "b", pattern(2, 10));
        yaffs_flush_whole_cache(&d.dev, 0);
        yaffs_obj *b = yaffs_find_by_name(d.root(), "b");
        ASSERT_NE(b, nullptr);
        // Dividing a chunk number by the chunks per block gives its block: with 64 per block,
        // chunk 130 lies in block 2. Inband tags fail this match although the block was still the
        // allocating one right after the mount.
        bool same_block = b->hdr_chunk / d.cpb() == filling;
        EXPECT_EQ(same_block, f == Format::yaffs2_oob || f == Format::nor);
        d.check_invariants();
    }
}

TEST(YaffsScanRoundTrip, ReadOnlyMountWritesNothing)
{
    for (Format f : {Format::yaffs2_oob, Format::yaffs1_512}) {
        SCOPED_TRACE(format_name(f));
        ScanDev d(f);
        ASSERT_EQ(d.mount(), 1);
        // A file in lost+found gives empty_lost_n_found something to delete, which a read-only
        // mount must leave alone.
        yaffs_obj *lf = make_file(d.dev.lost_n_found, "stray", pattern(1, 50));
        ASSERT_NE(lf, nullptr);
        make_file(d.root(), "keep", pattern(2, 3 * d.dbpc()));
        // An overwrite leaves deleted and obsolete chunks behind for the scan.
        yaffs_obj *k = yaffs_find_by_name(d.root(), "keep");
        std::string p = pattern(3, 3 * d.dbpc());
        yaffs_wr_file(k, (const u8 *)p.data(), 0, (int)p.size(), 0);
        d.sync_and_unmount();
        Tree expected;
        {
            ASSERT_EQ(d.mount(), 1);
            // The reference comes from a writable mount of the same image, and drop ends it
            // without a sync.
            expected = describe_tree(&d.dev);
            d.drop();
        }

        flash_counters_reset(d.chip);
        d.prepare(true);
        // Set between prepare and the initialise call, because prepare clears all parameters; that
        // is why mount is not used here.
        d.dev.param.empty_lost_n_found = 1;
        ASSERT_EQ(yaffs_guts_initialise(&d.dev), 1);
        // Set by hand, as mount would have done, so that the destructor releases the device.
        d.mounted = true;
        EXPECT_EQ(describe_tree(&d.dev), expected);
        EXPECT_EQ(d.chip->counters.programs, 0u);
        EXPECT_EQ(d.chip->counters.erases, 0u);
        d.check_invariants();
    }
}

} // namespace
