// Bit operations on bitmaps laid out as on the 32-bit board: a bitmap is an array of 32-bit words,
// bit n lives in word n / 32 at bit n % 32. DECLARE_BITMAP yields u32 words on both builds, so a
// bitmap has the board's size and layout even where the host's unsigned long is 64 bits wide.
#pragma once

#include <strings.h>

#include "platform/kernel/types.h"

#define BITS_PER_LONG 32
#define BITS_PER_LONG_LONG 64
#define BITS_PER_BYTE 8
#define BITS_PER_TYPE(type) (sizeof(type) * BITS_PER_BYTE)
#define BITS_TO_LONGS(nr) DIV_ROUND_UP(nr, BITS_PER_LONG)
#define BITS_TO_U32(nr) DIV_ROUND_UP(nr, 32)
#define BIT_MASK(nr) (1u << ((nr) % BITS_PER_LONG))
#define BIT_WORD(nr) ((nr) / BITS_PER_LONG)
#define DECLARE_BITMAP(name, bits) u32 name[BITS_TO_LONGS(bits)]

// ---- single bits: atomic ----
// Both builds are little-endian, so a bit number addresses the same byte and bit whether the
// words are read as u32 or as the host's unsigned long; the unsigned long overloads below rely
// on that for flag words declared as unsigned long.

static inline void set_bit(unsigned int nr, volatile u32 *addr)
{
    __atomic_fetch_or(addr + BIT_WORD(nr), BIT_MASK(nr), __ATOMIC_RELAXED);
}

static inline void clear_bit(unsigned int nr, volatile u32 *addr)
{
    __atomic_fetch_and(addr + BIT_WORD(nr), ~BIT_MASK(nr), __ATOMIC_RELAXED);
}

static inline void change_bit(unsigned int nr, volatile u32 *addr)
{
    __atomic_fetch_xor(addr + BIT_WORD(nr), BIT_MASK(nr), __ATOMIC_RELAXED);
}

static inline int test_and_set_bit(unsigned int nr, volatile u32 *addr)
{
    return (__atomic_fetch_or(addr + BIT_WORD(nr), BIT_MASK(nr), __ATOMIC_SEQ_CST) &
            BIT_MASK(nr)) != 0;
}

static inline int test_and_clear_bit(unsigned int nr, volatile u32 *addr)
{
    return (__atomic_fetch_and(addr + BIT_WORD(nr), ~BIT_MASK(nr), __ATOMIC_SEQ_CST) &
            BIT_MASK(nr)) != 0;
}

static inline int test_and_change_bit(unsigned int nr, volatile u32 *addr)
{
    return (__atomic_fetch_xor(addr + BIT_WORD(nr), BIT_MASK(nr), __ATOMIC_SEQ_CST) &
            BIT_MASK(nr)) != 0;
}

// Lock-style variants: acquire on set, release on clear.
static inline int test_and_set_bit_lock(unsigned int nr, volatile u32 *addr)
{
    return (__atomic_fetch_or(addr + BIT_WORD(nr), BIT_MASK(nr), __ATOMIC_ACQUIRE) &
            BIT_MASK(nr)) != 0;
}

static inline void clear_bit_unlock(unsigned int nr, volatile u32 *addr)
{
    __atomic_fetch_and(addr + BIT_WORD(nr), ~BIT_MASK(nr), __ATOMIC_RELEASE);
}

static inline int test_bit(unsigned int nr, const volatile u32 *addr)
{
    return 1 & (addr[BIT_WORD(nr)] >> (nr % BITS_PER_LONG));
}

// ---- single bits: non-atomic ----

static inline void __set_bit(unsigned int nr, volatile u32 *addr)
{
    addr[BIT_WORD(nr)] = addr[BIT_WORD(nr)] | BIT_MASK(nr);
}

static inline void __clear_bit(unsigned int nr, volatile u32 *addr)
{
    addr[BIT_WORD(nr)] = addr[BIT_WORD(nr)] & ~BIT_MASK(nr);
}

static inline void __change_bit(unsigned int nr, volatile u32 *addr)
{
    addr[BIT_WORD(nr)] = addr[BIT_WORD(nr)] ^ BIT_MASK(nr);
}

static inline int __test_and_set_bit(unsigned int nr, volatile u32 *addr)
{
    u32 old = addr[BIT_WORD(nr)];
    addr[BIT_WORD(nr)] = old | BIT_MASK(nr);
    return (old & BIT_MASK(nr)) != 0;
}

static inline int __test_and_clear_bit(unsigned int nr, volatile u32 *addr)
{
    u32 old = addr[BIT_WORD(nr)];
    addr[BIT_WORD(nr)] = old & ~BIT_MASK(nr);
    return (old & BIT_MASK(nr)) != 0;
}

#define KX_BITOPS_ULONG(op)                                                                   \
    static inline void op(unsigned int nr, volatile unsigned long *addr)                      \
    {                                                                                         \
        op(nr, (volatile u32 *)addr);                                                         \
    }
#define KX_BITOPS_ULONG_RET(op)                                                               \
    static inline int op(unsigned int nr, volatile unsigned long *addr)                       \
    {                                                                                         \
        return op(nr, (volatile u32 *)addr);                                                  \
    }
KX_BITOPS_ULONG(set_bit)
KX_BITOPS_ULONG(clear_bit)
KX_BITOPS_ULONG(change_bit)
KX_BITOPS_ULONG(clear_bit_unlock)
KX_BITOPS_ULONG(__set_bit)
KX_BITOPS_ULONG(__clear_bit)
KX_BITOPS_ULONG(__change_bit)
KX_BITOPS_ULONG_RET(test_and_set_bit)
KX_BITOPS_ULONG_RET(test_and_clear_bit)
KX_BITOPS_ULONG_RET(test_and_change_bit)
KX_BITOPS_ULONG_RET(test_and_set_bit_lock)
KX_BITOPS_ULONG_RET(__test_and_set_bit)
KX_BITOPS_ULONG_RET(__test_and_clear_bit)
#undef KX_BITOPS_ULONG
#undef KX_BITOPS_ULONG_RET

static inline int test_bit(unsigned int nr, const volatile unsigned long *addr)
{
    return test_bit(nr, (const volatile u32 *)addr);
}

// ---- words ----

// ffs (1-based index of the lowest set bit, 0 for 0) is the C library's, which has the
// platform's meaning; it is pulled in here so that every user of this header sees it.

// 1-based index of the highest set bit; 0 for 0.
static inline constexpr int fls(u32 x)
{
    return x ? 32 - __builtin_clz(x) : 0;
}

static inline constexpr int fls64(u64 x)
{
    return x ? 64 - __builtin_clzll(x) : 0;
}

// 0-based index of the lowest set bit; the word must not be 0.
static inline unsigned int __ffs(u32 word)
{
    return (unsigned int)__builtin_ctz(word);
}

// 0-based index of the highest set bit; the word must not be 0.
static inline unsigned int __fls(u32 word)
{
    return 31u - (unsigned int)__builtin_clz(word);
}

// 0-based index of the lowest clear bit; the word must not be all ones.
static inline unsigned int ffz(u32 word)
{
    return __ffs(~word);
}

static inline unsigned int hweight8(unsigned int w) { return __builtin_popcount(w & 0xffu); }
static inline unsigned int hweight16(unsigned int w) { return __builtin_popcount(w & 0xffffu); }
static inline unsigned int hweight32(unsigned int w) { return __builtin_popcount(w); }
static inline unsigned int hweight64(u64 w) { return __builtin_popcountll(w); }
static inline unsigned int hweight_long(u32 w) { return hweight32(w); }

static inline constexpr u32 rol32(u32 word, unsigned int shift)
{
    return (word << (shift & 31)) | (word >> ((-shift) & 31));
}

static inline constexpr u32 ror32(u32 word, unsigned int shift)
{
    return (word >> (shift & 31)) | (word << ((-shift) & 31));
}

static inline constexpr u16 rol16(u16 word, unsigned int shift)
{
    return (u16)((word << (shift & 15)) | (word >> ((-shift) & 15)));
}

static inline constexpr u16 ror16(u16 word, unsigned int shift)
{
    return (u16)((word >> (shift & 15)) | (word << ((-shift) & 15)));
}

// Floor of log2; -1 for 0 (the platform leaves 0 undefined). Usable in constant expressions.
static inline constexpr int ilog2(u64 n)
{
    return n ? 63 - __builtin_clzll(n) : -1;
}

static inline constexpr bool is_power_of_2(u64 n)
{
    return n != 0 && ((n & (n - 1)) == 0);
}

// Smallest power of two >= n, in the board's 32-bit unsigned long; n must be 1..2^31.
static inline constexpr u32 roundup_pow_of_two(u32 n)
{
    return n <= 1 ? 1u : 1u << fls(n - 1);
}

// Largest power of two <= n; n must not be 0.
static inline constexpr u32 rounddown_pow_of_two(u32 n)
{
    return 1u << (fls(n) - 1);
}

// Order of the smallest block of 4096-byte pages holding size bytes. As on the platform, 0 gives
// the order of the whole 32-bit space above a page (20).
static inline constexpr int get_order(u32 size)
{
    size--;
    size >>= 12;
    return fls(size);
}

// ---- searching (bitops.cpp) ----
// Each returns the bit number found, or size when there is none.

extern "C" {
unsigned int find_first_bit(const u32 *addr, unsigned int size);
unsigned int find_next_bit(const u32 *addr, unsigned int size, unsigned int offset);
unsigned int find_first_zero_bit(const u32 *addr, unsigned int size);
unsigned int find_next_zero_bit(const u32 *addr, unsigned int size, unsigned int offset);
unsigned int find_last_bit(const u32 *addr, unsigned int size);
}

#define for_each_set_bit(bit, addr, size)                                                     \
    for ((bit) = find_first_bit((addr), (size)); (bit) < (size);                              \
         (bit) = find_next_bit((addr), (size), (bit) + 1))

#define for_each_set_bit_from(bit, addr, size)                                                \
    for ((bit) = find_next_bit((addr), (size), (bit)); (bit) < (size);                        \
         (bit) = find_next_bit((addr), (size), (bit) + 1))

#define for_each_clear_bit(bit, addr, size)                                                   \
    for ((bit) = find_first_zero_bit((addr), (size)); (bit) < (size);                         \
         (bit) = find_next_zero_bit((addr), (size), (bit) + 1))
