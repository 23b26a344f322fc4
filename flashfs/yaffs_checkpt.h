// Checkpoints: the byte stream that packs a snapshot of the RAM state into erased blocks, and the
// snapshot itself (device counters, block information, chunk bitmap, objects, file chunk maps).
// Every entry runs under the mount's gross lock.
#pragma once

#include "flashfs/yaffs_guts.h"

#define YAFFS_CHECKPOINT_VERSION 8
#define YAFFS_MAGIC 0x5941ff53
// Bytes at the start of each checkpoint chunk: version, page sequence, running sum and xor.
#define YAFFS_CHECKPT_CHUNK_HDR_SIZE 16

struct yaffs_checkpt_chunk_hdr {
    s32 version;
    s32 seq;
    u32 sum;
    u32 xor_;
};

struct yaffs_checkpt_validity {
    s32 struct_type; // 16
    u32 magic;
    u32 version;
    u32 head; // 1 before the content, 0 after it
};

struct yaffs_checkpt_dev {
    s32 struct_type; // 36
    s32 n_erased_blocks;
    s32 alloc_block;
    u32 alloc_page;
    s32 n_free_chunks;
    s32 n_deleted_files;
    s32 n_unlinked_files;
    s32 n_bg_deletions;
    u32 seq_number;
};

struct yaffs_checkpt_obj {
    s32 struct_type; // 32
    u32 obj_id;
    u32 parent_id;
    s32 hdr_chunk;
    u32 bit_field;
    s32 n_data_chunks;
    s64 size_or_equiv_obj;
};

// The stream: strictly open, a run of reads or of writes, close.
int yaffs2_checkpt_open(struct yaffs_dev *dev, int writing);
int yaffs2_checkpt_wr(struct yaffs_dev *dev, const void *data, int n_bytes);
int yaffs2_checkpt_rd(struct yaffs_dev *dev, void *data, int n_bytes);
int yaffs_checkpt_close(struct yaffs_dev *dev);
int yaffs2_get_checkpt_sum(struct yaffs_dev *dev, u32 *sum);
int yaffs2_checkpt_invalidate_stream(struct yaffs_dev *dev);

// The snapshot. The save gives the new is_checkpointed; the restore 1 restored, 0 failed.
int yaffs2_checkpt_save(struct yaffs_dev *dev);
int yaffs2_checkpt_required(struct yaffs_dev *dev);
