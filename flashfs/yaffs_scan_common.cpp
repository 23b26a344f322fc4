// What the yaffs1 and yaffs2 mount scans share.
#include "flashfs/yaffs_core.h"
#include "flashfs/yaffs_nand.h"
#include "flashfs/yaffs_trace.h"

// Gives a scan a usable parent for an object it found, and detects and requeues blocks that are
// not fully erased. A parent id that is 0, too large or the object's own, or that names a
// non-directory, leads to lost+found. A failed allocation returns NULL and sets alloc_failed,
// which is never cleared here, so the caller must start it as false.
struct yaffs_obj *yaffs_scan_parent(struct yaffs_dev *dev, struct yaffs_obj *in, u32 parent_id,
                                    bool *alloc_failed)
{
    struct yaffs_obj *parent = NULL;
    if (parent_id > 0 && parent_id <= YAFFS_MAX_OBJECT_ID && parent_id != in->obj_id) {
        parent = yaffs_find_or_create_by_number(dev, (int)parent_id, YAFFS_OBJECT_TYPE_DIRECTORY);
        if (!parent) {
            *alloc_failed = true;
            return NULL;
        }
        if (parent->variant_type == YAFFS_OBJECT_TYPE_UNKNOWN)
            yaffs_retype_obj(parent, YAFFS_OBJECT_TYPE_DIRECTORY);
    }
    if (!parent || parent->variant_type != YAFFS_OBJECT_TYPE_DIRECTORY) {
        yaffs_trace(YAFFS_TRACE_ERROR,
                    "yaffs tragedy: attempting to use non-directory as a directory in scan. Put in lost+found.");
        parent = dev->lost_n_found;
    }
    return parent;
}

bool yaffs_scan_half_erased(struct yaffs_dev *dev, int blk)
{
    struct yaffs_ext_tags t = {};
    // Block 5 of 64 chunks gives chunk 383. A failed read also counts as not erased.
    int last = (blk + 1) * (int)dev->param.chunks_per_block - 1;
    if (!yaffs_rd_chunk_tags_nand(dev, last, NULL, &t))
        return true;
    return t.chunk_used != 0;
}

void yaffs_scan_redo_erase(struct yaffs_dev *dev, int blk)
{
    struct yaffs_block_info *bi = yaffs_get_block_info(dev, blk);
    yaffs_trace(YAFFS_TRACE_SCAN, "Block %d is not fully erased", blk);
    // The block is marked full and its chunks are counted free before it is handed on as dirty.
    bi->block_state = YAFFS_BLOCK_STATE_FULL;
    dev->n_free_chunks += (int)dev->param.chunks_per_block;
    yaffs_block_became_dirty(dev, blk);
}
