// Block summaries: the tags of a block's data chunks, collected in RAM while the block fills and
// written into its last chunks, so that a mount reads one summary instead of every chunk's tags.
//
// Without a RAM summary (summaries disabled, or a yaffs1 device) every operation does nothing.
#include <cstring>

#include "flashfs/yaffs_core.h"
#include "flashfs/yaffs_nand.h"
#include "flashfs/yaffs_packedtags2.h"
#include "platform/kernel/slab.h"

namespace {

static_assert(sizeof(struct yaffs_summary_tags) == 12);
static_assert(sizeof(struct yaffs_summary_header) == 16);

constexpr u32 summary_version = 1;

int entry_bytes(const struct yaffs_dev *dev)
{
    return dev->chunks_per_summary * (int)sizeof(struct yaffs_summary_tags);
}

u32 sum_of(const u8 *bytes, int n)
{
    u32 sum = 0;
    for (int i = 0; i < n; i++)
        sum += bytes[i];
    return sum;
}

// Entry bytes that fit a summary chunk after its header.
int bytes_per_chunk(const struct yaffs_dev *dev)
{
    return (int)dev->data_bytes_per_chunk - (int)sizeof(struct yaffs_summary_header);
}

// Puts a chunk's tags into its entry; true when it is the block's last data chunk.
bool record(struct yaffs_dev *dev, const struct yaffs_ext_tags *tags, int chunk_in_nand)
{
    int c = chunk_in_nand % (int)dev->param.chunks_per_block;
    if (c >= dev->chunks_per_summary)
        return false;
    struct yaffs_packed_tags2_tags_only pt;
    yaffs_pack_tags2_tags_only(dev, &pt, tags);
    struct yaffs_summary_tags *e = &dev->sum_tags[c];
    e->obj_id = pt.obj_id;
    e->chunk_id = pt.chunk_id;
    e->n_bytes = pt.n_bytes;
    return c == dev->chunks_per_summary - 1;
}

// Writes the allocation block's summary, clears the RAM summary and makes the block full.
void write_and_close(struct yaffs_dev *dev)
{
    yaffs_summary_write(dev, dev->alloc_block);
    yaffs_summary_clear(dev);
    yaffs_skip_rest_of_block(dev);
}

} // namespace

int yaffs_summary_init(struct yaffs_dev *dev)
{
    int cpb = (int)dev->param.chunks_per_block;
    int per_chunk = bytes_per_chunk(dev);
    if (per_chunk <= 0)
        return YAFFS_FAIL;
    // Room for an entry per chunk of the block, after the header of each summary chunk.
    int chunks_used = ((int)sizeof(struct yaffs_summary_tags) * cpb +
                       (int)dev->data_bytes_per_chunk - 1) /
                      per_chunk;
    if (chunks_used >= cpb)
        return YAFFS_FAIL;
    dev->chunks_per_summary = cpb - chunks_used;
    size_t bytes = (size_t)entry_bytes(dev);
    dev->sum_tags = (struct yaffs_summary_tags *)kmalloc(bytes, GFP_NOFS);
    dev->gc_sum_tags = (struct yaffs_summary_tags *)kmalloc(bytes, GFP_NOFS);
    if (!dev->sum_tags || !dev->gc_sum_tags) {
        yaffs_summary_deinit(dev);
        return YAFFS_FAIL;
    }
    memset(dev->gc_sum_tags, 0, bytes);
    yaffs_summary_clear(dev);
    return YAFFS_OK;
}

void yaffs_summary_deinit(struct yaffs_dev *dev)
{
    kfree(dev->sum_tags);
    dev->sum_tags = NULL;
    kfree(dev->gc_sum_tags);
    dev->gc_sum_tags = NULL;
    dev->chunks_per_summary = 0;
}

void yaffs_summary_clear(struct yaffs_dev *dev)
{
    if (dev->sum_tags)
        memset(dev->sum_tags, 0, (size_t)entry_bytes(dev));
}

int yaffs_summary_add(struct yaffs_dev *dev, struct yaffs_ext_tags *tags, int chunk_in_nand)
{
    // Only chunks of the block being filled belong in its summary (not, say, checkpoint chunks).
    if (!dev->sum_tags || dev->alloc_block < 0 ||
        chunk_in_nand / (int)dev->param.chunks_per_block != dev->alloc_block)
        return YAFFS_OK;
    if (record(dev, tags, chunk_in_nand))
        write_and_close(dev);
    return YAFFS_OK;
}

int yaffs_summary_write(struct yaffs_dev *dev, int blk)
{
    if (!dev->sum_tags)
        return YAFFS_FAIL;
    u8 *buffer = yaffs_get_temp_buffer(dev);
    if (!buffer)
        return YAFFS_FAIL;

    struct yaffs_block_info *bi = yaffs_get_block_info(dev, blk);
    int cpb = (int)dev->param.chunks_per_block;
    const u8 *entries = (const u8 *)dev->sum_tags;
    int remaining = entry_bytes(dev);
    struct yaffs_summary_header hdr = {summary_version, (u32)blk, bi->seq_number,
                                       sum_of(entries, remaining)};
    int per_chunk = bytes_per_chunk(dev);
    int result = YAFFS_OK;

    for (int c = dev->chunks_per_summary, id = 1; remaining > 0 && c < cpb; c++, id++) {
        int n = remaining < per_chunk ? remaining : per_chunk;
        memset(buffer, 0xff, dev->data_bytes_per_chunk);
        memcpy(buffer, &hdr, sizeof(hdr));
        memcpy(buffer + sizeof(hdr), entries, (size_t)n);

        struct yaffs_ext_tags tags = {};
        tags.obj_id = YAFFS_OBJECTID_SUMMARY;
        tags.chunk_id = (u32)id;
        tags.n_bytes = (u32)(sizeof(hdr) + (size_t)n);
        result = yaffs_wr_chunk_tags_nand(dev, blk * cpb + c, buffer, &tags);
        if (result != YAFFS_OK)
            break;
        yaffs_set_chunk_bit(dev, blk, c);
        bi->pages_in_use = bi->pages_in_use + 1;
        dev->n_free_chunks--;
        entries += n;
        remaining -= n;
    }

    yaffs_release_temp_buffer(dev, buffer);
    // A failed write leaves the flag clear: the next scan reads the chunks' own tags.
    if (result == YAFFS_OK)
        bi->has_summary = 1;
    return result;
}

int yaffs_summary_read(struct yaffs_dev *dev, struct yaffs_summary_tags *st, int blk)
{
    if (!dev->sum_tags || !st)
        return 0;
    u8 *buffer = yaffs_get_temp_buffer(dev);
    if (!buffer)
        return 0;

    int cpb = (int)dev->param.chunks_per_block;
    int per_chunk = bytes_per_chunk(dev);
    u8 *entries = (u8 *)st;
    int remaining = entry_bytes(dev);
    struct yaffs_summary_header hdr = {};
    int c = dev->chunks_per_summary;
    bool valid = true;

    for (int id = 1; valid && remaining > 0; c++, id++) {
        int n = remaining < per_chunk ? remaining : per_chunk;
        struct yaffs_ext_tags tags = {};
        valid = c < cpb && yaffs_rd_chunk_tags_nand(dev, blk * cpb + c, buffer, &tags) &&
                tags.chunk_id == (u32)id && tags.obj_id == YAFFS_OBJECTID_SUMMARY &&
                tags.chunk_used && tags.ecc_result < YAFFS_ECC_RESULT_UNFIXED &&
                tags.n_bytes == sizeof(hdr) + (size_t)n;
        if (!valid)
            break;
        memcpy(&hdr, buffer, sizeof(hdr));
        memcpy(entries, buffer + sizeof(hdr), (size_t)n);
        entries += n;
        remaining -= n;
    }
    yaffs_release_temp_buffer(dev, buffer);

    // The block number is not looked at: the sequence number and the sum tie the summary to
    // what was written into this block.
    struct yaffs_block_info *bi = yaffs_get_block_info(dev, blk);
    valid = valid && hdr.version == summary_version && hdr.seq == bi->seq_number &&
            hdr.sum == sum_of((const u8 *)st, entry_bytes(dev));
    if (!valid) {
        // Whatever was copied in is not to be used.
        memset(st, 0, (size_t)entry_bytes(dev));
        return 0;
    }

    // The summary chunks count as in use; the scan does not visit them. They are accounted
    // only once the whole summary proved good, so a bad one leaves them to the chunk scan.
    for (int s = dev->chunks_per_summary; s < c; s++) {
        yaffs_set_chunk_bit(dev, blk, s);
        bi->pages_in_use = bi->pages_in_use + 1;
    }
    bi->has_summary = 1;
    return 1;
}

int yaffs_summary_fetch(struct yaffs_dev *dev, struct yaffs_ext_tags *tags, int chunk_in_block,
                        u32 seq_number)
{
    if (!dev->sum_tags || chunk_in_block < 0 || chunk_in_block >= dev->chunks_per_summary)
        return 0;
    const struct yaffs_summary_tags *e = &dev->sum_tags[chunk_in_block];
    struct yaffs_packed_tags2_tags_only pt = {seq_number, e->obj_id, e->chunk_id, e->n_bytes};
    yaffs_unpack_tags2_tags_only(dev, tags, &pt);
    return 1;
}

void yaffs_summary_gc(struct yaffs_dev *dev, int blk)
{
    struct yaffs_block_info *bi = yaffs_get_block_info(dev, blk);
    if (!dev->sum_tags || !bi->has_summary)
        return;
    for (int c = dev->chunks_per_summary; c < (int)dev->param.chunks_per_block; c++) {
        if (!yaffs_check_chunk_bit(dev, blk, c))
            continue;
        yaffs_clear_chunk_bit(dev, blk, c);
        bi->pages_in_use = bi->pages_in_use - 1;
        dev->n_free_chunks++;
    }
}

void yaffs_summary_rebuild(struct yaffs_dev *dev)
{
    if (!dev->sum_tags || dev->alloc_block < 0)
        return;
    yaffs_summary_clear(dev);
    int base = dev->alloc_block * (int)dev->param.chunks_per_block;
    int end = (int)dev->alloc_page;
    if (end > dev->chunks_per_summary)
        end = dev->chunks_per_summary; // a block begun without summaries goes on without one
    bool last = false;
    for (int c = 0; c < end; c++) {
        struct yaffs_ext_tags tags = {};
        // A chunk whose tags cannot be read stays unknown: the scan reads it from the flash.
        if (yaffs_rd_chunk_tags_nand(dev, base + c, NULL, &tags) && tags.chunk_used)
            last = record(dev, &tags, base + c);
    }
    // The block's data chunks are all written (a cut came before its summary): write it now,
    // unless the device may not be written.
    if (last && (int)dev->alloc_page == dev->chunks_per_summary && !dev->read_only)
        write_and_close(dev);
}

void yaffs_summary_close(struct yaffs_dev *dev)
{
    if (!dev->sum_tags || dev->alloc_block < 0 || (int)dev->alloc_page > dev->chunks_per_summary)
        return;
    for (int c = (int)dev->alloc_page; c < dev->chunks_per_summary; c++)
        dev->sum_tags[c] = {0xffffffffu, 0x0fffffffu, 0xffffffffu};
    yaffs_summary_write(dev, dev->alloc_block);
    yaffs_summary_clear(dev);
}
