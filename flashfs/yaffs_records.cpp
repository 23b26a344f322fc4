// Accessors of the device's block table, root directory and chunk bitmap.
#include "flashfs/yaffs_guts.h"
#include "flashfs/yaffs_trace.h"
#include "platform/kernel/bug.h"

// Turns block and chunk numbers into the device's records: block numbers are internal ones,
// indexed from internal_start_block, and chunk numbers count within the block. The single-bit
// operations first check both numbers and then reach the byte through yaffs_block_bits; a bad
// number is traced and ends in BUG(). Setting and clearing touch the bitmap alone, so a caller
// that keeps pages_in_use and n_free_chunks must adjust them itself.
struct yaffs_block_info *yaffs_get_block_info(struct yaffs_dev *dev, int blk)
{
    if (blk < dev->internal_start_block || blk > dev->internal_end_block) {
        yaffs_trace(YAFFS_TRACE_ERROR, "**>> yaffs: get_block_info block %d is not valid", blk);
        BUG();
    }
    return &dev->block_info[blk - dev->internal_start_block];
}

struct yaffs_obj *yaffs_root(struct yaffs_dev *dev)
{
    return dev->root_dir;
}

// A chunk number past the block's end would reach into the next block's bits, so it is refused
// here.
static void yaffs_verify_chunk_bit_id(struct yaffs_dev *dev, int blk, int chunk)
{
    if (blk < dev->internal_start_block || blk > dev->internal_end_block || chunk < 0 ||
        chunk >= (int)dev->param.chunks_per_block) {
        yaffs_trace(YAFFS_TRACE_ERROR, "Chunk Id (%d:%d) invalid", blk, chunk);
        BUG();
    }
}

u8 *yaffs_block_bits(struct yaffs_dev *dev, int blk)
{
    if (blk < dev->internal_start_block || blk > dev->internal_end_block) {
        yaffs_trace(YAFFS_TRACE_ERROR, "BlockBits block %d is not valid", blk);
        BUG();
    }
    // With start block 1 and a stride of 8, block 3 begins at byte 16.
    return dev->chunk_bits + dev->chunk_bit_stride * (blk - dev->internal_start_block);
}

void yaffs_clear_chunk_bits(struct yaffs_dev *dev, int blk)
{
    u8 *blk_bits = yaffs_block_bits(dev, blk);
    for (int i = 0; i < dev->chunk_bit_stride; i++)
        blk_bits[i] = 0;
}

void yaffs_clear_chunk_bit(struct yaffs_dev *dev, int blk, int chunk)
{
    yaffs_verify_chunk_bit_id(dev, blk, chunk);
    u8 *blk_bits = yaffs_block_bits(dev, blk);
    // Chunk 13 is bit 5 of byte 1.
    blk_bits[chunk / 8] &= (u8)~(1u << (chunk & 7));
}

void yaffs_set_chunk_bit(struct yaffs_dev *dev, int blk, int chunk)
{
    yaffs_verify_chunk_bit_id(dev, blk, chunk);
    u8 *blk_bits = yaffs_block_bits(dev, blk);
    blk_bits[chunk / 8] |= (u8)(1u << (chunk & 7));
}

int yaffs_check_chunk_bit(struct yaffs_dev *dev, int blk, int chunk)
{
    yaffs_verify_chunk_bit_id(dev, blk, chunk);
    u8 *blk_bits = yaffs_block_bits(dev, blk);
    return (blk_bits[chunk / 8] & (1u << (chunk & 7))) ? 1 : 0;
}

int yaffs_still_some_chunks(struct yaffs_dev *dev, int blk)
{
    u8 *blk_bits = yaffs_block_bits(dev, blk);
    // Whole bytes are tested, so spare bits after the last chunk must stay zero.
    for (int i = 0; i < dev->chunk_bit_stride; i++)
        if (blk_bits[i])
            return 1;
    return 0;
}

int yaffs_count_chunk_bits(struct yaffs_dev *dev, int blk)
{
    u8 *blk_bits = yaffs_block_bits(dev, blk);
    int n = 0;
    for (int i = 0; i < dev->chunk_bit_stride; i++)
        n += __builtin_popcount(blk_bits[i]);
    return n;
}
