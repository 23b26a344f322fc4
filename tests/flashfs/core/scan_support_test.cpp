// What scans and checkpoints use from the core: chunks put into files while scanning, shadowed
// objects, hard-link fixup, retyping, header sizes, emptying lost+found and the -2 finder marker.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "flashfs/yaffs_nand.h"
#include "platform/kernel/fs/fs.h"
#include "tests/flashfs/core/core_fixture.h"

namespace {

// Writes one full 2048-byte chunk with hand-made tags straight to flash. No object's chunk map
// refers to it yet, so the returned chunk number still has to go to yaffs_put_chunk_in_file, as it
// would when a scan meets the chunk.
int write_data_chunk(CoreDev &c, u32 obj, u32 chunk_id, u32 serial)
{
    std::vector<u8> data(2048, (u8)serial);
    yaffs_ext_tags t = {};
    t.obj_id = obj;
    t.chunk_id = chunk_id;
    t.n_bytes = 2048;
    t.serial_number = serial;
    return yaffs_write_new_chunk(&c.dev, data.data(), &t, 0);
}

TEST(YaffsScanSupport, PutChunkWhileScanning)
{
    struct Case {
        const char *name;
        int in_scan;
        u32 old_serial, new_serial;
        bool new_kept;
    };
    // Serial numbers are compared modulo 4: 1 then 2 is the next one, and so is 3 then 0, because
    // (3 + 1) & 3 is 0. With 2 then 1 the chunk already in the map is the newer one and stays. A
    // backward scan meets the newest chunk first, so it keeps that one whatever the serials say.
    const Case cases[] = {
        {"forward, next serial", 1, 1, 2, true},
        {"forward, serial wraps", 1, 3, 0, true},
        {"forward, older serial", 1, 2, 1, false},
        {"backward keeps the first seen", -1, 1, 2, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        CoreDev c;
        yaffs_obj *f = yaffs_new_obj(&c.dev, 300, YAFFS_OBJECT_TYPE_FILE);
        int old_chunk = write_data_chunk(c, 300, 1, k.old_serial);
        int new_chunk = write_data_chunk(c, 300, 1, k.new_serial);
        // Both calls return 1 even when the offered chunk is dropped, so the outcome has to be
        // read from the chunk map and the page bitmap.
        ASSERT_EQ(yaffs_put_chunk_in_file(f, 1, old_chunk, k.in_scan), 1);
        ASSERT_EQ(yaffs_put_chunk_in_file(f, 1, new_chunk, k.in_scan), 1);
        int kept = k.new_kept ? new_chunk : old_chunk;
        int gone = k.new_kept ? old_chunk : new_chunk;
        EXPECT_EQ(yaffs_find_chunk_in_file(f, 1, NULL), kept);
        // The chunk number splits into a block (quotient) and a page in it (remainder). The
        // loser's bit must be clear, or its block would hold a live page that no object refers to.
        EXPECT_FALSE(yaffs_check_chunk_bit(&c.dev, gone / c.cpb(), gone % c.cpb()));
        // The second chunk competes for the same place in the file, so it must not be counted as
        // an additional one.
        EXPECT_EQ(f->n_data_chunks, 1);
        c.check_invariants();
    }
    // A data chunk of an object that is not a file is dropped during a scan.
    CoreDev c;
    yaffs_obj *d = yaffs_new_obj(&c.dev, 301, YAFFS_OBJECT_TYPE_DIRECTORY);
    int chunk = write_data_chunk(c, 301, 1, 1);
    // The result is 1 here too: dropping the chunk is no failure that would stop a scan.
    EXPECT_EQ(yaffs_put_chunk_in_file(d, 1, chunk, -1), 1);
    EXPECT_FALSE(yaffs_check_chunk_bit(&c.dev, chunk / c.cpb(), chunk % c.cpb()));
}

TEST(YaffsScanSupport, ShadowedObjectsAndHardLinkFixup)
{
    CoreDev c;
    // The last argument tells the scan direction: 0 is forward and creates the shadowed object, 1
    // is backward.
    yaffs_handle_shadowed_obj(&c.dev, 500, 0);
    yaffs_obj *s = yaffs_find_by_number(&c.dev, 500);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->variant_type, (u32)YAFFS_OBJECT_TYPE_FILE);
    EXPECT_TRUE(s->is_shadowed);
    EXPECT_TRUE(s->valid);
    EXPECT_EQ(s->parent, c.dev.unlinked_dir);
    EXPECT_EQ(s->variant.file_variant.shrink_size, 0);
    // A backward scan leaves an object it already has alone.
    yaffs_obj *existing = yaffs_new_obj(&c.dev, 501, YAFFS_OBJECT_TYPE_DIRECTORY);
    yaffs_handle_shadowed_obj(&c.dev, 501, 1);
    EXPECT_FALSE(existing->is_shadowed);

    yaffs_obj *target = yaffs_new_obj(&c.dev, 600, YAFFS_OBJECT_TYPE_FILE);
    yaffs_obj *l1 = yaffs_new_obj(&c.dev, 601, YAFFS_OBJECT_TYPE_HARDLINK);
    yaffs_obj *l2 = yaffs_new_obj(&c.dev, 602, YAFFS_OBJECT_TYPE_HARDLINK);
    l1->variant.hardlink_variant.equiv_id = 600;
    l2->variant.hardlink_variant.equiv_id = 999; // not on flash
    // The hard_links node first chains the links on this temporary list. The fixup then moves it
    // to the target's own list, or leaves it linked to itself if no target is found.
    LIST_HEAD(hard_list);
    list_add(&l1->hard_links, &hard_list);
    list_add(&l2->hard_links, &hard_list);
    yaffs_link_fixup(&c.dev, &hard_list);
    EXPECT_EQ(l1->variant.hardlink_variant.equiv_obj, target);
    // The object itself counts as one and l1 as the second; l2 adds nothing because its target 999
    // does not exist.
    EXPECT_EQ(yaffs_get_obj_link_count(target), 2);
    EXPECT_EQ(l2->variant.hardlink_variant.equiv_obj, nullptr);
    EXPECT_TRUE(list_empty(&l2->hard_links));
    // A link without its target answers for itself.
    EXPECT_EQ(yaffs_get_obj_inode(l2), 602);
    EXPECT_EQ(yaffs_get_obj_type(l2), 8u);
}

TEST(YaffsScanSupport, RetypeAndHeaderSizes)
{
    CoreDev c;
    yaffs_obj *f = yaffs_create_file(c.root(), "f", S_IFREG | 0644, 0, 0);
    std::vector<u8> data(4096, 1);
    // 4096 bytes fill two chunks, so the retyping has data to give back before the file becomes a
    // directory.
    yaffs_wr_file(f, data.data(), 0, 4096, 1);
    yaffs_retype_obj(f, YAFFS_OBJECT_TYPE_DIRECTORY);
    EXPECT_EQ(f->variant_type, (u32)YAFFS_OBJECT_TYPE_DIRECTORY);
    // list_empty holds only for an initialised list head, so this also shows that the directory
    // part was set up.
    EXPECT_TRUE(list_empty(&f->variant.dir_variant.children));
    EXPECT_EQ(f->n_data_chunks, 0);
    // A directory keeps its type.
    yaffs_retype_obj(f, YAFFS_OBJECT_TYPE_FILE);
    EXPECT_EQ(f->variant_type, (u32)YAFFS_OBJECT_TYPE_DIRECTORY);
    c.check_invariants();

    struct Case {
        u32 low, high;
        s64 size;
    };
    // A high word of all ones means that only the low word counts, and 0x80000000 must not turn
    // negative. Otherwise the size is high * 2^32 + low: 1 and 5 give 0x100000005.
    const Case cases[] = {{0x80000000u, 0xffffffffu, 0x80000000ll},
                          {5, 1, 0x100000005ll},
                          {7, 0, 7}};
    for (const Case &k : cases) {
        yaffs_obj_hdr oh;
        yaffs_oh_init(&oh);
        oh.file_size_low = k.low;
        oh.file_size_high = k.high;
        EXPECT_EQ(yaffs_oh_to_size(&c.dev, &oh, 0), k.size);
    }
}

TEST(YaffsScanSupport, EmptyingLostAndFound)
{
    CoreDev c;
    yaffs_obj *lf = c.dev.lost_n_found;
    yaffs_obj *d = yaffs_create_dir(lf, "d", S_IFDIR | 0755, 0, 0);
    yaffs_create_file(d, "inner", S_IFREG | 0644, 0, 0);
    yaffs_create_file(lf, "f", S_IFREG | 0644, 0, 0);
    yaffs_empty_l_n_f(lf);
    EXPECT_FALSE(yaffs_is_non_empty_dir(lf));
    // All three created objects are gone, including "inner" one level down. What remains are the
    // device's four built-in directories.
    EXPECT_EQ(c.dev.n_obj, 4);
    c.check_invariants();
}

TEST(YaffsScanSupport, FinderMarkerClosesThePartlyWrittenBlock)
{
    CoreDev c;
    int first = write_data_chunk(c, 300, 1, 1);
    int block = first / c.cpb();
    // The marker is set while the current block has just one page written, so the next allocation
    // may not continue there.
    c.dev.alloc_block_finder = -2;
    int next = write_data_chunk(c, 300, 2, 1);
    // The block counts as full although most of its pages were never written; the next chunk
    // starts in the following block.
    EXPECT_EQ(yaffs_get_block_info(&c.dev, block)->block_state, YAFFS_BLOCK_STATE_FULL);
    EXPECT_EQ(next / c.cpb(), block + 1);
    c.check_invariants();
}

} // namespace
