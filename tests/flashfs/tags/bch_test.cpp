// The BCH code of the packed tags: the field tables, the encoder against plain polynomial division
// by the generator, correction of every 1- and 2-bit error and of sampled 3- and 4-bit errors with
// the exact "yaffs MLC" lines, and words beyond the code's strength.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "flashfs/yaffs_bch.h"
#include "tests/support/log_capture.h"

namespace {

constexpr u64 kGenerator = 0x17E85B4EFull;

// Coefficient of x^p of the 160-bit codeword: bit 159 - p of the byte stream.
int coeff(const u8 *cw, int p)
{
    int k = 159 - p;
    return (cw[k / 8] >> (k % 8)) & 1;
}

void flip(u8 *cw, int k)
{
    cw[k / 8] ^= (u8)(1u << (k % 8));
}

// Remainder of data(x) * x^32 divided by the generator, by long division over the bit stream.
u32 reference_parity(const u8 *data)
{
    int poly[160] = {};
    for (int k = 0; k < 128; k++)
        poly[159 - k] = (data[k / 8] >> (k % 8)) & 1;
    for (int deg = 159; deg >= 32; deg--) {
        if (!poly[deg])
            continue;
        for (int i = 0; i <= 32; i++)
            if (kGenerator >> i & 1)
                poly[deg - 32 + i] ^= 1;
    }
    // Parity bit j (byte 16 + j / 8) is the coefficient of x^(31 - j).
    u32 r = 0;
    for (int j = 0; j < 32; j++)
        r |= (u32)poly[31 - j] << j;
    return r;
}

// The field element alpha^(p * j), by the tables.
u8 alpha_pow(long e)
{
    return yaffs_mlc_gf_antilog((u8)(e % 255));
}

struct Codeword {
    u8 b[20];
};

Codeword make_codeword(u32 seed)
{
    Codeword c;
    std::mt19937 rng(seed);
    for (int i = 0; i < 16; i++)
        c.b[i] = (u8)rng();
    yaffs_mlc_tags_ecc_put(c.b);
    return c;
}

std::vector<Codeword> fixed_codewords()
{
    Codeword zero = {};
    yaffs_mlc_tags_ecc_put(zero.b);
    Codeword tags = {{0x01, 0x10, 0x00, 0x00, 0x05, 0x01, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,
                      0x00, 0x08, 0x00, 0x00}};
    yaffs_mlc_tags_ecc_put(tags.b);
    return {zero, tags, make_codeword(7)};
}

// The lines the decoder prints for mending these bit numbers: bit 159 first, then ascending.
std::string expected_fix_log(const Codeword &orig, std::vector<int> bits)
{
    char line[80];
    std::string out;
    if (bits.size() == 1) {
        snprintf(line, sizeof(line), "yaffs MLC single fix (orig %d pos %d)\n",
                 (orig.b[bits[0] / 8] >> (bits[0] % 8)) & 1, bits[0]);
        return line;
    }
    std::sort(bits.begin(), bits.end());
    if (bits.back() == 159) {
        bits.pop_back();
        bits.insert(bits.begin(), 159);
    }
    for (int k : bits) {
        snprintf(line, sizeof(line), "yaffs MLC mult fix (orig %d pos %d)\n",
                 (orig.b[k / 8] >> (k % 8)) & 1, k);
        out += line;
    }
    snprintf(line, sizeof(line), "yaffs MLC fixed %d\n", (int)bits.size());
    out += line;
    return out;
}

void expect_mended(const Codeword &orig, const std::vector<int> &bits)
{
    Codeword c = orig;
    for (int k : bits)
        flip(c.b, k);
    log_reset();
    ASSERT_EQ(yaffs_mlc_tags_ecc_correct(c.b), 1);
    ASSERT_EQ(0, memcmp(c.b, orig.b, 20));
    ASSERT_EQ(log_text(), expected_fix_log(orig, bits));
}

TEST(YaffsBch, FieldTables)
{
    EXPECT_EQ(yaffs_mlc_gf_antilog(0), 0x80);
    EXPECT_EQ(yaffs_mlc_gf_log(0), 255);
    bool seen[256] = {};
    for (int i = 0; i < 255; i++) {
        u8 v = yaffs_mlc_gf_antilog((u8)i);
        ASSERT_NE(v, 0);
        ASSERT_FALSE(seen[v]) << i;
        seen[v] = true;
        EXPECT_EQ(yaffs_mlc_gf_log(v), i);
    }
    // alpha is a root of x^8 + x^6 + x^5 + x^4 + 1.
    EXPECT_EQ(alpha_pow(8) ^ alpha_pow(6) ^ alpha_pow(5) ^ alpha_pow(4) ^ alpha_pow(0), 0);

    struct Case {
        u8 a, b, product;
    };
    const Case cases[] = {{255, 3, 255}, {3, 255, 255}, {255, 255, 255}, {0, 0, 0},
                          {100, 154, 254}, {254, 1, 0},   {200, 100, 45}, {254, 254, 253}};
    for (const Case &c : cases)
        EXPECT_EQ(yaffs_mlc_gf_log_mul(c.a, c.b), c.product) << (int)c.a << "+" << (int)c.b;
}

TEST(YaffsBch, ParityIsTheRemainderByTheGenerator)
{
    u8 data[16] = {};
    u8 parity[4];
    yaffs_mlc_tags_ecc_calc(data, parity);
    EXPECT_EQ(parity[0] | parity[1] | parity[2] | parity[3], 0);

    // The last data bit alone (x^32): the remainder is the generator's low 32 coefficients.
    data[15] = 0x80;
    yaffs_mlc_tags_ecc_calc(data, parity);
    u32 r = (u32)parity[0] | (u32)parity[1] << 8 | (u32)parity[2] << 16 | (u32)parity[3] << 24;
    EXPECT_EQ(r, 0xF72DA17Eu);

    for (u32 seed = 0; seed < 200; seed++) {
        std::mt19937 rng(seed);
        for (int i = 0; i < 16; i++)
            data[i] = (u8)rng();
        yaffs_mlc_tags_ecc_calc(data, parity);
        r = (u32)parity[0] | (u32)parity[1] << 8 | (u32)parity[2] << 16 | (u32)parity[3] << 24;
        ASSERT_EQ(r, reference_parity(data)) << seed;
    }

    // put writes the same parity behind the data and touches nothing else.
    u8 tags[24];
    memset(tags, 0x5a, sizeof(tags));
    memcpy(tags, data, 16);
    yaffs_mlc_tags_ecc_put(tags);
    EXPECT_EQ(0, memcmp(tags + 16, parity, 4));
    EXPECT_EQ(tags[20], 0x5a);
}

TEST(YaffsBch, CodewordsHaveTheGeneratorsRoots)
{
    for (const Codeword &c : fixed_codewords()) {
        for (int j = 1; j <= 8; j++) {
            u8 s = 0;
            for (int p = 0; p < 160; p++)
                if (coeff(c.b, p))
                    s ^= alpha_pow((long)j * p);
            EXPECT_EQ(s, 0) << "S" << j;
        }
    }
}

TEST(YaffsBch, CleanWordIsLeftAloneSilently)
{
    Codeword c = make_codeword(3), orig = c;
    log_reset();
    EXPECT_EQ(yaffs_mlc_tags_ecc_correct(c.b), 0);
    EXPECT_EQ(0, memcmp(c.b, orig.b, 20));
    EXPECT_EQ(log_text(), "");
}

TEST(YaffsBch, EveryOneAndTwoBitErrorIsMended)
{
    for (const Codeword &orig : fixed_codewords()) {
        for (int a = 0; a < 160; a++) {
            expect_mended(orig, {a});
            for (int b = a + 1; b < 160; b++)
                expect_mended(orig, {a, b});
        }
    }
}

TEST(YaffsBch, SampledThreeAndFourBitErrorsAreMended)
{
    std::mt19937 rng(11);
    for (const Codeword &orig : fixed_codewords()) {
        for (int n : {3, 4}) {
            for (int trial = 0; trial < 400; trial++) {
                std::vector<int> bits;
                while ((int)bits.size() < n) {
                    int k = (int)(rng() % 160);
                    if (std::find(bits.begin(), bits.end(), k) == bits.end())
                        bits.push_back(k);
                }
                // Every sample also meets bit 159 and the parity bytes now and then.
                if (trial % 10 == 0)
                    bits[0] = std::find(bits.begin(), bits.end(), 159) == bits.end() ? 159 : bits[0];
                expect_mended(orig, bits);
            }
        }
    }
}

TEST(YaffsBch, MessagesCarryNoLevelOrPrefix)
{
    Codeword c = make_codeword(5);
    flip(c.b, 5);
    log_reset();
    ASSERT_EQ(yaffs_mlc_tags_ecc_correct(c.b), 1);
    std::vector<printk_record> recs = log_records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_FALSE(recs[0].level_given);
    char want[64];
    snprintf(want, sizeof(want), "yaffs MLC single fix (orig %d pos 5)\n", (c.b[0] >> 5) & 1);
    EXPECT_STREQ(recs[0].text, want);
}

// x^e mod g as a 32-bit parity pattern (bit j = coefficient of x^(31 - j)).
u32 power_mod_generator(int e)
{
    u64 r = 1;
    for (int i = 0; i < e; i++) {
        r <<= 1;
        if (r >> 32 & 1)
            r ^= kGenerator;
    }
    u32 out = 0;
    for (int j = 0; j < 32; j++)
        out |= (u32)(r >> (31 - j) & 1) << j;
    return out;
}

void xor_parity(u8 *cw, u32 p)
{
    for (int i = 0; i < 4; i++)
        cw[16 + i] ^= (u8)(p >> (8 * i));
}

TEST(YaffsBch, ErrorOutsideTheShortenedCodeIsRefused)
{
    // The word differs from a codeword by x^200 mod g: its syndromes are those of an error at
    // x^200, a place the 160-bit code does not have.
    Codeword orig = make_codeword(9), c = orig;
    xor_parity(c.b, power_mod_generator(200));
    Codeword received = c;
    log_reset();
    EXPECT_EQ(yaffs_mlc_tags_ecc_correct(c.b), -1);
    EXPECT_EQ(log_text(), "yaffs ecc ASSERT at line 273\nyaffs MLC failed to fix 0/1 pos 214\n");
    EXPECT_EQ(0, memcmp(c.b, received.b, 20));

    // With a second error at bit 159 (root alpha^0, found first) that bit is mended before the
    // outside root stops the decode, and stays mended.
    Codeword expect = orig;
    xor_parity(expect.b, power_mod_generator(200));
    c = expect;
    flip(c.b, 159);
    log_reset();
    EXPECT_EQ(yaffs_mlc_tags_ecc_correct(c.b), -1);
    char want[160];
    snprintf(want, sizeof(want),
             "yaffs MLC mult fix (orig %d pos 159)\nyaffs ecc ASSERT at line 273\n"
             "yaffs MLC failed to fix 1/2 pos 214\n",
             (expect.b[19] >> 7) & 1);
    EXPECT_EQ(log_text(), want);
    EXPECT_EQ(0, memcmp(c.b, expect.b, 20));
}

TEST(YaffsBch, BeyondStrengthIsRefusedOrLandsOnACodeword)
{
    std::mt19937 rng(23);
    int refused = 0, miscorrected = 0;
    for (const Codeword &orig : fixed_codewords()) {
        for (int n = 5; n <= 12; n++) {
            for (int trial = 0; trial < 150; trial++) {
                Codeword c = orig;
                std::vector<int> bits;
                while ((int)bits.size() < n) {
                    int k = (int)(rng() % 160);
                    if (std::find(bits.begin(), bits.end(), k) == bits.end())
                        bits.push_back(k);
                }
                for (int k : bits)
                    flip(c.b, k);
                Codeword received = c;
                log_reset();
                int r = yaffs_mlc_tags_ecc_correct(c.b);
                if (r == 1) {
                    // A miscorrection: a codeword within four bits of what was read.
                    miscorrected++;
                    int dist = 0;
                    for (int k = 0; k < 160; k++)
                        dist += ((c.b[k / 8] ^ received.b[k / 8]) >> (k % 8)) & 1;
                    EXPECT_LE(dist, 4);
                    Codeword again = c;
                    EXPECT_EQ(yaffs_mlc_tags_ecc_correct(again.b), 0);
                } else {
                    ASSERT_EQ(r, -1);
                    refused++;
                    EXPECT_TRUE(log_contains("yaffs MLC failed to fix ")) << log_text();
                    if (!log_contains("ASSERT")) {
                        EXPECT_EQ(0, memcmp(c.b, received.b, 20));
                    }
                }
            }
        }
    }
    EXPECT_GT(refused, miscorrected);
}

} // namespace
