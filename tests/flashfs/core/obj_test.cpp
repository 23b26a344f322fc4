// Objects and directories through the core's entry points: ids and header bytes of the first
// objects, names and lookups, lazy loading, rename with shadowing, unlink with hard-link
// promotion, deletion, deferred directory updates and the queries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "flashfs/yaffs_nand.h"
#include "flashfs/yaffs_trace.h"
#include "platform/kernel/fs/fs.h"
#include "platform/kernel/slab.h"
#include "tests/flashfs/core/core_fixture.h"
#include "tests/support/log_capture.h"

namespace {

// Builds the value from single bytes, lowest first, so the header checks do not depend on the
// host's byte order or on the core's own decoder. The bytes 04 03 02 01 give 0x01020304.
u32 le32(const u8 *p)
{
    return (u32)p[0] | ((u32)p[1] << 8) | ((u32)p[2] << 16) | ((u32)p[3] << 24);
}

// Erased flash reads as 0xff, so this tells which parts of a header chunk were left unwritten. A
// length of 0 gives true.
bool all_ff(const u8 *p, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (p[i] != 0xff)
            return false;
    return true;
}

// The device argument is unnamed because the directory already leads to it. The result is null
// when the name exists, which one test below relies on.
yaffs_obj *mkfile(CoreDev &, yaffs_obj *dir, const char *name)
{
    return yaffs_create_file(dir, name, S_IFREG | 0644, 0, 0);
}

// The buffer has room for the longest name and its NUL, so the 255-character name comes back
// whole.
std::string name_of(yaffs_obj *obj)
{
    char buf[YAFFS_MAX_NAME_LENGTH + 1];
    yaffs_get_obj_name(obj, buf, sizeof(buf));
    return buf;
}

TEST(YaffsObj, BuiltInDirectories)
{
    CoreDev c;
    struct Case {
        yaffs_obj *obj;
        u32 id;
        u32 mode;
    };
    // The modes are octal: 040000 is the directory type, and the low digits are the permissions.
    // The last two directories carry no permission bits at all.
    const Case cases[] = {
        {c.dev.root_dir, 1, 040755},
        {c.dev.lost_n_found, 2, 040700},
        {c.dev.unlinked_dir, 3, 040000},
        {c.dev.del_dir, 4, 040000},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.id);
        ASSERT_NE(k.obj, nullptr);
        EXPECT_EQ(k.obj->obj_id, k.id);
        EXPECT_EQ(k.obj->yst_mode, k.mode);
        EXPECT_TRUE(k.obj->fake);
        EXPECT_FALSE(k.obj->rename_allowed);
        EXPECT_EQ(yaffs_find_by_number(&c.dev, k.id), k.obj);
    }
    EXPECT_EQ(c.dev.lost_n_found->parent, c.dev.root_dir);
    EXPECT_EQ(yaffs_find_by_name(c.root(), "lost+found"), c.dev.lost_n_found);
    EXPECT_EQ(name_of(c.dev.lost_n_found), "lost+found");
    // Built-in directories other than the root get no header unless forced.
    EXPECT_EQ(yaffs_update_oh(c.dev.lost_n_found, NULL, 0, 0, 0, NULL), 0);
    // A header chunk of 0 stands for an object with no header on flash, so the unforced update
    // above must leave it at 0 and write nothing.
    EXPECT_EQ(c.dev.lost_n_found->hdr_chunk, 0);
    EXPECT_TRUE(c.writes.empty());
}

TEST(YaffsObj, FirstObjectsIdsAndHeaderBytes)
{
    CoreDev c;
    // The four bytes of the uid all differ, so a swapped or shifted byte in the stored word would
    // show.
    yaffs_obj *f = yaffs_create_file(c.root(), "hello", S_IFREG | 0644, 0x01020304, 5);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->obj_id, 257u);
    // With 64 chunks per block, chunk 64 is the first chunk of block 1.
    EXPECT_EQ(f->hdr_chunk, 64);
    const u8 *h = c.chunk_cells(f->hdr_chunk);
    EXPECT_EQ(le32(h + 0), 1u);
    EXPECT_EQ(le32(h + 4), 1u);
    EXPECT_EQ(h[8], 0xff);
    EXPECT_EQ(h[9], 0xff);
    EXPECT_EQ(0, memcmp(h + 10, "hello\0\0\0", 8));
    // The name field is 256 bytes, from 10 to 265. The five letters end at 14, and everything
    // after them must be zero rather than erased.
    for (int i = 15; i < 266; i++)
        ASSERT_EQ(h[i], 0) << i;
    // Two bytes of padding bring the mode to offset 268, a multiple of 4. They are never filled
    // in, so they stay erased.
    EXPECT_TRUE(all_ff(h + 266, 2));
    EXPECT_EQ(le32(h + 268), (u32)(S_IFREG | 0644));
    EXPECT_EQ(le32(h + 272), 0x01020304u);
    EXPECT_EQ(le32(h + 276), 5u);
    EXPECT_EQ(le32(h + 292), 0u);                 // file size low
    EXPECT_EQ(le32(h + 296), 0xffffffffu);        // equiv_id
    EXPECT_TRUE(all_ff(h + 300, 160));            // alias
    EXPECT_EQ(le32(h + 460), 0u);                 // rdev
    EXPECT_TRUE(all_ff(h + 464, 24));
    EXPECT_EQ(le32(h + 488), 0u);
    EXPECT_EQ(le32(h + 492), 0u);
    EXPECT_EQ(le32(h + 496), 0u);                 // file size high
    EXPECT_EQ(le32(h + 500), 0xffffffffu);
    EXPECT_EQ(le32(h + 504), 0u);
    EXPECT_EQ(le32(h + 508), 0u);
    // The header proper takes the first 512 bytes of the 2048-byte chunk, and the rest stays as
    // the erase left it.
    EXPECT_TRUE(all_ff(h + 512, 2048 - 512));

    ASSERT_EQ(c.writes.size(), 2u); // the file's header, then the root's
    // Chunk id 0 in the tags marks a header; data chunks count from 1. The extra fields repeat the
    // parent and type so that they can be read without the chunk's data.
    const yaffs_ext_tags &t = c.writes[0].tags;
    EXPECT_EQ(t.obj_id, 257u);
    EXPECT_EQ(t.chunk_id, 0u);
    EXPECT_EQ(t.serial_number, 1u);
    EXPECT_EQ(t.extra_available, 1u);
    EXPECT_EQ(t.extra_parent_id, 1u);
    EXPECT_EQ(t.extra_obj_type, (u32)YAFFS_OBJECT_TYPE_FILE);

    // The root's header: a directory leaves the size and equiv words erased.
    EXPECT_EQ(c.writes[1].tags.obj_id, 1u);
    const u8 *r = c.chunk_cells(c.root()->hdr_chunk);
    EXPECT_EQ(le32(r + 0), 3u);
    // The root has no parent, so its parent word is 0, while the file above names the root's id 1.
    EXPECT_EQ(le32(r + 4), 0u);
    EXPECT_EQ(le32(r + 292), 0xffffffffu);
    EXPECT_EQ(le32(r + 296), 0xffffffffu);
    EXPECT_EQ(le32(r + 496), 0xffffffffu);

    yaffs_obj *d = yaffs_create_dir(c.root(), "d", S_IFDIR | 0755, 0, 0);
    yaffs_obj *s = yaffs_create_symlink(d, "s", S_IFLNK | 0777, 0, 0, "/tmp/x");
    EXPECT_EQ(d->obj_id, 258u);
    EXPECT_EQ(s->obj_id, 259u);
    const u8 *sh = c.chunk_cells(s->hdr_chunk);
    EXPECT_EQ(0, strcmp((const char *)sh + 300, "/tmp/x"));
    // The alias field runs from 300 to 459, so this is its last byte; it must be zero for the
    // stored target to end inside the field.
    EXPECT_EQ(sh[459], 0);
    EXPECT_EQ(le32(sh + 4), 258u);
    c.check_invariants();
}

// An id's bucket is its remainder by 256. The root, id 1, already sits in bucket 1, so a fresh
// device gives 257 there. With 257 taken, the next free id of that bucket is 257 + 256 = 513. Four
// extra objects make five with the root, which is too many, and the search moves on to bucket 2
// and gives 258.
TEST(YaffsObj, IdsComeFromUncrowdedBuckets)
{
    struct Case {
        const char *name;
        std::vector<int> extra_ids; // made before the new object
        u32 expected;
    };
    const Case cases[] = {
        {"fresh", {}, 257},
        {"id taken in the bucket", {257}, 513},
        {"bucket 1 crowded", {257, 513, 769, 1025}, 258},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        CoreDev c;
        // Passing an explicit id places the object in a known bucket, whereas -1 below asks the
        // core to choose the id.
        for (int id : k.extra_ids)
            ASSERT_NE(yaffs_new_obj(&c.dev, id, YAFFS_OBJECT_TYPE_SPECIAL), nullptr);
        yaffs_obj *obj = yaffs_new_obj(&c.dev, -1, YAFFS_OBJECT_TYPE_SPECIAL);
        EXPECT_EQ(obj->obj_id, k.expected);
        EXPECT_GE(obj->obj_id, 256u);
        // A new object waits in lost+found until it is placed.
        EXPECT_EQ(obj->parent, c.dev.lost_n_found);
    }
}

TEST(YaffsNames, ShortNamesSumsAndLookups)
{
    CoreDev c;
    const std::string n15(15, 'a');
    const std::string n16(16, 'b');
    yaffs_obj *a = mkfile(c, c.root(), n15.c_str());
    yaffs_obj *b = mkfile(c, c.root(), n16.c_str());
    EXPECT_EQ(std::string(a->short_name), n15);
    EXPECT_EQ(a->short_name[0] != 0, true);
    // An object keeps names of up to 15 characters in memory. An empty short name means the full
    // one has to be fetched from flash.
    EXPECT_EQ(b->short_name[0], 0);
    u32 reads = c.dev.n_page_reads;
    EXPECT_EQ(yaffs_find_by_name(c.root(), n16.c_str()), b);
    EXPECT_GT(c.dev.n_page_reads, reads); // the long name comes from the header
    EXPECT_EQ(name_of(b), n16);

    // Case differences give equal sums; the full comparison still tells them apart.
    EXPECT_EQ(yaffs_calc_name_sum("Hello"), yaffs_calc_name_sum("hello"));
    yaffs_obj *lower = mkfile(c, c.root(), "hello");
    yaffs_obj *upper = mkfile(c, c.root(), "Hello");
    ASSERT_NE(upper, nullptr);
    EXPECT_NE(lower, upper);
    EXPECT_EQ(yaffs_find_by_name(c.root(), "Hello"), upper);
    EXPECT_EQ(yaffs_find_by_name(c.root(), "hello"), lower);
    // This spelling has the same sum as both stored names, so only the full comparison can reject
    // it.
    EXPECT_EQ(yaffs_find_by_name(c.root(), "HELLO"), nullptr);
    EXPECT_EQ(mkfile(c, c.root(), "hello"), nullptr); // the name exists
    EXPECT_EQ(yaffs_calc_name_sum(NULL), 0);
    // Each character counts by its position and its low five bits, which drop the case: 1 * 1 + 2
    // * 2 = 5.
    EXPECT_EQ(yaffs_calc_name_sum("ab"), (u16)(1 * ('a' & 0x1f) + 2 * ('b' & 0x1f)));
}

TEST(YaffsNames, LongestNameIsFoundAgain)
{
    CoreDev c;
    const std::string longest(255, 'n');
    yaffs_obj *f = mkfile(c, c.root(), longest.c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(yaffs_find_by_name(c.root(), longest.c_str()), f);
    EXPECT_EQ(name_of(f), longest);
    const std::string shorter(254, 'n');
    // The shorter name is a prefix of the stored one, so a comparison that stopped at its end
    // would wrongly match.
    EXPECT_EQ(yaffs_find_by_name(c.root(), shorter.c_str()), nullptr);
    // One more character than the VFS passes is refused by a rename.
    const std::string too_long(256, 'n');
    EXPECT_EQ(yaffs_rename_obj(c.root(), longest.c_str(), c.root(), too_long.c_str()), 0);
}

TEST(YaffsNames, GeneratedNames)
{
    CoreDev c;
    // Made directly with an id, the object has neither a name nor a header, so its name has to be
    // built from the id.
    yaffs_obj *obj = yaffs_new_obj(&c.dev, 300, YAFFS_OBJECT_TYPE_SPECIAL);
    EXPECT_EQ(name_of(obj), "obj300");
    yaffs_set_obj_name(obj, "");
    EXPECT_EQ(std::string(obj->short_name), "obj300");
    // Five bytes hold four characters and the NUL, so "obj300" is cut to "obj3".
    char small[5] = {};
    yaffs_fix_null_name(obj, small, sizeof(small));
    EXPECT_EQ(std::string(small), "obj3");
}

TEST(YaffsObj, LazyLoadReadsDetailsFromTheHeader)
{
    CoreDev c;
    // The name has 16 characters, one too many for the short name, so the lookup also needs the
    // header.
    yaffs_obj *s = yaffs_create_symlink(c.root(), "a-long-link-name", S_IFLNK | 0777, 7, 8, "target");
    ASSERT_NE(s, nullptr);
    // As a scan leaves an object whose details stay on flash.
    kfree(s->variant.symlink_variant.alias);
    s->variant.symlink_variant.alias = NULL;
    s->yst_mode = 0;
    s->yst_uid = 0;
    s->sum = 0;
    // This flag marks the details as still on flash. The lookup that follows does the loading
    // itself, with no separate call, and clears the flag.
    s->lazy_loaded = 1;
    EXPECT_EQ(yaffs_find_by_name(c.root(), "a-long-link-name"), s);
    EXPECT_FALSE(s->lazy_loaded);
    EXPECT_EQ(s->yst_mode, (u32)(S_IFLNK | 0777));
    EXPECT_EQ(s->yst_uid, 7u);
    // The caller gets its own copy of the target and must free it; the object's alias is still
    // there for the length query afterwards.
    char *alias = yaffs_get_symlink_alias(s);
    EXPECT_EQ(std::string(alias), "target");
    kfree(alias);
    EXPECT_EQ(yaffs_get_obj_length(s), 6);
    // The number is the directory entry type as Linux has it: 10 is a symbolic link. Later tests
    // expect 1 for a FIFO, 4 for a directory and 8 for a regular file.
    EXPECT_EQ(yaffs_get_obj_type(s), 10u);
}

TEST(YaffsRename, OntoExistingTargets)
{
    struct Case {
        const char *name;
        int target; // 0 none, 1 file, 2 empty dir, 3 non-empty dir
        int result;
    };
    const Case cases[] = {
        {"free name", 0, 1},
        {"onto a file", 1, 1},
        {"onto an empty directory", 2, 1},
        {"onto a non-empty directory", 3, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        CoreDev c;
        yaffs_obj *sub = yaffs_create_dir(c.root(), "sub", S_IFDIR | 0755, 0, 0);
        // For directory targets the source is a directory too, so the refusal in the last case
        // comes from the target's contents and not from a mismatch of types.
        yaffs_obj *src = k.target >= 2 ? yaffs_create_dir(c.root(), "src", S_IFDIR | 0755, 0, 0)
                                       : mkfile(c, c.root(), "src");
        yaffs_obj *existing = NULL;
        if (k.target == 1)
            existing = mkfile(c, sub, "dst");
        if (k.target >= 2)
            existing = yaffs_create_dir(sub, "dst", S_IFDIR | 0755, 0, 0);
        if (k.target == 3)
            mkfile(c, existing, "inner");
        // The id is saved now because a successful rename frees the replaced object, and its
        // pointer must not be read after that.
        u32 existing_id = existing ? existing->obj_id : 0;

        // Dropping the setup's writes makes entry 0 the first chunk the rename itself writes.
        c.writes.clear();
        EXPECT_EQ(yaffs_rename_obj(c.root(), "src", sub, "dst"), k.result);
        if (!k.result) {
            EXPECT_EQ(yaffs_find_by_name(c.root(), "src"), src);
            continue;
        }
        EXPECT_EQ(yaffs_find_by_name(sub, "dst"), src);
        EXPECT_EQ(yaffs_find_by_name(c.root(), "src"), nullptr);
        if (existing_id) {
            // The first header written names the object it replaces, before that one goes.
            ASSERT_FALSE(c.writes.empty());
            EXPECT_EQ(c.writes[0].tags.obj_id, src->obj_id);
            EXPECT_EQ(c.writes[0].tags.extra_shadows, 1u);
            // Offset 504 holds the id of the shadowed object. If power fails between the two
            // headers, this word tells a later mount that the old target was replaced.
            EXPECT_EQ(le32(c.chunk_cells(c.writes[0].chunk) + 504), existing_id);
            EXPECT_EQ(yaffs_find_by_number(&c.dev, existing_id), nullptr);
        }
        // The final header shadows nothing.
        EXPECT_EQ(le32(c.chunk_cells(src->hdr_chunk) + 504), 0u);
        EXPECT_EQ(le32(c.chunk_cells(src->hdr_chunk) + 4), sub->obj_id);
        c.check_invariants();
    }
}

TEST(YaffsUnlink, HardLinkPromotionAndOpenFiles)
{
    CoreDev c;
    yaffs_obj *d = yaffs_create_dir(c.root(), "d", S_IFDIR | 0755, 0, 0);
    yaffs_obj *f = mkfile(c, c.root(), "f");
    // Linking returns the file itself, not the new link object, which has to be looked up by name.
    ASSERT_EQ(yaffs_link_obj(c.root(), "l1", f), f);
    ASSERT_EQ(yaffs_link_obj(d, "l2", f), f);
    // The count is the file's own name plus its two hard links.
    EXPECT_EQ(yaffs_get_obj_link_count(f), 3);
    yaffs_obj *l2 = yaffs_find_by_name(d, "l2");
    EXPECT_EQ(yaffs_get_obj_inode(l2), (int)f->obj_id);
    EXPECT_EQ(yaffs_get_obj_type(l2), 8u);
    EXPECT_EQ(yaffs_get_equivalent_obj(l2), f);

    // The file takes the name and directory of its first hard link (the newest), which goes.
    int n_obj = c.dev.n_obj;
    EXPECT_EQ(yaffs_unlinker(c.root(), "f"), 1);
    EXPECT_EQ(yaffs_find_by_name(c.root(), "f"), nullptr);
    EXPECT_EQ(yaffs_find_by_name(d, "l2"), f);
    EXPECT_EQ(f->parent, d);
    EXPECT_EQ(yaffs_get_obj_link_count(f), 2);
    // The object that goes is the link l2. The file's object and id stay, so holders of the file
    // see no change.
    EXPECT_EQ(c.dev.n_obj, n_obj - 1);
    c.check_invariants();

    // An open file without links left moves to the unlinked directory; its count is then 0.
    int dummy_inode;
    // Only a non-null pointer is needed here to make the file count as open, so the address of a
    // local will do.
    f->my_inode = &dummy_inode;
    // The file now carries the name l2, and the one link left, l1, is promoted in the same way,
    // moving the file back to the root.
    EXPECT_EQ(yaffs_unlinker(d, "l2"), 1);
    EXPECT_EQ(yaffs_find_by_name(d, "l2"), nullptr);
    EXPECT_EQ(yaffs_find_by_name(c.root(), "l1"), f);
    EXPECT_EQ(yaffs_unlink_obj(f), 1);
    EXPECT_EQ(f->parent, c.dev.unlinked_dir);
    EXPECT_TRUE(f->unlinked);
    EXPECT_EQ(yaffs_get_obj_link_count(f), 0);
    // Freed while the inode holds it, it only waits for the inode.
    f->my_inode = NULL;
    EXPECT_EQ(yaffs_del_obj(f), 1);
    EXPECT_EQ(yaffs_find_by_number(&c.dev, f->obj_id), nullptr);
    c.check_invariants();
}

TEST(YaffsUnlink, DirectoriesAndSpecials)
{
    CoreDev c;
    yaffs_obj *d = yaffs_create_dir(c.root(), "d", S_IFDIR | 0755, 0, 0);
    mkfile(c, d, "inner");
    yaffs_obj *fifo = yaffs_create_special(c.root(), "p", S_IFIFO | 0600, 0, 0, 0);
    EXPECT_EQ(yaffs_get_obj_type(fifo), 1u);
    EXPECT_EQ(yaffs_get_obj_type(d), 4u);
    EXPECT_TRUE(yaffs_is_non_empty_dir(d));
    EXPECT_EQ(yaffs_unlinker(c.root(), "d"), 0);
    // Removing the only child is what lets the same unlink of the directory, refused just before,
    // succeed on the next line.
    EXPECT_EQ(yaffs_unlinker(d, "inner"), 1);
    EXPECT_EQ(yaffs_unlinker(c.root(), "d"), 1);
    EXPECT_EQ(yaffs_unlinker(c.root(), "p"), 1);
    EXPECT_EQ(yaffs_unlinker(c.root(), "missing"), 0);
    EXPECT_EQ(yaffs_unlinker(c.root(), "lost+found"), 0);
    EXPECT_FALSE(yaffs_is_non_empty_dir(c.root()) &&
                 yaffs_find_by_name(c.root(), "d") != nullptr);
    // Only lost+found is left in the root; every header chunk went with its object.
    EXPECT_EQ(c.dev.n_obj, 4);
    c.check_invariants();
}

TEST(YaffsDirs, DeferredUpdatesQueueDirectories)
{
    log_reset();
    yaffs_trace_mask |= YAFFS_TRACE_BACKGROUND;
    CoreDev c;
    // This must be set before the first create, or the root's header would be written at once and
    // its chunk would not be 0 below.
    c.dev.param.deferred_dir_update = 1;
    yaffs_obj *d = yaffs_create_dir(c.root(), "d", S_IFDIR | 0755, 0, 0);
    mkfile(c, d, "x");
    mkfile(c, d, "y");
    EXPECT_EQ(c.root()->hdr_chunk, 0);
    EXPECT_TRUE(log_contains("yaffs: Added object 1 to dirty directories\n"));
    // Two files go into directory 257, but it is queued only at the first one, since it is already
    // waiting when the second arrives.
    EXPECT_EQ(log_count("Added object 257 to dirty directories"), 1); // queued once
    yaffs_update_dirty_dirs(&c.dev);
    EXPECT_GT(c.root()->hdr_chunk, 0);
    EXPECT_GT(d->hdr_chunk, 0);
    EXPECT_TRUE(list_empty(&c.dev.dirty_dirs));
    EXPECT_FALSE(d->dirty);
    EXPECT_TRUE(log_contains("yaffs: Update directory 257\n"));
    c.check_invariants();
}

TEST(YaffsObj, Yaffs1DeletionSoftDeletesData)
{
    CoreOptions o;
    o.yaffs2 = false;
    CoreDev c(o);
    yaffs_obj *f = mkfile(c, c.root(), "f");
    std::vector<u8> data(3 * 2048, 0x11);
    ASSERT_EQ(yaffs_wr_file(f, data.data(), 0, (int)data.size(), 0), (int)data.size());
    // The flush puts the data and header on flash before the free chunks are counted, so the later
    // difference comes from the deletion alone.
    ASSERT_EQ(yaffs_flush_file(f, 1, 0, 1), 1);
    int free_before = c.dev.n_free_chunks;
    EXPECT_EQ(yaffs_unlinker(c.root(), "f"), 1);
    // The object outlives its unlink because its data chunks still refer to it, so the pointer can
    // still be read here.
    EXPECT_TRUE(f->deleted);
    EXPECT_TRUE(f->soft_del);
    EXPECT_EQ(f->parent, c.dev.del_dir);
    EXPECT_EQ(c.dev.n_deleted_files, 1);
    // The data chunks count as free now; collection removes them later.
    EXPECT_GE(c.dev.n_free_chunks, free_before + 3);
    c.check_invariants();
}

TEST(YaffsObj, Yaffs2DeletionRemovesEverything)
{
    CoreDev c;
    yaffs_obj *f = mkfile(c, c.root(), "f");
    // 3 * 2048 + 100 bytes take four chunks, the last one partly filled, so the deletion also
    // covers a short tail.
    std::vector<u8> data(3 * 2048 + 100, 0x22);
    ASSERT_EQ(yaffs_wr_file(f, data.data(), 0, (int)data.size(), 0), (int)data.size());
    ASSERT_EQ(yaffs_flush_file(f, 1, 0, 1), 1);
    // The id is kept apart because the unlink frees the object at once, unlike the yaffs1 case
    // above.
    u32 id = f->obj_id;
    int n_tnodes = c.dev.n_tnodes;
    EXPECT_EQ(yaffs_unlinker(c.root(), "f"), 1);
    EXPECT_EQ(yaffs_find_by_number(&c.dev, id), nullptr);
    EXPECT_LT(c.dev.n_tnodes, n_tnodes);
    EXPECT_EQ(c.dev.n_deleted_files, 0);
    // The deletion header is a shrink header: its block keeps the flag.
    bool shrink = false;
    // The header may land in any block, so the flag is gathered over the device's whole range,
    // both ends included.
    for (int b = c.dev.internal_start_block; b <= c.dev.internal_end_block; b++)
        shrink |= yaffs_get_block_info(&c.dev, b)->has_shrink_hdr;
    EXPECT_TRUE(shrink);
    c.check_invariants();
}

TEST(YaffsObj, XattrEntryPoints)
{
    CoreDev c;
    yaffs_obj *f = mkfile(c, c.root(), "f");
    yaffs_obj *bare = yaffs_new_obj(&c.dev, -1, YAFFS_OBJECT_TYPE_SPECIAL);
    char buf[16];
    // The codes are the negated Linux numbers: 61 is ENODATA and 17 is EEXIST. An object without a
    // header has nowhere to hold attributes, so the answer is the same as for a missing name.
    EXPECT_EQ(yaffs_get_xattrib(bare, "user.a", buf, sizeof(buf)), -61); // no header chunk
    EXPECT_EQ(yaffs_list_xattrib(f, buf, sizeof(buf)), 0);
    // Even an empty list settles whether the object has attributes, and the answer is remembered
    // in the object.
    EXPECT_TRUE(f->xattr_known);
    EXPECT_EQ(yaffs_get_xattrib(f, "user.a", buf, sizeof(buf)), -61);
    int old_hdr = f->hdr_chunk;
    EXPECT_EQ(yaffs_set_xattrib(f, "user.a", "v", 1, 0), 0);
    // A written flash page cannot be changed in place, so storing an attribute writes the whole
    // header to a new chunk.
    EXPECT_NE(f->hdr_chunk, old_hdr);
    EXPECT_EQ(yaffs_get_xattrib(f, "user.a", buf, sizeof(buf)), 1);
    // A refused set leaves the header chunk as it is.
    old_hdr = f->hdr_chunk;
    EXPECT_EQ(yaffs_set_xattrib(f, "user.a", "w", 1, YAFFS_XATTR_CREATE), -17);
    EXPECT_EQ(f->hdr_chunk, old_hdr);
    EXPECT_EQ(yaffs_remove_xattrib(f, "user.a"), 0);
    EXPECT_EQ(yaffs_remove_xattrib(f, "user.a"), -61);
    EXPECT_EQ(yaffs_list_xattrib(f, buf, sizeof(buf)), 0);
}

} // namespace
