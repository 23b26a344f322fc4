// Garbage collection on the core's test device: when a step runs and how hard, which block it
// picks, what a copy does to headers, soft-deleted files and chunks whose tags read wrongly,
// deferred erases on NOR, and the switch that turns collection off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flashfs/yaffs_obj_hdr.h"
#include "flashfs/yaffs_trace.h"
#include "platform/kernel/fs/fs.h"
#include "tests/flashfs/core/core_fixture.h"
#include "tests/support/log_capture.h"

namespace {

std::string bytes(int tag, int len)
{
    std::string s((size_t)len, '\0');
    for (int i = 0; i < len; i++)
        s[(size_t)i] = (char)((tag * 31 + i * 3 + (i >> 9)) & 0xff);
    return s;
}

yaffs_obj *file_of(CoreDev &c, const char *name, int n_chunks, int tag)
{
    yaffs_obj *f = yaffs_create_file(c.root(), name, S_IFREG | 0644, 0, 0);
    std::string d = bytes(tag, n_chunks * c.dbpc());
    EXPECT_EQ(yaffs_wr_file(f, (const u8 *)d.data(), 0, (int)d.size(), 0), (int)d.size());
    yaffs_flush_file(f, 0, 0, 0);
    return f;
}

std::string contents(yaffs_obj *f)
{
    std::string s((size_t)yaffs_get_obj_length(f), '\0');
    yaffs_file_rd(f, (u8 *)s.data(), 0, (int)s.size());
    return s;
}

int block_of(CoreDev &c, int chunk)
{
    return chunk / c.cpb();
}

int live_of(CoreDev &c, int block)
{
    yaffs_block_info *bi = yaffs_get_block_info(&c.dev, block);
    return bi->pages_in_use - bi->soft_del_pages;
}

// Rewrites chunks of f that lie in `block` until the block has `live` live pages left.
void dirty_block_to(CoreDev &c, yaffs_obj *f, int block, int live)
{
    int n = c.dbpc();
    int n_chunks = (int)(yaffs_get_obj_length(f) / n);
    for (int i = 1; i <= n_chunks && live_of(c, block) > live; i++) {
        if (block_of(c, yaffs_find_chunk_in_file(f, i, NULL)) != block)
            continue;
        std::string d = bytes(90 + i, n);
        yaffs_wr_file(f, (const u8 *)d.data(), (s64)(i - 1) * n, n, 0);
        yaffs_flush_file(f, 0, 0, 0);
    }
    ASSERT_EQ(live_of(c, block), live);
}

// One step as if the device had `erased` erased blocks and `free_chunks` free chunks; the real
// counts come back afterwards, with what the step changed.
void step_as_if(CoreDev &c, int erased, int free_chunks, int background)
{
    int de = erased - c.dev.n_erased_blocks;
    int df = free_chunks - c.dev.n_free_chunks;
    c.dev.n_erased_blocks += de;
    c.dev.n_free_chunks += df;
    yaffs_check_gc(&c.dev, background);
    c.dev.n_erased_blocks -= de;
    c.dev.n_free_chunks -= df;
}

// Background steps on a chosen block until it is done.
void collect(CoreDev &c, int block)
{
    c.dev.gc_block = (unsigned)block;
    c.dev.gc_chunk = 0;
    for (int i = 0; i < c.cpb() && c.dev.gc_block == (unsigned)block; i++)
        yaffs_check_gc(&c.dev, 1);
    EXPECT_EQ(c.dev.gc_block, 0u);
}

TEST(YaffsGc, UrgencyDecidesWhetherAStepSearches)
{
    // No block is dirty, so a step that searches only counts a round without a selection.
    struct Case {
        const char *name;
        int erased;
        int free_chunks;
        int background;
        unsigned pending;
        bool searches;
    };
    const Case cases[] = {
        {"foreground, erased above a quarter of free", 20, 4000, 0, 0, false},
        {"foreground, erased at a quarter of free", 10, 2560, 0, 0, true},
        {"background, erased at half of free", 10, 1280, 1, 0, false},
        {"background, erased at half, prioritised pending", 10, 1280, 1, 1, true},
        {"background, erased below half of free", 10, 1300, 1, 0, true},
        {"aggressive: below reserve plus one", 5, 320, 0, 0, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        CoreDev c;
        c.dev.gc_skip = 3;
        c.dev.has_pending_prioritised_gc = k.pending;
        step_as_if(c, k.erased, k.free_chunks, k.background);
        EXPECT_EQ(c.dev.gc_not_done, k.searches ? 1u : 0u);
        EXPECT_EQ(c.dev.gc_skip, k.erased == 20 ? 3u : 5u);
        EXPECT_EQ(c.dev.all_gcs, 0u);
    }
}

TEST(YaffsGc, ThresholdsOfThePassiveSearch)
{
    // 64 chunks per block: the foreground takes at most 8 live pages, the background at most 32;
    // the threshold grows with the rounds that found nothing.
    struct Case {
        int live;
        int background;
        unsigned not_done;
        bool selected;
        bool by_age;
    };
    const Case cases[] = {
        {8, 0, 0, true, false},   {9, 0, 5, false, false}, {9, 1, 0, false, false},
        {9, 1, 3, true, false},   {33, 1, 10, false, true}, {33, 1, 9, false, false},
        {9, 0, 20, true, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "live " << k.live << " bg " << k.background
                                        << " rounds " << k.not_done);
        CoreDev c;
        yaffs_obj *f = file_of(c, "f", 3 * c.cpb(), 1);
        int block = block_of(c, yaffs_find_chunk_in_file(f, c.cpb(), NULL));
        dirty_block_to(c, f, block, k.live);
        c.dev.has_pending_prioritised_gc = 0;
        c.dev.gc_not_done = k.not_done;
        std::string before = contents(f);

        step_as_if(c, 10, 2560, k.background);
        // A background round that selects nothing but reaches the rounds limit takes the oldest
        // dirty block instead.
        bool taken = k.selected || k.by_age;
        EXPECT_EQ(c.dev.n_gc_blocks, taken ? 1u : 0u);
        EXPECT_EQ(c.dev.oldest_dirty_gc_count, k.by_age ? 1u : 0u);
        EXPECT_EQ(c.dev.n_gc_copies, taken ? (u32)std::min(5, k.live) : 0u);
        EXPECT_EQ(contents(f), before);
        c.check_invariants();
    }
}

TEST(YaffsGc, CollectedBlockIsErasedAndCopiesLoseShrinkAndShadowMarks)
{
    CoreDev c;
    yaffs_obj *f = file_of(c, "f", 2 * c.cpb(), 2);
    yaffs_obj *g = file_of(c, "g", 2, 3);
    file_of(c, "victim", 1, 4);
    // A shrink header for f and a header for g that shadows the object it replaces.
    ASSERT_EQ(yaffs_resize_file(f, (s64)c.cpb() * c.dbpc() + 100), YAFFS_OK);
    ASSERT_EQ(yaffs_rename_obj(c.root(), "g", c.root(), "victim"), YAFFS_OK);
    int block = block_of(c, f->hdr_chunk);
    ASSERT_EQ(block_of(c, g->hdr_chunk), block);
    yaffs_skip_rest_of_block(&c.dev);
    std::string f_before = contents(f);
    std::string g_before = contents(g);
    int live = live_of(c, block);
    u32 erasures = c.dev.n_erasures;
    size_t first_copy = c.writes.size();

    collect(c, block);
    EXPECT_EQ(yaffs_get_block_info(&c.dev, block)->block_state, YAFFS_BLOCK_STATE_EMPTY);
    EXPECT_EQ(c.dev.n_erasures, erasures + 1);
    EXPECT_EQ(c.dev.n_gc_copies, (u32)live);
    EXPECT_EQ(contents(f), f_before);
    EXPECT_EQ(contents(g), g_before);

    for (size_t i = first_copy; i < c.writes.size(); i++) {
        const TaggerWrite &w = c.writes[i];
        if (w.tags.chunk_id != 0)
            continue;
        SCOPED_TRACE(w.tags.obj_id);
        EXPECT_EQ(w.tags.extra_is_shrink, 0u);
        EXPECT_EQ(w.tags.extra_shadows, 0u);
        yaffs_obj_hdr oh;
        yaffs_oh_decode(c.chunk_cells(w.chunk), &oh);
        EXPECT_EQ(oh.is_shrink, 0u);
        EXPECT_EQ(oh.inband_is_shrink, 0u);
        EXPECT_EQ(oh.shadows_obj, 0u);
        EXPECT_EQ(oh.inband_shadowed_obj_id, 0u);
        if (w.tags.obj_id == f->obj_id) {
            EXPECT_EQ(w.chunk, f->hdr_chunk);
            EXPECT_EQ(yaffs_oh_size_load(&oh), f->variant.file_variant.stored_size);
        }
    }
    EXPECT_FALSE((yaffs_get_block_info(&c.dev, block_of(c, f->hdr_chunk)))->has_shrink_hdr);
    c.check_invariants();
}

TEST(YaffsGc, SoftDeletedFileGoesWithTheBlockOfItsLastChunk)
{
    // yaffs2 truncates a file it deletes; yaffs1 leaves its chunks to collection.
    CoreOptions o;
    o.yaffs2 = false;
    CoreDev c(o);
    std::vector<u32> cleanup_list((size_t)c.cpb());
    c.dev.gc_cleanup_list = cleanup_list.data();
    yaffs_obj *s = file_of(c, "s", c.cpb() + 10, 5);
    file_of(c, "p", c.cpb(), 6);
    u32 id = s->obj_id;
    int first = block_of(c, yaffs_find_chunk_in_file(s, 1, NULL));
    int last = block_of(c, yaffs_find_chunk_in_file(s, c.cpb() + 10, NULL));
    ASSERT_NE(first, last);
    ASSERT_EQ(yaffs_unlinker(c.root(), "s"), YAFFS_OK);
    ASSERT_EQ(yaffs_find_by_number(&c.dev, id), s);
    ASSERT_TRUE(s->soft_del);
    int deleted_files = c.dev.n_deleted_files;
    size_t mark = c.writes.size();

    collect(c, first);
    EXPECT_EQ(yaffs_find_by_number(&c.dev, id), s);
    collect(c, last);
    EXPECT_EQ(yaffs_find_by_number(&c.dev, id), nullptr);
    EXPECT_EQ(c.dev.n_deleted_files, deleted_files - 1);
    for (size_t i = mark; i < c.writes.size(); i++)
        EXPECT_FALSE(c.writes[i].tags.obj_id == id && c.writes[i].tags.chunk_id > 0)
            << "soft-deleted data copied";
    c.check_invariants();
}

// Tags of one chunk read as naming no object for the first reads.
int g_bad_chunk;
int g_bad_reads;
int (*g_read_tags)(yaffs_dev *, int, u8 *, yaffs_ext_tags *);

int flaky_read(yaffs_dev *dev, int nand_chunk, u8 *data, yaffs_ext_tags *tags)
{
    int r = g_read_tags(dev, nand_chunk, data, tags);
    if (tags && nand_chunk + dev->chunk_offset == g_bad_chunk && g_bad_reads > 0) {
        g_bad_reads--;
        tags->obj_id = 0x3fff0;
    }
    return r;
}

TEST(YaffsGc, TagsNamingNoObjectAreReadAgain)
{
    struct Case {
        int bad_reads;
        bool copied;
        const char *line;
    };
    const Case cases[] = {
        {2, true, "read returned bad data 2 times in a row!\n"},
        {5, false, "in gc has no object: 262128 "},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.bad_reads);
        CoreDev c;
        yaffs_obj *f = file_of(c, "f", 2 * c.cpb(), 7);
        int chunk = yaffs_find_chunk_in_file(f, c.cpb() / 2, NULL);
        int block = block_of(c, chunk);
        log_ring_clear();
        g_read_tags = c.dev.tagger.read_chunk_tags;
        c.dev.tagger.read_chunk_tags = flaky_read;
        g_bad_chunk = chunk;
        g_bad_reads = k.bad_reads;
        size_t mark = c.writes.size();

        collect(c, block);
        int copies = 0;
        for (size_t i = mark; i < c.writes.size(); i++)
            if (c.writes[i].tags.obj_id == f->obj_id &&
                c.writes[i].tags.chunk_id == (u32)(c.cpb() / 2))
                copies++;
        EXPECT_EQ(copies, k.copied ? 1 : 0);
        EXPECT_TRUE(log_contains(k.line)) << log_text();
        EXPECT_EQ(yaffs_get_block_info(&c.dev, block)->block_state, YAFFS_BLOCK_STATE_EMPTY);
        c.check_invariants();
    }
}

unsigned g_gc_control;

unsigned gc_control(yaffs_dev *)
{
    return g_gc_control;
}

TEST(YaffsGc, DeferredEraseBlockIsErasedWithoutCopiesUnlessCollectionIsOff)
{
    // On NOR a block whose last chunk goes waits, full and flagged, for collection.
    for (unsigned control : {2u, 3u}) {
        SCOPED_TRACE(control);
        CoreOptions o;
        o.nor = true;
        CoreDev c(o);
        yaffs_obj *f = file_of(c, "f", 2 * c.cpb(), 8);
        int block = block_of(c, yaffs_find_chunk_in_file(f, c.cpb(), NULL));
        ASSERT_EQ(yaffs_unlinker(c.root(), "f"), YAFFS_OK);
        yaffs_block_info *bi = yaffs_get_block_info(&c.dev, block);
        ASSERT_EQ(bi->block_state, YAFFS_BLOCK_STATE_FULL);
        ASSERT_EQ(bi->pages_in_use, 0);
        ASSERT_TRUE(bi->gc_prioritise);
        g_gc_control = control;
        c.dev.param.gc_control_fn = gc_control;
        u32 erasures = c.dev.n_erasures;

        // Even a device short of erased blocks is left alone while collection is off.
        step_as_if(c, 1, 320, 0);
        for (int i = 0; i < 4; i++)
            yaffs_check_gc(&c.dev, 1);
        bool on = control & 1;
        EXPECT_EQ(c.dev.all_gcs > 0, on);
        EXPECT_EQ(bi->block_state, on ? YAFFS_BLOCK_STATE_EMPTY : YAFFS_BLOCK_STATE_FULL);
        EXPECT_EQ(c.dev.n_erasures > erasures, on);
        EXPECT_EQ(c.dev.n_gc_copies, 0u);
        c.check_invariants();
    }
}

TEST(YaffsGc, BackgroundEntryTracesAndAnswersWhetherErasedSpaceIsAmple)
{
    yaffs_trace_mask |= YAFFS_TRACE_BACKGROUND;
    CoreDev c;
    log_ring_clear();
    EXPECT_EQ(yaffs_bg_gc(&c.dev, 2), 1);
    EXPECT_TRUE(log_contains("yaffs: Background gc 2\n")) << log_text();
    // Erased chunks of 40 blocks against 8192 free chunks: not more than half.
    c.dev.n_erased_blocks -= 88;
    EXPECT_EQ(yaffs_bg_gc(&c.dev, 1), 0);
    c.dev.n_erased_blocks += 88;
}

} // namespace
