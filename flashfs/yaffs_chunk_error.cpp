// Strikes against a block whose chunks give ECC trouble: the first report until the block is
// collected asks for its collection; more than three strikes retire it.
#include "flashfs/yaffs_guts.h"
#include "flashfs/yaffs_trace.h"

void yaffs_handle_chunk_error(struct yaffs_dev *dev, struct yaffs_block_info *bi)
{
    if (bi->gc_prioritise)
        return;
    bi->gc_prioritise = 1;
    dev->has_pending_prioritised_gc = 1;
    bi->chunk_error_strikes = bi->chunk_error_strikes + 1;
    if (bi->chunk_error_strikes > 3) {
        bi->needs_retiring = 1;
        yaffs_trace(YAFFS_TRACE_ALWAYS, "yaffs: Block struck out");
    }
}
