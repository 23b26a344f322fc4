// PARTIAL: the least of the file system's later pieces that the core relies on until they land:
// garbage collection, checkpoints, oldest-dirty tracking, extended attribute
// records, hole filling, attribute copies and the write-attempt parameter. Each says what it
// leaves out; their own pieces replace them.
#define KX_MODULE_NAME "yaffs"

#include <cstring>

#include "flashfs/yaffs_core.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/moduleparam.h"
#include "platform/kernel/time.h"

extern "C" {
unsigned int yaffs_wr_attempts = 320;
}

module_param(yaffs_wr_attempts, uint, 0644);

// PARTIAL (garbage collection): no collection step yet; blocks are freed only when their last
// live chunk is deleted.
void yaffs_check_gc(struct yaffs_dev *, int)
{
}

// PARTIAL (checkpoints): no checkpoint is written yet, so there are no checkpoint blocks to
// erase; the flag and the superblock-dirty callback behave as they will.
void yaffs2_checkpt_invalidate(struct yaffs_dev *dev)
{
    dev->is_checkpointed = 0;
    if (dev->param.sb_dirty_fn)
        dev->param.sb_dirty_fn(dev);
}

// The checkpoint's reserve, by its own formula, so that the allocator keeps the right amount back.
int yaffs_calc_checkpt_blocks_required(struct yaffs_dev *dev)
{
    if (!dev->param.is_yaffs2)
        return 0;
    int n_blocks = (int)dev->param.end_block - (int)dev->param.start_block + 1;
    bool may_write = !dev->param.skip_checkpt_wr && !dev->read_only && n_blocks >= 100;
    if (!dev->checkpt_blocks_required && may_write) {
        int n_bytes = 72 + n_blocks * (8 + dev->chunk_bit_stride) + 36 * dev->n_obj +
                      ((int)dev->tnode_size + 4) * dev->n_tnodes;
        dev->checkpt_blocks_required =
            n_bytes / (int)(dev->data_bytes_per_chunk * dev->param.chunks_per_block) + 3;
    }
    int retval = dev->checkpt_blocks_required - dev->blocks_in_checkpt;
    return retval < 0 ? 0 : retval;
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

void yaffs2_clear_oldest_dirty_seq(struct yaffs_dev *dev, struct yaffs_block_info *bi)
{
    if (!dev->param.is_yaffs2)
        return;
    if (!bi || bi->seq_number == dev->oldest_dirty_seq) {
        dev->oldest_dirty_seq = 0;
        dev->oldest_dirty_block = 0;
    }
}

// PARTIAL (hole filling): a hole is left to read as zeros; no zero chunks are written for it yet.
// A shrink header at the old size goes first, so that a scan does not bring back stale chunks
// of the file that lie in the hole.
int yaffs2_handle_hole(struct yaffs_obj *obj, s64 new_size)
{
    if (obj->variant_type != YAFFS_OBJECT_TYPE_FILE)
        return 0;
    struct yaffs_dev *dev = obj->my_dev;
    if (!dev->param.is_yaffs2 || new_size <= obj->variant.file_variant.file_size ||
        obj->hdr_chunk <= 0 || !obj->parent || obj->parent == dev->unlinked_dir ||
        obj->parent == dev->del_dir)
        return 1;
    return yaffs_update_oh(obj, NULL, 0, 1, 0, NULL) >= 0 ? 1 : 0;
}

// PARTIAL (attribute records): no records are kept yet. An area has none, a set does not fit.
int yaffs_nval_hasvalues(struct yaffs_dev *, const u8 *, int)
{
    return 0;
}

int yaffs_nval_get(struct yaffs_dev *, const u8 *, int, const char *, u8 *, int)
{
    return -ENODATA;
}

int yaffs_nval_list(struct yaffs_dev *, const u8 *, int, char *, int)
{
    return 0;
}

int yaffs_nval_set(struct yaffs_dev *, u8 *, int, const char *, const u8 *, int, int)
{
    return -ENOSPC;
}

// Attribute copies between an object and its header.
void yaffs_load_attribs(struct yaffs_obj *obj, const struct yaffs_obj_hdr *oh)
{
    obj->yst_uid = oh->yst_uid;
    obj->yst_gid = oh->yst_gid;
    obj->yst_atime = oh->yst_atime;
    obj->yst_mtime = oh->yst_mtime;
    obj->yst_ctime = oh->yst_ctime;
    obj->yst_rdev = oh->yst_rdev;
}

void yaffs_load_attribs_oh(struct yaffs_obj_hdr *oh, const struct yaffs_obj *obj)
{
    oh->yst_uid = obj->yst_uid;
    oh->yst_gid = obj->yst_gid;
    oh->yst_atime = obj->yst_atime;
    oh->yst_mtime = obj->yst_mtime;
    oh->yst_ctime = obj->yst_ctime;
    oh->yst_rdev = obj->yst_rdev;
}

void yaffs_load_current_time(struct yaffs_obj *obj, int do_a, int do_c)
{
    u32 now = (u32)ktime_get_real_seconds();
    obj->yst_mtime = now;
    if (do_a)
        obj->yst_atime = now;
    if (do_c)
        obj->yst_ctime = now;
}

void yaffs_attribs_init(struct yaffs_obj *obj, u32 gid, u32 uid, u32 rdev)
{
    yaffs_load_current_time(obj, 1, 1);
    obj->yst_rdev = rdev;
    obj->yst_uid = uid;
    obj->yst_gid = gid;
}

// PARTIAL (checkpoints): nothing reads a checkpoint yet, so every mount answers "no checkpoint"
// and scans the flash.
int yaffs2_checkpt_restore(struct yaffs_dev *)
{
    return 0;
}

// Headers and tags are little-endian on every build: there is no byte order to configure.
void yaffs_endian_config(struct yaffs_dev *)
{
}

// PARTIAL (verification): the free-chunk and block checks run once verification is built.
void yaffs_verify_free_chunks(struct yaffs_dev *)
{
}

void yaffs_verify_blocks(struct yaffs_dev *)
{
}
