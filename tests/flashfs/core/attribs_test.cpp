// Attribute changes into the object header, and holes: short ones written as zeros, long ones
// (or any on a nearly full device) marked by a shrink header at the old end.
#include <cstring>

#include "flashfs/yaffs_nand.h"
#include "platform/kernel/fs/fs.h"
#include "tests/flashfs/core/core_fixture.h"

namespace {

// Runs attribute changes and file growth against a fresh simulated device, then judges them from
// the object header read back from flash, the shrink flags in the block table and the file's size
// and chunk count. The header check decodes the chunk that hdr_chunk names, so it sees what was
// stored and not the object in memory. The hole cases call yaffs2_handle_hole directly, with a
// flush before it to settle the old end and one after it to push out cached zeros.
yaffs_obj *mkfile(CoreDev &c, const char *name = "f")
{
    return yaffs_create_file(c.root(), name, S_IFREG | 0644, 0, 0);
}

yaffs_obj_hdr header_on_flash(CoreDev &c, yaffs_obj *obj)
{
    // The read fills a whole chunk, tags area included, while dbpc() leaves that area out on an
    // in-band device; the 64 spare bytes cover the difference.
    std::vector<u8> buf(c.dbpc() + 64);
    EXPECT_EQ(yaffs_rd_chunk_tags_nand(&c.dev, obj->hdr_chunk, buf.data(), nullptr), 1);
    yaffs_obj_hdr oh;
    yaffs_oh_decode(buf.data(), &oh);
    return oh;
}

bool any_shrink_header(CoreDev &c)
{
    for (int b = c.dev.internal_start_block; b <= c.dev.internal_end_block; b++)
        if (yaffs_get_block_info(&c.dev, b)->has_shrink_hdr)
            return true;
    return false;
}

TEST(YaffsAttribs, SetAttribsWritesEveryFieldToTheHeader)
{
    CoreDev c;
    yaffs_obj *f = mkfile(c);
    std::vector<u8> data(100, 7);
    ASSERT_EQ(yaffs_wr_file(f, data.data(), 0, 100, 0), 100);
    iattr a = {};
    a.ia_valid = ATTR_MODE | ATTR_UID | ATTR_GID | ATTR_ATIME | ATTR_MTIME | ATTR_CTIME | ATTR_SIZE;
    a.ia_mode = S_IFREG | 0600;
    a.ia_uid = 1000;
    a.ia_gid = 50;
    a.ia_atime.tv_sec = 0x100000011LL; // the low 32 bits are kept
    a.ia_mtime.tv_sec = 1700000000;
    a.ia_ctime.tv_sec = 1700000001;
    a.ia_size = 6000;
    // No flush follows, so the values found below must have been written by this call itself.
    EXPECT_EQ(yaffs_set_attribs(f, &a), 1);
    yaffs_obj_hdr oh = header_on_flash(c, f);
    EXPECT_EQ(oh.yst_mode, (u32)(S_IFREG | 0600));
    EXPECT_EQ(oh.yst_uid, 1000u);
    EXPECT_EQ(oh.yst_gid, 50u);
    EXPECT_EQ(oh.yst_atime, 0x11u);
    EXPECT_EQ(oh.yst_mtime, 1700000000u);
    EXPECT_EQ(oh.yst_ctime, 1700000001u);
    EXPECT_EQ(yaffs_oh_size_load(&oh), 6000); // the grown size, not the bytes written
    c.check_invariants();
}

TEST(YaffsAttribs, HolesByLengthAndFreeSpace)
{
    struct Case {
        const char *name;
        int chunks; // extension in chunks' worth of bytes
        bool nearly_full;
        bool zeros_written;
    };
    const Case cases[] = {
        {"three chunks: zeros", 3, false, true},
        {"four chunks: shrink header", 4, false, false},
        {"one chunk on a nearly full device: shrink header", 1, true, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        CoreDev c;
        yaffs_obj *f = mkfile(c);
        const int d = c.dbpc();
        std::vector<u8> data(10, 9);
        ASSERT_EQ(yaffs_wr_file(f, data.data(), 0, 10, 1), 10);
        ASSERT_EQ(yaffs_flush_file(f, 1, 0, 0), 1);
        int saved_free = c.dev.n_free_chunks;
        if (k.nearly_full) {
            // Only the counter is lowered, the blocks stay erased. It is put back right after the
            // call, so the hole decision sees a nearly full device and the flush does not.
            int reserved = (int)c.dev.param.n_reserved_blocks + yaffs_calc_checkpt_blocks_required(&c.dev);
            c.dev.n_free_chunks = reserved * c.cpb() + 5; // four chunks above the reserve
        }
        ASSERT_EQ(yaffs2_handle_hole(f, 10 + (s64)k.chunks * d), 1);
        c.dev.n_free_chunks = saved_free;
        ASSERT_EQ(yaffs_flush_file(f, 1, 0, 0), 1);
        EXPECT_EQ(any_shrink_header(c), !k.zeros_written);
        EXPECT_EQ(f->variant.file_variant.file_size, k.zeros_written ? 10 + (s64)k.chunks * d : 10);
        // Three chunks of growth from 10 bytes end at 6154, which touches four chunks. With a
        // shrink header the file keeps its 10 bytes and single chunk.
        EXPECT_EQ(f->n_data_chunks, k.zeros_written ? k.chunks + 1 : 1);
        if (k.zeros_written) {
            // The 0xee fill makes a byte that the read skipped show up as a failure.
            std::vector<u8> out((size_t)(k.chunks * d + 10), 0xee);
            ASSERT_EQ(yaffs_file_rd(f, out.data(), 0, (int)out.size()), (int)out.size());
            for (size_t i = 10; i < out.size(); i++)
                ASSERT_EQ(out[i], 0) << i;
        }
    }
}

TEST(YaffsAttribs, HoleRulesOnlyForGrowingYaffs2Files)
{
    CoreDev c;
    yaffs_obj *f = mkfile(c);
    EXPECT_EQ(yaffs2_handle_hole(c.root(), 100), 0); // not a file
    EXPECT_EQ(yaffs2_handle_hole(f, 0), 1);          // not growing
    EXPECT_EQ(f->n_data_chunks, 0);
    CoreOptions o;
    o.yaffs2 = false;
    // Building y1 points the tagger's global at it, so c must do no flash access from here on: its
    // writes would be recorded in y1.
    CoreDev y1(o);
    yaffs_obj *g = mkfile(y1);
    int writes = (int)y1.writes.size();
    EXPECT_EQ(yaffs2_handle_hole(g, 100), 1);
    EXPECT_EQ((int)y1.writes.size(), writes); // nothing written
}

} // namespace
