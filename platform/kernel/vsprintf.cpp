// The kernel's formatter: printf conversions with the kernel's rules (0x prefix for a zero with
// '#', a precision never empties a number, an unknown conversion ends the output) and the
// %p extensions for symbols, hardware and IP addresses and hex dumps.
#include <cstring>
#include <mutex>

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/kallsyms.h"
#include "platform/kernel/printk.h"

namespace {

// Turns a format string and its arguments into text. format() walks the string, collects flags,
// width, precision and length into a spec, and passes each argument to number(), the string
// emitters or pointer(); pointer() calls format() again for a nested format. All output goes
// through one out record that goes on counting after the buffer is full, which is how the public
// functions learn the untruncated length. The table of registered pointer letters is the only
// state shared between calls, and it has its own lock.
enum : int {
    ZEROPAD = 1 << 0,
    SIGN = 1 << 1,
    PLUS = 1 << 2,
    SPACE = 1 << 3,
    LEFT = 1 << 4,
    SMALL = 1 << 5,
    SPECIAL = 1 << 6,
};

constexpr unsigned long kPageSize = 4096;
constexpr char kHexUpper[] = "0123456789ABCDEF";
constexpr char kHexLower[] = "0123456789abcdef";

// pos counts every character produced, stored or not, so it may pass size. With a size of 0 the
// buffer is never touched. The closing NUL is not written here but by vsnprintf_k.
struct out {
    char *buf;
    size_t size;
    size_t pos;

    void put(char c)
    {
        if (pos < size)
            buf[pos] = c;
        pos++;
    }
    void put(const char *s, size_t n)
    {
        for (size_t i = 0; i < n; i++)
            put(s[i]);
    }
};

// A width or precision of -1 means that none was given, which differs from 0: precision 0 empties
// a string, and width 0 makes %ph print nothing.
struct spec {
    int flags = 0;
    int width = -1;
    int precision = -1;
    int base = 10;
};

// Computes all padding first, then emits it in the order spaces, sign, prefix, zeros, digits,
// trailing spaces. For "%#06x" and 0x1f, the prefix leaves width 4 and the two digits leave 2,
// giving "0x001f". The spec is taken by value because its flags are changed here.
void number(out &o, u64 num, spec s)
{
    // The longest case is a 64-bit value in octal, 22 digits.
    char tmp[24];
    char sign = 0;
    bool need_pfx = (s.flags & SPECIAL) && s.base != 10;
    bool is_zero = num == 0;
    int width = s.width;
    int precision = s.precision;
    const char *digits = (s.flags & SMALL) ? kHexLower : kHexUpper;

    if (s.flags & LEFT)
        s.flags &= ~ZEROPAD;
    if (s.flags & SIGN) {
        if ((s64)num < 0) {
            sign = '-';
            num = -(s64)num;
            width--;
        } else if (s.flags & PLUS) {
            sign = '+';
            width--;
        } else if (s.flags & SPACE) {
            sign = ' ';
            width--;
        }
    }
    if (need_pfx) {
        // A hex zero keeps its prefix and prints as "0x0". An octal zero gets none, since its only
        // digit is already the 0.
        if (s.base == 16)
            width -= 2;
        else if (!is_zero)
            width--;
    }
    int i = 0;
    // Runs at least once so that zero yields a digit. The digits are stored lowest first and
    // printed backwards at the end.
    do {
        tmp[i++] = digits[num % s.base];
        num /= s.base;
    } while (num);
    // A precision below the digit count is raised to it, so it can add zeros but never cut a
    // number.
    if (i > precision)
        precision = i;
    width -= precision;
    // Leaves width at -1 or lower, so the later padding loops add nothing. With ZEROPAD the
    // padding waits until after the sign and prefix, and with LEFT until after the digits.
    if (!(s.flags & (ZEROPAD | LEFT)))
        while (--width >= 0)
            o.put(' ');
    if (sign)
        o.put(sign);
    if (need_pfx) {
        if (s.base == 16 || !is_zero)
            o.put('0');
        if (s.base == 16)
            o.put((s.flags & SMALL) ? 'x' : 'X');
    }
    // Unlike in standard C, a precision does not switch off the 0 flag: "%08.3d" of 5 gives five
    // zeros here, two more from the precision, then the digit, "00000005".
    if (!(s.flags & LEFT)) {
        char c = (s.flags & ZEROPAD) ? '0' : ' ';
        while (--width >= 0)
            o.put(c);
    }
    while (i <= --precision)
        o.put('0');
    while (--i >= 0)
        o.put(tmp[i]);
    while (--width >= 0)
        o.put(' ');
}

// A string with the precision as its limit and the width as space padding.
void emit_string(out &o, const char *s, size_t n, const spec &sp)
{
    // The cut comes before the padding is worked out: "%-6.2s" of "abc" gives "ab" and four
    // spaces. The length is explicit, so s needs no NUL.
    if (sp.precision >= 0 && (size_t)sp.precision < n)
        n = sp.precision;
    int pad = sp.width > (int)n ? sp.width - (int)n : 0;
    if (!(sp.flags & LEFT))
        while (pad-- > 0)
            o.put(' ');
    o.put(s, n);
    if (sp.flags & LEFT)
        while (pad-- > 0)
            o.put(' ');
}

void emit_cstring(out &o, const char *s, const spec &sp)
{
    size_t n = 0;
    // The limit is tested before the byte is read, so "%.4s" can print a four-byte array that has
    // no NUL.
    while ((sp.precision < 0 || (int)n < sp.precision) && s[n])
        n++;
    emit_string(o, s, n, sp);
}

// The platform's guard for pointers that are about to be read: NULL, the first page and error
// values print a marker instead.
bool check_pointer(out &o, const void *ptr, const spec &sp)
{
    // A true result means the marker is already printed and the caller must not read through the
    // pointer. The upper bound catches error codes -4095 to -1 cast to pointers. The marker obeys
    // width and precision too, so "%.3s" of NULL prints "(nu".
    unsigned long v = (unsigned long)ptr;
    const char *msg = nullptr;
    if (!ptr)
        msg = "(null)";
    else if (v < kPageSize || v >= (unsigned long)-4095)
        msg = "(efault)";
    if (msg)
        emit_cstring(o, msg, sp);
    return msg != nullptr;
}

void pointer_hex(out &o, const void *ptr, spec sp)
{
    // Without a width the address is filled with zeros to its full size, 16 digits on a 64-bit
    // host. An explicit width replaces that and pads with spaces unless 0 was given.
    if (sp.width == -1) {
        sp.width = 2 * sizeof(void *);
        sp.flags |= ZEROPAD;
    }
    sp.base = 16;
    sp.flags |= SMALL;
    sp.flags &= ~SIGN;
    number(o, (unsigned long)ptr, sp);
}

// "0x" and all digits of a value of `bytes` bytes, as for %pa.
void special_hex(out &o, u64 value, int bytes)
{
    spec sp;
    sp.flags = SPECIAL | SMALL | ZEROPAD;
    sp.base = 16;
    // The width includes the prefix: for 4 bytes it is 10, and 0x1000 prints as "0x00001000".
    sp.width = 2 + 2 * bytes;
    number(o, value, sp);
}

// Writes up to 17 characters without a NUL and returns their number; fmt points at the M or m. For
// bytes 00 11 22 33 44 55, "MF" gives "00-11-22-33-44-55" and "mR" gives "554433221100". F has no
// effect after m, which uses no separator.
int mac_text(char *t, const u8 *a, const char *fmt)
{
    char sep = ':';
    bool reversed = false;
    if (fmt[0] == 'm')
        sep = 0;
    for (int k = 1; fmt[k] == 'F' || fmt[k] == 'R'; k++) {
        if (fmt[k] == 'F' && sep)
            sep = '-';
        if (fmt[k] == 'R')
            reversed = true;
    }
    int n = 0;
    for (int i = 0; i < 6; i++) {
        u8 b = reversed ? a[5 - i] : a[i];
        t[n++] = kHexLower[b >> 4];
        t[n++] = kHexLower[b & 15];
        if (sep && i != 5)
            t[n++] = sep;
    }
    return n;
}

int ip4_text(char *t, const u8 *a, bool leading_zeros)
{
    int n = 0;
    for (int i = 0; i < 4; i++) {
        u8 v = a[i];
        char d[3];
        int nd = 0;
        do {
            d[nd++] = '0' + v % 10;
            v /= 10;
        } while (v);
        if (leading_zeros)
            while (nd < 3)
                d[nd++] = '0';
        while (nd)
            t[n++] = d[--nd];
        if (i != 3)
            t[n++] = '.';
    }
    return n;
}

int hex_word(char *t, u16 w, bool full)
{
    int n = 0;
    bool started = full;
    for (int shift = 12; shift >= 0; shift -= 4) {
        int d = (w >> shift) & 15;
        // The last digit is always written, so a zero word gives "0" when full is false. 0x00a0
        // then gives "a0", as zeros after the first written digit are kept.
        if (d || started || shift == 0) {
            t[n++] = kHexLower[d];
            started = true;
        }
    }
    return n;
}

// RFC 5952 form as the platform writes it: the first longest run of two or more zero words
// becomes "::"; IPv4-mapped and ISATAP addresses end in a dotted quad.
int ip6_compressed_text(char *t, const u8 *a)
{
    u16 w[8];
    for (int i = 0; i < 8; i++)
        w[i] = (u16)(a[2 * i] << 8 | a[2 * i + 1]);
    bool mapped = !w[0] && !w[1] && !w[2] && !w[3] && !w[4] && w[5] == 0xffff;
    // The mask accepts 0x0000 and 0x0200 in word 4, which differ only in the universal/local bit
    // of the interface identifier.
    bool isatap = (w[4] | 0x0200) == 0x0200 && w[5] == 0x5efe;
    bool use_ip4 = mapped || isatap;
    int range = use_ip4 ? 6 : 8;

    // Starting at 1 keeps a single zero word from being shortened, and the strict comparison below
    // keeps the first of two equal runs. If there is no such run, colonpos stays -1 and never
    // matches.
    int longest = 1, colonpos = -1;
    for (int i = 0; i < range; i++) {
        int len = 0;
        while (i + len < range && !w[i + len])
            len++;
        if (len > longest) {
            longest = len;
            colonpos = i;
        }
    }
    int n = 0;
    bool needcolon = false;
    for (int i = 0; i < range; i++) {
        // For 2001:db8:0:0:0:0:0:1 the run starts at word 2 with length 5. Both colons are written
        // here, i moves to 6 and the loop steps it to 7, giving "2001:db8::1". Clearing needcolon
        // prevents a third colon.
        if (i == colonpos) {
            if (needcolon || i == 0)
                t[n++] = ':';
            t[n++] = ':';
            needcolon = false;
            i += longest - 1;
            continue;
        }
        if (needcolon)
            t[n++] = ':';
        n += hex_word(t + n, w[i], false);
        needcolon = true;
    }
    if (use_ip4) {
        if (needcolon)
            t[n++] = ':';
        n += ip4_text(t + n, a + 12, false);
    }
    return n;
}

int ip6_text(char *t, const u8 *a, bool colons)
{
    int n = 0;
    for (int i = 0; i < 8; i++) {
        n += hex_word(t + n, (u16)(a[2 * i] << 8 | a[2 * i + 1]), true);
        if (colons && i != 7)
            t[n++] = ':';
    }
    return n;
}

void hex_bytes(out &o, const u8 *a, const char *fmt, spec sp)
{
    char sep = ' ';
    switch (fmt[1]) {
    case 'C': sep = ':'; break;
    case 'D': sep = '-'; break;
    case 'N': sep = 0; break;
    default: break;
    }
    // For %ph the width is the number of bytes to dump and not padding. It is 1 when not given and
    // capped at 64.
    int len = sp.width > 0 ? (sp.width < 64 ? sp.width : 64) : 1;
    for (int i = 0; i < len; i++) {
        o.put(kHexLower[a[i] >> 4]);
        o.put(kHexLower[a[i] & 15]);
        if (sep && i != len - 1)
            o.put(sep);
    }
}

// A slot is free when its fn is null; the letter left in it then means nothing.
struct pointer_ext {
    char letter;
    printk_pointer_ext_fn fn;
};
pointer_ext g_exts[8];
std::mutex g_exts_lock;

// Returns the function with the lock already released, so a handler may itself format text or
// register a letter without deadlocking on this mutex.
printk_pointer_ext_fn find_ext(char letter)
{
    std::lock_guard<std::mutex> g(g_exts_lock);
    for (const pointer_ext &e : g_exts)
        if (e.fn && e.letter == letter)
            return e.fn;
    return nullptr;
}

// Declared ahead because pointer() and format() call each other for %pV.
void format(out &o, const char *fmt, va_list *ap);

// %p and its extensions; fmt points at the letters after "%p".
void pointer(out &o, const char *fmt, const void *ptr, spec sp)
{
    char t[KSYM_SYMBOL_LEN + 8];
    switch (fmt[0]) {
    case 'S':
    case 's':
    case 'B':
        // The pointer is passed on as a number, so check_pointer is not used for these letters.
        if (fmt[0] == 'B')
            sprint_backtrace(t, (unsigned long)ptr);
        else if (fmt[0] == 'S')
            sprint_symbol(t, (unsigned long)ptr);
        else
            sprint_symbol_no_offset(t, (unsigned long)ptr);
        emit_cstring(o, t, sp);
        return;
    case 'M':
    case 'm':
        if (!check_pointer(o, ptr, sp))
            emit_string(o, t, mac_text(t, (const u8 *)ptr, fmt), sp);
        return;
    case 'I':
    case 'i':
        if (fmt[1] == '4') {
            if (!check_pointer(o, ptr, sp))
                emit_string(o, t, ip4_text(t, (const u8 *)ptr, fmt[0] == 'i'), sp);
            return;
        }
        if (fmt[1] == '6') {
            if (check_pointer(o, ptr, sp))
                return;
            int n = (fmt[0] == 'I' && fmt[2] == 'c')
                        ? ip6_compressed_text(t, (const u8 *)ptr)
                        : ip6_text(t, (const u8 *)ptr, fmt[0] == 'I');
            emit_string(o, t, n, sp);
            return;
        }
        break;
    case 'h':
        // A length of 0, as from "%*ph", prints nothing, and the pointer is not even checked.
        if (sp.width == 0 || check_pointer(o, ptr, sp))
            return;
        hex_bytes(o, (const u8 *)ptr, fmt, sp);
        return;
    case 'a':
        if (check_pointer(o, ptr, sp))
            return;
        if (fmt[1] == 'd')
            special_hex(o, *(const dma_addr_t *)ptr, sizeof(dma_addr_t));
        else
            special_hex(o, *(const phys_addr_t *)ptr, sizeof(phys_addr_t));
        return;
    case 'V': {
        if (check_pointer(o, ptr, sp))
            return;
        const va_format *vf = (const va_format *)ptr;
        va_list va;
        // Working on a copy leaves the caller's argument list where it was, so it can be used
        // again. The nested text goes straight into the same out record; a width or precision on
        // %pV is not applied.
        va_copy(va, *vf->va);
        format(o, vf->fmt, &va);
        va_end(va);
        return;
    }
    case 'x':
    case 'K':
        pointer_hex(o, ptr, sp);
        return;
    default:
        break;
    }
    // Keeps the lookup from running for a NUL, digit or punctuation after a plain %p.
    if (fmt[0] >= 'A') {
        if (printk_pointer_ext_fn fn = find_ext(fmt[0])) {
            int n = fn(t, sizeof(t), ptr, fmt);
            // The handler's result is forced into 0..sizeof(t), so one that returns the
            // untruncated length, as snprintf does, cannot make emit_string read past t.
            if (n < 0)
                n = 0;
            if (n > (int)sizeof(t))
                n = sizeof(t);
            emit_string(o, t, n, sp);
            return;
        }
    }
    // Plain %p: the address itself (not hashed here).
    pointer_hex(o, ptr, sp);
}

bool is_alnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Moves the caller's pointer past the digits. Without any digit the result is 0, so "%.d" means
// precision 0.
int read_int(const char **fmt)
{
    int v = 0;
    while (**fmt >= '0' && **fmt <= '9')
        v = v * 10 + (*(*fmt)++ - '0');
    return v;
}

void format(out &o, const char *fmt, va_list *ap)
{
    while (*fmt) {
        if (*fmt != '%') {
            o.put(*fmt++);
            continue;
        }
        fmt++;
        spec sp;
        for (;; fmt++) {
            if (*fmt == '-') sp.flags |= LEFT;
            else if (*fmt == '+') sp.flags |= PLUS;
            else if (*fmt == ' ') sp.flags |= SPACE;
            else if (*fmt == '#') sp.flags |= SPECIAL;
            else if (*fmt == '0') sp.flags |= ZEROPAD;
            else break;
        }
        // Leading zeros were already taken as the ZEROPAD flag, so "%08x" arrives here with only
        // the 8.
        if (*fmt >= '0' && *fmt <= '9') {
            sp.width = read_int(&fmt);
        } else if (*fmt == '*') {
            fmt++;
            sp.width = va_arg(*ap, int);
            // A negative width from an argument means left alignment: "%*d" with -6 acts like
            // "%-6d".
            if (sp.width < 0) {
                sp.width = -sp.width;
                sp.flags |= LEFT;
            }
        }
        if (*fmt == '.') {
            fmt++;
            if (*fmt == '*') {
                fmt++;
                sp.precision = va_arg(*ap, int);
            } else {
                sp.precision = read_int(&fmt);
            }
            // A negative precision from an argument counts as 0, not as missing as in standard C,
            // so "%.*s" with -1 prints no characters.
            if (sp.precision < 0)
                sp.precision = 0;
        }
        char qual = 0;
        if (*fmt == 'h' || *fmt == 'l' || *fmt == 'L' || *fmt == 'z' || *fmt == 'Z' ||
            *fmt == 't' || *fmt == 'j' || *fmt == 'q') {
            // The length is reduced to one letter for the switch below: H stands for hh, and L for
            // ll, j, q and L.
            qual = *fmt++;
            if (qual == 'h' && *fmt == 'h') {
                qual = 'H';
                fmt++;
            } else if (qual == 'l' && *fmt == 'l') {
                qual = 'L';
                fmt++;
            } else if (qual == 'j' || qual == 'q') {
                qual = 'L';
            }
        }
        // If the string ends inside a conversion, conv is the NUL and fmt already points past it.
        // The default case must therefore return instead of going round the loop again.
        char conv = *fmt++;
        switch (conv) {
        case '%':
            o.put('%');
            continue;
        case 'c': {
            char c = (char)va_arg(*ap, int);
            // With an explicit length of 1, even a NUL character is written and counted.
            emit_string(o, &c, 1, sp);
            continue;
        }
        case 's': {
            const char *s = va_arg(*ap, const char *);
            if (!check_pointer(o, s, sp))
                emit_cstring(o, s, sp);
            continue;
        }
        case 'p': {
            const void *ptr = va_arg(*ap, const void *);
            pointer(o, fmt, ptr, sp);
            // All letters and digits behind %p are dropped, known or not: "%p4x" prints the
            // address and swallows "4x". Text that follows directly needs some other character in
            // between.
            while (is_alnum(*fmt))
                fmt++;
            continue;
        }
        case 'o': sp.base = 8; break;
        case 'x': sp.base = 16; sp.flags |= SMALL; break;
        case 'X': sp.base = 16; break;
        case 'd':
        case 'i': sp.flags |= SIGN; break;
        case 'u': break;
        default:
            // As on the platform: the arguments can no longer be matched, so the output ends.
            return;
        }
        // Each case must fetch the type the caller passed, or the arguments after it are misread.
        // Signed values are sign-extended to 64 bits, since number() tests the sign there;
        // unsigned ones are zero-extended.
        u64 v;
        bool is_signed = sp.flags & SIGN;
        switch (qual) {
        case 'L':
            v = is_signed ? (u64)va_arg(*ap, long long) : va_arg(*ap, unsigned long long);
            break;
        case 'l':
            v = is_signed ? (u64)(s64)va_arg(*ap, long) : (u64)va_arg(*ap, unsigned long);
            break;
        case 'z':
        case 'Z':
            v = is_signed ? (u64)(s64)va_arg(*ap, ssize_t) : (u64)va_arg(*ap, size_t);
            break;
        case 't':
            v = (u64)(s64)va_arg(*ap, ptrdiff_t);
            // Where size_t is 32 bits this removes the sign extension again; with 64 bits it
            // changes nothing.
            if (!is_signed)
                v = (u64)(size_t)v;
            break;
        case 'H': {
            // Types shorter than int arrive promoted to int and are cut back here: "%hhd" of 200
            // prints -56, and "%hhx" of 0x1ff prints ff.
            int a = va_arg(*ap, int);
            v = is_signed ? (u64)(s64)(signed char)a : (u64)(unsigned char)a;
            break;
        }
        case 'h': {
            int a = va_arg(*ap, int);
            v = is_signed ? (u64)(s64)(short)a : (u64)(unsigned short)a;
            break;
        }
        default:
            v = is_signed ? (u64)(s64)va_arg(*ap, int) : (u64)va_arg(*ap, unsigned int);
            break;
        }
        number(o, v, sp);
    }
}

} // namespace

// Adds or replaces the handler for a letter; a null fn frees its slot, and does nothing if the
// letter has none. Returns -ENOSPC once all eight slots hold other letters.
int vsprintf_register_pointer_ext(char letter, printk_pointer_ext_fn fn)
{
    std::lock_guard<std::mutex> g(g_exts_lock);
    pointer_ext *free_slot = nullptr;
    for (pointer_ext &e : g_exts) {
        if (e.fn && e.letter == letter) {
            e.fn = fn;
            return 0;
        }
        // The free slot is only remembered while the search goes on. Taking it at once could give
        // a letter a second slot when its own lies further back.
        if (!e.fn && !free_slot)
            free_slot = &e;
    }
    if (!fn)
        return 0;
    if (!free_slot)
        return -ENOSPC;
    free_slot->letter = letter;
    free_slot->fn = fn;
    return 0;
}

// Returns the length the whole text would have, even when it was cut: "abcdefg" into 5 bytes
// stores "abcd" and a NUL and returns 7. A size of 0 only measures, and buf may then be null.
extern "C" int vsnprintf_k(char *buf, size_t size, const char *fmt, va_list args)
{
    out o = {buf, size, 0};
    va_list ap;
    // The copy is needed because va_list may be an array type; as a parameter it has then decayed
    // to a pointer, and &args would not be a va_list *.
    va_copy(ap, args);
    format(o, fmt, &ap);
    va_end(ap);
    if (size)
        buf[o.pos < size ? o.pos : size - 1] = 0;
    return (int)o.pos;
}

extern "C" int snprintf_k(char *buf, size_t size, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf_k(buf, size, fmt, ap);
    va_end(ap);
    return n;
}

// Returns the characters really stored, without the NUL: 4 for a cut text in 5 bytes. The early
// return for size 0 keeps size - 1 from becoming -1.
extern "C" int vscnprintf(char *buf, size_t size, const char *fmt, va_list args)
{
    if (!size)
        return 0;
    int n = vsnprintf_k(buf, size, fmt, args);
    return (size_t)n >= size ? (int)size - 1 : n;
}

// Since the result is at most size - 1, it can be added to a write position repeatedly without
// leaving the buffer.
extern "C" int scnprintf(char *buf, size_t size, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = vscnprintf(buf, size, fmt, ap);
    va_end(ap);
    return n;
}

// Has no real limit, as the size passed on is half the range of size_t. The caller must provide
// room for the whole text and its NUL.
extern "C" int sprintf_k(char *buf, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf_k(buf, (size_t)-1 >> 1, fmt, ap);
    va_end(ap);
    return n;
}

EXPORT_SYMBOL(vsnprintf_k);
EXPORT_SYMBOL(snprintf_k);
EXPORT_SYMBOL(vscnprintf);
EXPORT_SYMBOL(scnprintf);
EXPORT_SYMBOL(sprintf_k);
