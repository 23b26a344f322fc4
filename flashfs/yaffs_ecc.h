// Hamming code over data of any length (the packed tags use it over their 16 bytes): a 6-bit
// column parity and two 32-bit line parities that locate and mend one flipped bit.
#pragma once

#include "platform/kernel/types.h"

struct yaffs_ecc_other {
    u8 col_parity; // 6 significant bits
    u32 line_parity;
    u32 line_parity_prime;
};

#ifdef KX_MIPS
static_assert(sizeof(struct yaffs_ecc_other) == 12);
static_assert(offsetof(struct yaffs_ecc_other, line_parity) == 4);
static_assert(offsetof(struct yaffs_ecc_other, line_parity_prime) == 8);
#endif

void yaffs_ecc_calc_other(const u8 *data, unsigned n_bytes, struct yaffs_ecc_other *ecc);
// 0 clean, 1 corrected (a data bit inverted in place, or the stored code replaced by the
// computed one when the flip was in the code), -1 uncorrectable.
int yaffs_ecc_correct_other(u8 *data, unsigned n_bytes, struct yaffs_ecc_other *read_ecc,
                            const struct yaffs_ecc_other *test_ecc);
