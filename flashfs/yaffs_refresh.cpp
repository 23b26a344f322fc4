// Age of the data on a yaffs2 device: the timed block refresh, the oldest dirty block and the rule
// that keeps a shrink header until the older data it invalidates is gone. Sequence numbers tell
// the age; yaffs1 devices have none, so all of this is off there.
#include "flashfs/yaffs_core.h"
#include "flashfs/yaffs_trace.h"
#include "platform/kernel/jiffies.h"

namespace {

// Full and holding chunks that are no longer live.
bool block_is_dirty(struct yaffs_dev *dev, const struct yaffs_block_info *bi)
{
    int live = bi->pages_in_use - bi->soft_del_pages;
    return bi->block_state == YAFFS_BLOCK_STATE_FULL && live < (int)dev->param.chunks_per_block;
}

} // namespace

void yaffs2_find_oldest_dirty_seq(struct yaffs_dev *dev)
{
    if (!dev->param.is_yaffs2)
        return;

    u32 seq = dev->seq_number + 1;
    int block_no = 0;
    for (int i = dev->internal_start_block; i <= dev->internal_end_block; i++) {
        struct yaffs_block_info *b = yaffs_get_block_info(dev, i);
        if (block_is_dirty(dev, b) && b->seq_number < seq) {
            seq = b->seq_number;
            block_no = i;
        }
    }
    if (block_no) {
        dev->oldest_dirty_seq = seq;
        dev->oldest_dirty_block = (unsigned)block_no;
    }
}

void yaffs_calc_oldest_dirty_seq(struct yaffs_dev *dev)
{
    if (!dev->param.is_yaffs2)
        return;
    if (!dev->oldest_dirty_seq)
        yaffs2_find_oldest_dirty_seq(dev);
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

int yaffs_block_ok_for_gc(struct yaffs_dev *dev, struct yaffs_block_info *bi)
{
    if (!dev->param.is_yaffs2 || !bi->has_shrink_hdr)
        return 1;
    yaffs_calc_oldest_dirty_seq(dev);
    // Erasing the shrink header before older stale data of its file would bring that data back.
    return bi->seq_number <= dev->oldest_dirty_seq ? 1 : 0;
}

int yaffs2_find_refresh_block(struct yaffs_dev *dev)
{
    if (!dev->param.is_yaffs2 || dev->param.refresh_period < 10)
        return 0;

    u32 now = jiffies;
    // The first refresh falls due seven minutes after the first pass that asks.
    if (!dev->refresh_due)
        dev->refresh_due = now + 42000;
    if (time_before(now, dev->refresh_due))
        return 0;

    dev->refresh_count++;

    // The oldest full block goes first; the lowest block number among equals.
    int oldest = 0;
    u32 oldest_seq = 0;
    u32 n_blocks = 1;
    for (int b = dev->internal_start_block; b <= dev->internal_end_block; b++) {
        struct yaffs_block_info *bi = yaffs_get_block_info(dev, b);
        if (bi->block_state != YAFFS_BLOCK_STATE_FULL || !yaffs_block_ok_for_gc(dev, bi))
            continue;
        n_blocks++;
        if (!oldest || bi->seq_number < oldest_seq) {
            oldest = b;
            oldest_seq = bi->seq_number;
        }
    }

    // Spread over the period, so that every full block is rewritten about once in it.
    dev->refresh_due = now + (u32)dev->param.refresh_period * 360000u / n_blocks;

    yaffs_trace(YAFFS_TRACE_GC, "%s: block %u refresh, %u left, next after %lu mins\n",
                dev->param.name, (unsigned)oldest, n_blocks,
                (unsigned long)((u32)(dev->refresh_due - now) / 6000));
    if (oldest)
        yaffs_trace(YAFFS_TRACE_GC, "GC refresh count %d selected block %d with seq_number %d",
                    (int)dev->refresh_count, oldest, (int)oldest_seq);
    return oldest;
}
