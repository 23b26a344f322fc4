// PARTIAL: the least of the file system's later pieces that the core relies on until they land:
// block summaries. Each says what it leaves out; its own piece replaces it.
#define KX_MODULE_NAME "yaffs"

#include <cstring>

#include "flashfs/yaffs_core.h"
#include "flashfs/yaffs_trace.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/moduleparam.h"

// PARTIAL (summaries): nothing is summarised yet, so there is nothing to close.
void yaffs_summary_close(struct yaffs_dev *)
{
}

// PARTIAL (summaries): nothing is summarised yet, so no block has summary chunks to give back;
// with a RAM summary the chunks after the block's data chunks are counted free again.
void yaffs_summary_gc(struct yaffs_dev *dev, int blk)
{
    struct yaffs_block_info *bi = yaffs_get_block_info(dev, blk);
    if (!dev->sum_tags || !yaffs_bi_flag(bi, YAFFS_BI_HAS_SUMMARY))
        return;
    for (int i = dev->chunks_per_summary; i < (int)dev->param.chunks_per_block; i++) {
        if (!yaffs_check_chunk_bit(dev, blk, i))
            continue;
        yaffs_clear_chunk_bit(dev, blk, i);
        yaffs_bi_set_pages_in_use(bi, yaffs_bi_pages_in_use(bi) - 1);
        dev->n_free_chunks++;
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
