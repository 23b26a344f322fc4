// Bitmaps of u32 words in the board's layout (see bitops.h): whole-map operations.
#pragma once

#include <cstring>

#include "platform/kernel/bitops.h"

#define BITMAP_FIRST_WORD_MASK(start) (~0u << ((start) & (BITS_PER_LONG - 1)))
#define BITMAP_LAST_WORD_MASK(nbits) (~0u >> (-(nbits) & (BITS_PER_LONG - 1)))

extern "C" {
void bitmap_set(u32 *map, unsigned int start, unsigned int nbits);
void bitmap_clear(u32 *map, unsigned int start, unsigned int nbits);
unsigned int bitmap_weight(const u32 *src, unsigned int nbits);
int bitmap_empty(const u32 *src, unsigned int nbits);
int bitmap_full(const u32 *src, unsigned int nbits);
int bitmap_equal(const u32 *a, const u32 *b, unsigned int nbits);
int bitmap_and(u32 *dst, const u32 *a, const u32 *b, unsigned int nbits);
void bitmap_or(u32 *dst, const u32 *a, const u32 *b, unsigned int nbits);
void bitmap_xor(u32 *dst, const u32 *a, const u32 *b, unsigned int nbits);
void bitmap_complement(u32 *dst, const u32 *src, unsigned int nbits);
}

static inline void bitmap_zero(u32 *dst, unsigned int nbits)
{
    memset(dst, 0, BITS_TO_LONGS(nbits) * sizeof(u32));
}

// Sets the bits below nbits; the unused tail of the last word stays clear, as on the platform.
static inline void bitmap_fill(u32 *dst, unsigned int nbits)
{
    unsigned int words = BITS_TO_LONGS(nbits);

    if (!words)
        return;
    memset(dst, 0xff, (words - 1) * sizeof(u32));
    dst[words - 1] = BITMAP_LAST_WORD_MASK(nbits);
}

static inline void bitmap_copy(u32 *dst, const u32 *src, unsigned int nbits)
{
    memcpy(dst, src, BITS_TO_LONGS(nbits) * sizeof(u32));
}
