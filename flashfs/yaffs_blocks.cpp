// Blocks that lose their last live chunk: erasure (or, with deferred erase, a request to garbage
// collection), and the retirement of blocks that misbehave.
#include <cstring>

#include "flashfs/yaffs_core.h"
#include "flashfs/yaffs_nand.h"
#include "flashfs/yaffs_trace.h"

namespace {

// Decides what happens to a block once nothing in it is live. It is either left for garbage
// collection or taken out of the collector's fields and erased, and from there it becomes empty
// and writable again or, if it was due for retirement or the erase failed, is retired. Retirement
// tries the bad-block mark first and falls back to an erase and a marker chunk; whatever succeeds,
// the block ends up dead in memory.
void retire_block(struct yaffs_dev *dev, int flash_block)
{
    struct yaffs_block_info *bi = yaffs_get_block_info(dev, flash_block);

    yaffs2_checkpt_invalidate(dev);
    yaffs2_clear_oldest_dirty_seq(dev, bi);

    if (yaffs_mark_bad(dev, flash_block) != YAFFS_OK) {
        if (yaffs_erase_block(dev, flash_block) != YAFFS_OK) {
            yaffs_trace(YAFFS_TRACE_ALWAYS, "yaffs: Failed to mark bad and erase block %d",
                        flash_block);
        } else {
            // Scans recognise the block by this marker's sequence number.
            struct yaffs_ext_tags tags = {};
            int chunk_id = flash_block * (int)dev->param.chunks_per_block - dev->chunk_offset;
            u8 *buffer = yaffs_get_temp_buffer(dev);
            int ok = YAFFS_FAIL;
            if (buffer) {
                memset(buffer, 0xff, dev->data_bytes_per_chunk);
                tags.seq_number = YAFFS_SEQUENCE_BAD_BLOCK;
                ok = dev->tagger.write_chunk_tags(dev, chunk_id, buffer, &tags);
                yaffs_release_temp_buffer(dev, buffer);
            }
            if (ok != YAFFS_OK)
                yaffs_trace(YAFFS_TRACE_ALWAYS,
                            "yaffs: Failed to write bad block marker to block %d", flash_block);
        }
    }

    bi->block_state = YAFFS_BLOCK_STATE_DEAD;
    bi->gc_prioritise = 0;
    bi->needs_retiring = 0;
    dev->n_retired_blocks++;
    yaffs_trace(YAFFS_TRACE_ERROR | YAFFS_TRACE_BAD_BLOCKS, "**>> Block %d retired", flash_block);
}

} // namespace

void yaffs_block_became_dirty(struct yaffs_dev *dev, int block_no)
{
    struct yaffs_block_info *bi = yaffs_get_block_info(dev, block_no);
    int erased_ok = 0;

    // A read-only mount erases nothing: the block stays full with no live chunks and is
    // reclaimed by a later writable mount.
    if (dev->read_only)
        return;

    // The block being collected right now is exempt: it goes on to the erase below, as merely
    // flagging it again would never free it.
    if (dev->param.defer_erase && (unsigned)block_no != dev->gc_block) {
        bi->gc_prioritise = 1;
        dev->has_pending_prioritised_gc = 1;
        return;
    }

    bool retiring = bi->needs_retiring;
    yaffs_trace(YAFFS_TRACE_ERASE | YAFFS_TRACE_GC, "yaffs_block_became_dirty block %d state %d %s",
                block_no, (int)bi->block_state, retiring ? "needs retiring" : "");

    // Done while bi still holds its sequence number, which a successful erase sets to 0 below.
    yaffs2_clear_oldest_dirty_seq(dev, bi);
    bi->block_state = YAFFS_BLOCK_STATE_DIRTY;

    // The collector must not carry on with a block that is about to be erased or retired.
    if ((unsigned)block_no == dev->gc_block)
        dev->gc_block = 0;
    if ((unsigned)block_no == dev->gc_dirtiest) {
        dev->gc_dirtiest = 0;
        dev->gc_pages_in_use = 0;
    }

    // A block due for retirement skips this erase; erased_ok stays 0 and leads it to
    // retire_block() at the end.
    if (!retiring) {
        // A checkpoint describes the state before the erase, so it is invalidated first. On the
        // retiring path retire_block() does this itself.
        yaffs2_checkpt_invalidate(dev);
        erased_ok = yaffs_erase_block(dev, block_no);
        if (!erased_ok) {
            dev->n_erase_failures++;
            yaffs_trace(YAFFS_TRACE_ERROR | YAFFS_TRACE_BAD_BLOCKS, "**>> Erasure failed %d",
                        block_no);
        }
    }

    if (erased_ok &&
        (yaffs_trace_mask & (YAFFS_TRACE_ERASE | YAFFS_TRACE_VERIFY | YAFFS_TRACE_VERIFY_FULL))) {
        // Reads back each chunk, but only under these trace flags. For block 3 with 64 chunks per
        // block these are chunks 192 to 255. A mismatch is logged and does not change the outcome.
        int cpb = (int)dev->param.chunks_per_block;
        for (int i = 0; i < cpb; i++)
            if (!yaffs_check_chunk_erased(dev, block_no * cpb + i))
                yaffs_trace(YAFFS_TRACE_ERROR,
                            ">>Block %d erasure supposedly OK, but chunk %d not erased", block_no,
                            i);
    }

    if (erased_ok) {
        bi->seq_number = 0;
        bi->block_state = YAFFS_BLOCK_STATE_EMPTY;
        dev->n_erased_blocks++;
        bi->pages_in_use = 0;
        bi->soft_del_pages = 0;
        bi->has_shrink_hdr = 0;
        bi->gc_prioritise = 0;
        bi->has_summary = 0;
        // This system erased it, so its pages need no erasure check before writing.
        bi->skip_erased_check = 1;
        yaffs_clear_chunk_bits(dev, block_no);
        yaffs_trace(YAFFS_TRACE_ERASE, "Erased block %d", block_no);
    } else {
        // The block's space is lost for good, so all its chunks leave the free count, 64 of them
        // in a 64-chunk block. An erased block keeps its share.
        dev->n_free_chunks -= (int)dev->param.chunks_per_block;
        retire_block(dev, block_no);
    }
}
