// Number parsing as on the 32-bit platform: the strict kstrto* family (whole string, one trailing
// newline allowed, -EINVAL/-ERANGE) and the lenient simple_strto* family (stops at the first
// invalid character). "unsigned long" here means the board's 32-bit unsigned long: kstrtoul
// overflows above 0xffffffff and simple_strtoul wraps to 32 bits, on both builds.
#pragma once

#include "platform/kernel/types.h"

extern "C" {
int kstrtoull(const char *s, unsigned int base, unsigned long long *res);
int kstrtoll(const char *s, unsigned int base, long long *res);
// The result pointer is the caller's unsigned long (64 bits on the host), the range the board's.
int kstrtoul(const char *s, unsigned int base, unsigned long *res);
int kstrtol(const char *s, unsigned int base, long *res);
int kstrtouint(const char *s, unsigned int base, unsigned int *res);
int kstrtoint(const char *s, unsigned int base, int *res);
int kstrtou16(const char *s, unsigned int base, u16 *res);
int kstrtos16(const char *s, unsigned int base, s16 *res);
int kstrtou8(const char *s, unsigned int base, u8 *res);
int kstrtos8(const char *s, unsigned int base, s8 *res);
// Accepts y/Y/1, n/N/0, on/ON, off/OFF (only the first one or two characters are looked at).
int kstrtobool(const char *s, bool *res);

ulong32 simple_strtoul(const char *cp, char **endp, unsigned int base);
slong32 simple_strtol(const char *cp, char **endp, unsigned int base);
unsigned long long simple_strtoull(const char *cp, char **endp, unsigned int base);
long long simple_strtoll(const char *cp, char **endp, unsigned int base);
}

static inline int kstrtou32(const char *s, unsigned int base, u32 *res)
{
    return kstrtouint(s, base, res);
}

static inline int kstrtos32(const char *s, unsigned int base, s32 *res)
{
    return kstrtoint(s, base, res);
}

static inline int kstrtou64(const char *s, unsigned int base, u64 *res)
{
    return kstrtoull(s, base, res);
}

static inline int kstrtos64(const char *s, unsigned int base, s64 *res)
{
    return kstrtoll(s, base, res);
}

static inline int strtobool(const char *s, bool *res)
{
    return kstrtobool(s, res);
}

// Board-width result variables (ulong32 is unsigned int, a distinct type from unsigned long).
// Left out where the C functions' addresses are taken for the symbol table.
#ifndef KX_KSTRTOX_NO_OVERLOADS
static inline int kstrtoul(const char *s, unsigned int base, ulong32 *res)
{
    return kstrtouint(s, base, res);
}

static inline int kstrtol(const char *s, unsigned int base, slong32 *res)
{
    return kstrtoint(s, base, res);
}
#endif
