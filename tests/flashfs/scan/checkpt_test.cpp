// Checkpoints: the stream's chunks, blocks and sums; a restored mount against a scan of the same
// image; damaged, stale and missing checkpoints; the small devices that never write one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "flashfs/yaffs_checkpt.h"
#include "platform/kernel/fs/fs.h"
#include "tests/flashfs/scan/scan_fixture.h"

namespace {

// 128 blocks on either chip, enough for checkpoints.
ScanDev *big_dev(Format f)
{
    return new ScanDev(f, f == Format::nor ? 8 : 16);
}

int save(ScanDev &d)
{
    d.sync();
    return yaffs2_checkpt_save(&d.dev);
}

std::vector<int> block_states(ScanDev &d)
{
    std::vector<int> s;
    for (int b = d.dev.internal_start_block; b <= d.dev.internal_end_block; b++)
        s.push_back(yaffs_get_block_info(&d.dev, b)->block_state);
    return s;
}

int count_state(ScanDev &d, int state)
{
    int n = 0;
    for (int s : block_states(d))
        n += s == state;
    return n;
}

// Files over several tnodes and levels, a sparse one, a link, a symlink, and deleted files with
// and without an open inode's worth of data.
void rich_tree(ScanDev &d)
{
    int n = d.dbpc();
    yaffs_obj *dir = yaffs_create_dir(d.root(), "d", S_IFDIR | 0750, 0, 0);
    yaffs_obj *small = make_file(dir, "small", pattern(1, 700));
    make_file(d.root(), "big", pattern(2, 40 * n + 9));
    make_file(d.root(), "empty", "");
    yaffs_obj *sparse = make_file(d.root(), "sparse", pattern(3, 10));
    std::string tail = pattern(4, n + 3);
    yaffs_wr_file(sparse, (const u8 *)tail.data(), (s64)300 * n, (int)tail.size(), 0);
    yaffs_create_symlink(dir, "sym", S_IFLNK | 0777, 0, 0, "../big");
    yaffs_link_obj(d.root(), "hard", small);
    make_file(d.root(), "gone", pattern(5, 3 * n));
    yaffs_unlinker(d.root(), "gone");
    yaffs_create_special(dir, "fifo", S_IFIFO | 0600, 0, 0, 0);
}

struct Snapshot {
    Tree tree;
    int n_free_chunks;
    int n_erased_blocks;
    unsigned seq_number;
    std::vector<int> states;
};

Snapshot snapshot(ScanDev &d)
{
    return {describe_tree(&d.dev), d.dev.n_free_chunks, d.dev.n_erased_blocks,
            d.dev.seq_number, block_states(d)};
}

void expect_same(const Snapshot &a, const Snapshot &b)
{
    EXPECT_EQ(a.tree, b.tree);
    EXPECT_EQ(a.n_free_chunks, b.n_free_chunks);
    EXPECT_EQ(a.n_erased_blocks, b.n_erased_blocks);
    EXPECT_EQ(a.seq_number, b.seq_number);
    EXPECT_EQ(a.states, b.states);
}

TEST(YaffsCheckpt, RestoreGivesTheSavedStateAndAScanAgrees)
{
    for (Format f : {Format::yaffs2_oob, Format::yaffs2_inband, Format::nor}) {
        SCOPED_TRACE(format_name(f));
        std::unique_ptr<ScanDev> d(big_dev(f));
        ASSERT_EQ(d->mount(), 1);
        rich_tree(*d);
        ASSERT_EQ(save(*d), 1);
        int blocks = d->dev.blocks_in_checkpt;
        ASSERT_GT(blocks, 0);
        EXPECT_EQ(count_state(*d, YAFFS_BLOCK_STATE_CHECKPOINT), blocks);
        Snapshot saved = snapshot(*d);
        // A second save of an unchanged state writes nothing.
        u32 writes = d->dev.n_page_writes;
        EXPECT_EQ(save(*d), 1);
        EXPECT_EQ(d->dev.n_page_writes, writes);
        d->drop();

        ASSERT_EQ(mount_checkpt(*d, false), 1);
        ASSERT_EQ(d->dev.is_checkpointed, 1);
        EXPECT_EQ(d->dev.blocks_in_checkpt, blocks);
        // The checkpoint's own blocks are back in checkpoint state.
        expect_same(snapshot(*d), saved);
        d->check_invariants();

        // The first change erases it; then the state is what a scan of the image finds.
        yaffs_obj *extra = make_file(d->root(), "extra", pattern(6, 2 * d->dbpc()));
        ASSERT_NE(extra, nullptr);
        EXPECT_EQ(d->dev.is_checkpointed, 0);
        EXPECT_EQ(count_state(*d, YAFFS_BLOCK_STATE_CHECKPOINT), 0);
        d->sync();
        Snapshot changed = snapshot(*d);
        d->drop();
        ASSERT_EQ(mount_checkpt(*d, true), 1);
        EXPECT_EQ(d->dev.is_checkpointed, 0);
        EXPECT_EQ(describe_tree(&d->dev), changed.tree);
        EXPECT_EQ(d->dev.n_free_chunks, changed.n_free_chunks);
        d->check_invariants();
    }
}

TEST(YaffsCheckpt, RestoredAndScannedMountsOfOneImageAgree)
{
    std::unique_ptr<ScanDev> d(big_dev(Format::yaffs2_oob));
    ASSERT_EQ(d->mount(), 1);
    rich_tree(*d);
    ASSERT_EQ(save(*d), 1);
    d->drop();
    ASSERT_EQ(mount_checkpt(*d, false), 1);
    ASSERT_EQ(d->dev.is_checkpointed, 1);
    // What a scan would see: the checkpoint blocks erased.
    yaffs2_checkpt_invalidate(&d->dev);
    Snapshot restored = snapshot(*d);
    d->drop();
    ASSERT_EQ(mount_checkpt(*d, true), 1);
    expect_same(snapshot(*d), restored);
}

TEST(YaffsCheckpt, OnlyDevicesOfAHundredBlocksWriteOne)
{
    struct Case {
        const char *what;
        u32 n_blocks;
        bool skip_wr;
        bool written;
    };
    const Case cases[] = {
        {"99 blocks", 99, false, false},
        {"100 blocks", 100, false, true},
        {"writing turned off", 100, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScanDev d(Format::yaffs2_oob, 13);
        d.prepare();
        d.dev.param.end_block = c.n_blocks - 1;
        d.dev.param.skip_checkpt_wr = c.skip_wr;
        ASSERT_EQ(yaffs_guts_initialise(&d.dev), 1);
        d.mounted = true;
        make_file(d.root(), "f", pattern(1, 5000));
        int reserve = yaffs_calc_checkpt_blocks_required(&d.dev);
        EXPECT_EQ(yaffs2_checkpt_required(&d.dev), c.written);
        EXPECT_EQ(save(d), c.written);
        EXPECT_EQ(count_state(d, YAFFS_BLOCK_STATE_CHECKPOINT) > 0, c.written);
        if (!c.written) {
            EXPECT_EQ(reserve, 0);
        } else {
            // 72 + 100 x (8 + 8) + objects and tnodes stay within one block: 0 + 3.
            EXPECT_EQ(reserve, 3);
            // The blocks it holds now count against its reserve.
            EXPECT_EQ(yaffs_calc_checkpt_blocks_required(&d.dev), 3 - d.dev.blocks_in_checkpt);
        }
    }
}

// A device filled until writes fail still has the blocks for its checkpoint.
TEST(YaffsCheckpt, AFullDeviceStillSavesOne)
{
    std::unique_ptr<ScanDev> d(big_dev(Format::yaffs2_oob));
    ASSERT_EQ(d->mount(), 1);
    std::string chunk = pattern(7, d->dbpc());
    yaffs_obj *f = yaffs_create_file(d->root(), "fill", S_IFREG | 0644, 0, 0);
    s64 pos = 0;
    while (yaffs_wr_file(f, (const u8 *)chunk.data(), pos, (int)chunk.size(), 1) ==
           (int)chunk.size())
        pos += (s64)chunk.size();
    // Small files take the last header chunks, each checkpoint record grows with them.
    for (int i = 0; i < 200; i++) {
        char name[16];
        snprintf(name, sizeof(name), "n%d", i);
        if (!yaffs_create_file(d->root(), name, S_IFREG | 0644, 0, 0))
            break;
    }
    Tree before = describe_tree(&d->dev);
    ASSERT_EQ(save(*d), 1);
    d->drop();
    ASSERT_EQ(mount_checkpt(*d, false), 1);
    EXPECT_EQ(d->dev.is_checkpointed, 1);
    EXPECT_EQ(describe_tree(&d->dev), before);
    d->check_invariants();
}

// The chunks of the checkpoint that a save wrote, in stream order.
std::vector<int> checkpt_chunks(ScanDev &d)
{
    std::vector<int> chunks;
    int left = d.dev.checkpt_page_seq;
    for (int b = d.dev.internal_start_block; b <= d.dev.internal_end_block && left > 0; b++) {
        if (yaffs_get_block_info(&d.dev, b)->block_state != YAFFS_BLOCK_STATE_CHECKPOINT)
            continue;
        for (int c = 0; c < d.cpb() && left > 0; c++, left--)
            chunks.push_back(b * d.cpb() + c);
    }
    return chunks;
}

TEST(YaffsCheckpt, DamagedOrMissingCheckpointIsNotTrustedAndTheMountScans)
{
    enum Damage { kFirstChunkPayload, kLastChunkPayload, kHeaderSum, kBlockErased };
    struct Case {
        const char *what;
        Damage damage;
    };
    const Case cases[] = {
        {"one payload byte of the first chunk", kFirstChunkPayload},
        {"one payload byte of the last chunk", kLastChunkPayload},
        {"the running sum in a chunk header", kHeaderSum},
        {"its block erased", kBlockErased},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<ScanDev> d(big_dev(Format::yaffs2_oob));
        ASSERT_EQ(d->mount(), 1);
        rich_tree(*d);
        Tree before = describe_tree(&d->dev);
        ASSERT_EQ(save(*d), 1);
        std::vector<int> chunks = checkpt_chunks(*d);
        ASSERT_GE(chunks.size(), 2u);
        d->drop();

        switch (c.damage) {
        case kFirstChunkPayload:
            flash_page_cells(d->chip, d->flash_page(chunks.front()))[100] ^= 0x04;
            break;
        case kLastChunkPayload:
            flash_page_cells(d->chip, d->flash_page(chunks.back()))[20] ^= 0x10;
            break;
        case kHeaderSum:
            flash_page_cells(d->chip, d->flash_page(chunks[1]))[8] ^= 0x01;
            break;
        case kBlockErased:
            ASSERT_EQ(flash_erase_block(d->chip, d->flash_page(chunks.front()) / d->cpb()), 0);
            break;
        }
        ASSERT_EQ(mount_checkpt(*d, false), 1);
        EXPECT_EQ(d->dev.is_checkpointed, 0);
        EXPECT_EQ(describe_tree(&d->dev), before);
        // What is left of it is erased at mount.
        EXPECT_EQ(count_state(*d, YAFFS_BLOCK_STATE_CHECKPOINT), 0);
        EXPECT_EQ(d->dev.blocks_in_checkpt, 0);
        d->check_invariants();
    }
}

// Records whose sums are right but whose content would steer the core outside its tables or
// its device are refused as well.
TEST(YaffsCheckpt, RecordsOutsideTheDeviceAreRefused)
{
    struct Case {
        const char *what;
        void (*spoil)(ScanDev &d);
    };
    const Case cases[] = {
        {"a block state beyond the last",
         [](ScanDev &d) { yaffs_get_block_info(&d.dev, d.dev.internal_end_block)->block_state = (enum yaffs_block_state)15; }},
        {"an allocation page beyond the block",
         [](ScanDev &d) {
             d.dev.alloc_block = d.dev.internal_start_block;
             d.dev.alloc_page = (u32)d.cpb() + 3;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<ScanDev> d(big_dev(Format::yaffs2_oob));
        ASSERT_EQ(d->mount(), 1);
        rich_tree(*d);
        d->sync();
        Tree before = describe_tree(&d->dev);
        c.spoil(*d);
        ASSERT_EQ(yaffs2_checkpt_save(&d->dev), 1);
        d->drop();
        ASSERT_EQ(mount_checkpt(*d, false), 1);
        EXPECT_EQ(d->dev.is_checkpointed, 0);
        EXPECT_EQ(describe_tree(&d->dev), before);
        d->check_invariants();
    }
}

// An old checkpoint whose block could not be erased is retired with it, and the changes made
// after it are what the next mount shows.
TEST(YaffsCheckpt, ACheckpointThatCouldNotBeErasedIsRetired)
{
    std::unique_ptr<ScanDev> d(big_dev(Format::yaffs2_oob));
    ASSERT_EQ(d->mount(), 1);
    rich_tree(*d);
    ASSERT_EQ(save(*d), 1);
    std::vector<int> chunks = checkpt_chunks(*d);
    d->drop();
    ASSERT_EQ(mount_checkpt(*d, false), 1);
    ASSERT_EQ(d->dev.is_checkpointed, 1);

    u32 blk = d->flash_page(chunks.front()) / d->cpb();
    flash_fault fault = {};
    fault.kind = FLASH_FAULT_ERASE_FAIL;
    fault.addr = (u64)blk * d->mtd->erasesize;
    ASSERT_GE(flash_fault_add(d->chip, &fault), 0);
    make_file(d->root(), "after", pattern(8, 900));
    yaffs_unlinker(d->root(), "big");
    d->sync();
    EXPECT_EQ((yaffs_get_block_info(&d->dev, chunks.front() / d->cpb()))->block_state,
              YAFFS_BLOCK_STATE_DEAD);
    Tree after = describe_tree(&d->dev);
    d->drop();
    flash_fault_clear(d->chip);

    ASSERT_EQ(mount_checkpt(*d, false), 1);
    EXPECT_EQ(d->dev.is_checkpointed, 0);
    EXPECT_EQ(describe_tree(&d->dev), after);
    d->check_invariants();
}

std::string stream_bytes(int len)
{
    return pattern(9, len);
}

TEST(YaffsCheckptStream, SumsDirectionsAndAnExactlyFullLastChunk)
{
    std::unique_ptr<ScanDev> d(big_dev(Format::yaffs2_oob));
    ASSERT_EQ(d->mount(), 1);
    yaffs_dev *dev = &d->dev;

    ASSERT_EQ(yaffs2_checkpt_open(dev, 1), 1);
    const u8 one_two_three[] = {1, 2, 3};
    ASSERT_EQ(yaffs2_checkpt_wr(dev, one_two_three, 3), 3);
    u32 sum = 0;
    EXPECT_EQ(yaffs2_get_checkpt_sum(dev, &sum), 1);
    EXPECT_EQ(sum, 0x600u);
    u8 b;
    EXPECT_EQ(yaffs2_checkpt_rd(dev, &b, 1), -1);
    EXPECT_EQ(yaffs_checkpt_close(dev), 1);
    EXPECT_EQ(yaffs2_checkpt_invalidate_stream(dev), 1);

    // Two blocks and five chunks, the last one exactly full.
    int payload = d->dbpc() - 16;
    int n_chunks = 2 * d->cpb() + 5;
    std::string data = stream_bytes(n_chunks * payload);
    ASSERT_EQ(yaffs2_checkpt_open(dev, 1), 1);
    u32 writes = dev->n_page_writes;
    ASSERT_EQ(yaffs2_checkpt_wr(dev, data.data(), (int)data.size()), (int)data.size());
    EXPECT_EQ(dev->n_page_writes - writes, (u32)n_chunks);
    EXPECT_EQ(yaffs_checkpt_close(dev), 1);
    EXPECT_EQ(dev->n_page_writes - writes, (u32)n_chunks);
    EXPECT_EQ(dev->blocks_in_checkpt, 3);

    ASSERT_EQ(yaffs2_checkpt_open(dev, 0), 1);
    EXPECT_EQ(yaffs2_checkpt_wr(dev, &b, 1), -1);
    std::string got(data.size() + 10, '\0');
    EXPECT_EQ(yaffs2_checkpt_rd(dev, got.data(), (int)got.size()), (int)data.size());
    got.resize(data.size());
    EXPECT_EQ(got, data);
    EXPECT_EQ(dev->blocks_in_checkpt, 3);

    // Out of blocks: the write stops at the byte that filled the chunk, and so do later ones.
    ASSERT_EQ(yaffs2_checkpt_open(dev, 1), 1);
    dev->checkpt_next_block = -1;
    EXPECT_EQ(yaffs2_checkpt_wr(dev, data.data(), 2 * payload), payload);
    EXPECT_EQ(yaffs2_checkpt_wr(dev, data.data(), 10), 0);
    EXPECT_EQ(dev->blocks_in_checkpt, 0);
}

// Checkpoint blocks are found through the hints past blocks of data and dead blocks; a stream
// that lost a block ends where the lost block began.
TEST(YaffsCheckptStream, BlocksAreFoundPastDataAndDeadBlocks)
{
    std::unique_ptr<ScanDev> d(big_dev(Format::yaffs2_oob));
    ASSERT_EQ(d->mount(), 1);
    yaffs_dev *dev = &d->dev;
    make_file(d->root(), "data", pattern(10, 3 * d->cpb() * d->dbpc()));
    d->sync();
    int payload = d->dbpc() - 16;
    std::string old_data = stream_bytes(payload * 3);

    // An old stream in one block, whose block then goes bad with its tags still readable.
    ASSERT_EQ(yaffs2_checkpt_open(dev, 1), 1);
    ASSERT_EQ(yaffs2_checkpt_wr(dev, old_data.data(), (int)old_data.size()), (int)old_data.size());
    yaffs_checkpt_close(dev);
    int dead = -1;
    for (int blk = dev->internal_start_block; blk <= dev->internal_end_block; blk++)
        if (yaffs_get_block_info(dev, blk)->block_state == YAFFS_BLOCK_STATE_CHECKPOINT)
            dead = blk;
    ASSERT_GT(dead, 0);
    ASSERT_EQ(flash_block_mark_bad(d->chip, (u32)(dead - dev->block_offset)), 0);
    yaffs_get_block_info(dev, dead)->block_state = YAFFS_BLOCK_STATE_DEAD;
    dev->blocks_in_checkpt = 0;

    std::string data = stream_bytes(payload * (2 * d->cpb() + 3) + 100);
    ASSERT_EQ(yaffs2_checkpt_open(dev, 1), 1);
    ASSERT_EQ(yaffs2_checkpt_wr(dev, data.data(), (int)data.size()), (int)data.size());
    yaffs_checkpt_close(dev);
    std::vector<int> blocks;
    for (int blk = dev->internal_start_block; blk <= dev->internal_end_block; blk++)
        if (yaffs_get_block_info(dev, blk)->block_state == YAFFS_BLOCK_STATE_CHECKPOINT)
            blocks.push_back(blk);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_GT(blocks.front(), dead);

    std::string got(data.size(), '\0');
    ASSERT_EQ(yaffs2_checkpt_open(dev, 0), 1);
    EXPECT_EQ(yaffs2_checkpt_rd(dev, got.data(), (int)got.size()), (int)data.size());
    EXPECT_EQ(got, data);
    EXPECT_EQ(dev->checkpt_block_list[0], blocks[0]);

    // The middle block lost: the stream ends after the first block's bytes.
    ASSERT_EQ(flash_erase_block(d->chip, (u32)(blocks[1] - dev->block_offset)), 0);
    ASSERT_EQ(yaffs2_checkpt_open(dev, 0), 1);
    EXPECT_EQ(yaffs2_checkpt_rd(dev, got.data(), (int)got.size()), d->cpb() * payload);
    EXPECT_EQ(got.substr(0, (size_t)(d->cpb() * payload)),
              data.substr(0, (size_t)(d->cpb() * payload)));
}

} // namespace
