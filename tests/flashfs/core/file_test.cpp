// File data through the core: packed tnode entries, tree growth and pruning, offsets to chunks,
// reads and writes through the cache and without it, resizing, flushing, write-back failures and
// chunk groups, on NAND and NOR.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "flashfs/yaffs_trace.h"
#include "platform/kernel/fs/fs.h"
#include "tests/flashfs/core/core_fixture.h"
#include "tests/support/log_capture.h"

namespace {

// Drives file data from the packed tnode entries up to whole-file writes, each test on its own
// fresh device. Data goes in through yaffs_wr_file, usually rests in the chunk cache, and reaches
// flash on eviction, flush or write-through. The tests tell these stages apart by the fixture's
// write log, the cache lookup and the raw cells. Reads that are meant to check flash come after a
// flush whose last argument is 1, since that drops the file's cache entries. File chunks count
// from 1, because chunk id 0 marks a header.
std::vector<u8> pattern(size_t n, u8 seed)
{
    std::vector<u8> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = (u8)(seed + i * 7 + (i >> 8));
    return v;
}

yaffs_obj *mkfile(CoreDev &c, const char *name = "f")
{
    return yaffs_create_file(c.root(), name, S_IFREG | 0644, 0, 0);
}

std::vector<u8> read_all(yaffs_obj *f, size_t n)
{
    // Filled with 0xee so that bytes the read leaves alone cannot pass for zeros or data.
    std::vector<u8> out(n, 0xee);
    EXPECT_EQ(yaffs_file_rd(f, out.data(), 0, (int)n), (int)n);
    return out;
}

void add_fault(CoreDev &c, flash_fault_kind kind, u64 addr, u32 count)
{
    // Arms a fault of the given kind at a flash byte address for count hits. The assertion inside
    // leaves only this helper, so the calling test goes on even if arming fails.
    flash_fault f = {kind, addr, count, 0, 0, 0, 0, 0};
    ASSERT_GE(flash_fault_add(c.chip, &f), 0);
}

int next_chunk(CoreDev &c)
{
    // Internal number of the page the allocator hands out next, such as 1 * 64 + 1 = 65 for block
    // 1, page 1. It is meaningful only while a block is being filled; with alloc_block at -1 the
    // result is no chunk.
    return c.dev.alloc_block * c.cpb() + (int)c.dev.alloc_page;
}

TEST(YaffsTnode, PackedEntriesStraddleWords)
{
    struct Case {
        u32 width;
        u16 grp_bits;
    };
    // Widths that do not divide 32 make entries cross words: at 18 bits, entry 1 covers bits 18 to
    // 35. The last case adds chunk groups of four.
    const Case cases[] = {{16, 0}, {18, 0}, {20, 0}, {22, 0}, {24, 0}, {32, 0}, {16, 2}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.width * 100 + k.grp_bits);
        yaffs_dev dev = {};
        dev.tnode_width = k.width;
        dev.tnode_mask = k.width == 32 ? 0xffffffffu : (1u << k.width) - 1;
        dev.chunk_grp_bits = k.grp_bits;
        // Sixteen words fit the widest entries exactly. Narrower ones use width / 2 words, nine at
        // 18 bits, and the rest must stay zero.
        u32 words[16] = {};
        auto *tn = (yaffs_tnode *)words;
        auto value = [&](unsigned i) {
            // The multiplier spreads bits over the whole entry, so a misplaced shift shows.
            // Shifting by the group bits gives values whose low bits are zero, because an entry
            // keeps only the group number: with 2 bits the values are multiples of 4.
            return ((0x9e3779b9u * (i + 1)) & dev.tnode_mask) << k.grp_bits;
        };
        for (unsigned i = 0; i < 16; i++)
            yaffs_load_tnode_0(&dev, tn, i, value(i));
        for (unsigned i = 0; i < 16; i++)
            EXPECT_EQ(yaffs_get_group_base(&dev, tn, i), value(i)) << i;
        // Rewriting one entry leaves its neighbours alone, also across a word boundary.
        for (unsigned i = 0; i < 16; i += 3)
            yaffs_load_tnode_0(&dev, tn, i + 16, 0); // the index is taken modulo 16
        // Entries 0, 3, 6 and so on up to 15 were cleared through indexes 16 to 31; the ones
        // between must be unchanged.
        for (unsigned i = 0; i < 16; i++)
            EXPECT_EQ(yaffs_get_group_base(&dev, tn, i), i % 3 ? value(i) : 0u) << i;
        // Entries never reach past tnode_width * 2 bytes.
        for (u32 w = k.width / 2; w < 16; w++)
            EXPECT_EQ(words[w], 0u);
    }
}

TEST(YaffsTnode, TreeGrowsAtLevelBoundaries)
{
    struct Case {
        u32 index;
        int top_level;
    };
    // The lowest level covers 16 chunks and each level above multiplies that by 8, so the limits
    // are 16, 128 and 1024. Level 8 reaches 4 + 8 * 3 = 28 bits, which ends at 0x0fffffff.
    const Case cases[] = {{15, 0}, {16, 1}, {127, 1}, {128, 2}, {1023, 2}, {1024, 3},
                          {0x0fffffff, 8}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.index);
        CoreDev c;
        yaffs_obj *f = mkfile(c);
        yaffs_file_var *fv = &f->variant.file_variant;
        yaffs_tnode *old_top = fv->top;
        // The lookup never grows the tree: an index beyond the current height gives null, while
        // index 15 is already covered by the first tnode.
        EXPECT_EQ(yaffs_find_tnode_0(&c.dev, fv, k.index), k.top_level ? nullptr : old_top);
        yaffs_tnode *tn = yaffs_add_find_tnode_0(&c.dev, fv, k.index, NULL);
        ASSERT_NE(tn, nullptr);
        EXPECT_EQ(fv->top_level, k.top_level);
        yaffs_load_tnode_0(&c.dev, tn, k.index, 4242);
        EXPECT_EQ(yaffs_find_tnode_0(&c.dev, fv, k.index), tn);
        // The old top is child 0 all the way down.
        yaffs_tnode *t = fv->top;
        // Growing puts new tops above the old one, so chunks already stored keep their place under
        // the first child.
        for (int l = fv->top_level; l > 0; l--)
            t = t->internal[0];
        EXPECT_EQ(t, old_top);
        // Pruning after clearing the entry returns the tree to one tnode.
        yaffs_load_tnode_0(&c.dev, tn, k.index, 0);
        // Needs the entry cleared first, since a tnode that still holds a chunk cannot go. Both
        // the empty branch and the extra levels must disappear.
        yaffs_prune_tree(&c.dev, fv);
        EXPECT_EQ(fv->top_level, 0);
        EXPECT_EQ(fv->top, old_top);
        EXPECT_EQ(c.dev.n_tnodes, 1);
    }
    // The first index past the largest is refused.
    CoreDev c;
    yaffs_obj *f = mkfile(c);
    EXPECT_EQ(yaffs_add_find_tnode_0(&c.dev, &f->variant.file_variant, 0x10000000, NULL), nullptr);
    EXPECT_EQ(yaffs_put_chunk_in_file(f, 0x10000000, 0, 0), 0);
    // The largest index is accepted. Storing chunk 0 there records no data, so the chunk count
    // stays at 0.
    EXPECT_EQ(yaffs_put_chunk_in_file(f, 0x0fffffff, 0, 0), 1);
    EXPECT_EQ(f->n_data_chunks, 0);
}

TEST(YaffsFile, OffsetsToChunks)
{
    struct Case {
        bool inband;
        s64 offset;
        int chunk;
        u32 in_chunk;
    };
    // Chunk numbers count from 0 here. 5000 is 2 * 2048 + 904, but 2 * 2032 + 936 with in-band
    // tags. The last case lies far beyond 32 bits, so it fails if the offset is narrowed on the
    // way.
    const Case cases[] = {
        {false, 0, 0, 0},      {false, 2047, 0, 2047}, {false, 2048, 1, 0},
        {false, 5000, 2, 904}, {true, 2031, 0, 2031},  {true, 2032, 1, 0},
        {true, 5000, 2, 936},  {false, (s64)2048 * 0x0ffffffe + 5, 0x0ffffffe, 5},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.offset);
        CoreOptions o;
        o.inband = k.inband;
        CoreDev c(o);
        int chunk;
        u32 off;
        yaffs_addr_to_chunk(&c.dev, k.offset, &chunk, &off);
        EXPECT_EQ(chunk, k.chunk);
        EXPECT_EQ(off, k.in_chunk);
    }
    CoreDev c;
    EXPECT_EQ(yaffs_max_file_size(&c.dev), (s64)2048 * 0x0fffffff);
}

TEST(YaffsFile, WritesAndReadsRoundTrip)
{
    struct Case {
        const char *name;
        bool nor;
        int n_caches;
    };
    const Case cases[] = {{"nand cached", false, 10}, {"nand uncached", false, 0},
                          {"nor cached", true, 10}, {"two cache entries", false, 2}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        CoreOptions o;
        o.nor = k.nor;
        o.n_caches = k.n_caches;
        CoreDev c(o);
        yaffs_obj *f = mkfile(c);
        const int d = c.dbpc();
        struct Piece {
            int offset, len;
        };
        // With d = 2048 the pieces append, cross the boundary at 2048, leave holes before 5 * d
        // and before 7 * d + 3, overwrite a full chunk and finally write inside the first hole.
        // The file ends at 14340 bytes.
        const Piece pieces[] = {{0, 100}, {100, 5 * d / 2}, {d - 8, 16}, {5 * d, d},
                                {0, d}, {7 * d + 3, 1}, {3 * d + 10, 20}};
        std::vector<u8> model;
        u8 seed = 1;
        for (const Piece &p : pieces) {
            std::vector<u8> data = pattern((size_t)p.len, seed++);
            ASSERT_EQ(yaffs_wr_file(f, data.data(), p.offset, p.len, 0), p.len);
            // Growing the model with zeros mirrors what a hole must read as.
            if (model.size() < (size_t)(p.offset + p.len))
                model.resize((size_t)(p.offset + p.len), 0);
            memcpy(&model[(size_t)p.offset], data.data(), data.size());
            c.check_invariants();
        }
        EXPECT_EQ(f->variant.file_variant.file_size, (s64)model.size());
        EXPECT_EQ(read_all(f, model.size()), model);
        ASSERT_EQ(yaffs_flush_file(f, 1, 0, 1), 1);
        EXPECT_FALSE(f->dirty);
        EXPECT_EQ(f->variant.file_variant.stored_size, (s64)model.size());
        // After the flush the bytes come from flash.
        EXPECT_EQ(read_all(f, model.size()), model);
        // The holes between the pieces are short, so they were written as zeros: 5 and 7.
        EXPECT_GT(yaffs_find_chunk_in_file(f, 5, NULL), 0);
        EXPECT_GT(yaffs_find_chunk_in_file(f, 7, NULL), 0);
        // 14340 bytes span eight chunks, and none is missing because the holes were filled.
        EXPECT_EQ(f->n_data_chunks, 8);
        c.check_invariants();
    }
}

TEST(YaffsCache, SmallWritesGatherIntoOneChunkWrite)
{
    CoreDev c;
    yaffs_obj *f = mkfile(c);
    std::vector<u8> model(200);
    for (int i = 0; i < 20; i++) {
        std::vector<u8> data = pattern(10, (u8)i);
        ASSERT_EQ(yaffs_wr_file(f, data.data(), i * 10, 10, 0), 10);
        memcpy(&model[(size_t)i * 10], data.data(), 10);
    }
    // All 200 bytes fall into chunk 1 and stay in its cache entry, so no data has reached flash
    // yet.
    EXPECT_EQ(c.data_writes(), 0);
    // Entry 0 is the one in use, as the device is fresh. The lambda sets the dirty flag again
    // before it returns, so the two sides may be evaluated in either order and the flush below
    // still has something to write.
    EXPECT_EQ(yaffs_get_n_free_chunks(&c.dev) + 1, [&] {
        c.dev.cache[0].dirty = 0;
        int n = yaffs_get_n_free_chunks(&c.dev);
        c.dev.cache[0].dirty = 1;
        return n;
    }()); // a dirty entry counts against the free space
    ASSERT_EQ(yaffs_flush_file(f, 1, 0, 0), 1);
    EXPECT_EQ(c.data_writes(), 1);
    EXPECT_EQ(c.writes.back().tags.obj_id, f->obj_id);
    EXPECT_EQ(c.writes.back().tags.chunk_id, 0u); // then the header
    int data_chunk = yaffs_find_chunk_in_file(f, 1, NULL);
    // Compares the raw page, so the cached copy cannot hide a bad write.
    EXPECT_EQ(0, memcmp(c.chunk_cells(data_chunk), model.data(), model.size()));
    c.check_invariants();
}

TEST(YaffsCache, LeastRecentlyUsedEntryIsWrittenBack)
{
    CoreOptions o;
    o.n_caches = 2;
    CoreDev c(o);
    yaffs_obj *f = mkfile(c);
    std::vector<u8> b = pattern(10, 3);
    u8 out[10];
    std::vector<u8> whole = pattern(2048, 4);
    yaffs_wr_file(f, whole.data(), 0, 2048, 0);    // chunk 1
    yaffs_wr_file(f, whole.data(), 2048, 2048, 0); // chunk 2
    // This read makes chunk 2 the oldest entry. Without it chunk 1 would be evicted and the checks
    // below would fail.
    yaffs_file_rd(f, out, 0, 10);                  // chunk 1 is used again
    yaffs_wr_file(f, b.data(), 2 * 2048, 10, 0);   // chunk 3 takes chunk 2's entry
    // Whole-chunk writes stay cached too, so the eviction is the first data write.
    ASSERT_EQ(c.data_writes(), 1);
    EXPECT_EQ(c.writes.back().tags.chunk_id, 2u);
    EXPECT_EQ(c.writes.back().tags.n_bytes, 2048u);
    EXPECT_NE(yaffs_find_chunk_cache(f, 1), nullptr);
    EXPECT_EQ(yaffs_find_chunk_cache(f, 2), nullptr);
}

TEST(YaffsCache, UseCounterRestarts)
{
    CoreOptions o;
    o.n_caches = 3;
    CoreDev c(o);
    c.dev.cache_last_use = 100000001;
    c.dev.cache[0].last_use = 50;
    c.dev.cache[1].last_use = 60;
    c.dev.cache[2].last_use = 70;
    // The counter stands past its limit, so this use resets it and then counts to 1. Older stamps
    // have to drop as well, or entry 1 with its 60 would look newer than the entry just used.
    yaffs_use_cache(&c.dev, &c.dev.cache[2], 1);
    EXPECT_EQ(c.dev.cache_last_use, 1);
    EXPECT_EQ(c.dev.cache[2].last_use, 1);
    EXPECT_EQ(c.dev.cache[2].dirty, 1);
    EXPECT_EQ(c.dev.cache[1].last_use, 0);
    EXPECT_EQ(c.dev.cache[0].last_use, 50); // entry 0 keeps its value
}

TEST(YaffsCache, FailedWriteBackKeepsTheData)
{
    CoreDev c;
    yaffs_obj *f = mkfile(c);
    std::vector<u8> data = pattern(10, 9);
    ASSERT_EQ(yaffs_wr_file(f, data.data(), 0, 10, 0), 10);

    // A failed program is normally retried on another chunk; a single attempt lets the error reach
    // the caller. The setting is global, so it is put back below, and the checks in between do not
    // abort the test before that.
    yaffs_wr_attempts = 1;
    // The data is still cached and has taken no page, so the next chunk is the one the flush will
    // try. The fault fires once.
    add_fault(c, FLASH_FAULT_PROGRAM_FAIL, c.chunk_addr(next_chunk(c)), 1);
    EXPECT_EQ(yaffs_flush_file(f, 1, 0, 1), 0);
    yaffs_wr_attempts = 320;
    yaffs_cache *entry = yaffs_find_chunk_cache(f, 1);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->dirty, 1);
    EXPECT_TRUE(f->dirty);
    u8 out[10];
    // Flash holds no good copy at this point, so the bytes must come from the entry that stayed
    // dirty.
    ASSERT_EQ(yaffs_file_rd(f, out, 0, 10), 10);
    EXPECT_EQ(0, memcmp(out, data.data(), 10));
    EXPECT_EQ(yaffs_flush_whole_cache(&c.dev, 0), 1); // the next try succeeds

    ASSERT_EQ(yaffs_flush_file(f, 1, 0, 1), 1);
    EXPECT_EQ(yaffs_find_chunk_cache(f, 1), nullptr);
    // Cleared so that the last comparison depends on the read from flash and not on bytes left
    // from the earlier one.
    memset(out, 0, sizeof(out));
    ASSERT_EQ(yaffs_file_rd(f, out, 0, 10), 10);
    EXPECT_EQ(0, memcmp(out, data.data(), 10));
    c.check_invariants();
}

TEST(YaffsCache, WriteThroughWritesAtOnce)
{
    CoreDev c;
    yaffs_obj *f = mkfile(c);
    std::vector<u8> data = pattern(30, 1);
    ASSERT_EQ(yaffs_wr_file(f, data.data(), 0, 30, 1), 30);
    EXPECT_EQ(c.data_writes(), 1);
    // The last argument of 1 sends the data to flash within the call. The entry stays in the cache
    // but is clean, and stored_size moves without a flush.
    EXPECT_EQ(yaffs_find_chunk_cache(f, 1)->dirty, 0);
    EXPECT_EQ(f->variant.file_variant.stored_size, 30);
}

TEST(YaffsFile, TruncateAndExtend)
{
    CoreDev c;
    yaffs_obj *f = mkfile(c);
    std::vector<u8> data = pattern(3 * 2048 + 100, 5);
    // 3 * 2048 + 100 bytes take four chunks, the last one partly filled.
    ASSERT_EQ(yaffs_wr_file(f, data.data(), 0, (int)data.size(), 0), (int)data.size());
    ASSERT_EQ(yaffs_flush_file(f, 1, 0, 1), 1);
    EXPECT_EQ(f->n_data_chunks, 4);

    // Inside a chunk: that chunk is rewritten with the bytes past the new end zeroed.
    int writes = c.data_writes();
    ASSERT_EQ(yaffs_resize_file(f, 2048 + 10), 1);
    EXPECT_EQ(c.data_writes(), writes + 1);
    // 2058 bytes need two chunks. Chunks 3 and 4 are dropped, and chunk 2 keeps 10 bytes of data.
    EXPECT_EQ(f->n_data_chunks, 2);
    EXPECT_EQ(f->variant.file_variant.file_size, 2048 + 10);
    EXPECT_EQ(c.writes.back().tags.chunk_id, 0u); // the header follows
    const u8 *cells = c.chunk_cells(yaffs_find_chunk_in_file(f, 2, NULL));
    EXPECT_EQ(0, memcmp(cells, &data[2048], 10));
    // The tail must be zero on flash itself, because a later extension exposes these bytes again.
    for (int i = 10; i < 2048; i++)
        ASSERT_EQ(cells[i], 0) << i;

    // Extended by a resize, the new part reads as zeros.
    ASSERT_EQ(yaffs_resize_file(f, 4 * 2048), 1);
    std::vector<u8> out = read_all(f, 4 * 2048);
    EXPECT_EQ(0, memcmp(out.data(), data.data(), 2048 + 10));
    for (size_t i = 2048 + 10; i < out.size(); i++)
        ASSERT_EQ(out[i], 0) << i;

    // To a multiple of the chunk size: nothing is rewritten (once the zeros are on flash).
    ASSERT_EQ(yaffs_flush_file(f, 1, 0, 0), 1);
    // Counted after the flush; otherwise cached zeros from the extension could reach flash during
    // the resize and be mistaken for a rewrite.
    writes = c.data_writes();
    ASSERT_EQ(yaffs_resize_file(f, 2048), 1);
    EXPECT_EQ(c.data_writes(), writes);
    EXPECT_EQ(f->n_data_chunks, 1);
    ASSERT_EQ(yaffs_resize_file(f, 0), 1);
    EXPECT_EQ(f->n_data_chunks, 0);
    EXPECT_EQ(yaffs_resize_file(c.root(), 0), 0); // not a file
    c.check_invariants();
}

TEST(YaffsFile, HeaderRecordsTheStoredSize)
{
    CoreDev c;
    yaffs_obj *f = mkfile(c);
    std::vector<u8> data = pattern(5000, 2);
    yaffs_wr_file(f, data.data(), 0, 5000, 0);
    ASSERT_EQ(yaffs_flush_file(f, 1, 0, 0), 1);
    const u8 *h = c.chunk_cells(f->hdr_chunk);
    // The size is stored low byte first: 5000 is 0x1388, so the bytes are 0x88 and 0x13. The tags
    // carry the same size.
    EXPECT_EQ((u32)h[292] | ((u32)h[293] << 8), 5000u);
    EXPECT_EQ(c.writes.back().tags.extra_file_size, 5000);
    // A clean object needs no flush.
    size_t n = c.writes.size();
    EXPECT_EQ(yaffs_flush_file(f, 1, 0, 0), 1);
    EXPECT_EQ(c.writes.size(), n);
}

TEST(YaffsFile, ChunkGroupsToldApartByTags)
{
    CoreDev c;
    // Set before the file exists, so that all its entries are stored in this form. An entry now
    // names a pair of chunks, and the lookup has to read tags to tell which of the two is meant.
    c.dev.chunk_grp_bits = 1;
    c.dev.chunk_grp_size = 2;
    yaffs_obj *f = mkfile(c);
    // Each header written for the root uses up one page, which moves the allocator on until its
    // next chunk is even.
    while (next_chunk(c) % 2) // start at an even chunk, so both land in one group
        yaffs_update_oh(c.root(), NULL, 0, 0, 0, NULL);
    std::vector<u8> one = pattern(2048, 1);
    std::vector<u8> two = pattern(2048, 2);
    yaffs_wr_file(f, one.data(), 0, 2048, 1);
    yaffs_wr_file(f, two.data(), 2048, 2048, 1);
    int c1 = yaffs_find_chunk_in_file(f, 1, NULL);
    int c2 = yaffs_find_chunk_in_file(f, 2, NULL);
    EXPECT_EQ(c1 / 2, c2 / 2);
    EXPECT_NE(c1, c2);
    // Dropping the cache forces the reads below to pick the right chunk of the pair by its tags.
    yaffs_flush_file(f, 1, 0, 1);
    EXPECT_EQ(read_all(f, 2048), one);
    std::vector<u8> out(2048);
    yaffs_file_rd(f, out.data(), 2048, 2048);
    EXPECT_EQ(out, two);
    c.check_invariants();
}

TEST(YaffsFile, OverwriteReplacesChunksAndSerials)
{
    CoreDev c;
    yaffs_obj *f = mkfile(c);
    std::vector<u8> data = pattern(2048, 1);
    yaffs_wr_file(f, data.data(), 0, 2048, 1);
    int first = yaffs_find_chunk_in_file(f, 1, NULL);
    yaffs_wr_file(f, data.data(), 0, 2048, 1);
    yaffs_ext_tags t;
    int second = yaffs_find_chunk_in_file(f, 1, &t);
    // Flash pages are not rewritten in place, so even identical data goes to a new chunk. The
    // serial number goes up by one, which tells the newer copy from the older.
    EXPECT_NE(first, second);
    EXPECT_EQ(t.serial_number, 2u);
    // The old chunk has to be released in the bitmap. Internal numbers make the division give the
    // block and the remainder the page.
    EXPECT_FALSE(yaffs_check_chunk_bit(&c.dev, first / c.cpb(), first % c.cpb()));
    EXPECT_EQ(f->n_data_chunks, 1);
    c.check_invariants();
}

TEST(YaffsFile, WritesStopWhenFlashIsFull)
{
    CoreDev c;
    yaffs_obj *f = mkfile(c);
    std::vector<u8> data = pattern(2048, 1);
    int written = 0;
    s64 offset = 0;
    for (;;) {
        int n = yaffs_wr_file(f, data.data(), offset, 2048, 0);
        written += n;
        offset += n;
        // A short count is how the lack of space shows. The partial amount is added first, so the
        // total still matches the file size.
        if (n < 2048)
            break;
    }
    // The reserve keeps the last blocks back from ordinary writes.
    EXPECT_GT(written, 100 * 64 * 2048);
    EXPECT_EQ(f->variant.file_variant.file_size, written);
    yaffs_flush_file(f, 1, 0, 1);
    c.check_invariants();
    ASSERT_EQ(yaffs_unlinker(c.root(), "f"), 1);
    c.check_invariants();
    // Deleting the file must empty and erase its blocks again; of the 128, fewer than eight may
    // remain in use.
    EXPECT_GT(c.dev.n_erased_blocks, 120);
}

} // namespace
