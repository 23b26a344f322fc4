// Strikes against a block whose chunks give ECC trouble: the first report until the block is
// collected asks for its collection; more than three strikes retire it.
#include "flashfs/yaffs_guts.h"
#include "flashfs/yaffs_trace.h"

void yaffs_handle_chunk_error(struct yaffs_dev *dev, struct yaffs_block_info *bi)
{
    if (yaffs_bi_flag(bi, YAFFS_BI_GC_PRIORITISE))
        return;
    yaffs_bi_set_flag(bi, YAFFS_BI_GC_PRIORITISE, true);
    dev->has_pending_prioritised_gc = 1;
    yaffs_bi_set_strikes(bi, yaffs_bi_strikes(bi) + 1);
    if (yaffs_bi_strikes(bi) > 3) {
        yaffs_bi_set_flag(bi, YAFFS_BI_NEEDS_RETIRING, true);
        yaffs_trace(YAFFS_TRACE_ALWAYS, "yaffs: Block struck out");
    }
}
