// Bit operations: the board's bitmap layout, searches across word boundaries, word helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/kernel/bitmap.h"
#include "platform/kernel/bitops.h"

// Checks the bitmap and word helpers by comparing their results with values worked out by hand.
// The map tests build arrays of 32-bit words, change bits through the calls, then look at the raw
// words or at the searches' answers, so numbering and storage are checked together. The last test
// takes the single-word helpers, mostly from tables that hold the edge values: zero, the top bit
// and one past a power of two. Each test has its own local data, so their order does not matter.
TEST(Bitmap, LayoutIsThirtyTwoBitWords)
{
    DECLARE_BITMAP(map, 33);
    static_assert(sizeof(map) == 8, "33 bits take two 32-bit words, as on the board");
    bitmap_zero(map, 33);
    // Bit n sits in word n / 32 at position n % 32: bit 32 is bit 0 of map[1], and bit 7 gives
    // 0x80 in map[0].
    set_bit(32, map);
    set_bit(7, map);
    EXPECT_EQ(0x80u, map[0]);
    EXPECT_EQ(1u, map[1]);
    // The byte view holds on a little-endian machine, where the low byte of each word comes first.
    const u8 bytes[8] = {0x80, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(0, memcmp(bytes, map, 8));

    // Flag words declared as unsigned long use the same bit numbers.
    unsigned long flags = 0;
    set_bit(5, &flags);
    EXPECT_EQ(32ul, flags);
    EXPECT_TRUE(test_and_clear_bit(5, &flags));
    EXPECT_EQ(0ul, flags);
}

TEST(Bitmap, SingleBitOperationsReturnOldValue)
{
    DECLARE_BITMAP(map, 64) = {0, 0};
    EXPECT_FALSE(test_and_set_bit(40, map));
    EXPECT_TRUE(test_and_set_bit(40, map));
    EXPECT_TRUE(test_bit(40, map));
    change_bit(40, map);
    EXPECT_FALSE(test_bit(40, map));
    EXPECT_FALSE(test_and_clear_bit(40, map));
    __set_bit(63, map);
    // Bit 63 is position 31 of word 1, the sign position, hence 0x80000000.
    EXPECT_EQ(0x80000000u, map[1]);
    EXPECT_TRUE(__test_and_clear_bit(63, map));
    // The bit is already clear here; clearing it again must leave the word at 0.
    __clear_bit(63, map);
    EXPECT_EQ(0u, map[1]);
}

TEST(Bitmap, SearchesCrossWordBoundaries)
{
    // Bits 0, 31, 32, 63, 64 and 95 set in a 100-bit map; bits 96..100 are clear, 101.. are
    // outside the map and set to catch searches that run past its size.
    u32 map[4] = {0x80000001u, 0x80000001u, 0x80000001u, 0xffffffe0u};
    struct Case { unsigned int offset, next_set, next_zero; };
    // A search that finds nothing returns the size, 100. From 96 the next set bit in memory is
    // 101, outside the map, so the answer is 100; an offset past the end, 150, gives 100 too.
    const Case cases[] = {
        {0, 0, 1}, {1, 31, 1}, {31, 31, 33}, {32, 32, 33}, {33, 63, 33},
        {64, 64, 65}, {65, 95, 65}, {96, 100, 96}, {99, 100, 99}, {100, 100, 100}, {150, 100, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(c.next_set, find_next_bit(map, 100, c.offset));
        EXPECT_EQ(c.next_zero, find_next_zero_bit(map, 100, c.offset));
    }
    EXPECT_EQ(0u, find_first_bit(map, 100));
    EXPECT_EQ(1u, find_first_zero_bit(map, 100));
    EXPECT_EQ(95u, find_last_bit(map, 100));
    // With size 1 the set bit 31 of the same word must not count.
    EXPECT_EQ(0u, find_last_bit(map, 1));

    std::vector<unsigned int> bits;
    unsigned int bit;
    for_each_set_bit(bit, map, 100)
        bits.push_back(bit);
    EXPECT_EQ((std::vector<unsigned int>{0, 31, 32, 63, 64, 95}), bits);

    u32 ones[2] = {~0u, ~0u};
    EXPECT_EQ(40u, find_first_zero_bit(ones, 40)); // none inside the size
    u32 partial[2] = {~0u, 0xffu};
    EXPECT_EQ(38u, find_first_zero_bit(partial, 38)); // the first zero, bit 40, is outside
    u32 zeros[2] = {0, 0};
    EXPECT_EQ(40u, find_first_bit(zeros, 40));
    EXPECT_EQ(40u, find_last_bit(zeros, 40));
}

TEST(Bitmap, WholeMapOperations)
{
    DECLARE_BITMAP(map, 40);
    bitmap_fill(map, 40);
    EXPECT_EQ(0xffu, map[1]); // the tail beyond bit 39 stays clear
    EXPECT_EQ(40u, bitmap_weight(map, 40));
    EXPECT_TRUE(bitmap_full(map, 40));

    bitmap_zero(map, 40);
    EXPECT_TRUE(bitmap_empty(map, 40));
    // Bits 30 to 33 straddle the words: 30 and 31 make 0xc0000000, 32 and 33 make 0x3. Clearing 31
    // and 32 below leaves one bit in each.
    bitmap_set(map, 30, 4);
    EXPECT_EQ(0xc0000000u, map[0]);
    EXPECT_EQ(0x3u, map[1]);
    EXPECT_EQ(4u, bitmap_weight(map, 40));
    bitmap_clear(map, 31, 2);
    EXPECT_EQ(0x40000000u, map[0]);
    EXPECT_EQ(0x2u, map[1]);
    EXPECT_FALSE(bitmap_empty(map, 40));
    // Bit 30 is still set but is the first one outside a 30-bit map.
    EXPECT_TRUE(bitmap_empty(map, 30));
}

TEST(Bitops, WordHelpers)
{
    struct Case { u32 x; int fls_v; int ffs_v; };
    // fls and ffs count from 1 and give 0 for 0: in 0xf0 the highest set bit is 7, giving 8, and
    // the lowest is 4, giving 5.
    const Case cases[] = {
        {0, 0, 0}, {1, 1, 1}, {0x80000000u, 32, 32}, {0x00f0u, 8, 5}, {0xffffffffu, 32, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(c.fls_v, fls(c.x));
        EXPECT_EQ(c.ffs_v, ffs((int)c.x));
        // __ffs and __fls count from 0 and so have no answer for zero, which is kept away from
        // them.
        if (c.x) {
            EXPECT_EQ((unsigned)c.ffs_v - 1, __ffs(c.x));
            EXPECT_EQ((unsigned)c.fls_v - 1, __fls(c.x));
        }
    }
    EXPECT_EQ(4u, ffz(0x0fu));
    EXPECT_EQ(0u, ffz(0xfffffffeu));
    EXPECT_EQ(64, fls64(1ull << 63));
    // Bit 8 lies outside the byte; the four ones of 0xf0 remain.
    EXPECT_EQ(4u, hweight8(0x1f0));
    EXPECT_EQ(16u, hweight16(0xffffffffu));
    EXPECT_EQ(32u, hweight32(0xffffffffu));
    EXPECT_EQ(40u, hweight64(0xffffffffffull));

    static_assert(ilog2(1) == 0 && ilog2(4096) == 12 && ilog2(4097) == 12 && ilog2(1ull << 40) == 40);
    EXPECT_TRUE(is_power_of_2(1));
    EXPECT_FALSE(is_power_of_2(0));
    EXPECT_FALSE(is_power_of_2(6));
    EXPECT_EQ(1u, roundup_pow_of_two(1));
    EXPECT_EQ(8u, roundup_pow_of_two(5));
    EXPECT_EQ(0x80000000u, roundup_pow_of_two(0x40000001u));
    EXPECT_EQ(4u, rounddown_pow_of_two(7));

    struct Order { u32 size; int order; };
    // Orders count doublings of a 4096-byte page: 4097 bytes need two pages, order 1. Size 0 gives
    // 20, the order of 2^32 bytes, as when size - 1 wraps round.
    const Order orders[] = {{1, 0}, {4096, 0}, {4097, 1}, {8192, 1}, {65536, 4}, {0, 20}};
    for (const Order &o : orders)
        EXPECT_EQ(o.order, get_order(o.size)) << o.size;

    EXPECT_EQ(0x00000003u, rol32(0x80000001u, 1));
    EXPECT_EQ(0xc0000000u, ror32(0x80000001u, 1));
    EXPECT_EQ(0x12345678u, rol32(0x12345678u, 0));
    // A rotation by the full width must change nothing, though a plain C shift by 32 is undefined
    // for a 32-bit value.
    EXPECT_EQ(0x12345678u, ror32(0x12345678u, 32));
}
