// Consistency checks: silent on a sound state and while the verification bits are clear, the
// right line for each broken state, no state changed, and a stop for broken directory lists.
#include <cstdio>
#include <cstring>
#include <functional>

#include "flashfs/yaffs_trace.h"
#include "tests/flashfs/core/core_fixture.h"
#include "tests/support/log_capture.h"

namespace {

// The top four bits stay set in every mask of these tests. Used alone they leave all verification
// off.
constexpr u32 verify_all = 0xf0000000u | YAFFS_TRACE_VERIFY_ALL;

// Sets the global trace mask for one scope. The member `saved` is initialised before the
// constructor's body runs, so it holds the previous mask, and nested scopes unwind in the right
// order.
struct Mask {
    u32 saved = yaffs_trace_mask;
    explicit Mask(u32 m) { yaffs_trace_mask = m; }
    ~Mask() { yaffs_trace_mask = saved; }
};

// A small tree of every kind of object, written to the flash.
struct Tree {
    // The device owns the objects, so the pointers below are good only as long as this member
    // lives.
    CoreDev c;
    yaffs_obj *dir, *file, *link, *special, *sym;
    Tree()
    {
        dir = yaffs_create_dir(c.root(), "d", S_IFDIR | 0755, 0, 0);
        file = yaffs_create_file(dir, "f", S_IFREG | 0644, 0, 0);
        // 6149 bytes make three full chunks and a fourth with 5 bytes, so the chunk map has
        // several entries that a test can mix up.
        std::vector<u8> data(3 * 2048 + 5, 1);
        yaffs_wr_file(file, data.data(), 0, (int)data.size(), 1);
        // The flush puts the file's header on flash; the broken-state cases rely on hdr_chunk
        // naming a real chunk.
        yaffs_flush_file(file, 1, 0, 0);
        link = yaffs_link_obj(dir, "h", file);
        special = yaffs_create_special(c.root(), "tty", S_IFCHR | 0600, 0, 0, 0x405);
        sym = yaffs_create_symlink(c.root(), "s", S_IFLNK | 0777, 0, 0, "d/f");
    }
};

// Fragments of the lines that the checks log. A new kind of complaint has to be added here, or the
// tests that expect silence will not notice it.
const char *const complaints[] = {"has undefined state", "bad run-state", "illegal values",
                                  "inconsistent values", "after gc", "Too many", "count wrong",
                                  "header type", "header mismatch", "header name", "NAND mismatch",
                                  "has chunk_id", "parent pointer", "not a directory",
                                  "illegaltype", "Freechunks", "wrong parent", "times"};

// Sums the hits of each fragment. A line that holds two of them counts twice, so the result is
// good for a comparison with zero and not as a number of lines.
int complaint_count()
{
    int n = 0;
    for (const char *c : complaints)
        n += log_count(c);
    return n;
}

// Console writer for the death tests, which match against the child's stderr. The text is written
// by its length, so it needs no terminating zero.
void all_to_stderr(const printk_record *rec)
{
    fwrite(rec->text, 1, rec->len, stderr);
}

// The checks give their findings only as log lines, so a caller resets the log first and searches
// it afterwards.
void verify_everything(yaffs_dev *dev)
{
    yaffs_verify_blocks(dev);
    yaffs_verify_objects(dev);
    yaffs_verify_free_chunks(dev);
}

TEST(YaffsVerify, SoundStateGivesNoComplaint)
{
    // The tree is built before the mask is raised and the log is cleared after it, so the log
    // covers only the checks below.
    Tree t;
    Mask m(verify_all);
    log_reset();
    verify_everything(&t.c.dev);
    yaffs_verify_obj_in_dir(t.file);
    yaffs_verify_dir(t.dir);
    // Moving, linking and deleting objects check the lists they change, and stay quiet.
    ASSERT_NE(yaffs_create_file(t.dir, "m", S_IFREG | 0644, 0, 0), nullptr);
    // Moves a file between directories, then renames a directory that still has children, then
    // deletes the moved file. Each step edits a child list while the checks are on.
    ASSERT_EQ(yaffs_rename_obj(t.dir, "m", t.c.root(), "m2"), 1);
    ASSERT_EQ(yaffs_rename_obj(t.c.root(), "d", t.c.root(), "d2"), 1);
    ASSERT_EQ(yaffs_unlinker(t.c.root(), "m2"), 1);
    verify_everything(&t.c.dev);
    EXPECT_EQ(complaint_count(), 0) << log_text();
    // Silence alone would also pass if no check had run; the summary line shows that they did.
    EXPECT_TRUE(log_contains("Block summary"));
    EXPECT_EQ(yaffs_verify_file_sane(t.file), 1);
}

TEST(YaffsVerify, BrokenStatesAreReportedAndLeftAsTheyAre)
{
    struct Case {
        const char *name;
        std::function<void(Tree &)> breakit;
        const char *line;
    };
    // Each case damages a freshly built tree in one way and names part of the line that must
    // report it. Other lines may appear as well, since one fault can upset several checks.
    const Case cases[] = {
        {"block state out of range",
         [](Tree &t) { yaffs_get_block_info(&t.c.dev, 3)->block_state = (yaffs_block_state)12; },
         "Block 3 has undefined state 12"},
        {"block needing a scan",
         [](Tree &t) { yaffs_get_block_info(&t.c.dev, 3)->block_state = YAFFS_BLOCK_STATE_NEEDS_SCAN; },
         "Block 3 has bad run-state Needs scan"},
        {"pages in use against the bitmap",
         [](Tree &t) {
             // The block of the file's header surely has pages in use. One more in the counter no
             // longer agrees with the bits set in the block's bitmap.
             int b = t.file->hdr_chunk / t.c.cpb();
             yaffs_block_info *bi = yaffs_get_block_info(&t.c.dev, b);
             bi->pages_in_use = bi->pages_in_use + 1;
         },
         "inconsistent values pages_in_use"},
        {"erased count", [](Tree &t) { t.c.dev.n_erased_blocks++; }, "Erased block count wrong dev"},
        {"free chunks", [](Tree &t) { t.c.dev.n_free_chunks += 3; }, "Freechunks verification failure"},
        {"object id in the tags", [](Tree &t) { t.file->obj_id += 1000; }, "header mismatch obj_id"},
        {"header chunk not live",
         [](Tree &t) {
             // The object goes on pointing at its header chunk while the bitmap calls that page
             // free.
             int h = t.special->hdr_chunk;
             yaffs_clear_chunk_bit(&t.c.dev, h / t.c.cpb(), h % t.c.cpb());
         },
         ",marked as deleted"},
        {"header chunk out of range", [](Tree &t) { t.special->hdr_chunk = 0x7fffff; }, ",out of range"},
        {"file chunk map", [](Tree &t) {
             // Both chunk numbers are read before either is stored, because the first store
             // overwrites entry 1. Afterwards entry 1 leads to a chunk whose tags say 2, and the
             // other way round.
             int c1 = yaffs_find_chunk_in_file(t.file, 1, NULL);
             int c2 = yaffs_find_chunk_in_file(t.file, 2, NULL);
             yaffs_put_chunk_in_file(t.file, 1, c2, 0);
             yaffs_put_chunk_in_file(t.file, 2, c1, 0);
         },
         "NAND mismatch chunk"},
        {"unknown type", [](Tree &t) { t.special->variant_type = YAFFS_OBJECT_TYPE_UNKNOWN; },
         "has illegaltype 0"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Tree t;
        k.breakit(t);
        // The snapshot is taken after the damage, since it is the damaged state that has to
        // survive. The end block is inclusive, hence the + 1: blocks 1 to 8 are 8 entries.
        std::vector<yaffs_block_info> blocks(t.c.dev.block_info,
                                             t.c.dev.block_info + (t.c.dev.internal_end_block -
                                                                   t.c.dev.internal_start_block + 1));
        int free_chunks = t.c.dev.n_free_chunks, erased = t.c.dev.n_erased_blocks;
        log_reset();
        {
            // The same damage must go unreported without the verification bits. The inner scope
            // puts the mask back before the next one saves it.
            Mask off(0xf0000000u);
            verify_everything(&t.c.dev);
            EXPECT_EQ(complaint_count(), 0);
        }
        // Declared after the tree and so destroyed before it: the damaged device is torn down
        // under the earlier mask.
        Mask m(verify_all);
        verify_everything(&t.c.dev);
        EXPECT_TRUE(log_contains(k.line)) << log_text();
        // Nothing was repaired.
        EXPECT_EQ(0, memcmp(blocks.data(), t.c.dev.block_info, blocks.size() * sizeof(blocks[0])));
        EXPECT_EQ(t.c.dev.n_free_chunks, free_chunks);
        EXPECT_EQ(t.c.dev.n_erased_blocks, erased);
    }
}

TEST(YaffsVerify, HeaderChecks)
{
    Tree t;
    // An object moved from the unlinked into the deleted directory keeps the old parent id.
    yaffs_add_obj_to_dir(t.c.dev.del_dir, t.sym);
    Mask m(verify_all);
    yaffs_ext_tags tags = {};
    // The tags must carry the object's own id, or the id mismatch would be reported and spoil the
    // quiet first check.
    tags.obj_id = t.sym->obj_id;
    yaffs_obj_hdr oh = {};
    oh.type = YAFFS_OBJECT_TYPE_SYMLINK;
    // The header names the unlinked directory while the object now sits in the deleted one. This
    // one difference is accepted.
    oh.parent_obj_id = YAFFS_OBJECTID_UNLINKED;
    strcpy(oh.name, "s");
    log_reset();
    yaffs_verify_oh(t.sym, &oh, &tags, 1);
    EXPECT_EQ(complaint_count(), 0) << log_text();
    // Three faults go into a single call and all three lines are expected, so the first finding
    // must not end the check.
    oh.parent_obj_id = 77;
    oh.type = 9;
    oh.name[0] = 0;
    yaffs_verify_oh(t.sym, &oh, &tags, 1);
    EXPECT_TRUE(log_contains("header type is illegal value 0x9"));
    EXPECT_TRUE(log_contains("header mismatch parent_id 77 parent_obj_id 4"));
    EXPECT_TRUE(log_contains("header name is NULL"));
    // 0xff is what erased flash reads as, so a name starting with it gets a complaint of its own.
    oh.name[0] = (char)0xff;
    yaffs_verify_oh(t.sym, &oh, &tags, 1);
    EXPECT_TRUE(log_contains("header name is 0xff"));
    // Without a header only the tags can be looked at; the call must return without touching the
    // null pointer.
    yaffs_verify_oh(t.sym, nullptr, &tags, 1);
    EXPECT_TRUE(log_contains("Verifying object header tags"));
    // A header chunk of 0 on an object that is not fake is not out of range.
    log_reset();
    t.special->hdr_chunk = 0;
    yaffs_verify_obj(t.special);
    EXPECT_FALSE(log_contains("has chunk_id")) << log_text();
}

TEST(YaffsVerifyDeathTest, BrokenDirectoryListStopsTheKernel)
{
    struct Case {
        const char *name;
        std::function<void(Tree &)> check;
        const char *line; // logged before the stop
    };
    // Each check first breaks the links and then runs the verifier. The expected line is used as a
    // regular expression on the child's stderr.
    const Case cases[] = {
        {"child with another parent",
         [](Tree &t) {
             // The file is still on the directory's child list, but its parent pointer now names
             // the root.
             t.file->parent = t.c.root();
             yaffs_verify_dir(t.dir);
         },
         "Object in directory list has wrong parent"},
        {"missing from its parent's list",
         [](Tree &t) {
             // The parent pointer still names the directory, but the node is off its child list,
             // so the search finds it 0 times.
             list_del_init(&t.link->siblings);
             yaffs_verify_obj_in_dir(t.link);
         },
         "Object in directory 0 times"},
        {"parent not a directory",
         [](Tree &t) {
             t.sym->parent = t.file;
             yaffs_verify_obj_in_dir(t.sym);
         },
         "Parent is not directory"},
    };
    // The death statement runs in a child process, so its damaged tree, mask and console writer
    // never reach this one.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // The console shows the stop; the line before it goes to the log at debug level, so
        // the dying child puts it on the console too.
        EXPECT_DEATH(
            {
                Tree t;
                Mask m(verify_all);
                register_console_writer(all_to_stderr);
                k.check(t);
            },
            k.line);
    }
    // Without the directory bit a wrong parent is not looked at, and nothing stops.
    Tree t;
    t.file->parent = t.c.root();
    Mask m(0xf0000000u | YAFFS_TRACE_VERIFY);
    yaffs_verify_dir(t.dir);
    // The file is still on this directory's list, so the pointer is put right before the tree is
    // torn down.
    t.file->parent = t.dir;
}

} // namespace
