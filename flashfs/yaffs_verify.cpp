// Consistency checks of the RAM state: block counters against the chunk bitmap, block-state
// counts, object headers against their objects, files' chunk maps against the flash, directory
// lists against parent pointers and the free-chunk count. They only report, and run only while
// the verification trace bits are set; a directory list that contradicts its parent pointers
// cannot be repaired at run time and stops the kernel.
#include <cstring>

#include "flashfs/yaffs_core.h"
#include "flashfs/yaffs_nand.h"
#include "flashfs/yaffs_trace.h"
#include "platform/kernel/bug.h"

namespace {

// Indexed by the numeric block state, so the order must follow enum yaffs_block_state; a state has
// to be checked against YAFFS_NUMBER_OF_BLOCK_STATES before it is used here.
const char *const block_state_name[YAFFS_NUMBER_OF_BLOCK_STATES] = {
    "Unknown", "Scanning", "Needs scan", "Empty",      "Allocating",
    "Full",    "Dirty",    "Checkpoint", "Collecting", "Dead",
};

// One set bit out of the given mask is enough, so passing two bits asks whether either of them is
// on.
bool trace_on(u32 bits)
{
    return (yaffs_trace_mask & bits) != 0;
}

bool skip_full_verification()
{
    return !trace_on(YAFFS_TRACE_VERIFY_FULL);
}

// Gates the checks that read chunks back from the flash, in yaffs_verify_obj and
// yaffs_verify_file; the checks that need only RAM state do not ask it.
bool skip_nand_verification()
{
    return !trace_on(YAFFS_TRACE_VERIFY_NAND);
}

bool is_fixed_dir(struct yaffs_dev *dev, struct yaffs_obj *dir)
{
    return dir == dev->root_dir || dir == dev->lost_n_found || dir == dev->unlinked_dir ||
           dir == dev->del_dir;
}

} // namespace

// Returns 1 to skip and 0 to check. The full-verification bit on its own also turns the ordinary
// checks on.
int yaffs_skip_verification(struct yaffs_dev *)
{
    return trace_on(YAFFS_TRACE_VERIFY | YAFFS_TRACE_VERIFY_FULL) ? 0 : 1;
}

// The tests do not depend on each other and none returns early, so one damaged block can produce
// several messages.
void yaffs_verify_blk(struct yaffs_dev *dev, struct yaffs_block_info *bi, int n)
{
    if (yaffs_skip_verification(dev))
        return;
    unsigned state = (unsigned)bi->block_state;
    // The range test has to come first because the later branch indexes the name table. The cast
    // to unsigned turns a negative state into a huge one, so a single comparison catches both
    // ends.
    if (state >= YAFFS_NUMBER_OF_BLOCK_STATES)
        yaffs_trace(YAFFS_TRACE_VERIFY, "Block %d has undefined state %d", n, (int)state);
    else if (state == YAFFS_BLOCK_STATE_UNKNOWN || state == YAFFS_BLOCK_STATE_SCANNING ||
             state == YAFFS_BLOCK_STATE_NEEDS_SCAN)
        yaffs_trace(YAFFS_TRACE_VERIFY, "Block %d has bad run-state %s", n,
                    block_state_name[state]);

    // Soft-deleted chunks are still counted in pages_in_use, so the live count is the difference.
    // With 64 chunks per block, 10 in use and 12 soft-deleted are each in range, but the live
    // count of -2 exposes the mismatch.
    int cpb = (int)dev->param.chunks_per_block;
    int in_use = bi->pages_in_use;
    int soft_del = bi->soft_del_pages;
    int used = in_use - soft_del;
    if (in_use < 0 || in_use > cpb || soft_del < 0 || soft_del > cpb || used < 0 || used > cpb)
        yaffs_trace(YAFFS_TRACE_VERIFY,
                    "Block %d has illegal values pages_in_used %d soft_del_pages %d", n, in_use,
                    soft_del);

    // The bitmap is a second record of the same fact. It is compared with pages_in_use without
    // taking off the soft-deleted chunks, so such a chunk is expected to keep its bit.
    int counted = yaffs_count_chunk_bits(dev, n);
    if (counted != in_use)
        yaffs_trace(YAFFS_TRACE_VERIFY,
                    "Block %d has inconsistent values pages_in_use %d counted chunk bits %d", n,
                    in_use, counted);
}

// A collected block is either still marked as collecting or already erased and empty. The state
// test is outside the skip check, so it also runs with the verification bits clear, and it reports
// under the error bit.
void yaffs_verify_collected_blk(struct yaffs_dev *dev, struct yaffs_block_info *bi, int n)
{
    yaffs_verify_blk(dev, bi, n);
    enum yaffs_block_state state = bi->block_state;
    if (state != YAFFS_BLOCK_STATE_COLLECTING && state != YAFFS_BLOCK_STATE_EMPTY)
        yaffs_trace(YAFFS_TRACE_ERROR, "Block %d is in state %d after gc, should be erased", n,
                    (int)state);
}

void yaffs_verify_blocks(struct yaffs_dev *dev)
{
    if (yaffs_skip_verification(dev))
        return;
    // Tallied afresh from the block descriptors, to be compared below with the counters the device
    // keeps as it runs.
    int counts[YAFFS_NUMBER_OF_BLOCK_STATES] = {};
    int illegal = 0;
    for (int b = dev->internal_start_block; b <= dev->internal_end_block; b++) {
        struct yaffs_block_info *bi = yaffs_get_block_info(dev, b);
        yaffs_verify_blk(dev, bi, b);
        // yaffs_verify_blk reports a bad state but does not stop the loop, so the state is tested
        // again before it serves as an index.
        unsigned state = (unsigned)bi->block_state;
        if (state < YAFFS_NUMBER_OF_BLOCK_STATES)
            counts[state]++;
        else
            illegal++;
    }

    yaffs_trace(YAFFS_TRACE_VERIFY, "Block summary");
    yaffs_trace(YAFFS_TRACE_VERIFY, "%d blocks have illegal states", illegal);
    // At most one block may be open for allocation at a time; none is fine too.
    if (counts[YAFFS_BLOCK_STATE_ALLOCATING] > 1)
        yaffs_trace(YAFFS_TRACE_VERIFY, "Too many allocating blocks");
    for (int i = 0; i < YAFFS_NUMBER_OF_BLOCK_STATES; i++)
        yaffs_trace(YAFFS_TRACE_VERIFY, "%s %d blocks", block_state_name[i], counts[i]);
    // The device's own counters must equal the tallies: with 5 blocks tallied as empty,
    // n_erased_blocks has to be 5 as well.
    if (dev->blocks_in_checkpt != counts[YAFFS_BLOCK_STATE_CHECKPOINT])
        yaffs_trace(YAFFS_TRACE_VERIFY, "Checkpoint block count wrong dev %d count %d",
                    dev->blocks_in_checkpt, counts[YAFFS_BLOCK_STATE_CHECKPOINT]);
    if (dev->n_erased_blocks != counts[YAFFS_BLOCK_STATE_EMPTY])
        yaffs_trace(YAFFS_TRACE_VERIFY, "Erased block count wrong dev %d count %d",
                    dev->n_erased_blocks, counts[YAFFS_BLOCK_STATE_EMPTY]);
    if (counts[YAFFS_BLOCK_STATE_COLLECTING] > 1)
        yaffs_trace(YAFFS_TRACE_VERIFY, "Too many collecting blocks %d (max is 1)",
                    counts[YAFFS_BLOCK_STATE_COLLECTING]);
}

// Compares a header and its tags, both read from flash, with the object in RAM. parent_check lets
// a caller leave out the parent tests when the object has no settled parent to compare.
void yaffs_verify_oh(struct yaffs_obj *obj, const struct yaffs_obj_hdr *oh,
                     const struct yaffs_ext_tags *tags, int parent_check)
{
    if (!obj || !tags || !oh) {
        yaffs_trace(YAFFS_TRACE_VERIFY, "Verifying object header tags %p obj %p oh %p",
                    (const void *)tags, (const void *)obj, (const void *)oh);
        return;
    }
    if (yaffs_skip_verification(obj->my_dev))
        return;

    if (oh->type <= YAFFS_OBJECT_TYPE_UNKNOWN || oh->type > YAFFS_OBJECT_TYPE_MAX)
        yaffs_trace(YAFFS_TRACE_VERIFY, "Obj %d header type is illegal value 0x%x",
                    (int)tags->obj_id, (unsigned)oh->type);
    if (tags->obj_id != obj->obj_id)
        yaffs_trace(YAFFS_TRACE_VERIFY, "Obj %d header mismatch obj_id %d", (int)tags->obj_id,
                    (int)obj->obj_id);

    // Object ids up to 1 are exempt, here and in the name tests below, so the root object may lack
    // a parent and a name.
    if (parent_check && tags->obj_id > 1 && !obj->parent)
        yaffs_trace(YAFFS_TRACE_VERIFY, "Obj %d header mismatch parent_id %d obj->parent is NULL",
                    (int)tags->obj_id, (int)oh->parent_obj_id);
    // One disagreement is allowed: the header names the unlinked directory while the object
    // already hangs in the deleted directory. A move between those two is therefore not expected
    // to show in the header.
    if (parent_check && obj->parent && oh->parent_obj_id != obj->parent->obj_id &&
        (oh->parent_obj_id != YAFFS_OBJECTID_UNLINKED ||
         obj->parent->obj_id != YAFFS_OBJECTID_DELETED))
        yaffs_trace(YAFFS_TRACE_VERIFY, "Obj %d header mismatch parent_id %d parent_obj_id %d",
                    (int)tags->obj_id, (int)oh->parent_obj_id, (int)obj->parent->obj_id);

    if (tags->obj_id > 1 && (u8)oh->name[0] == 0)
        yaffs_trace(YAFFS_TRACE_VERIFY, "Obj %d header name is NULL", (int)obj->obj_id);
    // Erased NAND reads as 0xff, so a name starting with that byte suggests that the header was
    // never written.
    if (tags->obj_id > 1 && (u8)oh->name[0] == 0xff)
        yaffs_trace(YAFFS_TRACE_VERIFY, "Obj %d header name is 0xff", (int)obj->obj_id);
}

// Looks up each chunk of the file in its map and reads the tags of the flash chunk found there;
// they must name this object and the same position in the file.
void yaffs_verify_file(struct yaffs_obj *obj)
{
    if (!obj || yaffs_skip_verification(obj->my_dev) || skip_nand_verification())
        return;
    struct yaffs_dev *dev = obj->my_dev;
    // Data chunks are numbered from 1. With 2048-byte chunks a size of 5000 gives 2 + 1 = 3, the
    // partly filled last chunk. A size of 4096 also gives 3, one past the end, which is harmless
    // because a position without a chunk is skipped.
    s64 last = obj->variant.file_variant.file_size / (s64)dev->data_bytes_per_chunk + 1;
    for (s64 i = 1; i <= last; i++) {
        int chunk = yaffs_find_chunk_in_file(obj, (int)i, NULL);
        // No chunk is mapped here, as in a hole of a sparse file, so there are no tags to compare.
        if (chunk <= 0)
            continue;
        struct yaffs_ext_tags tags = {};
        yaffs_rd_chunk_tags_nand(dev, chunk, NULL, &tags);
        if (tags.obj_id != obj->obj_id || tags.chunk_id != (u32)i)
            yaffs_trace(YAFFS_TRACE_VERIFY, "Object %d chunk_id %d NAND mismatch chunk %d tags (%d:%d)",
                        (int)obj->obj_id, (int)i, chunk, (int)tags.obj_id, (int)tags.chunk_id);
    }
}

// Checks the header chunk, the parent and then whatever belongs to the object's type. For a
// directory it goes on through yaffs_verify_dir and yaffs_verify_obj_in_dir, which call back here
// for the children, so the check descends the tree.
void yaffs_verify_obj(struct yaffs_obj *obj)
{
    if (!obj || obj->being_created)
        return;
    struct yaffs_dev *dev = obj->my_dev;
    // While a mount scan places objects, headers and lists disagree until it is done; the
    // checks after the mount look at the finished state.
    if (yaffs_skip_verification(dev) || dev->scanning)
        return;

    // The limits are inclusive chunk numbers. Blocks 1 to 3 with 64 chunks each give 64 to 255.
    int cpb = (int)dev->param.chunks_per_block;
    int chunk_min = dev->internal_start_block * cpb;
    int chunk_max = (dev->internal_end_block + 1) * cpb - 1;
    int hdr = obj->hdr_chunk;
    bool in_range = hdr >= chunk_min && hdr <= chunk_max;
    // The bitmap is consulted only for a chunk in range, because the chunk number is split into a
    // block and an offset to find the bit.
    bool valid = in_range && yaffs_check_chunk_bit(dev, hdr / cpb, hdr % cpb);
    bool fake = obj->fake;

    // A header chunk of 0 below the range means that none is recorded and is accepted. Fake
    // objects are left out, as they need no header on flash.
    if (!fake && ((!in_range && hdr != 0) || (in_range && !valid)))
        yaffs_trace(YAFFS_TRACE_VERIFY, "Obj %d has chunk_id %d %s %s", (int)obj->obj_id, hdr,
                    !in_range && hdr != 0 ? ",out of range" : "",
                    in_range && !valid ? ",marked as deleted" : "");

    // Only a header whose chunk is marked in use is read. If no temporary buffer can be had, this
    // comparison is dropped and the remaining checks still run.
    if (valid && !skip_nand_verification()) {
        u8 *buffer = yaffs_get_temp_buffer(dev);
        if (buffer) {
            struct yaffs_ext_tags tags = {};
            yaffs_rd_chunk_tags_nand(dev, hdr, buffer, &tags);
            struct yaffs_obj_hdr oh;
            yaffs_oh_decode(buffer, &oh);
            yaffs_verify_oh(obj, &oh, &tags, 1);
            yaffs_release_temp_buffer(dev, buffer);
        }
    }

    // A fake object may lack a parent, but if it has one, the second branch still requires that to
    // be a directory.
    if (!fake && (!obj->parent || obj->parent->my_dev != dev)) {
        yaffs_trace(YAFFS_TRACE_VERIFY, "Obj %d has parent pointer %p which does not look like an object",
                    (int)obj->obj_id, (void *)obj->parent);
    } else if (obj->parent && obj->parent->variant_type != YAFFS_OBJECT_TYPE_DIRECTORY) {
        yaffs_trace(YAFFS_TRACE_VERIFY, "Obj %d's parent is not a directory (type %d)",
                    (int)obj->obj_id, (int)obj->parent->variant_type);
    }

    switch (obj->variant_type) {
    case YAFFS_OBJECT_TYPE_FILE:
        yaffs_verify_file(obj);
        break;
    case YAFFS_OBJECT_TYPE_DIRECTORY:
        yaffs_verify_dir(obj);
        break;
    case YAFFS_OBJECT_TYPE_SYMLINK:
    case YAFFS_OBJECT_TYPE_HARDLINK:
    case YAFFS_OBJECT_TYPE_SPECIAL:
        break;
    default:
        yaffs_trace(YAFFS_TRACE_VERIFY, "Obj %d has illegaltype %d", (int)obj->obj_id,
                    (int)obj->variant_type);
        break;
    }
}

// Goes through the hash buckets rather than the directory tree, so an object missing from its
// parent's list is still visited.
void yaffs_verify_objects(struct yaffs_dev *dev)
{
    if (yaffs_skip_verification(dev))
        return;
    for (int b = 0; b < YAFFS_NOBJECT_BUCKETS; b++) {
        struct list_head *i;
        list_for_each(i, &dev->obj_bucket[b].list)
            yaffs_verify_obj(list_entry(i, struct yaffs_obj, hash_link));
    }
}

// A null directory, or one without a device, stops the kernel even with verification off, since
// the device is needed for the tests that decide on skipping.
void yaffs_verify_dir(struct yaffs_obj *directory)
{
    if (!directory || !directory->my_dev)
        BUG();
    struct yaffs_dev *dev = directory->my_dev;
    // The four fixed directories are passed over, and the rest are checked only under full
    // verification because of the cost: each child leads to another walk of the whole list, so 10
    // children mean 100 object checks, before any subdirectories.
    if (is_fixed_dir(dev, directory) || yaffs_skip_verification(dev) || skip_full_verification() ||
        dev->scanning)
        return;
    if (directory->variant_type != YAFFS_OBJECT_TYPE_DIRECTORY) {
        yaffs_trace(YAFFS_TRACE_ALWAYS, "Directory has wrong type: %d",
                    (int)directory->variant_type);
        BUG();
    }
    struct list_head *i;
    list_for_each(i, &directory->variant.dir_variant.children) {
        struct yaffs_obj *child = list_entry(i, struct yaffs_obj, siblings);
        // This must precede yaffs_verify_obj_in_dir, which searches the list of the child's own
        // parent; with a wrong parent it would search some other directory.
        if (child->parent != directory) {
            yaffs_trace(YAFFS_TRACE_ALWAYS, "Object in directory list has wrong parent %p",
                        (void *)child->parent);
            BUG();
        }
        yaffs_verify_obj_in_dir(child);
    }
}

// Needs only ordinary verification, not the full level that yaffs_verify_dir asks for. The parent
// must exist and be a directory before its child list can be walked.
void yaffs_verify_obj_in_dir(struct yaffs_obj *obj)
{
    if (!obj) {
        yaffs_trace(YAFFS_TRACE_ALWAYS, "No object to verify");
        BUG();
    }
    if (yaffs_skip_verification(obj->my_dev) || obj->my_dev->scanning)
        return;
    if (!obj->parent) {
        yaffs_trace(YAFFS_TRACE_ALWAYS, "Object does not have parent");
        BUG();
    }
    if (obj->parent->variant_type != YAFFS_OBJECT_TYPE_DIRECTORY) {
        yaffs_trace(YAFFS_TRACE_ALWAYS, "Parent is not directory");
        BUG();
    }
    // The object must be in its parent's list exactly once: 0 means that the list has lost it, and
    // more than 1 that it was met repeatedly.
    int count = 0;
    struct list_head *i;
    list_for_each(i, &obj->parent->variant.dir_variant.children) {
        struct yaffs_obj *child = list_entry(i, struct yaffs_obj, siblings);
        yaffs_verify_obj(child);
        if (child == obj)
            count++;
    }
    if (count != 1) {
        yaffs_trace(YAFFS_TRACE_ALWAYS, "Object in directory %d times", count);
        BUG();
    }
}

// Compares the running counter with a fresh count. A counter of 500 against 497 counted prints a
// difference of 3; a negative difference means that the counter is too low.
void yaffs_verify_free_chunks(struct yaffs_dev *dev)
{
    if (yaffs_skip_verification(dev))
        return;
    int counted = yaffs_count_free_chunks(dev);
    int difference = dev->n_free_chunks - counted;
    if (difference)
        yaffs_trace(YAFFS_TRACE_ALWAYS, "Freechunks verification failure %d %d %d",
                    dev->n_free_chunks, counted, difference);
}

int yaffs_verify_file_sane(struct yaffs_obj *)
{
    return 1;
}
