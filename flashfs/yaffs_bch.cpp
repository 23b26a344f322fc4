// BCH code of the packed tags: GF(2^8) from x^8 + x^6 + x^5 + x^4 + 1, generator of degree 32 with
// roots alpha, alpha^3, alpha^5 and alpha^7, shortened to 128 data and 32 parity bits. The decoder
// finds the error locator by Berlekamp-Massey and its roots by trying every field element.
#include "flashfs/yaffs_bch.h"

#include "platform/kernel/printk.h"

namespace {

// The generator's low 32 coefficients in the register's reflected order (bit j = x^(31-j)).
constexpr u32 bch_feedback = 0xF72DA17E;

constexpr int n_syndromes = 8;
constexpr int max_degree = n_syndromes; // room for every step of the locator's growth

// Built at compile time, so every decode finds them complete without a lock.
struct gf_tables {
    u8 antilog[256];
    u8 log[256];
    constexpr gf_tables() : antilog(), log()
    {
        unsigned v = 0x80;
        for (int i = 0; i < 255; i++) {
            antilog[i] = (u8)v;
            if (v & 1)
                v ^= 0x11c;
            v >>= 1;
        }
        antilog[255] = 0;
        log[0] = YAFFS_MLC_GF_LOG_ZERO;
        for (int i = 0; i < 255; i++)
            log[antilog[i]] = (u8)i;
    }
};

constexpr gf_tables gf;

static_assert(gf.antilog[0] == 0x80 && gf.antilog[1] == 0x40 && gf.antilog[8] == 0x8e);
static_assert(gf.log[0x80] == 0 && gf.log[0x8e] == 8);

// The register's eight steps for each value of its low byte, so a clean read costs 16 lookups.
struct parity_table {
    u32 v[256];
    constexpr parity_table() : v()
    {
        for (u32 i = 0; i < 256; i++) {
            u32 r = i;
            for (int b = 0; b < 8; b++)
                r = (r & 1) ? (r >> 1) ^ bch_feedback : r >> 1;
            v[i] = r;
        }
    }
};

constexpr parity_table parity_steps;

u32 parity_of(const u8 *data)
{
    u32 r = 0;
    for (int i = 0; i < YAFFS_MLC_TAGS_DATA_BYTES; i++)
        r = (r >> 8) ^ parity_steps.v[(r ^ data[i]) & 0xff];
    return r;
}

u32 stored_parity(const u8 *codeword)
{
    return (u32)codeword[16] | (u32)codeword[17] << 8 | (u32)codeword[18] << 16 |
           (u32)codeword[19] << 24;
}

u8 gf_mul(u8 a, u8 b)
{
    return gf.antilog[yaffs_mlc_gf_log_mul(gf.log[a], gf.log[b])];
}

// Bit k of the codeword is the coefficient of x^(159-k).
int bit_value(const u8 *codeword, int k)
{
    return (codeword[k >> 3] >> (k & 7)) & 1;
}

void flip_bit(u8 *codeword, int k)
{
    codeword[k >> 3] ^= (u8)(1u << (k & 7));
}

void syndromes(const u8 *codeword, u8 s[n_syndromes + 1])
{
    for (int j = 1; j <= n_syndromes; j++)
        s[j] = 0;
    for (int k = 0; k < YAFFS_MLC_TAGS_CODEWORD_BITS; k++) {
        if (!bit_value(codeword, k))
            continue;
        int power = YAFFS_MLC_TAGS_CODEWORD_BITS - 1 - k;
        for (int j = 1; j <= n_syndromes; j++)
            s[j] ^= gf.antilog[(j * power) % 255];
    }
}

// Massey's form: lambda the connection polynomial, t the correction polynomial (already times x).
int berlekamp_massey(const u8 s[n_syndromes + 1], u8 lambda[max_degree + 1])
{
    u8 t[max_degree + 2] = {};
    int l = 0;

    for (int i = 0; i <= max_degree; i++)
        lambda[i] = 0;
    lambda[0] = 1 << 7; // the element 1
    t[1] = 1 << 7;

    for (int r = 1; r <= n_syndromes; r++) {
        u8 delta = 0;
        for (int i = 0; i <= l; i++)
            if (r - i >= 1)
                delta ^= gf_mul(lambda[i], s[r - i]);

        if (delta) {
            u8 next[max_degree + 1];
            for (int i = 0; i <= max_degree; i++)
                next[i] = lambda[i] ^ gf_mul(delta, t[i]);
            if (2 * l < r) {
                // The new correction polynomial is the old connection polynomial over delta.
                u8 inv = gf.antilog[(255 - gf.log[delta]) % 255];
                for (int i = 0; i <= max_degree; i++)
                    t[i] = gf_mul(lambda[i], inv);
                l = r - l;
            }
            for (int i = 0; i <= max_degree; i++)
                lambda[i] = next[i];
        }
        // t = x * t
        for (int i = max_degree + 1; i > 0; i--)
            t[i] = t[i - 1];
        t[0] = 0;
    }
    return l;
}

u8 eval_at_power(const u8 lambda[max_degree + 1], int degree, int i)
{
    u8 sum = 0;
    for (int d = 0; d <= degree; d++) {
        if (!lambda[d])
            continue;
        sum ^= gf.antilog[(gf.log[lambda[d]] + d * i) % 255];
    }
    return sum;
}

} // namespace

u8 yaffs_mlc_gf_antilog(u8 i)
{
    return gf.antilog[i];
}

u8 yaffs_mlc_gf_log(u8 v)
{
    return gf.log[v];
}

u8 yaffs_mlc_gf_log_mul(u8 log_a, u8 log_b)
{
    if (log_a == YAFFS_MLC_GF_LOG_ZERO || log_b == YAFFS_MLC_GF_LOG_ZERO)
        return YAFFS_MLC_GF_LOG_ZERO;
    unsigned sum = (unsigned)log_a + log_b;
    return (u8)(sum > 254 ? sum - 255 : sum);
}

void yaffs_mlc_tags_ecc_calc(const u8 *data, u8 *parity)
{
    u32 r = parity_of(data);
    parity[0] = (u8)r;
    parity[1] = (u8)(r >> 8);
    parity[2] = (u8)(r >> 16);
    parity[3] = (u8)(r >> 24);
}

void yaffs_mlc_tags_ecc_put(u8 *packed_tags)
{
    yaffs_mlc_tags_ecc_calc(packed_tags, packed_tags + YAFFS_MLC_TAGS_DATA_BYTES);
}

int yaffs_mlc_tags_ecc_correct(u8 *codeword)
{
    if (parity_of(codeword) == stored_parity(codeword))
        return 0;

    u8 s[n_syndromes + 1];
    syndromes(codeword, s);

    // One error: the syndromes are the successive powers of S_1.
    bool single = s[1] != 0;
    for (int m = 1; single && m < n_syndromes; m++)
        single = s[m + 1] != 0 && s[m + 1] == gf_mul(s[m], s[1]);
    if (single) {
        int e = gf.log[s[1]];
        if (e < YAFFS_MLC_TAGS_CODEWORD_BITS) {
            int k = YAFFS_MLC_TAGS_CODEWORD_BITS - 1 - e;
            flip_bit(codeword, k);
            printk("yaffs MLC single fix (orig %d pos %d)\n", bit_value(codeword, k), k);
            return 1;
        }
    }

    u8 lambda[max_degree + 1];
    int l = berlekamp_massey(s, lambda);
    int degree = 0;
    for (int d = max_degree; d > 0; d--) {
        if (lambda[d]) {
            degree = d;
            break;
        }
    }

    int roots[max_degree];
    int n_roots = 0;
    for (int i = 0; i < 255 && n_roots < degree; i++)
        if (!eval_at_power(lambda, degree, i))
            roots[n_roots++] = i;

    if (n_roots != l) {
        printk("yaffs MLC failed to fix %d vs %d\n", n_roots, l);
        return -1;
    }

    // A root at alpha^i marks an error at x^(255-i): bit i - 96, or bit 159 for i = 0.
    for (int r = 0; r < n_roots; r++) {
        int i = roots[r];
        if (i >= 1 && i < 96) {
            printk("yaffs ecc ASSERT at line %d\n", 273);
            printk("yaffs MLC failed to fix %d/%d pos %d\n", r, n_roots, i + 159);
            return -1;
        }
        int k = i == 0 ? YAFFS_MLC_TAGS_CODEWORD_BITS - 1 : i - 96;
        flip_bit(codeword, k);
        printk("yaffs MLC mult fix (orig %d pos %d)\n", bit_value(codeword, k), k);
    }
    printk("yaffs MLC fixed %d\n", n_roots);
    return 1;
}
