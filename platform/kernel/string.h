// The kernel's string helpers beyond the C library's: bounded copies, trimming, matching and hex
// conversion, with the platform's character classes (isspace includes 0xa0, as in its Latin-1
// table).
#pragma once

#include <cstring>
#include <sys/types.h>

#include "platform/kernel/types.h"

static inline bool kx_isspace(char c)
{
    unsigned char u = (unsigned char)c;
    return u == ' ' || (u >= '\t' && u <= '\r') || u == 0xa0;
}

static inline bool kx_isdigit(char c)
{
    return c >= '0' && c <= '9';
}

static inline bool kx_isxdigit(char c)
{
    char l = (char)(c | 0x20);
    return kx_isdigit(c) || (l >= 'a' && l <= 'f');
}

static inline char kx_tolower(char c)
{
    return (c >= 'A' && c <= 'Z') ? (char)(c + ('a' - 'A')) : c;
}

static inline char kx_toupper(char c)
{
    return (c >= 'a' && c <= 'z') ? (char)(c - ('a' - 'A')) : c;
}

extern "C" {
// Copies at most size - 1 characters and terminates (when size > 0); returns strlen(src).
size_t strlcpy(char *dest, const char *src, size_t size);
size_t strlcat(char *dest, const char *src, size_t count);
// Copies and terminates; returns the length copied, or -E2BIG when src did not fit (dest then
// holds the truncated, terminated text; nothing is written when count is 0).
ssize_t strscpy(char *dest, const char *src, size_t count);
// Removes trailing white space in place and returns the first non-space character.
char *strim(char *s);
char *skip_spaces(const char *str);
// First byte of the area that is not c, or NULL when all are.
void *memchr_inv(const void *start, int c, size_t bytes);
// c within the first count characters of s (stopping at the terminator), or NULL.
char *strnchr(const char *s, size_t count, int c);
// Index of string in array (first n entries, or up to a NULL entry), or -EINVAL.
int match_string(const char *const *array, size_t n, const char *string);
// Equal, except that either side may carry one trailing newline.
bool sysfs_streq(const char *s1, const char *s2);
// Value of a hex digit, or -1.
int hex_to_bin(char ch);
// Converts count bytes from 2 * count hex digits; -EINVAL on a non-hex digit.
int hex2bin(u8 *dst, const char *src, size_t count);
// Writes 2 * count lower-case hex digits (no terminator) and returns the end.
char *bin2hex(char *dst, const void *src, size_t count);
// "xx:xx:xx:xx:xx:xx"; mac is written only when the text is valid.
bool mac_pton(const char *s, u8 *mac);
}

static inline bool strstarts(const char *str, const char *prefix)
{
    return strncmp(str, prefix, strlen(prefix)) == 0;
}

#define sysfs_match_string(_a, _s) match_string(_a, ARRAY_SIZE(_a), _s)

extern "C" const char hex_asc[];
#define hex_asc_lo(x) hex_asc[((x) & 0x0f)]
#define hex_asc_hi(x) hex_asc[((x) & 0xf0) >> 4]
