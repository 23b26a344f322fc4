// The platform's number parsing: radix detection, overflow-checked accumulation, and the strict
// and lenient front ends.
#define KX_KSTRTOX_NO_OVERLOADS
#include "platform/kernel/kstrtox.h"

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"

namespace {

// Shares the return value of parse_integer with the character count, so callers must test or mask
// it before using the count.
constexpr unsigned int KSTRTOX_OVERFLOW = 1u << 31;

char lower(char c)
{
    return (char)(c | 0x20);
}

bool is_xdigit(char c)
{
    return (c >= '0' && c <= '9') || (lower(c) >= 'a' && lower(c) <= 'f');
}

// Base 0 picks 16 for "0x" followed by a hex digit, 8 for a leading 0, else 10; base 16 skips
// an "0x" prefix whatever follows it.
const char *fixup_radix(const char *s, unsigned int *base)
{
    if (*base == 0) {
        if (s[0] == '0') {
            // The tests run left to right and stop at a terminator, so s[2] is read only after an
            // x. A bare "0x" gets base 8 and parses as "0" with the x left over.
            if (lower(s[1]) == 'x' && is_xdigit(s[2]))
                *base = 16;
            else
                *base = 8;
        } else {
            *base = 10;
        }
    }
    if (*base == 16 && s[0] == '0' && lower(s[1]) == 'x')
        s += 2;
    return s;
}

// Number of characters taken, with KSTRTOX_OVERFLOW set when the value left 64 bits.
unsigned int parse_integer(const char *s, unsigned int base, unsigned long long *p)
{
    unsigned long long res = 0;
    unsigned int rv = 0;

    for (;;) {
        unsigned int c = (unsigned char)*s;
        unsigned int lc = c | 0x20;
        unsigned int val;

        if (c >= '0' && c <= '9')
            val = c - '0';
        else if (lc >= 'a' && lc <= 'f')
            val = lc - 'a' + 10;
        else
            break;
        if (val >= base)
            break;
        // Below 2^60, res * 16 + 15 still fits 64 bits, so for bases up to 16 the division is
        // needed only once a top bit is set. In base 10, 1844674407370955161 followed by 5 just
        // fits, while a 6 sets the flag.
        if (res & (~0ull << 60)) {
            if (res > (~0ull - val) / base)
                rv |= KSTRTOX_OVERFLOW;
        }
        // Goes on after an overflow with a wrapped value, so the count still covers the whole run
        // of digits.
        res = res * base + val;
        rv++;
        s++;
    }
    *p = res;
    return rv;
}

int do_kstrtoull(const char *s, unsigned int base, unsigned long long *res)
{
    unsigned long long v;
    s = fixup_radix(s, &base);
    unsigned int rv = parse_integer(s, base, &v);
    // Tested before the rest of the string, so a too-large number followed by junk gives -ERANGE,
    // not -EINVAL.
    if (rv & KSTRTOX_OVERFLOW)
        return -ERANGE;
    if (rv == 0)
        return -EINVAL;
    s += rv;
    // A single trailing newline is allowed: "12\n" is 12, but a second newline or a space fails.
    if (*s == '\n')
        s++;
    if (*s)
        return -EINVAL;
    *res = v;
    return 0;
}

template <typename T> int range_u(const char *s, unsigned int base, T *res, unsigned long long max)
{
    unsigned long long v;
    // Going through kstrtoull lets the narrow types accept a leading plus too. On any failure *res
    // is left untouched.
    int rv = kstrtoull(s, base, &v);
    if (rv < 0)
        return rv;
    if (v > max)
        return -ERANGE;
    *res = (T)v;
    return 0;
}

template <typename T>
int range_s(const char *s, unsigned int base, T *res, long long min, long long max)
{
    long long v;
    int rv = kstrtoll(s, base, &v);
    if (rv < 0)
        return rv;
    if (v < min || v > max)
        return -ERANGE;
    *res = (T)v;
    return 0;
}

} // namespace

extern "C" {

int kstrtoull(const char *s, unsigned int base, unsigned long long *res)
{
    if (s[0] == '+')
        s++;
    return do_kstrtoull(s, base, res);
}

int kstrtoll(const char *s, unsigned int base, long long *res)
{
    unsigned long long v;
    int rv;

    if (s[0] == '-') {
        // Calls the inner parser, which takes no sign, so "-+5" is refused.
        rv = do_kstrtoull(s + 1, base, &v);
        if (rv < 0)
            return rv;
        // The negative side reaches one further than the positive: 2^63 passes, and the unsigned
        // subtraction turns it into the smallest long long.
        if (v > (1ull << 63))
            return -ERANGE;
        *res = (long long)(0 - v);
    } else {
        rv = kstrtoull(s, base, &v);
        if (rv < 0)
            return rv;
        if (v > (unsigned long long)0x7fffffffffffffffll)
            return -ERANGE;
        *res = (long long)v;
    }
    return 0;
}

int kstrtoul(const char *s, unsigned int base, unsigned long *res)
{
    // The limit is 32 bits whatever the width of the build's long, so "4294967296" gives -ERANGE
    // on a 64-bit host as well.
    return range_u(s, base, res, 0xffffffffull);
}

int kstrtol(const char *s, unsigned int base, long *res)
{
    return range_s(s, base, res, -0x80000000ll, 0x7fffffffll);
}

int kstrtouint(const char *s, unsigned int base, unsigned int *res)
{
    return range_u(s, base, res, 0xffffffffull);
}

int kstrtoint(const char *s, unsigned int base, int *res)
{
    return range_s(s, base, res, -0x80000000ll, 0x7fffffffll);
}

int kstrtou16(const char *s, unsigned int base, u16 *res)
{
    return range_u(s, base, res, 0xffffull);
}

int kstrtos16(const char *s, unsigned int base, s16 *res)
{
    return range_s(s, base, res, -0x8000ll, 0x7fffll);
}

int kstrtou8(const char *s, unsigned int base, u8 *res)
{
    return range_u(s, base, res, 0xffull);
}

int kstrtos8(const char *s, unsigned int base, s8 *res)
{
    return range_s(s, base, res, -0x80ll, 0x7fll);
}

int kstrtobool(const char *s, bool *res)
{
    if (!s)
        return -EINVAL;
    // Looks at the first character, and at the second only after an o, so "yes" and "1abc" are
    // both true. Other input leaves *res unwritten.
    switch (s[0]) {
    case 'y': case 'Y': case '1':
        *res = true;
        return 0;
    case 'n': case 'N': case '0':
        *res = false;
        return 0;
    case 'o': case 'O':
        switch (s[1]) {
        case 'n': case 'N':
            *res = true;
            return 0;
        case 'f': case 'F':
            *res = false;
            return 0;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return -EINVAL;
}

unsigned long long simple_strtoull(const char *cp, char **endp, unsigned int base)
{
    unsigned long long result;
    cp = fixup_radix(cp, &base);
    unsigned int rv = parse_integer(cp, base, &result);
    // The flag must be masked off or cp would jump far past the string. Overflow is not reported
    // here; the value is simply reduced modulo 2^64.
    cp += rv & ~KSTRTOX_OVERFLOW;
    if (endp)
        *endp = (char *)cp;
    return result;
}

ulong32 simple_strtoul(const char *cp, char **endp, unsigned int base)
{
    return (ulong32)simple_strtoull(cp, endp, base);
}

slong32 simple_strtol(const char *cp, char **endp, unsigned int base)
{
    // The digits are negated as unsigned, which wraps without signed overflow. A leading plus is
    // not skipped: "+5" gives 0 with *endp still at the plus.
    if (*cp == '-')
        return (slong32)(0u - simple_strtoul(cp + 1, endp, base));
    return (slong32)simple_strtoul(cp, endp, base);
}

long long simple_strtoll(const char *cp, char **endp, unsigned int base)
{
    if (*cp == '-')
        return (long long)(0ull - simple_strtoull(cp + 1, endp, base));
    return (long long)simple_strtoull(cp, endp, base);
}

EXPORT_SYMBOL(kstrtoull);
EXPORT_SYMBOL(kstrtoll);
EXPORT_SYMBOL(kstrtoul);
EXPORT_SYMBOL(kstrtol);
EXPORT_SYMBOL(kstrtouint);
EXPORT_SYMBOL(kstrtoint);
EXPORT_SYMBOL(kstrtou16);
EXPORT_SYMBOL(kstrtos16);
EXPORT_SYMBOL(kstrtou8);
EXPORT_SYMBOL(kstrtos8);
EXPORT_SYMBOL(kstrtobool);
EXPORT_SYMBOL(simple_strtoull);
EXPORT_SYMBOL(simple_strtoul);
EXPORT_SYMBOL(simple_strtol);
EXPORT_SYMBOL(simple_strtoll);
}
