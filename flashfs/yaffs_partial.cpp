// PARTIAL: the least of the file system's later pieces that the core relies on until they land:
// garbage collection, block summaries and oldest-dirty tracking. Each says what it leaves out;
// their own pieces replace them.
#define KX_MODULE_NAME "yaffs"

#include <cstring>

#include "flashfs/yaffs_core.h"
#include "flashfs/yaffs_trace.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/moduleparam.h"

// PARTIAL (garbage collection): no collection step yet; blocks are freed only when their last
// live chunk is deleted.
void yaffs_check_gc(struct yaffs_dev *, int)
{
}

// PARTIAL (garbage collection): counts and traces as the background entry does, around the empty
// collection step above.
int yaffs_bg_gc(struct yaffs_dev *dev, unsigned urgency)
{
    int erased_chunks = dev->n_erased_blocks * (int)dev->param.chunks_per_block;
    yaffs_trace(YAFFS_TRACE_BACKGROUND, "Background gc %u", urgency);
    yaffs_check_gc(dev, 1);
    return erased_chunks > dev->n_free_chunks / 2;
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
