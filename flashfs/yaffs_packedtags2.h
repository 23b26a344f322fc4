// Packed tags of yaffs2-mode chunks: 16 bytes (with an object header's extra information folded
// into the words), unprotected, with a Hamming code (28 bytes) or with the BCH code (up to the
// free OOB bytes).
#pragma once

#include "flashfs/yaffs_ecc.h"
#include "flashfs/yaffs_guts.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the packed formats are the little-endian processor's own word order");

struct yaffs_packed_tags2_tags_only {
    u32 seq_number; // 0xffffffff: erased
    u32 obj_id;
    u32 chunk_id;
    u32 n_bytes;
};

// The 28-byte record a chunk's OOB bytes are built in. The Hamming layout uses ecc as declared;
// the BCH layout puts its parity at bytes 16-19 and the marker at byte 21.
struct yaffs_packed_tags2 {
    struct yaffs_packed_tags2_tags_only t;
    struct yaffs_ecc_other ecc;
};

static_assert(sizeof(struct yaffs_packed_tags2_tags_only) == 16);
static_assert(sizeof(struct yaffs_packed_tags2) == 28);
static_assert(offsetof(struct yaffs_packed_tags2, ecc) == 16);
static_assert(offsetof(struct yaffs_packed_tags2, ecc.line_parity) == 20);
static_assert(offsetof(struct yaffs_packed_tags2, ecc.line_parity_prime) == 24);

#define YAFFS_PACKED_TAGS2_TAGS_ONLY_SIZE 16
#define YAFFS_PACKED_TAGS2_HAMMING_SIZE 28
// Free OOB bytes from which the Hamming layout is chosen over the BCH one.
#define YAFFS_PACKED_TAGS2_HAMMING_MIN_OOB 28
#define YAFFS_PACKED_TAGS2_BCH_MARKER_OFFSET 21
#define YAFFS_PACKED_TAGS2_BCH_MARKER 0x55
// What the bytes that carry no information are written as.
#define YAFFS_PACKED_TAGS2_FILL 0xff

// Flags in the chunk_id word of a header with extra information.
#define YAFFS_EXTRA_HEADER_INFO_FLAG 0x80000000u
#define YAFFS_EXTRA_SHRINK_FLAG 0x40000000u
#define YAFFS_EXTRA_SHADOWS_FLAG 0x20000000u
#define YAFFS_EXTRA_SPARE_FLAGS 0x10000000u
#define YAFFS_ALL_EXTRA_FLAGS 0xf0000000u
#define YAFFS_EXTRA_OBJECT_TYPE_SHIFT 28
#define YAFFS_EXTRA_OBJECT_TYPE_MASK (0x0fu << YAFFS_EXTRA_OBJECT_TYPE_SHIFT)

void yaffs_pack_tags2_tags_only(struct yaffs_dev *dev, struct yaffs_packed_tags2_tags_only *pt,
                                const struct yaffs_ext_tags *t);
// Packs and protects; returns the number of leading bytes of *pt to write: 16 without tags ECC,
// 28 with the Hamming code, else oob_avail (BCH).
int yaffs_pack_tags2(struct yaffs_dev *dev, struct yaffs_packed_tags2 *pt,
                     const struct yaffs_ext_tags *t, int tags_ecc, int oob_avail);

void yaffs_unpack_tags2_tags_only(struct yaffs_dev *dev, struct yaffs_ext_tags *t,
                                  const struct yaffs_packed_tags2_tags_only *pt);
// Checks and corrects *pt (the first n_read bytes as read) and unpacks it, setting ecc_result.
void yaffs_unpack_tags2(struct yaffs_dev *dev, struct yaffs_ext_tags *t,
                        struct yaffs_packed_tags2 *pt, int tags_ecc, int n_read);
