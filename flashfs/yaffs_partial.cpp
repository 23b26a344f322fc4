// PARTIAL: the least of the file system's later pieces that the core relies on until they land:
// garbage collection, checkpoints, block summaries, oldest-dirty tracking and the write-attempt
// parameter. Each says what it leaves out; their own pieces replace them.
#define KX_MODULE_NAME "yaffs"

#include <cstring>

#include "flashfs/yaffs_core.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/moduleparam.h"

extern "C" {
unsigned int yaffs_wr_attempts = 320;
}

module_param(yaffs_wr_attempts, uint, 0644);

// PARTIAL (garbage collection): no collection step yet; blocks are freed only when their last
// live chunk is deleted.
void yaffs_check_gc(struct yaffs_dev *, int)
{
}

// PARTIAL (checkpoints): no checkpoint is written yet, so there are no checkpoint blocks to
// erase; the flag and the superblock-dirty callback behave as they will.
void yaffs2_checkpt_invalidate(struct yaffs_dev *dev)
{
    dev->is_checkpointed = 0;
    if (dev->param.sb_dirty_fn)
        dev->param.sb_dirty_fn(dev);
}

// The checkpoint's reserve, by its own formula, so that the allocator keeps the right amount back.
int yaffs_calc_checkpt_blocks_required(struct yaffs_dev *dev)
{
    if (!dev->param.is_yaffs2)
        return 0;
    int n_blocks = (int)dev->param.end_block - (int)dev->param.start_block + 1;
    bool may_write = !dev->param.skip_checkpt_wr && !dev->read_only && n_blocks >= 100;
    if (!dev->checkpt_blocks_required && may_write) {
        int n_bytes = 72 + n_blocks * (8 + dev->chunk_bit_stride) + 36 * dev->n_obj +
                      ((int)dev->tnode_size + 4) * dev->n_tnodes;
        dev->checkpt_blocks_required =
            n_bytes / (int)(dev->data_bytes_per_chunk * dev->param.chunks_per_block) + 3;
    }
    int retval = dev->checkpt_blocks_required - dev->blocks_in_checkpt;
    return retval < 0 ? 0 : retval;
}

// PARTIAL (summaries): nothing is summarised yet, so there is nothing to close.
void yaffs_summary_close(struct yaffs_dev *)
{
}

void yaffs2_update_oldest_dirty_seq(struct yaffs_dev *dev, unsigned block_no,
                                    struct yaffs_block_info *bi)
{
    if (!dev->param.is_yaffs2)
        return;
    if (dev->oldest_dirty_seq && bi->seq_number < dev->oldest_dirty_seq) {
        dev->oldest_dirty_seq = bi->seq_number;
        dev->oldest_dirty_block = block_no;
    }
}

void yaffs2_clear_oldest_dirty_seq(struct yaffs_dev *dev, struct yaffs_block_info *bi)
{
    if (!dev->param.is_yaffs2)
        return;
    if (!bi || bi->seq_number == dev->oldest_dirty_seq) {
        dev->oldest_dirty_seq = 0;
        dev->oldest_dirty_block = 0;
    }
}

// PARTIAL (checkpoints): nothing reads a checkpoint yet, so every mount answers "no checkpoint"
// and scans the flash.
int yaffs2_checkpt_restore(struct yaffs_dev *)
{
    return 0;
}

// PARTIAL (summaries): no RAM summary is set up, so blocks are never summarised, every summary
// read finds none and the scans take all tags from the flash.
int yaffs_summary_init(struct yaffs_dev *)
{
    return YAFFS_OK;
}

void yaffs_summary_deinit(struct yaffs_dev *)
{
}

int yaffs_summary_read(struct yaffs_dev *, struct yaffs_summary_tags *, int)
{
    return 0;
}

void yaffs_summary_fetch(struct yaffs_dev *, struct yaffs_ext_tags *tags, int)
{
    *tags = {};
}

void yaffs_summary_rebuild(struct yaffs_dev *)
{
}

// Headers and tags are little-endian on every build: there is no byte order to configure.
void yaffs_endian_config(struct yaffs_dev *)
{
}
