// Basic kernel types with the widths of MIPS32: pointers, `unsigned long`, physical addresses and
// resource sizes are 32 bits on the board, whatever the host's widths are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h> // loff_t (64 bits on both builds)

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef unsigned long long u64;
typedef signed char s8;
typedef short s16;
typedef int s32;
typedef long long s64;

typedef u16 __le16;
typedef u16 __be16;
typedef u32 __le32;
typedef u32 __be32;
typedef u64 __le64;
typedef u64 __be64;

// The board's `unsigned long`: 32 bits. Use it where a board quantity is an unsigned long.
typedef u32 ulong32;
typedef s32 slong32;

typedef u32 phys_addr_t;
typedef u32 resource_size_t;
typedef u32 dma_addr_t;
typedef unsigned int gfp_t;
typedef u32 umode_t;
typedef s64 ktime_t;

#ifndef BIT
#define BIT(n) (1u << (n))
#endif
#define BIT_ULL(n) (1ull << (n))
#define GENMASK(h, l) (((~0u) << (l)) & (~0u >> (31 - (h))))
#define ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))
#define DIV_ROUND_UP(n, d) (((n) + (d) - 1) / (d))
#define ALIGN(x, a) (((x) + ((a) - 1)) & ~((decltype(x))(a) - 1))

#define likely(x) __builtin_expect(!!(x), 1)
#define unlikely(x) __builtin_expect(!!(x), 0)
#define __maybe_unused __attribute__((unused))
#define __packed __attribute__((packed))
#define __aligned(x) __attribute__((aligned(x)))

#define container_of(ptr, type, member) \
    ((type *)((char *)(ptr) - offsetof(type, member)))

#define READ_ONCE(x) (*(const volatile decltype(x) *)&(x))
#define WRITE_ONCE(x, v) (*(volatile decltype(x) *)&(x) = (v))
