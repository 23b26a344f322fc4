// yaffs1 tags: the fields of the two tag words, their 12-bit ECC and their place in the spare.
#include "flashfs/yaffs_packedtags1.h"

#include <cstring>

// Packs yaffs1 tags into two words, guards them with an XOR code and moves them to and from the
// spare bytes. Each set bit i adds i + 1 to the XOR, so bits 0 and 2 give 1 ^ 3 = 2. The ECC field
// is cleared first because it lies inside the covered words.
void yaffs_calc_tags_ecc(struct yaffs_tags *tags)
{
    tags->word[1] &= ~YAFFS_TAGS1_ECC_MASK;
    u8 b[8];
    memcpy(b, tags->word, sizeof(b));

    u32 ecc = 0;
    for (unsigned i = 0; i < 64; i++)
        if (b[i / 8] & (1u << (i % 8)))
            ecc ^= i + 1;
    tags->word[1] |= (ecc << YAFFS_TAGS1_ECC_SHIFT) & YAFFS_TAGS1_ECC_MASK;
}

int yaffs_check_tags_ecc(struct yaffs_tags *tags)
{
    u32 stored = yaffs_tags1_ecc(tags);
    struct yaffs_tags computed = *tags;
    yaffs_calc_tags_ecc(&computed);
    u32 d = stored ^ yaffs_tags1_ecc(&computed);

    if (d == 0)
        return 0;
    // The difference is the flipped bit's position plus one: a flip of bit 9 gives 10, and bit 9
    // is turned back.
    if (d <= 64) {
        unsigned bit = d - 1;
        tags->word[bit / 32] ^= 1u << (bit % 32);
        yaffs_calc_tags_ecc(tags);
        return 1;
    }
    return -1;
}

void yaffs_pack_tags1(struct yaffs_tags *tags, const struct yaffs_ext_tags *t, u32 data_bytes)
{
    // On large chunks a count of 2048 splits into low bits 0 and high bits 2.
    u32 n_bytes_msb = data_bytes >= 1024 ? (t->n_bytes >> 10) & 0x3 : 0x3;
    tags->word[0] = (t->chunk_id & 0xfffff) | (t->serial_number & 0x3) << 20 |
                    (t->n_bytes & 0x3ff) << 22;
    tags->word[1] = (t->obj_id & 0x3ffff) | n_bytes_msb << 30;
    yaffs_calc_tags_ecc(tags);
}

void yaffs_load_tags_to_spare(struct yaffs_spare *spare, const struct yaffs_tags *tags)
{
    u8 b[8];
    memcpy(b, tags->word, sizeof(b));
    spare->tb0 = b[0];
    spare->tb1 = b[1];
    spare->tb2 = b[2];
    spare->tb3 = b[3];
    spare->tb4 = b[4];
    spare->tb5 = b[5];
    spare->tb6 = b[6];
    spare->tb7 = b[7];
}

void yaffs_get_tags_from_spare(const struct yaffs_spare *spare, struct yaffs_tags *tags)
{
    u8 b[8] = {spare->tb0, spare->tb1, spare->tb2, spare->tb3,
               spare->tb4, spare->tb5, spare->tb6, spare->tb7};
    memcpy(tags->word, b, sizeof(b));
}

int yaffs_spare_status_bits(u8 x)
{
    return __builtin_popcount(x);
}
