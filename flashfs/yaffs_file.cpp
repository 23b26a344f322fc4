// File data: offsets to chunks, reading and writing data chunks with their serial numbers and
// stored sizes, file reads and writes through the cache, resizing and flushing.
#include <cstring>

#include "flashfs/yaffs_core.h"
#include "flashfs/yaffs_nand.h"
#include "flashfs/yaffs_trace.h"
#include "platform/kernel/bug.h"

void yaffs_addr_to_chunk(struct yaffs_dev *dev, s64 addr, int *chunk_out, u32 *offset_out)
{
    u32 chunk = (u32)((u64)addr >> dev->chunk_shift);
    u32 offset;
    if (dev->chunk_div == 1) {
        offset = (u32)((u64)addr & dev->chunk_mask);
    } else {
        chunk /= dev->chunk_div;
        offset = (u32)addr - chunk * dev->data_bytes_per_chunk;
    }
    *chunk_out = (int)chunk;
    *offset_out = offset;
}

s64 yaffs_max_file_size(struct yaffs_dev *dev)
{
    return (s64)dev->data_bytes_per_chunk * YAFFS_MAX_CHUNK_ID;
}

int yaffs_rd_data_obj(struct yaffs_obj *in, int inode_chunk, u8 *buffer)
{
    struct yaffs_dev *dev = in->my_dev;
    int nand_chunk = yaffs_find_chunk_in_file(in, inode_chunk, NULL);
    if (nand_chunk >= 0)
        return yaffs_rd_chunk_tags_nand(dev, nand_chunk, buffer, NULL);
    yaffs_trace(YAFFS_TRACE_NANDACCESS, "Chunk %d not found zero instead", nand_chunk);
    memset(buffer, 0, dev->data_bytes_per_chunk);
    return 0;
}

int yaffs_wr_data_obj(struct yaffs_obj *in, int inode_chunk, const u8 *buffer, int n_bytes,
                      int use_reserve)
{
    struct yaffs_dev *dev = in->my_dev;
    struct yaffs_ext_tags prev_tags = {};
    struct yaffs_ext_tags new_tags = {};

    yaffs_check_gc(dev, 0);

    int prev_chunk_id = yaffs_find_chunk_in_file(in, inode_chunk, &prev_tags);
    if (prev_chunk_id < 1 && !yaffs_put_chunk_in_file(in, inode_chunk, 0, 0))
        return 0;

    new_tags.chunk_id = (u32)inode_chunk;
    new_tags.obj_id = in->obj_id;
    new_tags.serial_number = prev_chunk_id > 0 ? prev_tags.serial_number + 1 : 1;
    new_tags.n_bytes = (u32)n_bytes;

    if (n_bytes < 1 || n_bytes > (int)dev->data_bytes_per_chunk) {
        yaffs_trace(YAFFS_TRACE_ERROR, "Writing %d bytes to chunk!!!!!!!!!", n_bytes);
        BUG();
    }

    if (inode_chunk > 0) {
        s64 endpos = (s64)(inode_chunk - 1) * dev->data_bytes_per_chunk + n_bytes;
        if (in->variant.file_variant.stored_size < endpos)
            in->variant.file_variant.stored_size = endpos;
    }

    int new_chunk_id = yaffs_write_new_chunk(dev, buffer, &new_tags, use_reserve);
    if (new_chunk_id > 0) {
        yaffs_put_chunk_in_file(in, inode_chunk, new_chunk_id, 0);
        if (prev_chunk_id > 0)
            yaffs_chunk_del(dev, prev_chunk_id, 1, __LINE__);
        yaffs_verify_file_sane(in);
    }
    return new_chunk_id;
}

int yaffs_file_rd(struct yaffs_obj *in, u8 *buffer, s64 offset, int n_bytes)
{
    struct yaffs_dev *dev = in->my_dev;
    int n_done = 0;
    int n = n_bytes;

    while (n > 0) {
        int chunk;
        u32 start;
        yaffs_addr_to_chunk(dev, offset, &chunk, &start);
        chunk++;

        int n_copy;
        if ((int)start + n < (int)dev->data_bytes_per_chunk)
            n_copy = n;
        else
            n_copy = (int)dev->data_bytes_per_chunk - (int)start;

        struct yaffs_cache *cache = yaffs_find_chunk_cache(in, chunk);
        if (cache || n_copy != (int)dev->data_bytes_per_chunk || dev->param.inband_tags) {
            if (!cache && dev->param.n_caches > 0) {
                cache = yaffs_grab_chunk_cache(dev);
                if (cache) {
                    cache->object = in;
                    cache->chunk_id = chunk;
                    cache->dirty = 0;
                    cache->locked = 0;
                    cache->n_bytes = 0;
                    yaffs_rd_data_obj(in, chunk, cache->data);
                }
            }
            if (cache) {
                yaffs_use_cache(dev, cache, 0);
                cache->locked = 1;
                memcpy(buffer, &cache->data[start], (size_t)n_copy);
                cache->locked = 0;
            } else {
                // No cache, or every entry is locked or holds data that could not be written.
                u8 *local_buffer = yaffs_get_temp_buffer(dev);
                if (!local_buffer)
                    break;
                yaffs_rd_data_obj(in, chunk, local_buffer);
                memcpy(buffer, &local_buffer[start], (size_t)n_copy);
                yaffs_release_temp_buffer(dev, local_buffer);
            }
        } else {
            yaffs_rd_data_obj(in, chunk, buffer);
        }

        n -= n_copy;
        offset += n_copy;
        buffer += n_copy;
        n_done += n_copy;
    }
    return n_done;
}

int yaffs_do_file_wr(struct yaffs_obj *in, const u8 *buffer, s64 offset, int n_bytes,
                     int write_through)
{
    struct yaffs_dev *dev = in->my_dev;
    int dbpc = (int)dev->data_bytes_per_chunk;
    int n_done = 0;
    int n = n_bytes;
    s64 start_write = offset;
    bool failed = false;

    while (n > 0 && !failed) {
        int chunk;
        u32 start;
        yaffs_addr_to_chunk(dev, offset, &chunk, &start);
        if ((s64)chunk * dbpc + start != offset || (int)start >= dbpc)
            yaffs_trace(YAFFS_TRACE_ERROR, "AddrToChunk of offset %lld gives chunk %d start %d",
                        (long long)offset, chunk, (int)start);
        chunk++;

        int n_copy;
        int n_writeback;
        if ((int)start + n < dbpc) {
            n_copy = n;
            // Keep the bytes the file already has beyond this piece in this chunk.
            s64 n_bytes_read = in->variant.file_variant.file_size - (s64)(chunk - 1) * dbpc;
            if (n_bytes_read > dbpc)
                n_bytes_read = dbpc;
            if (n_bytes_read < 0)
                n_bytes_read = 0;
            n_writeback = (int)start + n_copy;
            if (n_writeback < (int)n_bytes_read)
                n_writeback = (int)n_bytes_read;
        } else {
            n_copy = dbpc - (int)start;
            n_writeback = dbpc;
        }

        if (dev->param.n_caches > 0) {
            struct yaffs_cache *cache = yaffs_find_chunk_cache(in, chunk);
            if (!cache && yaffs_check_alloc_available(dev, 1)) {
                cache = yaffs_grab_chunk_cache(dev);
                if (cache) {
                    cache->object = in;
                    cache->chunk_id = chunk;
                    cache->dirty = 0;
                    cache->locked = 0;
                    yaffs_rd_data_obj(in, chunk, cache->data);
                }
            } else if (cache && !cache->dirty && !yaffs_check_alloc_available(dev, 1)) {
                // A clean entry would need a new chunk that cannot be had.
                cache = NULL;
            }

            if (cache) {
                yaffs_use_cache(dev, cache, 1);
                cache->locked = 1;
                memcpy(&cache->data[start], buffer, (size_t)n_copy);
                cache->locked = 0;
                cache->n_bytes = n_writeback;
                if (write_through) {
                    // A failed write-through leaves the entry dirty, so no accepted byte is lost.
                    if (yaffs_wr_data_obj(cache->object, cache->chunk_id, cache->data,
                                          cache->n_bytes, 1) > 0)
                        cache->dirty = 0;
                    else
                        failed = true;
                }
            } else {
                failed = true;
            }
        } else {
            u8 *local_buffer = yaffs_get_temp_buffer(dev);
            if (!local_buffer) {
                failed = true;
                break;
            }
            yaffs_rd_data_obj(in, chunk, local_buffer);
            memcpy(&local_buffer[start], buffer, (size_t)n_copy);
            if (yaffs_wr_data_obj(in, chunk, local_buffer, n_writeback, 0) <= 0)
                failed = true;
            yaffs_release_temp_buffer(dev, local_buffer);
        }

        if (!failed) {
            n -= n_copy;
            offset += n_copy;
            buffer += n_copy;
            n_done += n_copy;
        }
    }

    if (start_write + n_done > in->variant.file_variant.file_size)
        in->variant.file_variant.file_size = start_write + n_done;
    in->dirty = 1;
    return n_done;
}

int yaffs_wr_file(struct yaffs_obj *in, const u8 *buffer, s64 offset, int n_bytes,
                  int write_through)
{
    yaffs2_handle_hole(in, offset);
    return yaffs_do_file_wr(in, buffer, offset, n_bytes, write_through);
}

namespace {

// Deletes the file's chunks that lie wholly at or beyond `new_size`, from the last one down.
void del_chunks_beyond(struct yaffs_obj *obj, s64 old_size, s64 new_size)
{
    struct yaffs_dev *dev = obj->my_dev;
    int cpb = (int)dev->param.chunks_per_block;
    int dbpc = (int)dev->data_bytes_per_chunk;

    int last_del;
    u32 dummy;
    if (old_size == 0)
        last_del = 0;
    else
        yaffs_addr_to_chunk(dev, old_size - 1, &last_del, &dummy);
    last_del++;
    int start_del;
    yaffs_addr_to_chunk(dev, new_size + dbpc - 1, &start_del, &dummy);
    start_del++;

    for (int i = last_del; i >= start_del; i--) {
        int chunk_id = yaffs_find_del_file_chunk(obj, i, NULL);
        if (chunk_id < 1)
            continue;
        if (chunk_id < dev->internal_start_block * cpb ||
            chunk_id >= (dev->internal_end_block + 1) * cpb) {
            yaffs_trace(YAFFS_TRACE_ALWAYS, "Found daft chunk_id %d for %d", chunk_id, i);
        } else {
            obj->n_data_chunks--;
            yaffs_chunk_del(dev, chunk_id, 1, __LINE__);
        }
    }
}

// Rewrites the chunk that the new size cuts through with zeros after the cut, so that a later
// growth does not show the bytes that were cut off.
void zero_tail_chunk(struct yaffs_obj *obj, s64 new_size)
{
    struct yaffs_dev *dev = obj->my_dev;
    int dbpc = (int)dev->data_bytes_per_chunk;
    int new_full;
    u32 new_partial;
    yaffs_addr_to_chunk(dev, new_size, &new_full, &new_partial);
    if (!new_partial)
        return;
    int last_chunk = 1 + new_full;
    u8 *local_buffer = yaffs_get_temp_buffer(dev);
    if (local_buffer) {
        yaffs_rd_data_obj(obj, last_chunk, local_buffer);
        memset(local_buffer + new_partial, 0, (size_t)(dbpc - (int)new_partial));
        yaffs_wr_data_obj(obj, last_chunk, local_buffer, (int)new_partial, 1);
        yaffs_release_temp_buffer(dev, local_buffer);
    }
}

bool header_wanted(const struct yaffs_obj *in)
{
    return in->parent && !in->is_shadowed &&
           in->parent->obj_id != YAFFS_OBJECTID_UNLINKED &&
           in->parent->obj_id != YAFFS_OBJECTID_DELETED;
}

} // namespace

void yaffs_resize_file_down(struct yaffs_obj *obj, s64 new_size)
{
    struct yaffs_dev *dev = obj->my_dev;
    del_chunks_beyond(obj, obj->variant.file_variant.file_size, new_size);
    zero_tail_chunk(obj, new_size);
    obj->variant.file_variant.file_size = new_size;
    obj->variant.file_variant.stored_size = new_size;
    yaffs_prune_tree(dev, &obj->variant.file_variant);
}

int yaffs_resize_file(struct yaffs_obj *in, s64 new_size)
{
    struct yaffs_dev *dev = in->my_dev;

    // Data that cannot be written back is not thrown away by a resize: the resize fails.
    if (yaffs_flush_file_cache(in, 1) != YAFFS_OK)
        return YAFFS_FAIL;
    yaffs_invalidate_whole_cache(in);
    yaffs_check_gc(dev, 0);

    if (in->variant_type != YAFFS_OBJECT_TYPE_FILE)
        return YAFFS_FAIL;

    s64 old_size = in->variant.file_variant.file_size;
    if (new_size == old_size)
        return YAFFS_OK;

    if (new_size > old_size) {
        yaffs2_handle_hole(in, new_size);
        // The zeros of a small hole go through the cache: they reach the flash before the header
        // that claims the new size does, or a scan would fill the gap with stale chunks.
        if (yaffs_flush_file_cache(in, 0) != YAFFS_OK)
            return YAFFS_FAIL;
        in->variant.file_variant.file_size = new_size;
        // The gap reads as zeros whether or not chunks were written for it, so the header must
        // carry the new size: a scan would otherwise give the file its old length back.
        if (in->variant.file_variant.stored_size < new_size)
            in->variant.file_variant.stored_size = new_size;
        if (header_wanted(in))
            yaffs_update_oh(in, NULL, 0, 0, 0, NULL);
        return YAFFS_OK;
    }

    if (!header_wanted(in) || !dev->param.is_yaffs2) {
        // yaffs1 marks every deleted chunk on the flash: no scan brings one back, and its scan
        // reads no shrink marks, so the header follows the deletions.
        yaffs_resize_file_down(in, new_size);
        if (header_wanted(in))
            yaffs_update_oh(in, NULL, 0, 0, 0, NULL);
        return YAFFS_OK;
    }

    // A shrink is marked on the flash before any chunk of the file goes. The chunks cut off stay
    // on the flash until their blocks are collected, and a scan takes an old chunk whenever the
    // newest size covers it: only a shrink-marked header tells it that chunks older than the
    // header beyond its size are dead, after the file grows again as much as after a cut. Written
    // first, the header also stands before a block of current chunks can be erased by their
    // deletion, so a cut inside the resize leaves the old file or the new one, never a file of
    // the old size whose erased chunks are filled from an older version.
    zero_tail_chunk(in, new_size);
    in->variant.file_variant.file_size = new_size;
    in->variant.file_variant.stored_size = new_size;
    yaffs_update_oh(in, NULL, 0, 1, 0, NULL);
    del_chunks_beyond(in, old_size, new_size);
    yaffs_prune_tree(dev, &in->variant.file_variant);
    return YAFFS_OK;
}

int yaffs_flush_file(struct yaffs_obj *in, int update_time, int data_sync, int discard_cache)
{
    if (!in->dirty)
        return YAFFS_OK;

    int ok = yaffs_flush_file_cache(in, discard_cache);
    if (data_sync)
        return ok;

    if (update_time)
        yaffs_load_current_time(in, 0, 0);
    return (yaffs_update_oh(in, NULL, 0, 0, 0, NULL) >= 0 && ok) ? YAFFS_OK : YAFFS_FAIL;
}
