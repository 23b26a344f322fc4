// yaffs1 tags: 8 bytes (two little-endian words) with a 12-bit ECC over their 64 bits, scattered
// through the 16-byte spare area beside the page and block status bytes.
#pragma once

#include "flashfs/yaffs_guts.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the spare layout is the little-endian processor's own word order");

// The spare area as the driver places it into the page's 16 OOB bytes.
struct yaffs_spare {
    u8 tb0;
    u8 tb1;
    u8 tb2;
    u8 tb3;
    u8 page_status;  // 0xff live; 0 deleted
    u8 block_status; // 0xff good; 'Y' in chunks 0 and 1 marks the block bad
    u8 tb4;
    u8 tb5;
    u8 ecc1[3];
    u8 tb6;
    u8 tb7;
    u8 ecc2[3];
};

static_assert(sizeof(struct yaffs_spare) == 16);
static_assert(offsetof(struct yaffs_spare, page_status) == 4);
static_assert(offsetof(struct yaffs_spare, tb4) == 6);
static_assert(offsetof(struct yaffs_spare, tb6) == 11);

#define YAFFS_BAD_BLOCK_MARK 'Y'
#define YAFFS_DELETED_PAGE_STATUS 0

// Word 0: chunk_id bits 0-19, serial bits 20-21, n_bytes low 10 bits at 22-31. Word 1: obj_id
// bits 0-17, ECC bits 18-29, n_bytes high 2 bits at 30-31 (3 on chunks below 1024 data bytes).
struct yaffs_tags {
    u32 word[2];
};

static_assert(sizeof(struct yaffs_tags) == 8);

#define YAFFS_TAGS1_ECC_SHIFT 18
#define YAFFS_TAGS1_ECC_MASK (0xfffu << YAFFS_TAGS1_ECC_SHIFT)

static inline u32 yaffs_tags1_chunk_id(const struct yaffs_tags *t)
{
    return t->word[0] & 0xfffff;
}

static inline u32 yaffs_tags1_serial(const struct yaffs_tags *t)
{
    return (t->word[0] >> 20) & 0x3;
}

static inline u32 yaffs_tags1_n_bytes_lsb(const struct yaffs_tags *t)
{
    return t->word[0] >> 22;
}

static inline u32 yaffs_tags1_obj_id(const struct yaffs_tags *t)
{
    return t->word[1] & 0x3ffff;
}

static inline u32 yaffs_tags1_ecc(const struct yaffs_tags *t)
{
    return (t->word[1] & YAFFS_TAGS1_ECC_MASK) >> YAFFS_TAGS1_ECC_SHIFT;
}

static inline u32 yaffs_tags1_n_bytes_msb(const struct yaffs_tags *t)
{
    return t->word[1] >> 30;
}

// Stores the XOR of i + 1 over the set bits i of the 64 tag bits (the ECC field counted as 0).
void yaffs_calc_tags_ecc(struct yaffs_tags *tags);
// 0 clean, 1 one bit corrected (the ECC stored again), -1 uncorrectable (tags left as read).
int yaffs_check_tags_ecc(struct yaffs_tags *tags);

// The tags of an extended tags record, with their ECC; data_bytes selects the n_bytes high bits.
void yaffs_pack_tags1(struct yaffs_tags *tags, const struct yaffs_ext_tags *t, u32 data_bytes);
// Tag bytes 0-3, 4-5 and 6-7 go to spare bytes 0-3, 6-7 and 11-12.
void yaffs_load_tags_to_spare(struct yaffs_spare *spare, const struct yaffs_tags *tags);
void yaffs_get_tags_from_spare(const struct yaffs_spare *spare, struct yaffs_tags *tags);
// Bits set in a status byte; it counts as set (live, good) with at least 7.
int yaffs_spare_status_bits(u8 x);
