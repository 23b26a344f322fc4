// The yaffs2 mount scan: blocks sorted by sequence number and read newest first, chunk by chunk
// from the top, so that the first header and the first copy of a data chunk seen are the current
// ones; older headers only limit a file's data (shrinks) and are dropped.
#include <cstring>

#include "flashfs/yaffs_core.h"
#include "flashfs/yaffs_nand.h"
#include "flashfs/yaffs_trace.h"
#include "platform/kernel/sched.h"
#include "platform/kernel/slab.h"
#include "platform/kernel/sort.h"
#include "platform/kernel/vmalloc.h"

namespace {

// Rebuilds a device's objects, block states and free chunk counts from what is on flash.
// yaffs2_scan_backwards first lets classify_block look at the blocks and index those worth
// reading, then sorts the index and walks it from its end. scan_chunk gets the tags of one chunk
// and passes it on as unused, data or header. The state struct carries the shared read buffer and
// the hard links that wait for their targets. A return of 0 means a failed allocation and ends the
// scan, while a damaged chunk is given up and the scan goes on.
struct scan_state {
    struct yaffs_dev *dev;
    u8 *chunk_data;
    struct list_head hard_list;
    int summary_available;
    bool found; // a used chunk was seen in the current block
};

// Types come straight from flash and are cast to the enum afterwards, so both ends of the range
// are checked first.
bool valid_type(u32 type)
{
    return type > YAFFS_OBJECT_TYPE_UNKNOWN && type <= YAFFS_OBJECT_TYPE_MAX;
}

// A rejected chunk gives back what was counted for it.
void drop_chunk(struct yaffs_dev *dev, int chunk)
{
    // The chunk must have gone through mark_used before, as the deletion takes that count back.
    // Chunks rejected earlier go to count_free instead.
    yaffs_chunk_del(dev, chunk, 1, __LINE__);
}

void count_free(struct yaffs_dev *dev)
{
    dev->n_free_chunks++;
}

// Called before it is known whether the chunk is kept, so that a later drop_chunk has something to
// undo.
void mark_used(struct yaffs_dev *dev, struct yaffs_block_info *bi, int blk, int c)
{
    yaffs_set_chunk_bit(dev, blk, c);
    bi->pages_in_use = bi->pages_in_use + 1;
}

// Chunks are read from the top down, so unused chunks met before any used one form the erased tail
// of the block.
void scan_unused(struct scan_state *s, struct yaffs_block_info *bi, int blk, int c)
{
    struct yaffs_dev *dev = s->dev;
    enum yaffs_block_state state = bi->block_state;

    if (s->found) {
        // Skipped at write time: it only counts as free.
    } else if (c == 0) {
        // Chunk 0 was reached without a used chunk above it, so the block holds nothing.
        bi->block_state = YAFFS_BLOCK_STATE_EMPTY;
        dev->n_erased_blocks++;
    } else if ((state == YAFFS_BLOCK_STATE_NEEDS_SCAN || state == YAFFS_BLOCK_STATE_ALLOCATING) &&
               bi->seq_number == dev->seq_number &&
               (dev->alloc_block < 0 || dev->alloc_block == blk)) {
        // Only one block can have been filling; a second one of the same number is damaged.
        yaffs_trace(YAFFS_TRACE_SCAN, " Allocating from %d %d", blk, c);
        // The block must carry the highest sequence number, found earlier by classify_block. Each
        // further unused chunk moves the write position down: with chunks 0 to 9 written in a
        // block of 64, alloc_page goes from 63 to 10, and chunk 9 then sets found and stops it.
        bi->block_state = YAFFS_BLOCK_STATE_ALLOCATING;
        dev->alloc_block = blk;
        dev->alloc_page = (u32)c;
        dev->alloc_block_finder = blk;
    } else {
        yaffs_trace(YAFFS_TRACE_SCAN, "Partially written block %d detected. gc will fix this.",
                    blk);
    }
    // All branches end here, so an empty block of 64 chunks adds 64, the same as classify_block
    // adds at once.
    count_free(dev);
}

// 0 when an allocation failed.
int scan_data(struct scan_state *s, struct yaffs_block_info *bi, int blk, int c,
              const struct yaffs_ext_tags *tags)
{
    struct yaffs_dev *dev = s->dev;
    int chunk = blk * (int)dev->param.chunks_per_block + c;

    s->found = true;
    mark_used(dev, bi, blk, c);
    // Data can be met before any header of its object. The object is then made as a file and stays
    // not valid until a header confirms or changes the type.
    struct yaffs_obj *in =
        yaffs_find_or_create_by_number(dev, (int)tags->obj_id, YAFFS_OBJECT_TYPE_FILE);
    if (!in)
        return 0;

    // Chunk ids of data count from 1: with 2048 data bytes per chunk, chunk 3 starts at 4096. The
    // casts keep the product in 64 bits.
    s64 start = (s64)(tags->chunk_id - 1) * (s64)dev->data_bytes_per_chunk;
    if (in->variant_type == YAFFS_OBJECT_TYPE_FILE &&
        start < in->variant.file_variant.shrink_size) {
        if (!yaffs_put_chunk_in_file(in, (int)tags->chunk_id, chunk, -1))
            return 0;
        // An older copy of a chunk already seen is dropped and says nothing about the size.
        s64 end = start + tags->n_bytes;
        // Once a header has been taken, its size counts and data no longer raises it. Before that
        // the data is newer than any header, so its end is the best size known: chunk 3 with 100
        // bytes gives 4196.
        if (!in->valid && in->variant.file_variant.stored_size < end &&
            yaffs_find_chunk_in_file(in, (int)tags->chunk_id, NULL) == chunk) {
            in->variant.file_variant.stored_size = end;
            in->variant.file_variant.file_size = end;
        }
    } else {
        // The data lies at or past a newer shrink, or the object is not a file. With a shrink_size
        // of 4096, chunk 2 (start 2048) is kept and chunk 3 (start 4096) is dropped.
        drop_chunk(dev, chunk);
    }
    return 1;
}

// Gives a not yet valid object the type of its header without writing anything: a file's chunks
// found so far go. A directory keeps its type (its children stay where they are); false then.
bool scan_retype(struct yaffs_obj *in, u32 type)
{
    if (in->variant_type == YAFFS_OBJECT_TYPE_DIRECTORY)
        return false;
    if (in->variant_type == YAFFS_OBJECT_TYPE_FILE) {
        // The chunks go while the object still is a file, before the retype below. No header chunk
        // needs dropping, since the caller gets here only while the object is not valid.
        yaffs_resize_file_down(in, 0);
        in->variant.file_variant.file_size = 0;
    }
    yaffs_retype_obj(in, (enum yaffs_obj_type)type);
    return true;
}

// 0 when an allocation failed.
int scan_header(struct scan_state *s, struct yaffs_block_info *bi, int blk, int c,
                struct yaffs_ext_tags *tags)
{
    struct yaffs_dev *dev = s->dev;
    int chunk = blk * (int)dev->param.chunks_per_block + c;
    struct yaffs_obj *in = NULL;
    struct yaffs_obj_hdr oh;
    bool have_oh = false;

    s->found = true;
    mark_used(dev, bi, blk, c);

    // The fake directories have no headers of their own.
    if (tags->obj_id == YAFFS_OBJECTID_UNLINKED || tags->obj_id == YAFFS_OBJECTID_DELETED) {
        drop_chunk(dev, chunk);
        return 1;
    }
    // With an unusable type in the tags the header itself has to be read, as if the tags had
    // carried no extra fields.
    if (tags->extra_available && !valid_type(tags->extra_obj_type))
        tags->extra_available = 0;

    if (tags->extra_available)
        in = yaffs_find_or_create_by_number(dev, (int)tags->obj_id,
                                            (enum yaffs_obj_type)tags->extra_obj_type);

    bool valid = in && in->valid;
    bool builtin = tags->obj_id == YAFFS_OBJECTID_ROOT || tags->obj_id == YAFFS_OBJECTID_LOSTNFOUND;
    // Reading the chunk is avoided where the tags say enough. It is needed when the tags gave no
    // object, when lazy loading is off, when the header shadows another object, and for the first
    // header of a built-in directory.
    if (!in || (!valid && dev->param.disable_lazy_load) || tags->extra_shadows ||
        (!valid && builtin)) {
        if (!yaffs_rd_chunk_tags_nand(dev, chunk, s->chunk_data, NULL)) {
            yaffs_trace(YAFFS_TRACE_SCAN, "Could not read header chunk %d", chunk);
            drop_chunk(dev, chunk);
            return 1;
        }
        yaffs_oh_decode(s->chunk_data, &oh);
        if (dev->param.inband_tags) {
            // Inband tags may overwrite the header's last bytes; these copies lie before them.
            oh.shadows_obj = oh.inband_shadowed_obj_id;
            oh.is_shrink = oh.inband_is_shrink;
        }
        if (!valid_type(oh.type)) {
            yaffs_trace(YAFFS_TRACE_SCAN, "Chunk %d header of object %d has bad type %d", chunk,
                        tags->obj_id, oh.type);
            drop_chunk(dev, chunk);
            return 1;
        }
        have_oh = true;
        // The tags had no type to create the object with, so it is made now from the type in the
        // header.
        if (!in) {
            in = yaffs_find_or_create_by_number(dev, (int)tags->obj_id,
                                                (enum yaffs_obj_type)oh.type);
            if (!in) {
                yaffs_trace(YAFFS_TRACE_ERROR,
                            "yaffs tragedy: Could not make object for object  %d at chunk %d during scan",
                            tags->obj_id, chunk);
                return 0;
            }
        }
    }
    if (!have_oh && !tags->extra_available) {
        drop_chunk(dev, chunk);
        return 1;
    }

    // From here on the code no longer cares which source the values came from, except for fields
    // the tags lack, such as mode, name and alias.
    u32 type = have_oh ? oh.type : tags->extra_obj_type;
    u32 parent_id = have_oh ? oh.parent_obj_id : tags->extra_parent_id;
    s64 size = have_oh ? yaffs_oh_to_size(dev, &oh, 1) : tags->extra_file_size;
    bool is_shrink = have_oh ? oh.is_shrink != 0 : tags->extra_is_shrink != 0;
    u32 equiv_id = have_oh ? oh.equiv_id : tags->extra_equiv_id;

    if (in->valid) {
        // An older header: it can only limit the data of the file seen newer.
        if (in->variant_type == YAFFS_OBJECT_TYPE_FILE && type == YAFFS_OBJECT_TYPE_FILE) {
            // The file was unlinked or deleted at this point, so data older than this header is
            // dead. A limit of 0 rejects it all, as no chunk starts below 0.
            if (parent_id == YAFFS_OBJECTID_UNLINKED || parent_id == YAFFS_OBJECTID_DELETED) {
                size = 0;
                is_shrink = true;
            }
            if (is_shrink) {
                // The limit only ever goes down: at 8192, an older shrink to 3000 sets it to 3000,
                // while one to 9000 changes nothing.
                if (in->variant.file_variant.shrink_size > size)
                    in->variant.file_variant.shrink_size = size;
                // Keeps the block from being handed over as dirty at the end of its scan, even if
                // this header, dropped below, was its last page in use.
                bi->has_shrink_hdr = 1;
            }
        }
        drop_chunk(dev, chunk);
        return 1;
    }

    // Typically data chunks made the object a file before its header was seen.
    if (in->variant_type != type) {
        yaffs_trace(YAFFS_TRACE_ERROR,
                    "yaffs tragedy: Bad type, %d != %d, for object %d at chunk %d during scan",
                    in->variant_type, type, tags->obj_id, chunk);
        if (!scan_retype(in, type)) {
            drop_chunk(dev, chunk);
            return 1;
        }
    }

    // Root and lost+found take mode and attributes from their header, but no name or parent.
    if (builtin) {
        in->valid = 1;
        if (have_oh) {
            in->yst_mode = oh.yst_mode;
            yaffs_load_attribs(in, &oh);
            in->lazy_loaded = 0;
        } else {
            in->lazy_loaded = 1;
        }
        in->hdr_chunk = chunk;
        return 1;
    }

    // From now on any other header of this object counts as an older one and ends in the branch
    // above.
    in->valid = 1;
    in->hdr_chunk = chunk;
    if (have_oh) {
        in->yst_mode = oh.yst_mode;
        yaffs_load_attribs(in, &oh);
        if ((s32)oh.shadows_obj > 0)
            yaffs_handle_shadowed_obj(dev, (int)oh.shadows_obj, 1);
        yaffs_set_obj_name_from_oh(in, &oh);
    } else {
        // Mode, attributes and name are not filled in here. No shadowing is missed, because tags
        // that announce it forced a read of the header.
        in->lazy_loaded = 1;
    }
    in->dirty = 0;

    bool alloc_failed = false;
    // The parent's own header may lie in an older block that has not been read yet. A failed
    // allocation is reported through the flag, not through the returned pointer.
    struct yaffs_obj *parent = yaffs_scan_parent(dev, in, parent_id, &alloc_failed);
    if (alloc_failed)
        return 0;
    yaffs_add_obj_to_dir(parent, in);
    if (is_shrink)
        bi->has_shrink_hdr = 1;

    switch (in->variant_type) {
    case YAFFS_OBJECT_TYPE_FILE: {
        struct yaffs_file_var *f = &in->variant.file_variant;
        // Newer data may already reach past this header, so the size is only raised: 4196 found
        // from chunks stays when the header says 4096. The limit below still drops to 4096, which
        // shuts out older data beyond it.
        if (f->stored_size < size) {
            f->stored_size = size;
            f->file_size = size;
        }
        if (f->shrink_size > size)
            f->shrink_size = size;
        break;
    }
    case YAFFS_OBJECT_TYPE_HARDLINK:
        // A link already unlinked or deleted needs no target. The others are queued, as their
        // target may turn up later in the scan.
        if (parent_id != YAFFS_OBJECTID_UNLINKED && parent_id != YAFFS_OBJECTID_DELETED) {
            in->variant.hardlink_variant.equiv_id = equiv_id;
            // Takes the entry off any list it is on, since adding a linked entry again would
            // corrupt both lists.
            list_del_init(&in->hard_links);
            list_add(&in->hard_links, &s->hard_list);
        }
        break;
    case YAFFS_OBJECT_TYPE_SYMLINK:
        if (have_oh) {
            char alias[YAFFS_OH_ALIAS_BYTES];
            memcpy(alias, oh.alias, sizeof(alias));
            // The text from flash may lack its end, so the copy is terminated before it is cloned.
            alias[YAFFS_MAX_ALIAS_LENGTH] = 0;
            kfree(in->variant.symlink_variant.alias);
            in->variant.symlink_variant.alias = yaffs_clone_str(alias);
            if (!in->variant.symlink_variant.alias)
                return 0;
        }
        break;
    default:
        break;
    }
    return 1;
}

// Catches tags that cannot belong to this block: ids out of range, the block summary's own chunks,
// more data than fits (2049 bytes in a chunk of 2048), or a sequence number other than the
// block's. The byte count is tested for data chunks alone.
bool bad_tags(struct yaffs_dev *dev, const struct yaffs_ext_tags *t, const struct yaffs_block_info *bi)
{
    return t->obj_id == 0 || t->obj_id > YAFFS_MAX_OBJECT_ID || t->chunk_id > YAFFS_MAX_CHUNK_ID ||
           t->obj_id == YAFFS_OBJECTID_SUMMARY ||
           (t->chunk_id > 0 && t->n_bytes > dev->data_bytes_per_chunk) ||
           t->seq_number != bi->seq_number;
}

// 0 when an allocation failed.
int scan_chunk(struct scan_state *s, struct yaffs_block_info *bi, int blk, int c)
{
    struct yaffs_dev *dev = s->dev;
    int chunk = blk * (int)dev->param.chunks_per_block + c;
    struct yaffs_ext_tags tags = {};

    // The summary holds the tags of many chunks of the block, which saves a flash read for each of
    // them.
    if (s->summary_available) {
        yaffs_summary_fetch(dev, &tags, c, bi->seq_number);
    }
    if (!s->summary_available || tags.obj_id == 0) {
        // An object id of 0 means the summary has nothing usable for this chunk. Whatever it
        // filled in is cleared before the real tags are read.
        tags = {};
        dev->tags_used++;
        if (!yaffs_rd_chunk_tags_nand(dev, chunk, NULL, &tags)) {
            yaffs_trace(YAFFS_TRACE_SCAN, "Could not get tags for chunk %d\n", chunk);
            // Its space is lost until the block is collected, which counts it as free.
            count_free(dev);
            return 1;
        }
    } else {
        dev->summary_used++;
    }

    // Must come before the check for bad tags, where an object id of 0 would be rejected and the
    // erased tail of the block never recognised.
    if (!tags.chunk_used) {
        scan_unused(s, bi, blk, c);
        return 1;
    }
    if (tags.ecc_result == YAFFS_ECC_RESULT_UNFIXED) {
        yaffs_trace(YAFFS_TRACE_SCAN, " Unfixed ECC in chunk(%d:%d), chunk ignored", blk, c);
        count_free(dev);
        return 1;
    }
    if (bad_tags(dev, &tags, bi)) {
        yaffs_trace(YAFFS_TRACE_SCAN,
                    "Chunk (%d:%d) with bad tags:obj = %d, chunk_id = %d, n_bytes = %d, ignored",
                    blk, c, tags.obj_id, tags.chunk_id, tags.n_bytes);
        count_free(dev);
        return 1;
    }
    // Chunk id 0 marks an object header; data starts at 1.
    if (tags.chunk_id > 0)
        return scan_data(s, bi, blk, c, &tags);
    return scan_header(s, bi, blk, c, &tags);
}

void classify_block(struct yaffs_dev *dev, int blk, struct yaffs_block_index *index, int *n_to_scan)
{
    struct yaffs_block_info *bi = yaffs_get_block_info(dev, blk);
    enum yaffs_block_state state = YAFFS_BLOCK_STATE_UNKNOWN;
    u32 seq = 0;

    yaffs_clear_chunk_bits(dev, blk);
    bi->pages_in_use = 0;
    bi->soft_del_pages = 0;
    yaffs_query_init_block_state(dev, blk, &state, &seq);
    // The sequence number overrides the state found by the query, so checkpoint and bad blocks are
    // kept out of the index.
    if (seq == YAFFS_SEQUENCE_CHECKPOINT_DATA)
        state = YAFFS_BLOCK_STATE_CHECKPOINT;
    if (seq == YAFFS_SEQUENCE_BAD_BLOCK)
        state = YAFFS_BLOCK_STATE_DEAD;
    bi->block_state = state;
    bi->seq_number = seq;
    yaffs_trace(YAFFS_TRACE_SCAN_DEBUG, "Block scanning block %d state %d seq %d", blk,
                (int)state, seq);

    switch (state) {
    case YAFFS_BLOCK_STATE_CHECKPOINT:
        dev->blocks_in_checkpt++;
        break;
    case YAFFS_BLOCK_STATE_DEAD:
        yaffs_trace(YAFFS_TRACE_BAD_BLOCKS, "block %d is bad", blk);
        break;
    case YAFFS_BLOCK_STATE_EMPTY:
        // Such a block looks empty but is not fully erased, so it goes to a new erase and is not
        // counted as erased here.
        if (yaffs_scan_half_erased(dev, blk)) {
            yaffs_scan_redo_erase(dev, blk);
            break;
        }
        yaffs_trace(YAFFS_TRACE_SCAN_DEBUG, "Block empty ");
        dev->n_erased_blocks++;
        dev->n_free_chunks += (int)dev->param.chunks_per_block;
        break;
    case YAFFS_BLOCK_STATE_NEEDS_SCAN:
        if (seq >= YAFFS_LOWEST_SEQUENCE_NUMBER && seq < YAFFS_HIGHEST_SEQUENCE_NUMBER) {
            index[*n_to_scan].seq = seq;
            index[*n_to_scan].block = (u32)blk;
            (*n_to_scan)++;
            // Ends up as the highest number in use. scan_unused compares against it, so all blocks
            // must be classified before the first chunk is scanned.
            if (seq >= dev->seq_number)
                dev->seq_number = seq;
        } else {
            yaffs_trace(YAFFS_TRACE_SCAN, "Block scanning block %d has bad sequence number %d",
                        blk, seq);
        }
        break;
    default:
        break;
    }
}

} // namespace

// Orders by sequence number, then by block number so that equal numbers still have a fixed order.
// The values are compared, not subtracted, because an unsigned difference such as 1 - 2 would wrap
// to a large positive value.
int yaffs2_ybicmp(const void *a, const void *b)
{
    const struct yaffs_block_index *x = (const struct yaffs_block_index *)a;
    const struct yaffs_block_index *y = (const struct yaffs_block_index *)b;
    if (x->seq != y->seq)
        return x->seq < y->seq ? -1 : 1;
    if (x->block != y->block)
        return x->block < y->block ? -1 : 1;
    return 0;
}

int yaffs2_scan_backwards(struct yaffs_dev *dev)
{
    int cpb = (int)dev->param.chunks_per_block;
    // Both ends are inclusive: blocks 1 to 1023 make 1023.
    int n_blocks = dev->internal_end_block - dev->internal_start_block + 1;

    yaffs_trace(YAFFS_TRACE_SCAN, "yaffs2_scan_backwards starts  intstartblk %d intendblk %d...",
                dev->internal_start_block, dev->internal_end_block);
    dev->seq_number = YAFFS_LOWEST_SEQUENCE_NUMBER;

    // Room for the worst case, in which each block needs scanning.
    size_t index_bytes = sizeof(struct yaffs_block_index) * (size_t)n_blocks;
    bool index_vmalloc = false;
    struct yaffs_block_index *index = (struct yaffs_block_index *)kmalloc(index_bytes, GFP_NOFS);
    // A large index may not fit in one contiguous piece of memory. The flag records the source,
    // since vmalloc memory must go back through vfree.
    if (!index) {
        index = (struct yaffs_block_index *)vmalloc((ulong32)index_bytes);
        index_vmalloc = true;
    }
    if (!index) {
        yaffs_trace(YAFFS_TRACE_ALWAYS, "yaffs2_scan_backwards() could not allocate block index!");
        return 0;
    }

    struct scan_state s = {};
    s.dev = dev;
    INIT_LIST_HEAD(&s.hard_list);
    dev->blocks_in_checkpt = 0;
    s.chunk_data = yaffs_get_temp_buffer(dev);
    // A missing buffer is treated as a failed allocation instead of returning at once, so that the
    // cleanup at the end still frees the index.
    bool alloc_failed = !s.chunk_data;

    int n_to_scan = 0;
    for (int blk = dev->internal_start_block; !alloc_failed && blk <= dev->internal_end_block; blk++)
        classify_block(dev, blk, index, &n_to_scan);

    if (!alloc_failed) {
        yaffs_trace(YAFFS_TRACE_ALWAYS, "%d blocks to be sorted...", n_to_scan);
        cond_resched();
        sort(index, (size_t)n_to_scan, sizeof(struct yaffs_block_index), yaffs2_ybicmp, NULL);
        cond_resched();
        yaffs_trace(YAFFS_TRACE_ALWAYS, "...done");
        yaffs_trace(YAFFS_TRACE_SCAN_DEBUG, "%d blocks to scan", n_to_scan);
    }

    // The sort is ascending, so the newest block sits at the end of the index.
    for (int i = n_to_scan - 1; i >= 0 && !alloc_failed; i--) {
        cond_resched();
        int blk = (int)index[i].block;
        struct yaffs_block_info *bi = yaffs_get_block_info(dev, blk);

        s.summary_available = yaffs_summary_read(dev, dev->sum_tags, blk);
        // With a summary the scan starts below the chunks it does not cover: if it covers 63 of 64
        // chunks, the first one read is 62.
        int c = s.summary_available ? dev->chunks_per_summary - 1 : cpb - 1;
        // Reset for each block, as the erased tail is judged block by block.
        s.found = false;
        for (; c >= 0 && !alloc_failed; c--) {
            // Read again for each chunk because scanning a chunk can change the state. An
            // allocating block is still read down to chunk 0 for its written chunks.
            enum yaffs_block_state st = bi->block_state;
            if (st != YAFFS_BLOCK_STATE_NEEDS_SCAN && st != YAFFS_BLOCK_STATE_ALLOCATING)
                break;
            if (!scan_chunk(&s, bi, blk, c))
                alloc_failed = true;
        }

        // No erased tail was accepted for writing, so the block takes no more chunks. One marked
        // allocating keeps its state.
        if (bi->block_state == YAFFS_BLOCK_STATE_NEEDS_SCAN)
            bi->block_state = YAFFS_BLOCK_STATE_FULL;
        // Nothing in the block is in use any more, so it can be reclaimed, unless a shrink header
        // in it still limits older data.
        if (bi->block_state == YAFFS_BLOCK_STATE_FULL && bi->pages_in_use == 0 &&
            !bi->has_shrink_hdr)
            yaffs_block_became_dirty(dev, blk);
    }

    // With inband tags no write may continue a block written before the mount: the first write
    // closes the summary of the block left allocating.
    if (dev->param.inband_tags)
        dev->alloc_block_finder = -2;
    else
        dev->alloc_block_finder = dev->alloc_block >= 0 ? dev->alloc_block : -1;

    if (index_vmalloc)
        vfree(index);
    else
        kfree(index);

    // Runs after all blocks, when the links' targets have been seen, and also after a failed scan.
    yaffs_link_fixup(dev, &s.hard_list);
    if (s.chunk_data)
        yaffs_release_temp_buffer(dev, s.chunk_data);
    if (alloc_failed)
        return 0;
    yaffs_trace(YAFFS_TRACE_SCAN, "yaffs2_scan_backwards ends");
    return 1;
}
