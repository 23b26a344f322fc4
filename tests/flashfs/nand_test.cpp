// The NAND access layer: internal to flash numbering, counts, read retries, ECC feedback and the
// block operations, over a scripted tagger and driver.
#include <gtest/gtest.h>

#include <vector>

#include "flashfs/yaffs_nand.h"
#include "flashfs/yaffs_trace.h"
#include "tests/flashfs/trace_fixture.h"
#include "tests/support/log_capture.h"

namespace {

// Shared by the fake functions below through the global pointer: a test sets the results to hand
// back, and the fakes record, in call order, the flash chunk and block numbers and the tags they
// were given.
struct Script {
    std::vector<int> read_results; // one per read call; the last repeats
    u32 ecc = YAFFS_ECC_RESULT_NO_ERROR;
    std::vector<int> chunks;
    std::vector<int> blocks;
    yaffs_ext_tags written = {};
    int write_result = 1;
};
Script *script;

int read_tags(yaffs_dev *, int chunk, u8 *, yaffs_ext_tags *tags)
{
    // The count of chunks recorded so far picks the result, so it is taken before the push. With
    // {0, 1} the calls return 0, 1, 1 and so on. A test that reads must first put at least one
    // entry in read_results.
    size_t i = script->chunks.size();
    script->chunks.push_back(chunk);
    *tags = {};
    // The fake writes through tags without a null check, so the layer has to supply a record of
    // its own when its caller passes none.
    tags->ecc_result = script->ecc;
    return script->read_results[i < script->read_results.size() ? i : script->read_results.size() - 1];
}

int write_tags(yaffs_dev *, int chunk, const u8 *, const yaffs_ext_tags *tags)
{
    script->chunks.push_back(chunk);
    script->written = *tags;
    return script->write_result;
}

int query_block(yaffs_dev *, int block, yaffs_block_state *state, u32 *seq)
{
    script->blocks.push_back(block);
    *state = YAFFS_BLOCK_STATE_FULL;
    *seq = 0x1234;
    return 1;
}

int mark_bad(yaffs_dev *, int block)
{
    script->blocks.push_back(block);
    return 1;
}

int erase(yaffs_dev *, int block)
{
    script->blocks.push_back(block);
    // Differs from the 1 of mark_bad, so a test can tell that the layer passes the driver's result
    // through.
    return 0;
}

// A device with just the parts the layer needs. Both the global script and dev.block_info point
// into this object, so it has to stay where it was built, and the fakes record into the LayerDev
// constructed last.
struct LayerDev {
    Script s;
    yaffs_dev dev = {};
    std::vector<yaffs_block_info> blocks;
    // Internal blocks 1..8 over flash blocks 0..7, as when start_block is 0.
    LayerDev()
    {
        script = &s;
        dev.param.chunks_per_block = 64;
        dev.internal_start_block = 1;
        dev.internal_end_block = 8;
        dev.block_offset = 1;
        // One block of 64 chunks, in step with block_offset: internal chunk 64 is flash chunk 0.
        dev.chunk_offset = 64;
        blocks.assign(8, yaffs_block_info{});
        dev.block_info = blocks.data();
        dev.tagger.read_chunk_tags = read_tags;
        dev.tagger.write_chunk_tags = write_tags;
        dev.tagger.query_block = query_block;
        dev.tagger.mark_bad = mark_bad;
        dev.drv.erase = erase;
    }
};

// The "never" case has a success in fourth place that must not be reached: the layer gives up
// after three calls and returns 0.
TEST(YaffsNandLayer, ReadRetriesUpToThreeTimes)
{
    struct Case {
        const char *name;
        std::vector<int> results;
        int result;
        size_t calls;
        bool recovered;
    };
    const Case cases[] = {
        {"first", {1}, 1, 1, false},
        {"second", {0, 1}, 1, 2, true},
        {"third", {0, 0, 1}, 1, 3, true},
        {"never", {0, 0, 0, 1}, 0, 3, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log_reset();
        LayerDev l;
        l.s.read_results = c.results;
        yaffs_ext_tags tags;
        EXPECT_EQ(yaffs_rd_chunk_tags_nand(&l.dev, 200, nullptr, &tags), c.result);
        EXPECT_EQ(l.s.chunks.size(), c.calls);
        EXPECT_EQ(l.s.chunks[0], 136); // flash chunk = internal - chunk_offset
        // Counts the request, not the attempts, so it is 1 even after three calls to the tagger.
        EXPECT_EQ(l.dev.n_page_reads, 1u);
        // The message belongs to a success that follows a failure; neither a first-time success
        // nor a final failure logs it.
        EXPECT_EQ(log_contains("yaffs: chunk 200 recovered after read error\n"), c.recovered);
    }
}

TEST(YaffsNandLayer, EccTroubleStrikesTheChunksBlock)
{
    struct Case {
        const char *name;
        u32 ecc;
        bool struck;
    };
    const Case cases[] = {
        {"clean", YAFFS_ECC_RESULT_NO_ERROR, false},
        {"unknown", YAFFS_ECC_RESULT_UNKNOWN, false},
        {"fixed", YAFFS_ECC_RESULT_FIXED, true},
        {"unfixed", YAFFS_ECC_RESULT_UNFIXED, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LayerDev l;
        // The read itself succeeds in every case, so a strike can come only from the ECC result.
        l.s.read_results = {1};
        l.s.ecc = c.ecc;
        // Without a tags record the layer uses its own, and the feedback still happens.
        EXPECT_EQ(yaffs_rd_chunk_tags_nand(&l.dev, 3 * 64 + 5, nullptr, nullptr), 1);
        // Chunk 3 * 64 + 5 = 197 lies in internal block 3, and the table starts at internal block
        // 1, hence index 2.
        yaffs_block_info *bi = &l.blocks[3 - 1];
        EXPECT_EQ(bi->gc_prioritise, c.struck);
        EXPECT_EQ(bi->chunk_error_strikes, c.struck ? 1u : 0u);
        EXPECT_EQ(l.dev.has_pending_prioritised_gc, c.struck ? 1u : 0u);
    }
}

TEST(YaffsNandLayer, ChunkErrorsRetireAfterFourStrikes)
{
    log_reset();
    LayerDev l;
    yaffs_block_info *bi = &l.blocks[0];
    for (int i = 0; i < 4; i++) {
        yaffs_handle_chunk_error(&l.dev, bi);
        yaffs_handle_chunk_error(&l.dev, bi); // counts once until collection clears the flag
        EXPECT_EQ(bi->chunk_error_strikes, (u32)i + 1);
        EXPECT_EQ(bi->needs_retiring, i == 3);
        // Stands in for garbage collection. While the flag is set, further errors add no strike;
        // without this reset the count would stay at 1 and the block would never reach the fourth
        // strike that retires it.
        bi->gc_prioritise = 0;
    }
    EXPECT_TRUE(log_contains("Block struck out"));
}

TEST(YaffsNandLayer, WriteStampsTagsAndNumbersChunks)
{
    log_reset();
    LayerDev l;
    l.dev.seq_number = 0x1005;
    l.s.write_result = 0;
    yaffs_ext_tags tags = {};
    // seq_number and chunk_used are left at zero here, so the 0x1005 and 1 that reach the tagger
    // must have been stamped by the layer.
    tags.obj_id = 300;
    tags.chunk_id = 2;
    EXPECT_EQ(yaffs_wr_chunk_tags_nand(&l.dev, 70, nullptr, &tags), 0); // the tagger's result
    // Internal chunk 70 less the offset of 64.
    EXPECT_EQ(l.s.chunks[0], 6);
    EXPECT_EQ(l.s.written.seq_number, 0x1005u);
    EXPECT_EQ(l.s.written.chunk_used, 1u);
    // The write is counted although the tagger reported 0.
    EXPECT_EQ(l.dev.n_page_writes, 1u);
    EXPECT_FALSE(log_contains("Writing chunk")); // "write" is off by default
    const TraceMaskRestore restore; // later tests expect the default mask
    yaffs_trace_mask |= 0x80;
    EXPECT_EQ(yaffs_wr_chunk_tags_nand(&l.dev, 71, nullptr, &tags), 0);
    EXPECT_TRUE(log_contains("yaffs: Writing chunk 71 tags 300 2\n"));
    EXPECT_EQ(yaffs_wr_chunk_tags_nand(&l.dev, 72, nullptr, nullptr), 0);
    EXPECT_TRUE(log_contains("yaffs: Writing with no tags\n"));
    // The two entries come from chunks 70 and 71; the write without tags never reached the tagger.
    EXPECT_EQ(l.s.chunks.size(), 2u);
}

TEST(YaffsNandLayer, BlockOperations)
{
    LayerDev l;
    EXPECT_EQ(yaffs_erase_block(&l.dev, 4), 0); // the driver's result
    EXPECT_EQ(l.dev.n_erasures, 1u);
    EXPECT_EQ(yaffs_mark_bad(&l.dev, 5), 1);
    yaffs_block_state state;
    u32 seq;
    EXPECT_EQ(yaffs_query_init_block_state(&l.dev, 6, &state, &seq), 1);
    EXPECT_EQ(state, YAFFS_BLOCK_STATE_FULL);
    EXPECT_EQ(seq, 0x1234u);
    // Internal blocks 4, 5 and 6, each less the block offset of 1, in the order erase, mark bad,
    // query.
    EXPECT_EQ(l.s.blocks, (std::vector<int>{3, 4, 5}));

    // Devices without bad-block marking count the marking and write nothing.
    l.dev.param.disable_bad_block_mrk = 1;
    EXPECT_EQ(yaffs_mark_bad(&l.dev, 7), 1);
    // Includes the earlier marking of block 5; the list of blocks stays at three because the
    // tagger was not called for block 7.
    EXPECT_EQ(l.dev.n_bad_markings, 2u);
    EXPECT_EQ(l.s.blocks.size(), 3u);

    // The only driver function LayerDev sets is erase, and both calls still report success.
    EXPECT_EQ(yaffs_init_nand(&l.dev), 1);
    EXPECT_EQ(yaffs_deinit_nand(&l.dev), 1);
}

} // namespace
