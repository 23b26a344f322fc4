// Hamming code over data of any length: each byte's column parities by table, the byte index
// folded into the line parities (and its complement into the primes) when the byte's parity is odd.
#include "flashfs/yaffs_ecc.h"

namespace {

constexpr u8 parity_of(unsigned v)
{
    return (u8)(__builtin_popcount(v) & 1);
}

// Bit 0 the byte's parity; bits 2-7 the parities of the bit groups that tell the bit's position
// apart (even/odd, pairs, nibbles); bit 1 stays 0.
constexpr u8 column_entry(unsigned v)
{
    return (u8)(parity_of(v) | parity_of(v & 0x55) << 2 | parity_of(v & 0xaa) << 3 |
                parity_of(v & 0x33) << 4 | parity_of(v & 0xcc) << 5 | parity_of(v & 0x0f) << 6 |
                parity_of(v & 0xf0) << 7);
}

struct column_table {
    u8 v[256];
    constexpr column_table() : v()
    {
        for (unsigned i = 0; i < 256; i++)
            v[i] = column_entry(i);
    }
};

constexpr column_table column_parity_table;

static_assert(column_parity_table.v[1] == 0x55 && column_parity_table.v[2] == 0x59 &&
              column_parity_table.v[3] == 0x0c && column_parity_table.v[7] == 0x69);

} // namespace

void yaffs_ecc_calc_other(const u8 *data, unsigned n_bytes, struct yaffs_ecc_other *ecc)
{
    u8 col = 0;
    u32 line = 0;
    u32 line_prime = 0;

    for (unsigned i = 0; i < n_bytes; i++) {
        u8 b = column_parity_table.v[data[i]];
        col ^= b;
        if (b & 1) {
            line ^= i;
            line_prime ^= ~i;
        }
    }
    ecc->col_parity = (u8)(col >> 2);
    ecc->line_parity = line;
    ecc->line_parity_prime = line_prime;
}

int yaffs_ecc_correct_other(u8 *data, unsigned n_bytes, struct yaffs_ecc_other *read_ecc,
                            const struct yaffs_ecc_other *test_ecc)
{
    u8 d_col = read_ecc->col_parity ^ test_ecc->col_parity;
    u32 d_line = read_ecc->line_parity ^ test_ecc->line_parity;
    u32 d_line_prime = read_ecc->line_parity_prime ^ test_ecc->line_parity_prime;

    if (!d_col && !d_line && !d_line_prime)
        return 0;

    // One flipped data bit: the line parities are exact complements and each column pair differs.
    if (d_line == ~d_line_prime && ((d_col ^ (d_col >> 1)) & 0x15) == 0x15) {
        unsigned bit = 0;
        if (d_col & 0x20)
            bit |= 4;
        if (d_col & 0x08)
            bit |= 2;
        if (d_col & 0x02)
            bit |= 1;
        if (d_line >= n_bytes)
            return -1;
        data[d_line] ^= (u8)(1u << bit);
        return 1;
    }

    // One flipped bit in the stored code itself: the data is sound.
    if (__builtin_popcount(d_col) + __builtin_popcount(d_line) + __builtin_popcount(d_line_prime) ==
        1) {
        *read_ecc = *test_ecc;
        return 1;
    }
    return -1;
}
