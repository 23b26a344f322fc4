// Block summaries: the tags of the chunks written into the block being filled.
//
// PARTIAL: only what the NAND access layer relies on is here. Without a RAM summary (summaries
// disabled, or not yet set up by device initialisation) adding does nothing, which is every
// case this code can meet until summaries are written.
#include "flashfs/yaffs_guts.h"

int yaffs_summary_add(struct yaffs_dev *dev, struct yaffs_ext_tags *tags, int chunk_in_nand)
{
    (void)tags;
    (void)chunk_in_nand;
    if (!dev->sum_tags)
        return YAFFS_OK;
    return YAFFS_OK;
}
