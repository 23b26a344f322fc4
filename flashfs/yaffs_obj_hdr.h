// The 512-byte object header at the start of a header chunk, decoded, and its little-endian codec.
#pragma once

#include "flashfs/yaffs_guts.h"

// Byte offsets of the fields on flash.
#define YAFFS_OH_TYPE 0
#define YAFFS_OH_PARENT_OBJ_ID 4
#define YAFFS_OH_SUM 8
#define YAFFS_OH_NAME 10
#define YAFFS_OH_PAD 266
#define YAFFS_OH_YST_MODE 268
#define YAFFS_OH_YST_UID 272
#define YAFFS_OH_YST_GID 276
#define YAFFS_OH_YST_ATIME 280
#define YAFFS_OH_YST_MTIME 284
#define YAFFS_OH_YST_CTIME 288
#define YAFFS_OH_FILE_SIZE_LOW 292
#define YAFFS_OH_EQUIV_ID 296
#define YAFFS_OH_ALIAS 300
#define YAFFS_OH_YST_RDEV 460
#define YAFFS_OH_RESERVED 464
#define YAFFS_OH_INBAND_SHADOWED 488
#define YAFFS_OH_INBAND_IS_SHRINK 492
#define YAFFS_OH_FILE_SIZE_HIGH 496
#define YAFFS_OH_RESERVED2 500
#define YAFFS_OH_SHADOWS_OBJ 504
#define YAFFS_OH_IS_SHRINK 508

#define YAFFS_OH_NAME_BYTES (YAFFS_MAX_NAME_LENGTH + 1)
#define YAFFS_OH_ALIAS_BYTES (YAFFS_MAX_ALIAS_LENGTH + 1)
#define YAFFS_OH_RESERVED_BYTES 24

static_assert(YAFFS_OH_NAME + YAFFS_OH_NAME_BYTES == YAFFS_OH_PAD);
static_assert(YAFFS_OH_ALIAS + YAFFS_OH_ALIAS_BYTES == YAFFS_OH_YST_RDEV);
static_assert(YAFFS_OH_RESERVED + YAFFS_OH_RESERVED_BYTES == YAFFS_OH_INBAND_SHADOWED);
static_assert(YAFFS_OH_IS_SHRINK + 4 == YAFFS_OBJECT_HEADER_SIZE);

// Every byte of the 512 has a place here, so that decoding and encoding give back the same bytes.
struct yaffs_obj_hdr {
    u32 type;
    u32 parent_obj_id;
    u16 sum_no_longer_used;
    char name[YAFFS_OH_NAME_BYTES];
    u8 pad[2];
    u32 yst_mode;
    u32 yst_uid;
    u32 yst_gid;
    u32 yst_atime;
    u32 yst_mtime;
    u32 yst_ctime;
    u32 file_size_low;
    u32 equiv_id;
    char alias[YAFFS_OH_ALIAS_BYTES];
    u32 yst_rdev;
    u8 reserved[YAFFS_OH_RESERVED_BYTES];
    u32 inband_shadowed_obj_id;
    u32 inband_is_shrink;
    u32 file_size_high;
    u32 reserved2;
    u32 shadows_obj;
    u32 is_shrink;
};

// A fresh header: every field as erased flash (0xff), as a new header starts.
void yaffs_oh_init(struct yaffs_obj_hdr *oh);
void yaffs_oh_encode(const struct yaffs_obj_hdr *oh, u8 out[YAFFS_OBJECT_HEADER_SIZE]);
void yaffs_oh_decode(const u8 in[YAFFS_OBJECT_HEADER_SIZE], struct yaffs_obj_hdr *oh);

// File size from the two words: a high word of 0xffffffff means a 32-bit size.
s64 yaffs_oh_size_load(const struct yaffs_obj_hdr *oh);
void yaffs_oh_size_set(struct yaffs_obj_hdr *oh, s64 size);

// Bytes of a header chunk after the header, for extended attributes (data part of the chunk,
// which inband tags shorten by 16 bytes).
static inline int yaffs_oh_xattr_space(const struct yaffs_dev *dev)
{
    return (int)dev->data_bytes_per_chunk - YAFFS_OBJECT_HEADER_SIZE;
}
