// The Hamming code over data of any length: parities worked out by hand, every single flipped
// bit mended, double flips refused, and a corrupt code that points outside the data.
#include <gtest/gtest.h>

#include <cstring>

#include "flashfs/yaffs_ecc.h"

namespace {

// Exercises the Hamming calculator and corrector as a pair. A code computed over good bytes plays
// the stored one, damage goes into the data or into that code, and a second code computed from the
// data as it now stands is handed in beside it. The corrector answers 0 when the two codes agree,
// 1 after mending the data or the stored code in place, and -1 when it refuses. Since it works in
// place, data and stored code are set up afresh for each new damage, with kTags as the undamaged
// reference.
const u8 kTags[16] = {0x01, 0x10, 0x00, 0x00, 0x05, 0x01, 0x00, 0x00,
                      0x03, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00};

TEST(YaffsEccOther, ParitiesByHand)
{
    struct Case {
        const char *name;
        u8 data[4];
        unsigned n;
        // XOR of the bytes' column entries, shifted right by two. For "mixed", 0x55 ^ 0x0c ^ 0xa9
        // = 0xf0, which gives 0x3c.
        u8 col;
        // XOR of the indexes, and of the inverted indexes, of the bytes whose column entry has bit
        // 0 set. In "mixed" those are bytes 0 and 3, so both words come to 3; a lone byte 2 gives
        // 2 and 0xfffffffd.
        u32 line, line_prime;
    };
    // Column entries: 0x01 -> 0x55, 0x03 -> 0x0c, 0x80 -> 0xa9, 0x02 -> 0x59.
    const Case cases[] = {
        {"empty", {}, 0, 0x00, 0, 0},
        {"one zero byte", {0x00}, 1, 0x00, 0, 0},
        {"bit 0 of byte 0", {0x01}, 1, 0x15, 0, 0xffffffff},
        {"mixed", {0x01, 0x00, 0x03, 0x80}, 4, 0x3c, 3, 3},
        {"bit 1 of byte 2", {0x00, 0x00, 0x02}, 3, 0x16, 2, 0xfffffffd},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        yaffs_ecc_other ecc;
        // Garbage beforehand shows that the calculator sets all three parities itself, even for
        // zero bytes of input.
        memset(&ecc, 0xa5, sizeof(ecc));
        yaffs_ecc_calc_other(c.data, c.n, &ecc);
        EXPECT_EQ(ecc.col_parity, c.col);
        EXPECT_EQ(ecc.line_parity, c.line);
        EXPECT_EQ(ecc.line_parity_prime, c.line_prime);
    }
}

TEST(YaffsEccOther, EverySingleFlipIsMended)
{
    yaffs_ecc_other good;
    yaffs_ecc_calc_other(kTags, 16, &good);

    for (int bit = 0; bit < 128; bit++) {
        SCOPED_TRACE(bit);
        u8 data[16];
        memcpy(data, kTags, 16);
        data[bit / 8] ^= (u8)(1u << (bit % 8));
        yaffs_ecc_other stored = good, computed;
        yaffs_ecc_calc_other(data, 16, &computed);
        EXPECT_EQ(yaffs_ecc_correct_other(data, 16, &stored, &computed), 1);
        EXPECT_EQ(0, memcmp(data, kTags, 16));
    }

    // A flip in the stored code: the data stays, the code is taken from the computed one.
    for (int bit = 0; bit < 6 + 64; bit++) {
        SCOPED_TRACE(bit);
        u8 data[16];
        memcpy(data, kTags, 16);
        yaffs_ecc_other stored = good, computed;
        // Positions 0-5 are the column bits, 6-37 the line parity and 38-69 its complement, so 38
        // flips bit 0 of line_parity_prime.
        if (bit < 6)
            stored.col_parity ^= (u8)(1u << bit);
        else if (bit < 38)
            stored.line_parity ^= 1u << (bit - 6);
        else
            stored.line_parity_prime ^= 1u << (bit - 38);
        yaffs_ecc_calc_other(data, 16, &computed);
        EXPECT_EQ(yaffs_ecc_correct_other(data, 16, &stored, &computed), 1);
        EXPECT_EQ(0, memcmp(data, kTags, 16));
        EXPECT_EQ(stored.col_parity, good.col_parity);
        EXPECT_EQ(stored.line_parity, good.line_parity);
        EXPECT_EQ(stored.line_parity_prime, good.line_parity_prime);
    }
}

TEST(YaffsEccOther, CleanAndDoubleFlips)
{
    yaffs_ecc_other good, computed;
    yaffs_ecc_calc_other(kTags, 16, &good);
    u8 data[16];
    memcpy(data, kTags, 16);
    yaffs_ecc_other stored = good;
    yaffs_ecc_calc_other(data, 16, &computed);
    EXPECT_EQ(yaffs_ecc_correct_other(data, 16, &stored, &computed), 0);

    for (int a = 0; a < 128; a++) {
        for (int b = a + 1; b < 128; b++) {
            memcpy(data, kTags, 16);
            data[a / 8] ^= (u8)(1u << (a % 8));
            data[b / 8] ^= (u8)(1u << (b % 8));
            u8 before[16];
            memcpy(before, data, 16);
            stored = good;
            yaffs_ecc_calc_other(data, 16, &computed);
            // Two flips change both line parities by the same value, whereas one flip changes them
            // by complementary values. Bits 0 and 8, for example, cancel in the column parity and
            // change each line word by 1.
            ASSERT_EQ(yaffs_ecc_correct_other(data, 16, &stored, &computed), -1) << a << " " << b;
            ASSERT_EQ(0, memcmp(data, before, 16));
        }
    }
}

TEST(YaffsEccOther, CodePointingPastTheDataIsRefused)
{
    // A stored code that looks like one flipped bit in byte 0x1234 of 16.
    u8 data[16];
    memcpy(data, kTags, 16);
    yaffs_ecc_other computed, stored;
    yaffs_ecc_calc_other(data, 16, &computed);
    stored = computed;
    // 0x15 is what flipping bit 0 of a byte does to the column parity. With complementary line
    // changes the difference is a perfect single flip, so only the index 0x1234 against a length
    // of 16 can give it away.
    stored.col_parity ^= 0x15;
    stored.line_parity ^= 0x1234;
    stored.line_parity_prime ^= ~0x1234u;
    EXPECT_EQ(yaffs_ecc_correct_other(data, 16, &stored, &computed), -1);
    EXPECT_EQ(0, memcmp(data, kTags, 16));
}

} // namespace
