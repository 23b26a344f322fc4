// Network byte order on the little-endian board (and the little-endian host).
#pragma once

#include "platform/kernel/types.h"

static inline constexpr u16 __swab16(u16 x) { return (u16)((x << 8) | (x >> 8)); }
static inline constexpr u32 __swab32(u32 x) { return __builtin_bswap32(x); }

static inline constexpr __be16 htons(u16 x) { return __swab16(x); }
static inline constexpr u16 ntohs(__be16 x) { return __swab16(x); }
static inline constexpr __be32 htonl(u32 x) { return __swab32(x); }
static inline constexpr u32 ntohl(__be32 x) { return __swab32(x); }
#define cpu_to_be16(x) htons(x)
#define be16_to_cpu(x) ntohs(x)
#define cpu_to_be32(x) htonl(x)
#define be32_to_cpu(x) ntohl(x)
