// Little-endian codecs of the on-flash records of this file: the object header and the block
// info word that checkpoints copy. Explicit bytes, so host and board images are the same.
#include <cstring>

#include "flashfs/yaffs_obj_hdr.h"

namespace {

void put16(u8 *p, u16 v)
{
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
}

// Low byte goes first: 0x12345678 is stored as 78 56 34 12.
void put32(u8 *p, u32 v)
{
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
    p[2] = (u8)(v >> 16);
    p[3] = (u8)(v >> 24);
}

u16 get16(const u8 *p)
{
    return (u16)(p[0] | (p[1] << 8));
}

// Each byte is widened to u32 before its shift, since a byte of 0x80 or more shifted by 24 as a
// plain int would run into the sign bit.
u32 get32(const u8 *p)
{
    return (u32)p[0] | ((u32)p[1] << 8) | ((u32)p[2] << 16) | ((u32)p[3] << 24);
}

} // namespace

// Decodes a buffer full of 0xff, the state of erased flash, so a field the caller leaves alone is
// later encoded as if it had not been programmed. Numeric words start as 0xffffffff, not 0, and
// the name and alias are not empty strings.
void yaffs_oh_init(struct yaffs_obj_hdr *oh)
{
    u8 erased[YAFFS_OBJECT_HEADER_SIZE];
    memset(erased, 0xff, sizeof(erased));
    yaffs_oh_decode(erased, oh);
}

// Must stay the mirror of yaffs_oh_decode: a field added to or moved in one needs the same offset
// and width in the other. The text fields are copied at their full fixed size, so no terminator is
// looked for or added.
void yaffs_oh_encode(const struct yaffs_obj_hdr *oh, u8 out[YAFFS_OBJECT_HEADER_SIZE])
{
    put32(out + YAFFS_OH_TYPE, oh->type);
    put32(out + YAFFS_OH_PARENT_OBJ_ID, oh->parent_obj_id);
    put16(out + YAFFS_OH_SUM, oh->sum_no_longer_used);
    memcpy(out + YAFFS_OH_NAME, oh->name, YAFFS_OH_NAME_BYTES);
    memcpy(out + YAFFS_OH_PAD, oh->pad, sizeof(oh->pad));
    put32(out + YAFFS_OH_YST_MODE, oh->yst_mode);
    put32(out + YAFFS_OH_YST_UID, oh->yst_uid);
    put32(out + YAFFS_OH_YST_GID, oh->yst_gid);
    put32(out + YAFFS_OH_YST_ATIME, oh->yst_atime);
    put32(out + YAFFS_OH_YST_MTIME, oh->yst_mtime);
    put32(out + YAFFS_OH_YST_CTIME, oh->yst_ctime);
    put32(out + YAFFS_OH_FILE_SIZE_LOW, oh->file_size_low);
    put32(out + YAFFS_OH_EQUIV_ID, oh->equiv_id);
    memcpy(out + YAFFS_OH_ALIAS, oh->alias, YAFFS_OH_ALIAS_BYTES);
    put32(out + YAFFS_OH_YST_RDEV, oh->yst_rdev);
    memcpy(out + YAFFS_OH_RESERVED, oh->reserved, YAFFS_OH_RESERVED_BYTES);
    put32(out + YAFFS_OH_INBAND_SHADOWED, oh->inband_shadowed_obj_id);
    put32(out + YAFFS_OH_INBAND_IS_SHRINK, oh->inband_is_shrink);
    put32(out + YAFFS_OH_FILE_SIZE_HIGH, oh->file_size_high);
    put32(out + YAFFS_OH_RESERVED2, oh->reserved2);
    put32(out + YAFFS_OH_SHADOWS_OBJ, oh->shadows_obj);
    put32(out + YAFFS_OH_IS_SHRINK, oh->is_shrink);
}

void yaffs_oh_decode(const u8 in[YAFFS_OBJECT_HEADER_SIZE], struct yaffs_obj_hdr *oh)
{
    oh->type = get32(in + YAFFS_OH_TYPE);
    oh->parent_obj_id = get32(in + YAFFS_OH_PARENT_OBJ_ID);
    oh->sum_no_longer_used = get16(in + YAFFS_OH_SUM);
    memcpy(oh->name, in + YAFFS_OH_NAME, YAFFS_OH_NAME_BYTES);
    memcpy(oh->pad, in + YAFFS_OH_PAD, sizeof(oh->pad));
    oh->yst_mode = get32(in + YAFFS_OH_YST_MODE);
    oh->yst_uid = get32(in + YAFFS_OH_YST_UID);
    oh->yst_gid = get32(in + YAFFS_OH_YST_GID);
    oh->yst_atime = get32(in + YAFFS_OH_YST_ATIME);
    oh->yst_mtime = get32(in + YAFFS_OH_YST_MTIME);
    oh->yst_ctime = get32(in + YAFFS_OH_YST_CTIME);
    oh->file_size_low = get32(in + YAFFS_OH_FILE_SIZE_LOW);
    oh->equiv_id = get32(in + YAFFS_OH_EQUIV_ID);
    memcpy(oh->alias, in + YAFFS_OH_ALIAS, YAFFS_OH_ALIAS_BYTES);
    oh->yst_rdev = get32(in + YAFFS_OH_YST_RDEV);
    memcpy(oh->reserved, in + YAFFS_OH_RESERVED, YAFFS_OH_RESERVED_BYTES);
    oh->inband_shadowed_obj_id = get32(in + YAFFS_OH_INBAND_SHADOWED);
    oh->inband_is_shrink = get32(in + YAFFS_OH_INBAND_IS_SHRINK);
    oh->file_size_high = get32(in + YAFFS_OH_FILE_SIZE_HIGH);
    oh->reserved2 = get32(in + YAFFS_OH_RESERVED2);
    oh->shadows_obj = get32(in + YAFFS_OH_SHADOWS_OBJ);
    oh->is_shrink = get32(in + YAFFS_OH_IS_SHRINK);
}

// Joins the two size words. Low 0x1000 with high 0xffffffff gives 4096, low 0x80000000 with high 1
// gives 6 GiB.
s64 yaffs_oh_size_load(const struct yaffs_obj_hdr *oh)
{
    u64 low = oh->file_size_low;
    u64 high = oh->file_size_high;
    // An all-ones high word is what yaffs_oh_init leaves, so it counts as not set and the low word
    // alone gives the size.
    if (high == 0xffffffffu)
        high = 0;
    return (s64)((high << 32) | low);
}

// Expects a size of zero or more: a negative one would put 0xffffffff in the high word, which
// yaffs_oh_size_load reads as not set.
void yaffs_oh_size_set(struct yaffs_obj_hdr *oh, s64 size)
{
    oh->file_size_low = (u32)((u64)size & 0xffffffffu);
    oh->file_size_high = (u32)((u64)size >> 32);
}

void yaffs_block_info_encode(const struct yaffs_block_info *bi, u8 out[8])
{
    // The masks cut the sign extension off the two signed counts, so -1 becomes 0x3ff and does not
    // spill into the neighbouring fields. With 3 soft-deleted pages, 64 in use, state FULL (5) and
    // no flags the word is 0x510003.
    u32 word = ((u32)bi->soft_del_pages & 0x3ffu) << YAFFS_BI_SOFT_DEL_SHIFT |
               ((u32)bi->pages_in_use & 0x3ffu) << YAFFS_BI_PAGES_IN_USE_SHIFT |
               ((u32)bi->block_state & 0xfu) << YAFFS_BI_STATE_SHIFT |
               (bi->needs_retiring ? YAFFS_BI_NEEDS_RETIRING : 0) |
               (bi->skip_erased_check ? YAFFS_BI_SKIP_ERASED_CHECK : 0) |
               (bi->gc_prioritise ? YAFFS_BI_GC_PRIORITISE : 0) |
               (u32)bi->chunk_error_strikes << YAFFS_BI_STRIKES_SHIFT |
               (bi->has_summary ? YAFFS_BI_HAS_SUMMARY : 0) |
               (bi->has_shrink_hdr ? YAFFS_BI_HAS_SHRINK_HDR : 0);
    put32(out, word);
    put32(out + 4, bi->seq_number);
}

namespace {

// A signed 10-bit field of the stored word.
int field10(u32 word, int shift)
{
    int v = (int)((word >> shift) & 0x3ff);
    return v & 0x200 ? v - 0x400 : v;
}

} // namespace

// Sets each field of the record from the 8 bytes, so the caller need not clear it first.
void yaffs_block_info_decode(const u8 in[8], struct yaffs_block_info *bi)
{
    const u32 word = get32(in);
    bi->soft_del_pages = field10(word, YAFFS_BI_SOFT_DEL_SHIFT);
    bi->pages_in_use = field10(word, YAFFS_BI_PAGES_IN_USE_SHIFT);
    bi->block_state = (enum yaffs_block_state)((word >> YAFFS_BI_STATE_SHIFT) & 0xf);
    bi->needs_retiring = (word & YAFFS_BI_NEEDS_RETIRING) != 0;
    bi->skip_erased_check = (word & YAFFS_BI_SKIP_ERASED_CHECK) != 0;
    bi->gc_prioritise = (word & YAFFS_BI_GC_PRIORITISE) != 0;
    bi->chunk_error_strikes = (word >> YAFFS_BI_STRIKES_SHIFT) & 0x7;
    bi->has_summary = (word & YAFFS_BI_HAS_SUMMARY) != 0;
    bi->has_shrink_hdr = (word & YAFFS_BI_HAS_SHRINK_HDR) != 0;
    bi->seq_number = get32(in + 4);
}
