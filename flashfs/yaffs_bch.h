// The 4-error-correcting BCH code over the 16 packed-tag bytes: 32 parity bits in bytes 16-19,
// shortened from length 255 to 160 bits. Corrections and failures are logged "yaffs MLC ...".
#pragma once

#include "platform/kernel/types.h"

#define YAFFS_MLC_TAGS_DATA_BYTES 16
#define YAFFS_MLC_TAGS_CODEWORD_BYTES 20
#define YAFFS_MLC_TAGS_CODEWORD_BITS 160

// The logarithm that stands for the field's zero.
#define YAFFS_MLC_GF_LOG_ZERO 255

// Parity of 16 data bytes, least significant byte first.
void yaffs_mlc_tags_ecc_calc(const u8 *data, u8 *parity);
// Writes the parity of bytes 0-15 of the packed tags at bytes 16-19.
void yaffs_mlc_tags_ecc_put(u8 *packed_tags);
// Corrects the 20-byte codeword in place: 0 clean, 1 corrected, -1 uncorrectable.
int yaffs_mlc_tags_ecc_correct(u8 *codeword);
// Logarithm of the product of the two elements whose logarithms are given.
u8 yaffs_mlc_gf_log_mul(u8 log_a, u8 log_b);

// The field's tables (bit-reversed elements: bit 7 is the coefficient of x^0), exposed for tests.
u8 yaffs_mlc_gf_antilog(u8 i);
u8 yaffs_mlc_gf_log(u8 v);
