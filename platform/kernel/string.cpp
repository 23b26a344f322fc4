// The kernel's string helpers beyond the C library's.
#include "platform/kernel/string.h"

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/printk.h"

extern "C" const char hex_asc[] = "0123456789abcdef";

extern "C" {

size_t strlcpy(char *dest, const char *src, size_t size)
{
    size_t ret = strlen(src);
    if (size) {
        size_t len = ret >= size ? size - 1 : ret;
        memcpy(dest, src, len);
        dest[len] = '\0';
    }
    return ret;
}

size_t strlcat(char *dest, const char *src, size_t count)
{
    size_t dsize = strlen(dest);
    size_t len = strlen(src);
    size_t res = dsize + len;

    if (dsize >= count)
        return res;
    dest += dsize;
    count -= dsize;
    if (len >= count)
        len = count - 1;
    memcpy(dest, src, len);
    dest[len] = 0;
    return res;
}

ssize_t strscpy(char *dest, const char *src, size_t count)
{
    size_t res = 0;

    if (count == 0)
        return -E2BIG;
    while (count) {
        char c = src[res];
        dest[res] = c;
        if (!c)
            return (ssize_t)res;
        res++;
        count--;
    }
    // Hit the end of dest: terminate the truncated copy.
    dest[res - 1] = '\0';
    return -E2BIG;
}

char *skip_spaces(const char *str)
{
    while (kx_isspace(*str))
        ++str;
    return (char *)str;
}

char *strim(char *s)
{
    size_t size = strlen(s);
    if (!size)
        return s;
    char *end = s + size;
    while (end > s && kx_isspace(end[-1]))
        end--;
    *end = '\0';
    return skip_spaces(s);
}

void *memchr_inv(const void *start, int c, size_t bytes)
{
    const u8 *p = (const u8 *)start;
    for (size_t i = 0; i < bytes; i++)
        if (p[i] != (u8)c)
            return (void *)(p + i);
    return nullptr;
}

char *strnchr(const char *s, size_t count, int c)
{
    for (; count-- && *s != '\0'; ++s)
        if (*s == (char)c)
            return (char *)s;
    return nullptr;
}

int match_string(const char *const *array, size_t n, const char *string)
{
    for (size_t index = 0; index < n; index++) {
        const char *item = array[index];
        if (!item)
            break;
        if (!strcmp(item, string))
            return (int)index;
    }
    return -EINVAL;
}

bool sysfs_streq(const char *s1, const char *s2)
{
    while (*s1 && *s1 == *s2) {
        s1++;
        s2++;
    }
    if (*s1 == *s2)
        return true;
    if (!*s1 && *s2 == '\n' && !s2[1])
        return true;
    if (*s1 == '\n' && !s1[1] && !*s2)
        return true;
    return false;
}

int hex_to_bin(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    ch = kx_tolower(ch);
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    return -1;
}

int hex2bin(u8 *dst, const char *src, size_t count)
{
    while (count--) {
        int hi = hex_to_bin(*src++);
        if (hi < 0)
            return -EINVAL;
        int lo = hex_to_bin(*src++);
        if (lo < 0)
            return -EINVAL;
        *dst++ = (u8)((hi << 4) | lo);
    }
    return 0;
}

char *bin2hex(char *dst, const void *src, size_t count)
{
    const u8 *s = (const u8 *)src;
    while (count--) {
        dst[0] = hex_asc_hi(*s);
        dst[1] = hex_asc_lo(*s);
        dst += 2;
        s++;
    }
    return dst;
}

bool mac_pton(const char *s, u8 *mac)
{
    const size_t str_len = 17;
    if (strnlen(s, str_len) < str_len)
        return false;
    for (int i = 0; i < 6; i++) {
        if (!kx_isxdigit(s[i * 3]) || !kx_isxdigit(s[i * 3 + 1]))
            return false;
        if (i != 5 && s[i * 3 + 2] != ':')
            return false;
    }
    for (int i = 0; i < 6; i++)
        mac[i] = (u8)((hex_to_bin(s[i * 3]) << 4) | hex_to_bin(s[i * 3 + 1]));
    return true;
}

EXPORT_SYMBOL(strlcpy);
EXPORT_SYMBOL(strlcat);
EXPORT_SYMBOL(strscpy);
EXPORT_SYMBOL(strim);
EXPORT_SYMBOL(skip_spaces);
EXPORT_SYMBOL(memchr_inv);
EXPORT_SYMBOL(strnchr);
EXPORT_SYMBOL(match_string);
EXPORT_SYMBOL(sysfs_streq);
EXPORT_SYMBOL(hex_to_bin);
EXPORT_SYMBOL(hex2bin);
EXPORT_SYMBOL(bin2hex);
EXPORT_SYMBOL(mac_pton);

// The C library's string and memory functions that are fixed-position leaf code serve as the
// kernel's: module code (and the compiler, for structure copies and clears) calls them by name.
// The library's memmove, memcmp and strcpy families set up a global pointer from t9 and cannot be
// reached by a module's plain jal: modules get the kernel's own copies below under those names.
EXPORT_SYMBOL(memcpy);
EXPORT_SYMBOL(memset);
EXPORT_SYMBOL(strlen);
EXPORT_SYMBOL(strnlen);
EXPORT_SYMBOL(strcmp);
EXPORT_SYMBOL(strncmp);

void *kx_lib_memmove(void *dest, const void *src, size_t n)
{
    u8 *d = (u8 *)dest;
    const u8 *s = (const u8 *)src;
    if (d <= s || d >= s + n) {
        for (size_t i = 0; i < n; i++)
            d[i] = s[i];
    } else {
        for (size_t i = n; i-- > 0;)
            d[i] = s[i];
    }
    return dest;
}

int kx_lib_memcmp(const void *a, const void *b, size_t n)
{
    const u8 *x = (const u8 *)a, *y = (const u8 *)b;
    for (size_t i = 0; i < n; i++)
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
    return 0;
}

char *kx_lib_strcpy(char *dest, const char *src)
{
    char *d = dest;
    while ((*d++ = *src++))
        ;
    return dest;
}

char *kx_lib_strncpy(char *dest, const char *src, size_t n)
{
    size_t i = 0;
    for (; i < n && src[i]; i++)
        dest[i] = src[i];
    for (; i < n; i++)
        dest[i] = 0;
    return dest;
}
}

EXPORT_SYMBOL_AS(memmove, kx_lib_memmove);
EXPORT_SYMBOL_AS(memcmp, kx_lib_memcmp);
EXPORT_SYMBOL_AS(strcpy, kx_lib_strcpy);
EXPORT_SYMBOL_AS(strncpy, kx_lib_strncpy);
EXPORT_SYMBOL_AS(snprintf, snprintf_k);
EXPORT_SYMBOL_AS(vsnprintf, vsnprintf_k);
EXPORT_SYMBOL_AS(sprintf, sprintf_k);
