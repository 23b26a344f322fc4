// Chunk allocation, writes with erasure checks and retries, deletion, erasure, deferred erase,
// retirement and strikes, and the free-space counts, on fresh NAND and NOR devices.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "flashfs/yaffs_nand.h"
#include "flashfs/yaffs_trace.h"
#include "tests/flashfs/core/core_fixture.h"
#include "tests/support/log_capture.h"

namespace {

yaffs_ext_tags data_tags(u32 obj, u32 chunk_id, u32 n)
{
    yaffs_ext_tags t = {};
    t.obj_id = obj;
    t.chunk_id = chunk_id;
    t.n_bytes = n;
    return t;
}

// Writes a full chunk for object 300, chunk 1, at whatever place the allocator picks. Returns that
// chunk's number, or -1 if none could be written. The tags are the same in each call, so writes
// can be told apart only by place and fill.
int write_one(CoreDev &c, u8 fill = 0x5a, int use_reserve = 0)
{
    std::vector<u8> data(c.dev.param.total_bytes_per_chunk, fill);
    yaffs_ext_tags t = data_tags(300, 1, c.dbpc());
    return yaffs_write_new_chunk(&c.dev, data.data(), &t, use_reserve);
}

// Adds one fault to the chip. A count of 1 makes it strike once, a count of 0 makes it last. Void,
// because of the ASSERT.
void add_fault(CoreDev &c, flash_fault_kind kind, u64 addr, u32 count, u32 bits = 0)
{
    flash_fault f = {kind, addr, count, 0, 0, bits, 0, 0};
    ASSERT_GE(flash_fault_add(c.chip, &f), 0);
}

// Chunks are numbered through the blocks: with 64 per block, chunk 64 gives block 1 and chunk 128
// block 2.
yaffs_block_info *bi_of(CoreDev &c, int chunk)
{
    return yaffs_get_block_info(&c.dev, chunk / c.cpb());
}

TEST(YaffsAlloc, BlocksOpenInTurnWithSequenceNumbers)
{
    log_reset();
    // The "Allocated block" message below is logged only with this bit set.
    yaffs_trace_mask |= YAFFS_TRACE_ALLOCATE;
    CoreDev c;
    int erased = c.dev.n_erased_blocks;

    int first = write_one(c);
    EXPECT_EQ(first, 64); // internal block 1, page 0
    yaffs_block_info *bi = bi_of(c, first);
    EXPECT_EQ(bi->seq_number, 0x1001u);
    EXPECT_EQ(bi->block_state, YAFFS_BLOCK_STATE_ALLOCATING);
    EXPECT_EQ(c.dev.n_erased_blocks, erased - 1);
    EXPECT_TRUE(log_contains("yaffs: Allocated block 1, seq  4097, 127 left\n")) << log_text();
    // The block's erased state was not known: the first write is checked and read back, the
    // later ones only checked.
    EXPECT_EQ(c.dev.n_page_reads, 2u);
    // The flag remains clear, so the next write is still checked for erasure, which is the one
    // further read counted below.
    EXPECT_FALSE(bi->skip_erased_check);
    EXPECT_EQ(write_one(c), 65);
    EXPECT_EQ(c.dev.n_page_reads, 3u);
    c.check_invariants();

    // Two chunks are already written; the remaining 62 fill the block.
    for (int i = 2; i < c.cpb(); i++)
        write_one(c);
    EXPECT_EQ(bi->block_state, YAFFS_BLOCK_STATE_FULL);
    // Filling a block closes it, but the next one is opened only when a write needs it.
    EXPECT_EQ(c.dev.alloc_block, -1);
    int next = write_one(c);
    EXPECT_EQ(next, 128);
    EXPECT_EQ(bi_of(c, next)->seq_number, 0x1002u);
    EXPECT_EQ(c.dev.seq_number, 0x1002u);
    c.check_invariants();
}

TEST(YaffsAlloc, ErasureChecksFollowSkipFlagAndAlwaysCheckErased)
{
    struct Case {
        const char *name;
        bool system_erased; // skip_erased_check set on every block beforehand
        bool always_check;
        u32 reads_for_two_writes;
    };
    // A check costs one read, and so does reading a chunk back. In the unknown state the first
    // write needs both and the second only the check, 2 + 1. With always_check_erased both writes
    // need both, 2 + 2.
    const Case cases[] = {
        {"erased by this system", true, false, 0},
        {"unknown state", false, false, 3},
        {"always_check_erased", true, true, 4},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        CoreDev c;
        c.dev.param.always_check_erased = k.always_check;
        // Both ends of the block range are included.
        for (int b = c.dev.internal_start_block; b <= c.dev.internal_end_block; b++)
            yaffs_get_block_info(&c.dev, b)->skip_erased_check = k.system_erased;
        write_one(c);
        write_one(c);
        EXPECT_EQ(c.dev.n_page_reads, k.reads_for_two_writes);
    }
}

TEST(YaffsAlloc, NotErasedChunkCostsTheRestOfItsBlock)
{
    log_reset();
    CoreDev c;
    std::vector<u8> junk(2048, 0);
    ASSERT_EQ(flash_nand_program_page(c.chip, 0, junk.data(), nullptr), 0); // internal chunk 64
    int chunk = write_one(c);
    // The first attempt meets the programmed page at chunk 64. The other 63 chunks of block 1 are
    // given up, and the second attempt lands on the first chunk of block 2.
    EXPECT_EQ(chunk, 128);
    EXPECT_TRUE(log_contains("yaffs: **>> yaffs chunk 64 was not erased\n"));
    EXPECT_TRUE(log_contains("yaffs: **>> yaffs write required 2 attempts\n"));
    // Counts the attempts after the first one, so two attempts make one retry.
    EXPECT_EQ(c.dev.n_retried_writes, 1u);
    yaffs_block_info *bad = yaffs_get_block_info(&c.dev, 1);
    EXPECT_EQ(bad->block_state, YAFFS_BLOCK_STATE_FULL);
    EXPECT_FALSE(bad->needs_retiring); // the flash did not fail a write
    c.check_invariants();
}

// An erase cut short by a power loss leaves the first pages of a block erased and the last ones
// with their old chunks; the block query sees only the first page and calls the block empty. A
// write is never made over an old chunk, which would leave the bits of both in the page.
TEST(YaffsAlloc, ErasedFirstPagesSayNothingOfTheRest)
{
    log_reset();
    CoreDev c;
    std::vector<u8> old_chunk(2048, 0x3c);
    for (u32 page = 5; page < 8; page++) // internal chunks 69 to 71
        ASSERT_EQ(flash_nand_program_page(c.chip, page, old_chunk.data(), nullptr), 0);
    std::vector<int> got;
    for (int i = 0; i < 6; i++)
        got.push_back(write_one(c, (u8)(0x40 + i)));
    // The first five writes find erased pages. The sixth meets old data in page 5, chunk 64 + 5 =
    // 69, and moves on to block 2.
    EXPECT_EQ(got, (std::vector<int>{64, 65, 66, 67, 68, 128}));
    EXPECT_TRUE(log_contains("yaffs: **>> yaffs chunk 69 was not erased\n")) << log_text();
    EXPECT_EQ(yaffs_get_block_info(&c.dev, 1)->block_state, YAFFS_BLOCK_STATE_FULL);

    std::vector<u8> page(2048);
    // The fills 0x40 to 0x45 show that each chunk holds its own write, including the one that was
    // moved.
    for (int i = 0; i < 6; i++) {
        yaffs_ext_tags t = {};
        ASSERT_EQ(yaffs_rd_chunk_tags_nand(&c.dev, got[i], page.data(), &t), YAFFS_OK);
        EXPECT_EQ(page[0], 0x40 + i) << "chunk " << got[i];
        EXPECT_EQ(t.obj_id, 300u);
    }
    ASSERT_EQ(flash_nand_read_page(c.chip, 5, page.data(), nullptr), 0);
    EXPECT_EQ(page, old_chunk); // left alone until its block is collected
    c.check_invariants();
}

TEST(YaffsAlloc, FailedWritesRetryUpToTheAttemptLimit)
{
    struct Case {
        const char *name;
        u32 attempts;
        int result;
        u32 retried;
    };
    // A limit of 0 means no limit. With a limit of 1 the failed write is reported at once and no
    // retry is counted.
    const Case cases[] = {
        {"one attempt", 1, -1, 0},
        {"two attempts", 2, 128, 1},
        {"unlimited", 0, 128, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        log_reset();
        CoreDev c;
        yaffs_wr_attempts = k.attempts;
        // Strikes only once, at the first chunk handed out, so a second attempt can succeed.
        add_fault(c, FLASH_FAULT_PROGRAM_FAIL, c.chunk_addr(64), 1);
        EXPECT_EQ(write_one(c), k.result);
        yaffs_block_info *failed = yaffs_get_block_info(&c.dev, 1);
        EXPECT_EQ(failed->block_state, YAFFS_BLOCK_STATE_FULL);
        // A failed program marks the block for retirement, unlike a page that was merely found not
        // erased.
        EXPECT_TRUE(failed->needs_retiring);
        EXPECT_TRUE(log_contains("yaffs: **>> Block 1 needs retiring\n"));
        EXPECT_EQ(c.dev.n_retried_writes, k.retried);
        c.check_invariants();
        // The limit is a global that outlives the device, so it is put back for the tests that
        // follow.
        yaffs_wr_attempts = 320;
    }
}

TEST(YaffsAlloc, ReadBackMismatchRetries)
{
    CoreDev c;
    // Three wrong bits in the first chunk of a fresh block, the place where the write is read back
    // and compared.
    add_fault(c, FLASH_FAULT_MISPROGRAM, c.chunk_addr(64), 1, 3);
    int chunk = write_one(c, 0x00);
    EXPECT_EQ(chunk, 128);
    // The chunk that failed the comparison is not left marked as in use.
    EXPECT_FALSE(yaffs_check_chunk_bit(&c.dev, 1, 0));
    c.check_invariants();
}

TEST(YaffsAlloc, ReserveRefusesOrdinaryWrites)
{
    log_reset();
    yaffs_trace_mask |= YAFFS_TRACE_ALLOCATE;
    CoreDev c;
    // With 5 reserved blocks and 3 for the checkpoint, this is 8 * 64 = 512 chunks. The check
    // wants more than 512 + 1 free for one chunk: it passes at 514, where the loop below stops,
    // and fails at 513.
    int reserved = ((int)c.dev.param.n_reserved_blocks + yaffs_calc_checkpt_blocks_required(&c.dev)) *
                   c.cpb();
    // Leave exactly one chunk above what the reserve check needs.
    while (c.dev.n_free_chunks > reserved + 2)
        ASSERT_GT(write_one(c), 0);
    EXPECT_TRUE(yaffs_check_alloc_available(&c.dev, 1));
    EXPECT_GT(write_one(c), 0);
    EXPECT_FALSE(yaffs_check_alloc_available(&c.dev, 1));
    EXPECT_EQ(write_one(c), -1);
    // With use_reserve set, the write that was just refused goes through.
    EXPECT_GT(write_one(c, 0x5a, 1), 0);
    // Use-reserve writes go on into the reserved blocks, which the trace names.
    EXPECT_FALSE(log_contains("yaffs: Allocating reserve\n"));
    // The reserve begins when fewer erased blocks are left than the 5 reserved, so the device is
    // filled until that point is passed.
    while (c.dev.n_erased_blocks >= (int)c.dev.param.n_reserved_blocks)
        ASSERT_GT(write_one(c, 0x5a, 1), 0);
    EXPECT_TRUE(log_contains("yaffs: Allocating reserve\n"));
    c.check_invariants();
}

TEST(YaffsAlloc, RunningOutOfErasedBlocksFails)
{
    log_reset();
    CoreDev c;
    int n = 0;
    // Uses the reserve from the start; ordinary writes would be refused long before the last
    // block.
    while (write_one(c, 0x5a, 1) > 0)
        n++;
    // Every chunk of the 128 blocks can be written, 8192 in all, before a write fails.
    EXPECT_EQ(n, 128 * 64);
    EXPECT_TRUE(log_contains("yaffs tragedy: no more erased blocks"));
    c.check_invariants();
}

TEST(YaffsDelete, LastChunkOfBlockErasesOrDefers)
{
    struct Case {
        const char *name;
        bool nor;
    };
    const Case cases[] = {{"nand", false}, {"nor defer_erase", true}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        CoreOptions o;
        o.nor = k.nor;
        CoreDev c(o);
        int first = write_one(c);
        int second = write_one(c);
        // The block being filled is not erased when its chunks go.
        yaffs_chunk_del(&c.dev, first, 1, 1);
        yaffs_chunk_del(&c.dev, second, 1, 2);
        yaffs_block_info *bi = bi_of(c, first);
        EXPECT_EQ(bi->block_state, YAFFS_BLOCK_STATE_ALLOCATING);
        EXPECT_EQ(bi->pages_in_use, 0);
        c.check_invariants();

        // Fill it up, then delete everything in it.
        std::vector<int> chunks = {first, second};
        while (bi->block_state == YAFFS_BLOCK_STATE_ALLOCATING)
            chunks.push_back(write_one(c));
        // Taken after the block is full, so that the differences below come from the deletions
        // alone.
        u32 erasures = c.dev.n_erasures;
        int erased = c.dev.n_erased_blocks;
        // Starts at 2 because the first two chunks were deleted while the block was still being
        // filled.
        for (size_t i = 2; i < chunks.size(); i++)
            yaffs_chunk_del(&c.dev, chunks[i], 1, 3);
        if (!k.nor) {
            EXPECT_EQ(bi->block_state, YAFFS_BLOCK_STATE_EMPTY);
            // The deletion of the last live chunk erases the block on the spot. Having just been
            // erased by this system, it may skip the erasure check when it is next used.
            EXPECT_EQ(c.dev.n_erasures, erasures + 1);
            EXPECT_EQ(c.dev.n_erased_blocks, erased + 1);
            EXPECT_TRUE(bi->skip_erased_check);
            EXPECT_EQ(bi->seq_number, 0u);
        } else {
            // With deferred erase the empty block stays FULL and is only marked for collection, so
            // no erasure is counted yet.
            EXPECT_EQ(bi->block_state, YAFFS_BLOCK_STATE_FULL);
            EXPECT_EQ(bi->pages_in_use, 0);
            EXPECT_TRUE(bi->gc_prioritise);
            EXPECT_EQ(c.dev.has_pending_prioritised_gc, 1u);
            EXPECT_EQ(c.dev.n_erasures, erasures);
            // Collection erases it through the same function with gc_block naming it.
            c.dev.gc_block = (unsigned)(first / c.cpb());
            yaffs_block_became_dirty(&c.dev, first / c.cpb());
            EXPECT_EQ(bi->block_state, YAFFS_BLOCK_STATE_EMPTY);
            // The erasure also ends the collection of this block, and 0 names no block.
            EXPECT_EQ(c.dev.gc_block, 0u);
        }
        c.check_invariants();
    }
}

TEST(YaffsDelete, ShrinkHeaderBlockIsNotErased)
{
    CoreDev c;
    std::vector<int> chunks;
    // No block is open before the first write, so the condition can only be tested after one. It
    // ends the loop when the write that fills the block closes it.
    do
        chunks.push_back(write_one(c));
    while (c.dev.alloc_block >= 0);
    yaffs_block_info *bi = bi_of(c, chunks[0]);
    // Set by hand. The flag alone keeps the block from being erased when its last chunk goes,
    // since erasing it would lose the shrink header.
    bi->has_shrink_hdr = 1;
    for (int ch : chunks)
        yaffs_chunk_del(&c.dev, ch, 1, 1);
    EXPECT_EQ(bi->block_state, YAFFS_BLOCK_STATE_FULL);
    EXPECT_EQ(bi->pages_in_use, 0);
    c.check_invariants();
}

TEST(YaffsDelete, InvalidAndRepeatedDeletionsChangeNothing)
{
    log_reset();
    // The message about the repeated deletion is logged only with this bit set.
    yaffs_trace_mask |= YAFFS_TRACE_VERIFY;
    CoreDev c;
    int a = write_one(c);
    int b = write_one(c);
    // Neither 0 nor -1 is a valid chunk number, as internal blocks start at 1 here. Such calls
    // return before anything is counted.
    yaffs_chunk_del(&c.dev, 0, 1, 1);
    yaffs_chunk_del(&c.dev, -1, 1, 1);
    EXPECT_EQ(c.dev.n_deletions, 0u);
    yaffs_chunk_del(&c.dev, a, 1, 1);
    yaffs_chunk_del(&c.dev, a, 1, 2);
    EXPECT_TRUE(log_contains("yaffs: Deleting invalid chunk 64\n"));
    // If the second deletion of a were counted, pages_in_use would drop to 0 while b is still
    // live, and a block at 0 can be erased.
    EXPECT_EQ(bi_of(c, b)->pages_in_use, 1);
    EXPECT_TRUE(yaffs_check_chunk_bit(&c.dev, 1, 1));
    c.check_invariants();
}

TEST(YaffsDelete, Yaffs1MarksDeletedChunksOnFlash)
{
    CoreOptions o;
    o.yaffs2 = false;
    CoreDev c(o);
    int a = write_one(c);
    // Drops the write of the chunk itself, so that what is recorded next can only come from the
    // deletion.
    c.writes.clear();
    yaffs_chunk_del(&c.dev, a, 1, 1);
    ASSERT_EQ(c.writes.size(), 1u);
    EXPECT_EQ(c.writes[0].chunk, a);
    EXPECT_EQ(c.writes[0].tags.is_deleted, 1u);
    // The mark is written over the tags of the same chunk, without data.
    EXPECT_FALSE(c.writes[0].has_data);
    yaffs_ext_tags t;
    ASSERT_EQ(yaffs_rd_chunk_tags_nand(&c.dev, a, nullptr, &t), 1);
    EXPECT_EQ(t.is_deleted, 1u);
    // Without marking, only the count notes it.
    int b = write_one(c);
    // The third argument asks for the mark on flash; 0 leaves the flash as it is.
    yaffs_chunk_del(&c.dev, b, 0, 2);
    EXPECT_EQ(c.dev.n_unmarked_deletions, 1u);
}

// Fills one block with chunks and returns them.
std::vector<int> fill_block(CoreDev &c)
{
    // A block that is already open is filled from where it stands: after a single write_one(), 63
    // more chunks are written and returned.
    std::vector<int> chunks;
    do
        chunks.push_back(write_one(c));
    while (c.dev.alloc_block >= 0);
    return chunks;
}

TEST(YaffsRetire, EccStrikesRetireTheBlock)
{
    log_reset();
    CoreDev c;
    std::vector<int> chunks = fill_block(c);
    int blk = chunks[0] / c.cpb();
    yaffs_block_info *bi = yaffs_get_block_info(&c.dev, blk);
    add_fault(c, FLASH_FAULT_BITFLIP, c.chunk_addr(chunks[3]), 0, 2); // uncorrectable, lasting
    std::vector<u8> buf(2048);
    for (int strike = 1; strike <= 4; strike++) {
        yaffs_rd_chunk_tags_nand(&c.dev, chunks[3], buf.data(), nullptr);
        yaffs_rd_chunk_tags_nand(&c.dev, chunks[3], buf.data(), nullptr); // counts once
        // A strike is counted only while gc_prioritise is clear. The first read counts one and
        // sets the flag, so the second read of the round adds nothing.
        EXPECT_EQ(bi->chunk_error_strikes, (u32)strike);
        // Three strikes are tolerated; the fourth marks the block for retirement.
        EXPECT_EQ(bi->needs_retiring, strike == 4);
        bi->gc_prioritise = 0; // as collection leaves it
    }
    EXPECT_TRUE(log_contains("yaffs: yaffs: Block struck out\n"));

    int free_before = c.dev.n_free_chunks;
    u32 erasures = c.dev.n_erasures;
    for (int ch : chunks)
        yaffs_chunk_del(&c.dev, ch, 1, 1);
    EXPECT_EQ(bi->block_state, YAFFS_BLOCK_STATE_DEAD);
    EXPECT_EQ(c.dev.n_erasures, erasures); // a retiring block is not erased
    EXPECT_EQ(c.dev.n_retired_blocks, 1u);
    // The 64 deletions each free a chunk, and retiring the block takes its 64 chunks away again,
    // so the count ends where it began.
    EXPECT_EQ(c.dev.n_free_chunks, free_before + c.cpb() - c.cpb());
    // Flash blocks are numbered from 0 and internal ones from 1, so block_offset is taken off:
    // internal block 1 is flash block 0.
    EXPECT_TRUE(flash_block_is_bad(c.chip, (u32)(blk - c.dev.block_offset)));
    EXPECT_TRUE(log_contains("yaffs: **>> Block 1 retired\n"));
    c.check_invariants();
}

TEST(YaffsRetire, EraseFailureAndMarkerFallback)
{
    struct Case {
        const char *name;
        int mark_bad_result;
        bool marker;
        const char *trace;
    };
    // When marking the block bad on the chip fails, which a mark_bad_result of 0 stands for, a
    // marker chunk has to be written in its place.
    const Case cases[] = {
        {"marked bad", 1, false, nullptr},
        {"marker chunk", 0, true, nullptr},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        log_reset();
        CoreDev c;
        c.mark_bad_result = k.mark_bad_result;
        std::vector<int> chunks = fill_block(c);
        int blk = chunks[0] / c.cpb();
        // The byte address of the flash block: 2048 bytes a page and 64 pages a block. Internal
        // block 1 gives address 0. The fault fails a single erase.
        add_fault(c, FLASH_FAULT_ERASE_FAIL, (u64)(blk - c.dev.block_offset) * 2048 * 64, 1);
        // Emptied after the block is filled, so that only a marker chunk can show up in the
        // record.
        c.writes.clear();
        for (int ch : chunks)
            yaffs_chunk_del(&c.dev, ch, 1, 1);
        EXPECT_TRUE(log_contains("yaffs: **>> Erasure failed 1\n"));
        EXPECT_EQ(c.dev.n_erase_failures, 1u);
        EXPECT_EQ(yaffs_get_block_info(&c.dev, blk)->block_state, YAFFS_BLOCK_STATE_DEAD);
        EXPECT_EQ(flash_block_is_bad(c.chip, (u32)(blk - c.dev.block_offset)), !k.marker);
        if (k.marker) {
            ASSERT_EQ(c.writes.size(), 1u);
            EXPECT_EQ(c.writes[0].tags.seq_number, YAFFS_SEQUENCE_BAD_BLOCK);
            // The marker goes into the first chunk of the block, with a sequence number reserved
            // for bad blocks.
            EXPECT_EQ(c.writes[0].chunk, blk * c.cpb());
            EXPECT_EQ(c.chunk_cells(blk * c.cpb())[100], 0xff);
        }
        c.check_invariants();
    }
}

TEST(YaffsFreeSpace, CountsAndStates)
{
    CoreDev c;
    int total = 128 * 64;
    EXPECT_EQ(yaffs_count_free_chunks(&c.dev), total);
    int ckpt = yaffs_calc_checkpt_blocks_required(&c.dev);
    EXPECT_EQ(ckpt, 3);
    // Five reserved blocks, one more, and the three for the checkpoint are held back: 8192 - 384 -
    // 192 = 7616 chunks.
    EXPECT_EQ(yaffs_get_n_free_chunks(&c.dev), total - (5 + 1) * 64 - ckpt * 64);

    write_one(c);
    // Finishes the block that the single write opened, so exactly one block is full and none is
    // open.
    fill_block(c);
    int bs[YAFFS_NUMBER_OF_BLOCK_STATES];
    yaffs_count_blocks_by_state(&c.dev, bs);
    EXPECT_EQ(bs[YAFFS_BLOCK_STATE_FULL], 1);
    EXPECT_EQ(bs[YAFFS_BLOCK_STATE_EMPTY], 127);
    EXPECT_EQ(bs[YAFFS_BLOCK_STATE_ALLOCATING], 0);
    write_one(c);
    yaffs_count_blocks_by_state(&c.dev, bs);
    EXPECT_EQ(bs[YAFFS_BLOCK_STATE_ALLOCATING], 1);
    // One full block and one chunk in the next are used, 64 + 1.
    EXPECT_EQ(yaffs_count_free_chunks(&c.dev), total - 65);
    c.check_invariants();
}

TEST(YaffsTempBuffers, HeapBuffersHoldAWholeInbandChunk)
{
    CoreOptions o;
    o.inband = true;
    CoreDev c(o);
    // Six buffers are managed by the device; holding them all forces further requests onto the
    // heap.
    u8 *held[6];
    for (u8 *&b : held)
        b = yaffs_get_temp_buffer(&c.dev);
    // The seventh comes from the heap; the tagger reads the whole chunk into it.
    u8 *extra = yaffs_get_temp_buffer(&c.dev);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(c.dev.unmanaged_buffer_allocs, 1);
    // Writes the whole length of the chunk, tags included, so a heap buffer sized for the data
    // part alone would be overrun.
    memset(extra, 0, c.dev.param.total_bytes_per_chunk);
    yaffs_release_temp_buffer(&c.dev, extra);
    EXPECT_EQ(c.dev.unmanaged_buffer_deallocs, 1);
    // An erasure check with all managed buffers taken reads the full chunk into a heap buffer.
    EXPECT_EQ(yaffs_check_chunk_erased(&c.dev, 64), 1);
    for (u8 *b : held)
        yaffs_release_temp_buffer(&c.dev, b);
    EXPECT_EQ(c.dev.temp_in_use, 0);
    // Six held buffers and one from the heap. The extra buffer was released before the erasure
    // check took its own, so the peak is 7 and not 8.
    EXPECT_EQ(c.dev.max_temp, 7);
}

} // namespace
