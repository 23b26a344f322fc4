// Garbage collection: choosing a block, copying its live chunks to the block being filled so that
// it can be erased, and freeing soft-deleted files whose last chunk it held. A passive step runs
// before every data and header write; the background thread asks for more.
#include "flashfs/yaffs_core.h"
#include "flashfs/yaffs_nand.h"
#include "flashfs/yaffs_trace.h"

namespace {

constexpr int gc_max_tries = 2;
constexpr unsigned gc_skip_cap = 20;
constexpr unsigned gc_skip_after_try = 5;
constexpr int gc_passive_copies = 5;
constexpr unsigned gc_good_enough = 2;
constexpr unsigned gc_passive_threshold_min = 4;
constexpr int gc_passive_search_max = 100;
constexpr unsigned gc_oldest_after_fg = 20;
constexpr unsigned gc_oldest_after_bg = 10;
constexpr int gc_no_object_reads = 5;

int live_pages(const struct yaffs_block_info *bi)
{
    return bi->pages_in_use - bi->soft_del_pages;
}

// Chunks ready to be written without an erase: those of erased blocks and the rest of the block
// being filled.
int erased_chunks_now(struct yaffs_dev *dev)
{
    int cpb = (int)dev->param.chunks_per_block;
    int n = dev->n_erased_blocks * cpb;
    if (dev->alloc_block > 0)
        n += cpb - (int)dev->alloc_page;
    return n;
}

unsigned find_gc_block(struct yaffs_dev *dev, bool aggressive, bool background)
{
    int cpb = (int)dev->param.chunks_per_block;
    unsigned selected = 0;
    int prioritised = 0;

    // Blocks flagged by chunk errors or a deferred erase go first.
    if (dev->has_pending_prioritised_gc && !aggressive) {
        bool prioritised_exists = false;
        dev->gc_dirtiest = 0;
        for (int i = dev->internal_start_block; i <= dev->internal_end_block && !selected; i++) {
            struct yaffs_block_info *bi = yaffs_get_block_info(dev, i);
            if (!bi->gc_prioritise)
                continue;
            prioritised_exists = true;
            if (bi->block_state == YAFFS_BLOCK_STATE_FULL && yaffs_block_ok_for_gc(dev, bi)) {
                selected = (unsigned)i;
                prioritised = 1;
            }
        }
        // A prioritised block held back by a shrink header waits for the oldest dirty block.
        if (!selected && prioritised_exists)
            selected = dev->oldest_dirty_block;
        if (!prioritised_exists)
            dev->has_pending_prioritised_gc = 0;
    }

    unsigned threshold = 0;
    if (!selected) {
        int n_blocks = dev->internal_end_block - dev->internal_start_block + 1;
        int iterations;
        if (aggressive) {
            threshold = (unsigned)cpb;
            iterations = n_blocks;
        } else {
            unsigned max_threshold = (unsigned)(background ? cpb / 2 : cpb / 8);
            if (max_threshold < gc_passive_threshold_min)
                max_threshold = gc_passive_threshold_min;
            threshold = (dev->gc_not_done + 2) * (background ? 2 : 4);
            if (threshold < gc_passive_threshold_min)
                threshold = gc_passive_threshold_min;
            if (threshold > max_threshold)
                threshold = max_threshold;
            iterations = n_blocks / 16 + 1;
            if (iterations > gc_passive_search_max)
                iterations = gc_passive_search_max;
        }

        // The search resumes where the last one stopped; its best candidate is kept.
        for (int i = 0; i < iterations && (!dev->gc_dirtiest || dev->gc_pages_in_use > gc_good_enough);
             i++) {
            dev->gc_block_finder++;
            if (dev->gc_block_finder < (unsigned)dev->internal_start_block ||
                dev->gc_block_finder > (unsigned)dev->internal_end_block)
                dev->gc_block_finder = (unsigned)dev->internal_start_block;
            struct yaffs_block_info *bi = yaffs_get_block_info(dev, (int)dev->gc_block_finder);
            int live = live_pages(bi);
            if (bi->block_state == YAFFS_BLOCK_STATE_FULL && live < cpb &&
                (!dev->gc_dirtiest || live < (int)dev->gc_pages_in_use) &&
                yaffs_block_ok_for_gc(dev, bi)) {
                dev->gc_dirtiest = dev->gc_block_finder;
                dev->gc_pages_in_use = (unsigned)live;
            }
        }
        if (dev->gc_dirtiest && dev->gc_pages_in_use <= threshold)
            selected = dev->gc_dirtiest;
    }

    // Nothing dirty enough for a long time: take the oldest dirty block, so that old blocks
    // holding a little garbage are not passed over for ever.
    if (!selected && dev->param.is_yaffs2 &&
        dev->gc_not_done >= (background ? gc_oldest_after_bg : gc_oldest_after_fg)) {
        yaffs_calc_oldest_dirty_seq(dev);
        if (dev->oldest_dirty_block) {
            selected = dev->oldest_dirty_block;
            dev->gc_dirtiest = selected;
            dev->oldest_dirty_gc_count++;
            dev->gc_pages_in_use =
                (unsigned)live_pages(yaffs_get_block_info(dev, (int)selected));
        } else {
            dev->gc_not_done = 0;
        }
    }

    if (selected) {
        yaffs_trace(YAFFS_TRACE_GC, "GC Selected block %d with %d free, prioritised:%d",
                    (int)selected, cpb - (int)dev->gc_pages_in_use, prioritised);
        dev->n_gc_blocks++;
        if (background)
            dev->bg_gcs++;
        dev->gc_dirtiest = 0;
        dev->gc_pages_in_use = 0;
        dev->gc_not_done = 0;
    } else {
        dev->gc_not_done++;
        yaffs_trace(YAFFS_TRACE_GC,
                    "GC none: finder %d skip %d threshold %d dirtiest %d using %d oldest %d%s",
                    (int)dev->gc_block_finder, (int)dev->gc_not_done, (int)threshold,
                    (int)dev->gc_dirtiest, (int)dev->gc_pages_in_use,
                    (int)dev->oldest_dirty_block, background ? " bg" : "");
    }
    return selected;
}

// The object a chunk belongs to by its tags. Data chunks belong only to files: tags that give a
// data chunk to any other object are not believed, as putting it into a tree would be fatal.
struct yaffs_obj *gc_chunk_owner(struct yaffs_dev *dev, const struct yaffs_ext_tags *tags)
{
    struct yaffs_obj *obj = yaffs_find_by_number(dev, tags->obj_id);
    if (obj && tags->chunk_id != 0 && obj->variant_type != YAFFS_OBJECT_TYPE_FILE)
        return NULL;
    return obj;
}

// A header that moves keeps only what the object is now: the shrink and shadow marks did their
// work when the header was first written, and the file's size is the size stored on flash.
void clean_copied_header(struct yaffs_dev *dev, struct yaffs_obj *obj, u8 *buffer,
                         struct yaffs_ext_tags *tags)
{
    struct yaffs_obj_hdr oh;
    yaffs_oh_decode(buffer, &oh);
    oh.is_shrink = 0;
    oh.shadows_obj = 0;
    oh.inband_shadowed_obj_id = 0;
    oh.inband_is_shrink = 0;
    tags->extra_is_shrink = 0;
    tags->extra_shadows = 0;
    if (obj->variant_type == YAFFS_OBJECT_TYPE_FILE) {
        s64 size = obj->variant.file_variant.stored_size;
        yaffs_oh_size_set(&oh, size);
        tags->extra_file_size = size;
    }
    yaffs_oh_encode(&oh, buffer);
    if (!yaffs_skip_verification(dev))
        yaffs_verify_oh(obj, &oh, tags, 1);
}

// One live page of the block under collection. YAFFS_FAIL when its copy could not be written:
// the page is then left as it is.
int gc_process_chunk(struct yaffs_dev *dev, struct yaffs_block_info *bi, int old_chunk, u8 *buffer)
{
    struct yaffs_ext_tags tags = {};
    yaffs_rd_chunk_tags_nand(dev, old_chunk, buffer, &tags);
    struct yaffs_obj *obj = gc_chunk_owner(dev, &tags);

    // Tags that name no object may be a bad read of a good chunk: read them again.
    int n_reads = 1;
    while (!obj && n_reads < gc_no_object_reads) {
        tags = {};
        yaffs_rd_chunk_tags_nand(dev, old_chunk, buffer, &tags);
        obj = gc_chunk_owner(dev, &tags);
        n_reads++;
    }
    if (obj && n_reads > 1)
        yaffs_trace(YAFFS_TRACE_ERROR, "WARNING: page %d read returned bad data %d times in a row!",
                    old_chunk, n_reads - 1);

    yaffs_trace(YAFFS_TRACE_GC_DETAIL, "Collecting chunk in block %d, %d %d %d ",
                (int)dev->gc_chunk, (int)tags.obj_id, (int)tags.chunk_id, (int)tags.n_bytes);

    bool soft_deleted = obj && obj->deleted &&
                        obj->soft_del;

    if (obj && !yaffs_skip_verification(dev)) {
        int matching_chunk;
        if (tags.chunk_id == 0)
            matching_chunk = obj->hdr_chunk;
        else if (soft_deleted)
            matching_chunk = old_chunk;
        else
            matching_chunk = yaffs_find_chunk_in_file(obj, (int)tags.chunk_id, NULL);
        if (old_chunk != matching_chunk)
            yaffs_trace(YAFFS_TRACE_ERROR, "gc: page in gc mismatch: %d %d %d %d", old_chunk,
                        matching_chunk, (int)tags.obj_id, (int)tags.chunk_id);
    }

    int mark_flash = 1;
    if (!obj) {
        yaffs_trace(YAFFS_TRACE_ERROR, "page %d in gc has no object: %d %d %d ", old_chunk,
                    (int)tags.obj_id, (int)tags.chunk_id, (int)tags.n_bytes);
    } else if (soft_deleted && tags.chunk_id != 0) {
        // The soft deletion already counted this chunk free; deleting it below counts it again.
        dev->n_free_chunks--;
        bi->soft_del_pages = bi->soft_del_pages - 1;
        obj->n_data_chunks--;
        if (obj->n_data_chunks <= 0 && dev->n_clean_ups < dev->param.chunks_per_block)
            dev->gc_cleanup_list[dev->n_clean_ups++] = tags.obj_id;
        mark_flash = 0;
    } else {
        tags.serial_number++;
        dev->n_gc_copies++;
        if (tags.chunk_id == 0)
            clean_copied_header(dev, obj, buffer, &tags);
        int new_chunk = yaffs_write_new_chunk(dev, buffer, &tags, 1);
        if (new_chunk < 0)
            return YAFFS_FAIL;
        if (tags.chunk_id == 0) {
            obj->hdr_chunk = new_chunk;
            obj->serial = (u8)tags.serial_number;
        } else {
            yaffs_put_chunk_in_file(obj, (int)tags.chunk_id, new_chunk, 0);
        }
    }

    yaffs_chunk_del(dev, old_chunk, mark_flash, __LINE__);
    return YAFFS_OK;
}

void gc_collect_block(struct yaffs_dev *dev, int block, bool whole_block)
{
    struct yaffs_block_info *bi = yaffs_get_block_info(dev, block);
    int cpb = (int)dev->param.chunks_per_block;
    enum yaffs_block_state state = bi->block_state;

    // Only a block that holds data can be collected; a stale choice is dropped, for an erased
    // or allocating block must never be erased from here.
    if (state != YAFFS_BLOCK_STATE_FULL && state != YAFFS_BLOCK_STATE_COLLECTING &&
        state != YAFFS_BLOCK_STATE_CHECKPOINT) {
        dev->gc_block = 0;
        dev->gc_chunk = 0;
        return;
    }

    int erased_before = erased_chunks_now(dev);

    yaffs_trace(YAFFS_TRACE_TRACING, "Collecting block %d, in use %d, shrink %d, whole_block %d",
                block, bi->pages_in_use, bi->has_shrink_hdr ? 1 : 0,
                whole_block ? 1 : 0);

    if (state == YAFFS_BLOCK_STATE_FULL)
        bi->block_state = YAFFS_BLOCK_STATE_COLLECTING;
    // Collection is what may erase a block that holds a shrink header.
    bi->has_shrink_hdr = 0;
    dev->gc_disable = 1;
    yaffs_summary_gc(dev, block);

    if (state == YAFFS_BLOCK_STATE_CHECKPOINT || !yaffs_still_some_chunks(dev, block)) {
        yaffs_trace(YAFFS_TRACE_TRACING, "Collecting block %d that has no chunks in use", block);
        yaffs_block_became_dirty(dev, block);
    } else {
        u8 *buffer = yaffs_get_temp_buffer(dev);
        yaffs_verify_blk(dev, bi, block);
        int max_copies = whole_block ? cpb : gc_passive_copies;
        int ok = buffer ? YAFFS_OK : YAFFS_FAIL;
        // A page whose copy failed is not passed: the next step tries it again.
        while (ok == YAFFS_OK && dev->gc_chunk < (unsigned)cpb &&
               bi->block_state == YAFFS_BLOCK_STATE_COLLECTING && max_copies > 0) {
            if (yaffs_check_chunk_bit(dev, block, (int)dev->gc_chunk)) {
                max_copies--;
                ok = gc_process_chunk(dev, bi, block * cpb + (int)dev->gc_chunk, buffer);
            }
            if (ok == YAFFS_OK)
                dev->gc_chunk++;
        }
        if (buffer)
            yaffs_release_temp_buffer(dev, buffer);
    }

    yaffs_verify_collected_blk(dev, bi, block);
    if (bi->block_state == YAFFS_BLOCK_STATE_COLLECTING) {
        // The step ended before the block emptied; the collection goes on next time.
        bi->block_state = YAFFS_BLOCK_STATE_FULL;
        if (dev->gc_chunk >= (unsigned)cpb)
            dev->gc_chunk = 0;
    } else {
        // The block was erased (or retired): files whose last chunk it held go now.
        for (u32 i = 0; i < dev->n_clean_ups; i++) {
            struct yaffs_obj *obj = yaffs_find_by_number(dev, dev->gc_cleanup_list[i]);
            if (!obj)
                continue;
            yaffs_free_tnode(dev, obj->variant.file_variant.top);
            obj->variant.file_variant.top = NULL;
            yaffs_trace(YAFFS_TRACE_GC, "yaffs: About to finally delete object %d",
                        (int)obj->obj_id);
            yaffs_generic_obj_del(obj);
            dev->n_deleted_files--;
        }
        int erased_after = erased_chunks_now(dev);
        if (erased_before >= erased_after)
            yaffs_trace(YAFFS_TRACE_GC, "gc did not increase free chunks before %d after %d",
                        erased_before, erased_after);
        dev->gc_block = 0;
        dev->gc_chunk = 0;
        dev->n_clean_ups = 0;
    }

    dev->gc_disable = 0;
}

} // namespace

void yaffs_check_gc(struct yaffs_dev *dev, int background)
{
    if (dev->param.gc_control_fn && (dev->param.gc_control_fn(dev) & 1) == 0)
        return;
    // A collection, or a rename that replaces an object, is under way.
    if (dev->gc_disable)
        return;

    int cpb = (int)dev->param.chunks_per_block;
    int tries = 0;
    bool aggressive;
    do {
        tries++;
        int checkpt_block_adjust = yaffs_calc_checkpt_blocks_required(dev);
        int min_erased = (int)dev->param.n_reserved_blocks + checkpt_block_adjust + 1;
        int erased_chunks = dev->n_erased_blocks * cpb;
        aggressive = dev->n_erased_blocks < min_erased;

        if (!aggressive) {
            if (!background && erased_chunks > dev->n_free_chunks / 4)
                break;
            if (dev->gc_skip > gc_skip_cap)
                dev->gc_skip = gc_skip_cap;
            if (erased_chunks >= dev->n_free_chunks / 2 && dev->gc_skip > 0 && !background) {
                dev->gc_skip--;
                break;
            }
        }
        dev->gc_skip = gc_skip_after_try;

        if (!dev->gc_block) {
            bool search = true;
            if (!aggressive) {
                dev->gc_block = (unsigned)yaffs2_find_refresh_block(dev);
                dev->gc_chunk = 0;
                dev->n_clean_ups = 0;
                if (dev->gc_block)
                    search = false;
                else if (erased_chunks >= dev->n_free_chunks / 2)
                    search = background && dev->has_pending_prioritised_gc;
            }
            if (search) {
                dev->gc_block = find_gc_block(dev, aggressive, background);
                dev->gc_chunk = 0;
                dev->n_clean_ups = 0;
            }
        }

        if (dev->gc_block) {
            dev->all_gcs++;
            if (!aggressive)
                dev->passive_gc_count++;
            yaffs_trace(YAFFS_TRACE_GC, "yaffs: GC n_erased_blocks %d aggressive %d",
                        dev->n_erased_blocks, aggressive ? 1 : 0);
            gc_collect_block(dev, (int)dev->gc_block, aggressive);
        }

        if (dev->n_erased_blocks < (int)dev->param.n_reserved_blocks && dev->gc_block)
            yaffs_trace(YAFFS_TRACE_GC,
                        "yaffs: GC !!!no reclaim!!! n_erased_blocks %d after try %d block %d",
                        dev->n_erased_blocks, tries, (int)dev->gc_block);
    } while (dev->n_erased_blocks < (int)dev->param.n_reserved_blocks && dev->gc_block &&
             tries < gc_max_tries);
}

int yaffs_bg_gc(struct yaffs_dev *dev, unsigned urgency)
{
    int erased_chunks = dev->n_erased_blocks * (int)dev->param.chunks_per_block;
    yaffs_trace(YAFFS_TRACE_BACKGROUND, "Background gc %u", urgency);
    yaffs_check_gc(dev, 1);
    return erased_chunks > dev->n_free_chunks / 2 ? 1 : 0;
}
