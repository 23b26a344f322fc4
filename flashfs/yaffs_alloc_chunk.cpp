// Chunk allocation and writing: the block finder, sequence numbers, the reserve, erasure checks,
// read-back and the write-attempt loop; chunk deletion and the free-space counts.
#include <cstring>

#include "flashfs/yaffs_core.h"
#include "flashfs/yaffs_nand.h"
#include "flashfs/yaffs_trace.h"

namespace {

int find_alloc_block(struct yaffs_dev *dev)
{
    if (dev->n_erased_blocks < 1) {
        yaffs_trace(YAFFS_TRACE_ERROR, "yaffs tragedy: no more erased blocks");
        return -1;
    }

    // The search resumes where the last one ended, so blocks are used in a circle.
    for (int i = dev->internal_start_block; i <= dev->internal_end_block; i++) {
        dev->alloc_block_finder++;
        if (dev->alloc_block_finder < dev->internal_start_block ||
            dev->alloc_block_finder > dev->internal_end_block)
            dev->alloc_block_finder = dev->internal_start_block;

        struct yaffs_block_info *bi = yaffs_get_block_info(dev, dev->alloc_block_finder);
        if (bi->block_state == YAFFS_BLOCK_STATE_EMPTY) {
            bi->block_state = YAFFS_BLOCK_STATE_ALLOCATING;
            dev->seq_number++;
            bi->seq_number = dev->seq_number;
            dev->n_erased_blocks--;
            yaffs_trace(YAFFS_TRACE_ALLOCATE, "Allocated block %d, seq  %d, %d left",
                        dev->alloc_block_finder, dev->seq_number, dev->n_erased_blocks);
            return dev->alloc_block_finder;
        }
    }

    yaffs_trace(YAFFS_TRACE_ALWAYS,
                "yaffs tragedy: no more erased blocks, but there should have been %d",
                dev->n_erased_blocks);
    return -1;
}

int alloc_chunk(struct yaffs_dev *dev, int use_reserve, struct yaffs_block_info **block_ptr)
{
    if (dev->alloc_block < 0) {
        dev->alloc_block = find_alloc_block(dev);
        dev->alloc_page = 0;
    }

    if (!use_reserve && !yaffs_check_alloc_available(dev, 1))
        return -1;

    if (dev->n_erased_blocks < (int)dev->param.n_reserved_blocks && dev->alloc_page == 0)
        yaffs_trace(YAFFS_TRACE_ALLOCATE, "Allocating reserve");

    if (dev->alloc_block < 0) {
        yaffs_trace(YAFFS_TRACE_ERROR, "!!!!!!!!! Allocator out !!!!!!!!!!!!!!!!!");
        return -1;
    }

    struct yaffs_block_info *bi = yaffs_get_block_info(dev, dev->alloc_block);
    int ret = dev->alloc_block * (int)dev->param.chunks_per_block + (int)dev->alloc_page;
    bi->pages_in_use = bi->pages_in_use + 1;
    yaffs_set_chunk_bit(dev, dev->alloc_block, (int)dev->alloc_page);
    dev->alloc_page++;
    dev->n_free_chunks--;

    if (dev->alloc_page >= dev->param.chunks_per_block) {
        bi->block_state = YAFFS_BLOCK_STATE_FULL;
        dev->alloc_block = -1;
    }
    if (block_ptr)
        *block_ptr = bi;
    return ret;
}

// The chunk just written reads back with its data and the tags that identify it.
int verify_chunk_written(struct yaffs_dev *dev, int nand_chunk, const u8 *data,
                         const struct yaffs_ext_tags *tags)
{
    struct yaffs_ext_tags temp_tags = {};
    u8 *buffer = yaffs_get_temp_buffer(dev);
    if (!buffer)
        return YAFFS_FAIL;
    int result = yaffs_rd_chunk_tags_nand(dev, nand_chunk, buffer, &temp_tags);
    if (!result || memcmp(buffer, data, dev->data_bytes_per_chunk) ||
        temp_tags.obj_id != tags->obj_id || temp_tags.chunk_id != tags->chunk_id ||
        temp_tags.n_bytes != tags->n_bytes)
        result = YAFFS_FAIL;
    yaffs_release_temp_buffer(dev, buffer);
    return result ? YAFFS_OK : YAFFS_FAIL;
}

} // namespace

int yaffs_check_alloc_available(struct yaffs_dev *dev, int n_chunks)
{
    int reserved_blocks = (int)dev->param.n_reserved_blocks + yaffs_calc_checkpt_blocks_required(dev);
    int reserved_chunks = reserved_blocks * (int)dev->param.chunks_per_block;
    return dev->n_free_chunks > reserved_chunks + n_chunks;
}

int yaffs_can_alloc_now(struct yaffs_dev *dev, int n_chunks)
{
    int in_block = dev->alloc_block >= 0 ? (int)dev->param.chunks_per_block - (int)dev->alloc_page : 0;
    return in_block + dev->n_erased_blocks * (int)dev->param.chunks_per_block >= n_chunks;
}

void yaffs_skip_rest_of_block(struct yaffs_dev *dev)
{
    if (dev->alloc_block > 0) {
        struct yaffs_block_info *bi = yaffs_get_block_info(dev, dev->alloc_block);
        if (bi->block_state == YAFFS_BLOCK_STATE_ALLOCATING) {
            bi->block_state = YAFFS_BLOCK_STATE_FULL;
            dev->alloc_block = -1;
        }
    }
}

int yaffs_check_chunk_erased(struct yaffs_dev *dev, int nand_chunk)
{
    struct yaffs_ext_tags tags = {};
    u8 *data = yaffs_get_temp_buffer(dev);
    if (!data)
        return 0;
    int result = yaffs_rd_chunk_tags_nand(dev, nand_chunk, data, &tags);
    int retval = 1;
    if (!result || tags.ecc_result > YAFFS_ECC_RESULT_NO_ERROR)
        retval = 0;
    for (u32 i = 0; retval && i < dev->data_bytes_per_chunk; i++)
        if (data[i] != 0xff)
            retval = 0;
    if (tags.chunk_used)
        retval = 0;
    if (!retval)
        yaffs_trace(YAFFS_TRACE_NANDACCESS, "Chunk %d not erased", nand_chunk);
    yaffs_release_temp_buffer(dev, data);
    return retval;
}

int yaffs_write_new_chunk(struct yaffs_dev *dev, const u8 *data, struct yaffs_ext_tags *tags,
                          int use_reserve)
{
    int attempts = 0;
    int write_ok = 0;
    int chunk;

    yaffs2_checkpt_invalidate(dev);

    do {
        struct yaffs_block_info *bi = NULL;
        int erased_ok = 0;
        write_ok = 0;

        if (dev->alloc_block_finder == -2) {
            dev->alloc_block_finder = dev->alloc_block;
            yaffs_summary_close(dev);
            yaffs_skip_rest_of_block(dev);
        }

        chunk = alloc_chunk(dev, use_reserve, &bi);
        if (chunk < 0)
            break;

        attempts++;
        if (dev->param.always_check_erased)
            bi->skip_erased_check = 0;

        bool checked = !bi->skip_erased_check;
        if (checked) {
            erased_ok = yaffs_check_chunk_erased(dev, chunk);
            if (erased_ok != YAFFS_OK) {
                dev->last_write_failed = 1;
                yaffs_trace(YAFFS_TRACE_ERROR, "**>> yaffs chunk %d was not erased", chunk);
                yaffs_chunk_del(dev, chunk, 1, __LINE__);
                yaffs_skip_rest_of_block(dev);
                continue;
            }
        }

        int block = chunk / (int)dev->param.chunks_per_block;
        write_ok = yaffs_wr_chunk_tags_nand(dev, chunk, data, tags);
        // The read-back proves the block takes writes: once per block is enough, unless every
        // write is to be checked.
        bool read_back = checked && (dev->param.always_check_erased || dev->read_back_block != block);
        if (read_back && write_ok)
            write_ok = verify_chunk_written(dev, chunk, data, tags);
        dev->last_write_failed = write_ok != YAFFS_OK;

        if (write_ok != YAFFS_OK) {
            yaffs_handle_chunk_error(dev, bi);
            // The chunk was really erased, so the flash itself failed the write.
            if (erased_ok) {
                bi->needs_retiring = 1;
                yaffs_trace(YAFFS_TRACE_ERROR | YAFFS_TRACE_BAD_BLOCKS,
                            "**>> Block %d needs retiring", block);
            }
            yaffs_chunk_del(dev, chunk, 1, __LINE__);
            yaffs_skip_rest_of_block(dev);
            continue;
        }

        // A block that this system did not erase stays checked page by page: that its first
        // pages read erased says nothing of the rest, for an erase cut short by a power loss
        // leaves a block whose first pages are erased and whose last still hold old chunks.
        // Writing over those would merge the two chunks' bits into neither.
        if (read_back)
            dev->read_back_block = block;
        // The bound counts attempts made: with N, at most N writes are tried.
    } while (write_ok != YAFFS_OK && (yaffs_wr_attempts == 0 || attempts < (int)yaffs_wr_attempts));

    if (!write_ok)
        chunk = -1;

    if (attempts > 1) {
        yaffs_trace(YAFFS_TRACE_ERROR, "**>> yaffs write required %d attempts", attempts);
        dev->n_retried_writes += (u32)(attempts - 1);
    }
    return chunk;
}

void yaffs_chunk_del(struct yaffs_dev *dev, int chunk_id, int mark_flash, int lyn)
{
    if (chunk_id <= 0)
        return;

    int cpb = (int)dev->param.chunks_per_block;
    int block = chunk_id / cpb;
    int page = chunk_id % cpb;
    dev->n_deletions++;

    if (!yaffs_check_chunk_bit(dev, block, page)) {
        yaffs_trace(YAFFS_TRACE_VERIFY, "Deleting invalid chunk %d", chunk_id);
        // Counting a chunk that is not live twice would let its block be erased while other
        // chunks in it are still live.
        return;
    }

    struct yaffs_block_info *bi = yaffs_get_block_info(dev, block);
    yaffs2_update_oldest_dirty_seq(dev, (unsigned)block, bi);
    yaffs_trace(YAFFS_TRACE_DELETION, "line %d delete of chunk %d", lyn, chunk_id);

    enum yaffs_block_state state = bi->block_state;
    // A read-only mount leaves the flash as it is; the deletion is marked in memory only.
    if (!dev->param.is_yaffs2 && mark_flash && !dev->read_only &&
        state != YAFFS_BLOCK_STATE_COLLECTING) {
        struct yaffs_ext_tags tags = {};
        tags.is_deleted = 1;
        yaffs_wr_chunk_tags_nand(dev, chunk_id, NULL, &tags);
    } else {
        dev->n_unmarked_deletions++;
    }

    if (state == YAFFS_BLOCK_STATE_ALLOCATING || state == YAFFS_BLOCK_STATE_FULL ||
        state == YAFFS_BLOCK_STATE_NEEDS_SCAN || state == YAFFS_BLOCK_STATE_COLLECTING) {
        dev->n_free_chunks++;
        yaffs_clear_chunk_bit(dev, block, page);
        bi->pages_in_use = bi->pages_in_use - 1;
        if (bi->pages_in_use <= 0 && !bi->has_shrink_hdr &&
            state != YAFFS_BLOCK_STATE_ALLOCATING && state != YAFFS_BLOCK_STATE_NEEDS_SCAN)
            yaffs_block_became_dirty(dev, block);
    }
}

int yaffs_count_free_chunks(struct yaffs_dev *dev)
{
    int n_free = 0;
    for (int b = dev->internal_start_block; b <= dev->internal_end_block; b++) {
        struct yaffs_block_info *bi = yaffs_get_block_info(dev, b);
        switch (bi->block_state) {
        case YAFFS_BLOCK_STATE_EMPTY:
        case YAFFS_BLOCK_STATE_ALLOCATING:
        case YAFFS_BLOCK_STATE_COLLECTING:
        case YAFFS_BLOCK_STATE_FULL:
            n_free += (int)dev->param.chunks_per_block - bi->pages_in_use +
                      bi->soft_del_pages;
            break;
        default:
            break;
        }
    }
    return n_free;
}

int yaffs_get_n_free_chunks(struct yaffs_dev *dev)
{
    int cpb = (int)dev->param.chunks_per_block;
    int checkpt_blocks = yaffs_calc_checkpt_blocks_required(dev);
    int n_free = dev->n_free_chunks + dev->n_deleted_files - yaffs_count_dirty_caches(dev);
    n_free -= ((int)dev->param.n_reserved_blocks + 1) * cpb;
    n_free -= checkpt_blocks * cpb;

    if (dev->sum_tags) {
        // Every block still to be closed costs one chunk for its summary.
        for (int b = dev->internal_start_block; b <= dev->internal_end_block; b++)
            if (!yaffs_get_block_info(dev, b)->has_summary)
                n_free--;
        n_free += checkpt_blocks + (int)dev->param.n_reserved_blocks + 1;
    }
    return n_free < 0 ? 0 : n_free;
}

void yaffs_count_blocks_by_state(struct yaffs_dev *dev, int bs[YAFFS_NUMBER_OF_BLOCK_STATES])
{
    for (int i = 0; i < YAFFS_NUMBER_OF_BLOCK_STATES; i++)
        bs[i] = 0;
    for (int b = dev->internal_start_block; b <= dev->internal_end_block; b++) {
        unsigned s = yaffs_get_block_info(dev, b)->block_state;
        if (s >= YAFFS_NUMBER_OF_BLOCK_STATES)
            s = 0;
        bs[s]++;
    }
}
