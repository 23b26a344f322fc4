// Block summaries: their geometry, a mount that reads them in place of the chunks' tags, the
// summaries that must not be trusted, blocks closed early, the rebuild after a mount and the
// chunks given back to the collector.
#include <gtest/gtest.h>

#include <cstring>

#include "flashfs/yaffs_nand.h"
#include "platform/kernel/fs/fs.h"
#include "tests/flashfs/scan/scan_fixture.h"

namespace {

TEST(YaffsSummary, GeometryLeavesTheLastChunksForTheSummary)
{
    struct {
        u32 data_bytes;
        u32 chunks_per_block;
        int chunks_per_summary;
    } cases[] = {
        {2048, 64, 63}, // 756 entry bytes fit one chunk after its header
        {1024, 63, 62}, // NOR
        {2032, 64, 63}, // inband tags
        {512, 32, 31},
        {512, 64, 62}, // 768 entry bytes need two chunks
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.data_bytes);
        yaffs_dev dev = {};
        dev.data_bytes_per_chunk = c.data_bytes;
        dev.param.chunks_per_block = c.chunks_per_block;
        ASSERT_EQ(yaffs_summary_init(&dev), 1);
        EXPECT_EQ(dev.chunks_per_summary, c.chunks_per_summary);
        yaffs_summary_deinit(&dev);
        EXPECT_EQ(dev.sum_tags, nullptr);
        EXPECT_EQ(dev.chunks_per_summary, 0);
    }
}

// Files over several blocks, written across a remount so that one block is continued (or, with
// inband tags, closed early) after the mount; some overwritten and deleted.
void write_workload(ScanDev &d)
{
    int n = d.dbpc();
    make_file(d.root(), "one", pattern(1, (2 * d.cpb() + 5) * n));
    make_file(d.root(), "small", pattern(2, 300));
    d.sync_and_unmount();
    ASSERT_EQ(mount_with_summaries(d, true), 1);
    yaffs_obj *one = yaffs_find_by_name(d.root(), "one");
    ASSERT_NE(one, nullptr);
    std::string patch = pattern(3, 3 * n);
    yaffs_wr_file(one, (const u8 *)patch.data(), 7 * n + 1, (int)patch.size(), 0);
    yaffs_obj *dir = yaffs_create_dir(d.root(), "dir", S_IFDIR | 0755, 0, 0);
    make_file(dir, "two", pattern(4, (d.cpb() + 1) * n));
    yaffs_unlinker(d.root(), "small");
    d.sync();
}

int blocks_with_summary(ScanDev &d)
{
    int n = 0;
    for (int b = d.dev.internal_start_block; b <= d.dev.internal_end_block; b++)
        if (yaffs_get_block_info(&d.dev, b)->has_summary)
            n++;
    return n;
}

TEST(YaffsSummary, MountReadsOneSummaryPerFullBlockAndMatchesAFullScan)
{
    for (Format f : {Format::yaffs2_oob, Format::yaffs2_inband, Format::nor}) {
        SCOPED_TRACE(format_name(f));
        ScanDev d(f);
        ASSERT_EQ(mount_with_summaries(d, true), 1);
        write_workload(d);
        Tree tree = describe_tree(&d.dev);
        d.sync_and_unmount();

        ASSERT_EQ(mount_with_summaries(d, true), 1);
        EXPECT_EQ(describe_tree(&d.dev), tree);
        d.check_invariants();
        int summarised = blocks_with_summary(d);
        EXPECT_GE(summarised, 3);
        EXPECT_GT(d.dev.summary_used, (u32)(summarised * (d.dev.chunks_per_summary - 1)));
        // Chunk by chunk only in the block still being filled.
        EXPECT_LE(d.dev.tags_used, (u32)d.cpb());
        d.sync_and_unmount();

        ASSERT_EQ(mount_with_summaries(d, false), 1);
        EXPECT_EQ(d.dev.sum_tags, nullptr);
        EXPECT_EQ(describe_tree(&d.dev), tree);
        d.check_invariants();
        EXPECT_EQ(d.dev.summary_used, 0u);
        EXPECT_EQ(blocks_with_summary(d), 0);
    }
}

TEST(YaffsSummary, NoSummariesAreWrittenWhenTheyAreOff)
{
    // Small NOR chips have them off through the driver, the others by the option.
    ScanDev nor(Format::nor);
    ASSERT_EQ(nor.mount(), 1);
    EXPECT_EQ(nor.dev.sum_tags, nullptr);
    ScanDev nand(Format::yaffs2_oob);
    ASSERT_EQ(mount_with_summaries(nand, false), 1);
    for (ScanDev *d : {&nor, &nand}) {
        make_file(d->root(), "f", pattern(5, 2 * d->cpb() * d->dbpc()));
        d->sync();
        EXPECT_EQ(blocks_with_summary(*d), 0);
    }
}

// The first full block that carries a summary, after a file of two blocks was written.
int summarised_block(ScanDev &d)
{
    for (int b = d.dev.internal_start_block; b <= d.dev.internal_end_block; b++) {
        yaffs_block_info *bi = yaffs_get_block_info(&d.dev, b);
        if (bi->has_summary &&
            bi->block_state == YAFFS_BLOCK_STATE_FULL)
            return b;
    }
    return -1;
}

TEST(YaffsSummary, BadSummaryFallsBackToTheChunksTags)
{
    struct {
        const char *what;
        int offset; // in the summary chunk; -1: its spare bytes are erased
        u8 mask;
        bool trusted;
    } cases[] = {
        {"entry byte", 16 + 12 * 5 + 4, 0x01, false},
        {"sum", 12, 0x80, false},
        {"version", 0, 0x02, false},
        {"sequence number", 8, 0x01, false},
        {"spare bytes not written", -1, 0, false},
        {"block number", 4, 0x07, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScanDev d(Format::yaffs2_oob);
        ASSERT_EQ(mount_with_summaries(d, true), 1);
        make_file(d.root(), "f", pattern(6, 2 * d.cpb() * d.dbpc()));
        Tree tree = describe_tree(&d.dev);
        int b = summarised_block(d);
        ASSERT_GE(b, 0);
        int cps = d.dev.chunks_per_summary;
        d.sync_and_unmount();

        u8 *cells = flash_page_cells(d.chip, d.flash_page(b * d.cpb() + cps));
        if (c.offset < 0)
            memset(cells + d.chip->geo.page_size, 0xff, d.chip->geo.oob_size);
        else
            cells[c.offset] ^= c.mask;

        ASSERT_EQ(mount_with_summaries(d, true), 1);
        EXPECT_EQ(describe_tree(&d.dev), tree);
        d.check_invariants();
        yaffs_block_info *bi = yaffs_get_block_info(&d.dev, b);
        EXPECT_EQ(bi->has_summary, c.trusted);
        EXPECT_EQ(yaffs_check_chunk_bit(&d.dev, b, cps) != 0, c.trusted);
        if (c.trusted)
            EXPECT_LE(d.dev.tags_used, (u32)d.cpb());
        else
            EXPECT_GE(d.dev.tags_used, (u32)d.cpb());
    }
}

TEST(YaffsSummary, EarlyClosedBlockKeepsItsChunksAndFreesTheRest)
{
    ScanDev d(Format::yaffs2_inband);
    ASSERT_EQ(mount_with_summaries(d, true), 1);
    make_file(d.root(), "before", pattern(7, 9 * d.dbpc()));
    d.sync();
    int b = d.dev.alloc_block;
    int page = (int)d.dev.alloc_page;
    ASSERT_GT(b, 0);
    d.sync_and_unmount();

    // The first write after the mount closes the block it finds half full.
    ASSERT_EQ(mount_with_summaries(d, true), 1);
    make_file(d.root(), "after", pattern(8, 2 * d.dbpc()));
    d.sync();
    Tree tree = describe_tree(&d.dev);
    yaffs_block_info *bi = yaffs_get_block_info(&d.dev, b);
    EXPECT_EQ(bi->block_state, YAFFS_BLOCK_STATE_FULL);
    EXPECT_TRUE(bi->has_summary);
    int in_use = bi->pages_in_use;
    d.sync_and_unmount();

    int cps = d.dev.chunks_per_summary;
    const u8 *sum = flash_page_cells(d.chip, d.flash_page(b * d.cpb() + cps));
    const u32 ignore[3] = {0xffffffffu, 0x0fffffffu, 0xffffffffu};
    EXPECT_NE(memcmp(sum + 16 + 12 * (page - 1), ignore, 12), 0);
    for (int c = page; c < cps; c++)
        EXPECT_EQ(memcmp(sum + 16 + 12 * c, ignore, 12), 0) << "entry " << c;

    ASSERT_EQ(mount_with_summaries(d, true), 1);
    EXPECT_EQ(describe_tree(&d.dev), tree);
    d.check_invariants();
    bi = yaffs_get_block_info(&d.dev, b);
    EXPECT_TRUE(bi->has_summary);
    EXPECT_EQ(bi->pages_in_use, in_use);
    for (int c = page; c < d.cpb() - 1; c++)
        EXPECT_FALSE(yaffs_check_chunk_bit(&d.dev, b, c)) << "chunk " << c;
    EXPECT_LE(d.dev.tags_used, (u32)d.cpb());
}

TEST(YaffsSummary, MountWritesTheSummaryOfABlockWhoseDataChunksAreAllWritten)
{
    // Written without summaries up to the last data chunk, as if the power failed right before
    // the summary.
    ScanDev d(Format::yaffs2_oob);
    ASSERT_EQ(mount_with_summaries(d, false), 1);
    int cps = d.cpb() - 1;
    yaffs_obj *f = make_file(d.root(), "f", "");
    ASSERT_NE(f, nullptr);
    std::string chunk = pattern(9, d.dbpc());
    for (int i = 0; i < 2 * d.cpb() && (int)d.dev.alloc_page != cps; i++) {
        yaffs_wr_file(f, (const u8 *)chunk.data(), i * d.dbpc(), d.dbpc(), 0);
        yaffs_flush_whole_cache(&d.dev, 0);
    }
    ASSERT_EQ((int)d.dev.alloc_page, cps);
    int b = d.dev.alloc_block;
    d.drop();

    // A read-only mount leaves the flash as it is.
    u64 programs = d.chip->counters.programs;
    ASSERT_EQ(mount_with_summaries(d, true, true), 1);
    EXPECT_EQ(d.dev.alloc_block, b);
    EXPECT_EQ(d.chip->counters.programs, programs);
    d.drop();

    ASSERT_EQ(mount_with_summaries(d, true), 1);
    yaffs_block_info *bi = yaffs_get_block_info(&d.dev, b);
    EXPECT_TRUE(bi->has_summary);
    EXPECT_EQ(bi->block_state, YAFFS_BLOCK_STATE_FULL);
    EXPECT_NE(d.dev.alloc_block, b);
    d.check_invariants();
    Tree tree = describe_tree(&d.dev);
    ASSERT_EQ(d.remount(), 1);
    EXPECT_EQ(describe_tree(&d.dev), tree);
    EXPECT_TRUE(yaffs_get_block_info(&d.dev, b)->has_summary);
}

TEST(YaffsSummary, CollectorGetsTheSummaryChunksBack)
{
    ScanDev d(Format::yaffs2_oob);
    ASSERT_EQ(mount_with_summaries(d, true), 1);
    make_file(d.root(), "f", pattern(10, 2 * d.cpb() * d.dbpc()));
    int b = summarised_block(d);
    ASSERT_GE(b, 0);
    int cps = d.dev.chunks_per_summary;

    yaffs_ext_tags tags = {};
    ASSERT_EQ(yaffs_rd_chunk_tags_nand(&d.dev, b * d.cpb() + cps, nullptr, &tags), 1);
    EXPECT_EQ(tags.obj_id, (u32)YAFFS_OBJECTID_SUMMARY);
    EXPECT_EQ(tags.chunk_id, 1u);
    EXPECT_EQ(tags.n_bytes, 16u + 756u);

    yaffs_block_info *bi = yaffs_get_block_info(&d.dev, b);
    int in_use = bi->pages_in_use;
    int n_free = d.dev.n_free_chunks;
    for (int round = 0; round < 2; round++) {
        yaffs_summary_gc(&d.dev, b);
        EXPECT_EQ(bi->pages_in_use, in_use - 1);
        EXPECT_EQ(d.dev.n_free_chunks, n_free + 1);
        EXPECT_FALSE(yaffs_check_chunk_bit(&d.dev, b, cps));
    }

    // The block being filled has no summary to give back.
    int a = d.dev.alloc_block;
    ASSERT_GT(a, 0);
    int a_in_use = yaffs_get_block_info(&d.dev, a)->pages_in_use;
    yaffs_summary_gc(&d.dev, a);
    EXPECT_EQ(yaffs_get_block_info(&d.dev, a)->pages_in_use, a_in_use);
}

TEST(YaffsSummary, BlocksOfDeletedFilesComeBackWithSummariesOn)
{
    // Many times the device's size written and deleted: the blocks whose data is gone still hold
    // their summary chunk, which the collector gives back before erasing them.
    ScanDev d(Format::yaffs2_oob);
    ASSERT_EQ(mount_with_summaries(d, true), 1);
    int n_blocks = d.dev.internal_end_block - d.dev.internal_start_block + 1;
    std::string data = pattern(30, 2 * d.cpb() * d.dbpc());
    for (int round = 0; round < n_blocks; round++) {
        SCOPED_TRACE(round);
        yaffs_obj *f = make_file(d.root(), "f", data);
        ASSERT_NE(f, nullptr);
        d.sync();
        ASSERT_TRUE(read_all(f) == data) << "the file came back short or changed";
        ASSERT_EQ(yaffs_unlinker(d.root(), "f"), YAFFS_OK);
    }
    d.check_invariants();
    ASSERT_EQ(d.remount(), 1);
    d.check_invariants();
}

} // namespace
