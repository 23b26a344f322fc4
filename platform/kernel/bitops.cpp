// Bit searches and whole-bitmap operations on u32-word bitmaps in the board's layout.
#include "platform/kernel/bitmap.h"
#include "platform/kernel/export.h"

namespace {

// One search for set bits (invert 0) or clear bits (invert ~0) from offset on.
unsigned int find_bit(const u32 *addr, unsigned int size, unsigned int offset, u32 invert)
{
    if (offset >= size)
        return size;
    u32 word = (addr[offset / 32] ^ invert) & BITMAP_FIRST_WORD_MASK(offset);
    unsigned int base = offset & ~31u;
    while (!word) {
        base += 32;
        if (base >= size)
            return size;
        word = addr[base / 32] ^ invert;
    }
    unsigned int bit = base + __ffs(word);
    return bit < size ? bit : size;
}

} // namespace

extern "C" {

unsigned int find_first_bit(const u32 *addr, unsigned int size)
{
    return find_bit(addr, size, 0, 0);
}

unsigned int find_next_bit(const u32 *addr, unsigned int size, unsigned int offset)
{
    return find_bit(addr, size, offset, 0);
}

unsigned int find_first_zero_bit(const u32 *addr, unsigned int size)
{
    return find_bit(addr, size, 0, ~0u);
}

unsigned int find_next_zero_bit(const u32 *addr, unsigned int size, unsigned int offset)
{
    return find_bit(addr, size, offset, ~0u);
}

unsigned int find_last_bit(const u32 *addr, unsigned int size)
{
    if (!size)
        return size;
    unsigned int idx = (size - 1) / 32;
    u32 word = addr[idx] & BITMAP_LAST_WORD_MASK(size);
    for (;;) {
        if (word)
            return idx * 32 + __fls(word);
        if (!idx)
            return size;
        word = addr[--idx];
    }
}

void bitmap_set(u32 *map, unsigned int start, unsigned int nbits)
{
    for (unsigned int i = start; i < start + nbits; i++)
        map[i / 32] |= 1u << (i % 32);
}

void bitmap_clear(u32 *map, unsigned int start, unsigned int nbits)
{
    for (unsigned int i = start; i < start + nbits; i++)
        map[i / 32] &= ~(1u << (i % 32));
}

unsigned int bitmap_weight(const u32 *src, unsigned int nbits)
{
    unsigned int w = 0, k;
    for (k = 0; k < nbits / 32; k++)
        w += hweight32(src[k]);
    if (nbits % 32)
        w += hweight32(src[k] & BITMAP_LAST_WORD_MASK(nbits));
    return w;
}

int bitmap_empty(const u32 *src, unsigned int nbits)
{
    return find_first_bit(src, nbits) == nbits;
}

int bitmap_full(const u32 *src, unsigned int nbits)
{
    return find_first_zero_bit(src, nbits) == nbits;
}

int bitmap_equal(const u32 *a, const u32 *b, unsigned int nbits)
{
    unsigned int k;
    for (k = 0; k < nbits / 32; k++)
        if (a[k] != b[k])
            return 0;
    if (nbits % 32)
        return ((a[k] ^ b[k]) & BITMAP_LAST_WORD_MASK(nbits)) == 0;
    return 1;
}

// Returns nonzero when the result has any bit set, as on the platform.
int bitmap_and(u32 *dst, const u32 *a, const u32 *b, unsigned int nbits)
{
    u32 any = 0;
    unsigned int words = BITS_TO_LONGS(nbits);
    for (unsigned int k = 0; k < words; k++) {
        dst[k] = a[k] & b[k];
        any |= k + 1 == words ? dst[k] & BITMAP_LAST_WORD_MASK(nbits) : dst[k];
    }
    return any != 0;
}

void bitmap_or(u32 *dst, const u32 *a, const u32 *b, unsigned int nbits)
{
    for (unsigned int k = 0; k < BITS_TO_LONGS(nbits); k++)
        dst[k] = a[k] | b[k];
}

void bitmap_xor(u32 *dst, const u32 *a, const u32 *b, unsigned int nbits)
{
    for (unsigned int k = 0; k < BITS_TO_LONGS(nbits); k++)
        dst[k] = a[k] ^ b[k];
}

void bitmap_complement(u32 *dst, const u32 *src, unsigned int nbits)
{
    for (unsigned int k = 0; k < BITS_TO_LONGS(nbits); k++)
        dst[k] = ~src[k];
}

EXPORT_SYMBOL(find_first_bit);
EXPORT_SYMBOL(find_next_bit);
EXPORT_SYMBOL(find_first_zero_bit);
EXPORT_SYMBOL(find_next_zero_bit);
EXPORT_SYMBOL(find_last_bit);
EXPORT_SYMBOL(bitmap_set);
EXPORT_SYMBOL(bitmap_clear);
EXPORT_SYMBOL(bitmap_weight);
EXPORT_SYMBOL(bitmap_empty);
EXPORT_SYMBOL(bitmap_full);
EXPORT_SYMBOL(bitmap_equal);
EXPORT_SYMBOL(bitmap_and);
EXPORT_SYMBOL(bitmap_or);
EXPORT_SYMBOL(bitmap_xor);
EXPORT_SYMBOL(bitmap_complement);
}
