// The checkpoint byte stream: bytes packed into the chunks of erased blocks behind a small header
// that carries the running sum and xor of everything before it, so that a reader stops at the
// first chunk that was not written, was written by another checkpoint, or was damaged.
#include "flashfs/yaffs_checkpt.h"

#include <cstring>

#include "flashfs/yaffs_core.h"
#include "flashfs/yaffs_nand.h"
#include "flashfs/yaffs_trace.h"
#include "platform/kernel/slab.h"

namespace {

// Stores the low byte first, as get_word expects, so the chunk header does not depend on the
// processor's byte order.
void put_word(u8 *p, u32 v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (u8)(v >> (8 * i));
}

u32 get_word(const u8 *p)
{
    return (u32)p[0] | ((u32)p[1] << 8) | ((u32)p[2] << 16) | ((u32)p[3] << 24);
}

// Both bounds belong to the range.
bool block_in_range(struct yaffs_dev *dev, int blk)
{
    return blk >= dev->internal_start_block && blk <= dev->internal_end_block;
}

// The header holds the sum and xor of the stream bytes in earlier chunks; its own 16 bytes are
// never added to them. With 2048 data bytes per chunk, 2032 remain for the stream.
void yaffs2_checkpt_init_chunk_hdr(struct yaffs_dev *dev)
{
    u8 *p = dev->checkpt_buffer;
    put_word(p, YAFFS_CHECKPOINT_VERSION);
    put_word(p + 4, (u32)dev->checkpt_page_seq);
    put_word(p + 8, dev->checkpt_sum);
    put_word(p + 12, dev->checkpt_xor);
    dev->checkpt_byte_offs = YAFFS_CHECKPT_CHUNK_HDR_SIZE;
}

// Clearing first means that a last chunk written half full ends in zeros and not in bytes of the
// chunk before it.
void start_chunk(struct yaffs_dev *dev)
{
    memset(dev->checkpt_buffer, 0, dev->data_bytes_per_chunk);
    yaffs2_checkpt_init_chunk_hdr(dev);
}

// Looks for checkpoint blocks by their state across the whole device, so it does not depend on the
// block list, which is filled only by a read.
int yaffs_checkpt_erase(struct yaffs_dev *dev)
{
    if (!dev->drv.erase)
        return 0;
    yaffs_trace(YAFFS_TRACE_CHECKPOINT, "checking blocks %d to %d", dev->internal_start_block,
                dev->internal_end_block);
    for (int i = dev->internal_start_block; i <= dev->internal_end_block; i++) {
        struct yaffs_block_info *bi = yaffs_get_block_info(dev, i);
        if (bi->block_state != YAFFS_BLOCK_STATE_CHECKPOINT)
            continue;
        yaffs_trace(YAFFS_TRACE_CHECKPOINT, "erasing checkpt block %d", i);
        if (yaffs_erase_block(dev, i)) {
            // Gives back what yaffs_checkpt_close took off for this block: one erased block and
            // its chunks, for example 64.
            bi->block_state = YAFFS_BLOCK_STATE_EMPTY;
            // Just erased, so block_really_erased can accept the block without reading it.
            bi->skip_erased_check = 1;
            dev->n_erased_blocks++;
            dev->n_free_chunks += (int)dev->param.chunks_per_block;
        } else {
            // The block is lost, and its chunks stay off the free counts, where close had already
            // removed them. The driver counts blocks without block_offset.
            dev->drv.mark_bad(dev, i - dev->block_offset);
            bi->block_state = YAFFS_BLOCK_STATE_DEAD;
        }
    }
    dev->blocks_in_checkpt = 0;
    return 1;
}

// A power cut in the first program of a block leaves a page that is not erased in a block that
// the scan counts as empty; a checkpoint written over it could never be read back. Such a block
// is erased again first; false when that fails and the block is retired.
bool block_really_erased(struct yaffs_dev *dev, int blk)
{
    struct yaffs_block_info *bi = yaffs_get_block_info(dev, blk);
    // Only the block's first chunk is read, as that is where an interrupted first program leaves
    // its trace; the flag saves even this read.
    if (bi->skip_erased_check ||
        yaffs_check_chunk_erased(dev, blk * (int)dev->param.chunks_per_block))
        return true;
    yaffs_trace(YAFFS_TRACE_CHECKPOINT, "erasing checkpt block %d", blk);
    if (yaffs_erase_block(dev, blk)) {
        bi->gc_prioritise = 0;
        return true;
    }
    dev->drv.mark_bad(dev, blk - dev->block_offset);
    // The block was still counted as erased and its chunks as free, so both counts drop along with
    // the change of state.
    bi->block_state = YAFFS_BLOCK_STATE_DEAD;
    dev->n_erased_blocks--;
    dev->n_free_chunks -= (int)dev->param.chunks_per_block;
    return false;
}

// The writer takes the first empty block from its next-block hint upward.
void find_erased_block(struct yaffs_dev *dev)
{
    // Blocks up to n_reserved_blocks do not count as available to the checkpoint.
    int blocks_avail = dev->n_erased_blocks - (int)dev->param.n_reserved_blocks;
    yaffs_trace(YAFFS_TRACE_CHECKPOINT,
                "allocating checkpt block: erased %d reserved %d avail %d next %d ",
                dev->n_erased_blocks, (int)dev->param.n_reserved_blocks, blocks_avail,
                dev->checkpt_next_block);
    if (dev->checkpt_next_block >= 0 && dev->checkpt_next_block <= dev->internal_end_block &&
        blocks_avail > 0) {
        // The search goes upward only. After block 12 is taken the hint is 13, so the stream's
        // blocks have rising numbers and the reader needs just one forward pass.
        for (int i = dev->checkpt_next_block; i <= dev->internal_end_block; i++) {
            struct yaffs_block_info *bi = yaffs_get_block_info(dev, i);
            if (bi->block_state == YAFFS_BLOCK_STATE_EMPTY && block_really_erased(dev, i)) {
                dev->checkpt_next_block = i + 1;
                dev->checkpt_cur_block = i;
                yaffs_trace(YAFFS_TRACE_CHECKPOINT, "allocating checkpt block %d", i);
                return;
            }
        }
    }
    yaffs_trace(YAFFS_TRACE_CHECKPOINT, "out of checkpt blocks");
    // With the hint at -1 a later flush fails again without a new search, until the next open
    // resets it.
    dev->checkpt_next_block = -1;
    dev->checkpt_cur_block = -1;
}

// The reader follows the hints: the next block holding checkpoint tags that is not dead.
void yaffs2_checkpt_find_block(struct yaffs_dev *dev)
{
    yaffs_trace(YAFFS_TRACE_CHECKPOINT, "find next checkpt block: start:  blocks %d next %d",
                dev->blocks_in_checkpt, dev->checkpt_next_block);
    // A hint below the first block (-1 after the writer ran out) ends the search.
    if (dev->blocks_in_checkpt < dev->checkpt_max_blocks &&
        dev->checkpt_next_block >= dev->internal_start_block) {
        // Starts at the hint and passes over blocks of other content. The hint says where to begin
        // looking, not that the next checkpoint block is exactly there.
        for (int i = dev->checkpt_next_block; i <= dev->internal_end_block; i++) {
            int chunk = i * (int)dev->param.chunks_per_block - dev->chunk_offset;
            struct yaffs_ext_tags tags = {};
            dev->tagger.read_chunk_tags(dev, chunk, NULL, &tags);
            // Only a block that carries checkpoint tags needs the block query; blocks of data on
            // the way to it cost one spare read each.
            bool candidate = tags.seq_number == YAFFS_SEQUENCE_CHECKPOINT_DATA;
            enum yaffs_block_state state = YAFFS_BLOCK_STATE_UNKNOWN;
            u32 seq = 0;
            // The query also runs while checkpoint tracing is on, so that the trace line shows a
            // real state for the blocks passed over.
            if (candidate || (yaffs_trace_mask & YAFFS_TRACE_CHECKPOINT))
                dev->tagger.query_block(dev, i - dev->block_offset, &state, &seq);
            yaffs_trace(YAFFS_TRACE_CHECKPOINT,
                        "find next checkpt block: search: block %d state %d oid %d seq %d eccr %d",
                        i, state, tags.obj_id, tags.seq_number, tags.ecc_result);
            if (!candidate || state == YAFFS_BLOCK_STATE_DEAD)
                continue;
            // The writer stored its own next-block hint as the object id. Block 12 written with
            // hint 13 sends the next search to 13.
            dev->checkpt_next_block = (int)tags.obj_id;
            dev->checkpt_cur_block = i;
            // The test on checkpt_max_blocks above keeps this index inside the list. Close uses
            // the list to mark these blocks.
            dev->checkpt_block_list[dev->blocks_in_checkpt] = i;
            dev->blocks_in_checkpt++;
            yaffs_trace(YAFFS_TRACE_CHECKPOINT, "found checkpt block %d", i);
            return;
        }
    }
    yaffs_trace(YAFFS_TRACE_CHECKPOINT, "found no more checkpt blocks");
    dev->checkpt_next_block = -1;
    dev->checkpt_cur_block = -1;
}

// Writes out the buffered chunk and prepares an empty one. On 0 no block could be had and the
// buffer is left as it was, so that yaffs2_checkpt_wr can try it again.
int yaffs2_checkpt_flush_buffer(struct yaffs_dev *dev)
{
    // A block is chosen only when there is a chunk to write, so a stream that ends exactly at a
    // block's end does not claim another.
    if (dev->checkpt_cur_block < 0) {
        find_erased_block(dev);
        dev->checkpt_cur_chunk = 0;
    }
    if (dev->checkpt_cur_block < 0)
        return 0;

    struct yaffs_ext_tags tags = {};
    tags.obj_id = (u32)dev->checkpt_next_block; // the reader's hint
    // Sequence numbers start at 0 and chunk ids at 1: the third chunk has sequence 2 and id 3.
    // load_chunk expects the same offset.
    tags.chunk_id = (u32)dev->checkpt_page_seq + 1;
    tags.seq_number = YAFFS_SEQUENCE_CHECKPOINT_DATA;
    tags.n_bytes = dev->data_bytes_per_chunk;
    tags.chunk_used = 1;
    if (dev->checkpt_cur_chunk == 0) {
        // The first chunk of a block puts the block into checkpoint state.
        struct yaffs_block_info *bi = yaffs_get_block_info(dev, dev->checkpt_cur_block);
        // From here yaffs_checkpt_erase can find the block, even when the rest of the save fails.
        // Counting it once, at its first chunk, is what lets close subtract whole blocks.
        bi->block_state = YAFFS_BLOCK_STATE_CHECKPOINT;
        dev->blocks_in_checkpt++;
    }

    int offset_chunk = dev->checkpt_cur_block * (int)dev->param.chunks_per_block +
                       dev->checkpt_cur_chunk;
    yaffs_trace(YAFFS_TRACE_CHECKPOINT, "checkpoint wite buffer nand %d(%d:%d) objid %d chId %d",
                offset_chunk, dev->checkpt_cur_block, dev->checkpt_cur_chunk, tags.obj_id,
                tags.chunk_id);
    dev->n_page_writes++;
    // A chunk that did not take is caught by the reader's checks.
    dev->tagger.write_chunk_tags(dev, offset_chunk - dev->chunk_offset, dev->checkpt_buffer,
                                 &tags);

    dev->checkpt_page_seq++;
    dev->checkpt_cur_chunk++;
    // With 64 chunks per block, writing chunk 63 ends the block, and the next flush looks for a
    // new one.
    if (dev->checkpt_cur_chunk >= (int)dev->param.chunks_per_block) {
        dev->checkpt_cur_chunk = 0;
        dev->checkpt_cur_block = -1;
    }
    // Must come after the sequence number has moved on, because the new header takes that number
    // and the sum of everything written so far.
    start_chunk(dev);
    return 1;
}

// Loads the next chunk of the stream; false at its end or at the first chunk that does not
// belong to it.
bool load_chunk(struct yaffs_dev *dev)
{
    // Happens at the first read and after the last chunk of each block.
    if (dev->checkpt_cur_block < 0) {
        yaffs2_checkpt_find_block(dev);
        dev->checkpt_cur_chunk = 0;
    }
    if (dev->checkpt_cur_block < 0)
        return false;

    int chunk = dev->checkpt_cur_block * (int)dev->param.chunks_per_block +
                dev->checkpt_cur_chunk;
    struct yaffs_ext_tags tags = {};
    dev->n_page_reads++;
    dev->tagger.read_chunk_tags(dev, chunk - dev->chunk_offset, dev->checkpt_buffer, &tags);
    // Tags are checked first: the id must be the next in line, and data that error correction
    // repaired is accepted while anything worse is not.
    if (tags.chunk_id != (u32)dev->checkpt_page_seq + 1 ||
        tags.ecc_result > YAFFS_ECC_RESULT_FIXED ||
        tags.seq_number != YAFFS_SEQUENCE_CHECKPOINT_DATA)
        return false;
    const u8 *hdr = dev->checkpt_buffer;
    // By now the reader has added up the bytes of the earlier chunks, so its sum and xor must
    // equal the ones in this header. A changed byte in one chunk thus shows at the next; for the
    // last chunk the stored checksum takes that part.
    if ((s32)get_word(hdr) != YAFFS_CHECKPOINT_VERSION ||
        (s32)get_word(hdr + 4) != dev->checkpt_page_seq || get_word(hdr + 8) != dev->checkpt_sum ||
        get_word(hdr + 12) != dev->checkpt_xor)
        return false;

    dev->checkpt_page_seq++;
    dev->checkpt_cur_chunk++;
    // checkpt_cur_chunk may stay past the end here, as the next load finds a new block and sets it
    // back to 0.
    if (dev->checkpt_cur_chunk >= (int)dev->param.chunks_per_block)
        dev->checkpt_cur_block = -1;
    dev->checkpt_byte_offs = YAFFS_CHECKPT_CHUNK_HDR_SIZE;
    return true;
}

} // namespace

// Resets the stream for one direction. For writing it prepares the first chunk and erases any old
// checkpoint blocks; for reading it arranges for the first read to load a chunk. Returns 1 when
// the stream can be used.
int yaffs2_checkpt_open(struct yaffs_dev *dev, int writing)
{
    dev->checkpt_open_write = writing;
    if (!dev->tagger.write_chunk_tags || !dev->tagger.read_chunk_tags ||
        !dev->drv.erase || !dev->drv.mark_bad)
        return 0;

    if (writing) {
        int blocks_avail = dev->n_erased_blocks - (int)dev->param.n_reserved_blocks;
        yaffs_trace(YAFFS_TRACE_CHECKPOINT, "checkpt blocks_avail = %d", blocks_avail);
        // A save is refused when the erased blocks do not exceed the reserve.
        if (blocks_avail <= 0)
            return 0;
    }

    // The buffer is kept after close and reused by the next open. GFP_NOFS keeps the allocation
    // from calling back into the filesystem while it is in the middle of this work.
    if (!dev->checkpt_buffer)
        dev->checkpt_buffer = (u8 *)kvmalloc(dev->param.total_bytes_per_chunk, GFP_NOFS);
    if (!dev->checkpt_buffer)
        return 0;

    dev->checkpt_page_seq = 0;
    dev->checkpt_byte_count = 0;
    dev->checkpt_sum = 0;
    dev->checkpt_xor = 0;
    // No current block: the first flush or load has to find one, starting from the first block of
    // the device.
    dev->checkpt_cur_block = -1;
    dev->checkpt_cur_chunk = -1;
    dev->checkpt_next_block = dev->internal_start_block;

    if (writing) {
        // Needs the zeroed sequence and sums above, since they go into the first header.
        start_chunk(dev);
        return yaffs_checkpt_erase(dev);
    }

    // An offset at the end of the buffer reads as "used up", so the first read loads a chunk
    // before it takes a byte.
    dev->checkpt_byte_offs = (int)dev->data_bytes_per_chunk;
    dev->blocks_in_checkpt = 0;
    // Limits how many blocks a read will follow: for blocks 1 to 1024 this is 1023 / 16 + 2 = 65.
    dev->checkpt_max_blocks = (dev->internal_end_block - dev->internal_start_block) / 16 + 2;
    if (!dev->checkpt_block_list)
        dev->checkpt_block_list =
            (int *)kvmalloc(sizeof(int) * (size_t)dev->checkpt_max_blocks, GFP_NOFS);
    if (!dev->checkpt_block_list)
        return 0;
    // The list outlives a read, so old entries are cleared; close stops at the first -1.
    for (int i = 0; i < dev->checkpt_max_blocks; i++)
        dev->checkpt_block_list[i] = -1;
    return 1;
}

// Joins the two running values into one word: sum 0x1234 and xor 0xab give 0x1234ab. The top 8
// bits of the sum are shifted out. The value changes with every byte read or written, so callers
// take it before they handle the checksum word itself.
int yaffs2_get_checkpt_sum(struct yaffs_dev *dev, u32 *sum)
{
    *sum = (dev->checkpt_sum << 8) | (dev->checkpt_xor & 0xff);
    return 1;
}

// Returns the number of bytes taken, 0 without a buffer and -1 on a stream open for reading.
// Callers compare it with the length they asked for.
int yaffs2_checkpt_wr(struct yaffs_dev *dev, const void *data, int n_bytes)
{
    if (!dev->checkpt_buffer)
        return 0;
    if (!dev->checkpt_open_write)
        return -1;

    const u8 *p = (const u8 *)data;
    int written = 0;
    while (written < n_bytes) {
        // A chunk whose flush failed is still full: it goes first, or nothing is taken.
        if (dev->checkpt_byte_offs >= (int)dev->data_bytes_per_chunk && !yaffs2_checkpt_flush_buffer(dev))
            break;
        dev->checkpt_buffer[dev->checkpt_byte_offs] = *p;
        // Added before any flush, so the header of the following chunk already covers this byte.
        // The u32 sum may wrap, and does so identically on the reading side.
        dev->checkpt_sum += *p;
        dev->checkpt_xor ^= *p;
        dev->checkpt_byte_offs++;
        p++;
        written++;
        dev->checkpt_byte_count++;
        // Flushing as soon as the chunk is full puts the offset back just behind a fresh header,
        // which close takes as nothing left to write.
        if (dev->checkpt_byte_offs >= (int)dev->data_bytes_per_chunk && !yaffs2_checkpt_flush_buffer(dev))
            break;
    }
    return written;
}

// Mirrors yaffs2_checkpt_wr: -1 on a stream open for writing, and a count below n_bytes when the
// stream ends or a chunk is refused.
int yaffs2_checkpt_rd(struct yaffs_dev *dev, void *data, int n_bytes)
{
    if (!dev->checkpt_buffer)
        return 0;
    if (dev->checkpt_open_write)
        return -1;

    u8 *p = (u8 *)data;
    int n_read = 0;
    while (n_read < n_bytes) {
        // The next chunk is loaded only when a byte of it is needed, so a read that ends exactly
        // at a chunk's end does not touch the one after.
        if (dev->checkpt_byte_offs < 0 ||
            dev->checkpt_byte_offs >= (int)dev->data_bytes_per_chunk) {
            if (!load_chunk(dev))
                break;
        }
        u8 b = dev->checkpt_buffer[dev->checkpt_byte_offs];
        *p++ = b;
        // The header check in load_chunk relies on this: when a new chunk is loaded, the sum
        // covers precisely the bytes of the chunks before it.
        dev->checkpt_sum += b;
        dev->checkpt_xor ^= b;
        dev->checkpt_byte_offs++;
        dev->checkpt_byte_count++;
        n_read++;
    }
    return n_read;
}

int yaffs_checkpt_close(struct yaffs_dev *dev)
{
    if (dev->checkpt_open_write) {
        // An offset equal to the header size means that the chunk holds no stream bytes; anything
        // else is a partly filled last chunk that still has to go out.
        if (dev->checkpt_buffer && dev->checkpt_byte_offs != YAFFS_CHECKPT_CHUNK_HDR_SIZE)
            yaffs2_checkpt_flush_buffer(dev);
    } else if (dev->checkpt_block_list) {
        // The block information read back lists the checkpoint's own blocks as empty.
        for (int i = 0; i < dev->blocks_in_checkpt && dev->checkpt_block_list[i] >= 0; i++) {
            int blk = dev->checkpt_block_list[i];
            if (!block_in_range(dev, blk))
                continue;
            struct yaffs_block_info *bi = yaffs_get_block_info(dev, blk);
            // Only an empty block is changed, so any other state read back from the block table
            // stands.
            if (bi->block_state == YAFFS_BLOCK_STATE_EMPTY)
                bi->block_state = YAFFS_BLOCK_STATE_CHECKPOINT;
        }
    }

    // The blocks are taken off here in one step, for writing and reading alike. If a save starts
    // with 50 erased blocks and uses 3, the record says 50 and the device ends at 47; a restore
    // reads 50 and comes to 47 as well.
    dev->n_free_chunks -= dev->blocks_in_checkpt * (int)dev->param.chunks_per_block;
    dev->n_erased_blocks -= dev->blocks_in_checkpt;
    yaffs_trace(YAFFS_TRACE_CHECKPOINT, "checkpoint byte count %d", dev->checkpt_byte_count);
    return dev->checkpt_buffer ? 1 : 0;
}

// The erase returns the blocks to the free counts and sets blocks_in_checkpt to 0; it gives 0
// without a driver erase function.
int yaffs2_checkpt_invalidate_stream(struct yaffs_dev *dev)
{
    yaffs_trace(YAFFS_TRACE_CHECKPOINT, "checkpoint invalidate of %d blocks",
                dev->blocks_in_checkpt);
    return yaffs_checkpt_erase(dev);
}
