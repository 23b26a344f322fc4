// Number parsing with the board's widths: strict kstrto* and lenient simple_strto*.
#include <gtest/gtest.h>

#include "platform/kernel/errno.h"
#include "platform/kernel/kstrtox.h"

// Checks the number parsers through tables of input, expected result code and expected value. The
// strict kstrto* functions must accept the whole string or return an error, while the
// simple_strto* ones take the digits they can and report where they stopped. The limits follow a
// 32-bit unsigned long, whatever the width on the machine running the tests. Each table loop names
// its input in the trace, so a failure shows the string that caused it.
TEST(Kstrtox, UnsignedLongOverflowsAtThirtyTwoBits)
{
    struct Case { const char *s; unsigned int base; int rc; unsigned long v; };
    // Base 0 goes by the prefix: "017" is octal and gives 15, while "08" fails because 8 is not an
    // octal digit. The last value that fits is 4294967295, one below 2 to the power 32.
    const Case cases[] = {
        {"4294967295", 10, 0, 4294967295ul},
        {"4294967296", 10, -ERANGE, 0},
        {"0xffffffff", 0, 0, 0xfffffffful},
        {"0x100000000", 0, -ERANGE, 0},
        {"99999999999999999999", 10, -ERANGE, 0}, // beyond 64 bits too
        {"12\n", 10, 0, 12},                      // one trailing newline
        {"12\n\n", 10, -EINVAL, 0},
        {"12 ", 10, -EINVAL, 0},
        {" 12", 10, -EINVAL, 0},
        {"", 10, -EINVAL, 0},
        {"\n", 10, -EINVAL, 0},
        {"+7", 10, 0, 7},
        {"-1", 10, -EINVAL, 0},
        {"ff", 16, 0, 255},
        {"0xff", 16, 0, 255},
        {"017", 0, 0, 15},
        {"08", 0, -EINVAL, 0},
        {"0x", 0, -EINVAL, 0},
        {"0", 0, 0, 0},
        {"12a", 10, -EINVAL, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.s);
        // A recognisable start value shows whether a failed call wrote to the result.
        unsigned long v = 12345;
        EXPECT_EQ(c.rc, kstrtoul(c.s, c.base, &v));
        EXPECT_EQ(c.rc ? 12345ul : c.v, v); // untouched on error
        // The same inputs go through the pointer type for the board's own 32-bit long; here just
        // the result code is compared.
        ulong32 w = 0;
        EXPECT_EQ(c.rc, kstrtoul(c.s, c.base, &w));
    }
}

TEST(Kstrtox, SignedAndNarrowWidths)
{
    int i;
    long l;
    u8 b;
    u16 h;
    s8 sb;
    unsigned long long ull;
    long long ll;
    // The negative range reaches one further than the positive one, so 2147483648 fits only with
    // its minus sign.
    EXPECT_EQ(0, kstrtoint("-2147483648", 10, &i));
    EXPECT_EQ(INT32_MIN, i);
    EXPECT_EQ(-ERANGE, kstrtoint("2147483648", 10, &i));
    // long is held to 32 bits too, so one below INT32_MIN is out of range.
    EXPECT_EQ(-ERANGE, kstrtol("-2147483649", 10, &l));
    // The sign comes before the prefix, and base 0 still detects hex after it.
    EXPECT_EQ(0, kstrtol("-0x10", 0, &l));
    EXPECT_EQ(-16, l);
    EXPECT_EQ(0, kstrtou8("255", 10, &b));
    EXPECT_EQ(-ERANGE, kstrtou8("256", 10, &b));
    EXPECT_EQ(0, kstrtou16("0xffff\n", 0, &h));
    EXPECT_EQ(0xffff, h);
    EXPECT_EQ(-ERANGE, kstrtou16("65536", 10, &h));
    EXPECT_EQ(-ERANGE, kstrtos8("-129", 10, &sb));
    EXPECT_EQ(0, kstrtoull("18446744073709551615", 10, &ull));
    EXPECT_EQ(-ERANGE, kstrtoull("18446744073709551616", 10, &ull));
    EXPECT_EQ(0, kstrtoll("-9223372036854775808", 10, &ll));
    EXPECT_EQ(INT64_MIN, ll);
    EXPECT_EQ(-ERANGE, kstrtoll("9223372036854775808", 10, &ll));
    EXPECT_EQ(-EINVAL, kstrtoll("--1", 10, &ll));
    u32 u;
    // Above INT32_MAX but below 2 to the power 32, so it fits the unsigned type.
    EXPECT_EQ(0, kstrtou32("4000000000", 10, &u));
    EXPECT_EQ(4000000000u, u);
}

TEST(Kstrtox, Bool)
{
    struct Case { const char *s; int rc; bool v; };
    // Case is ignored, so "oF" means off. A single "o" could be on or off and is refused, as are
    // whole words such as "true".
    const Case cases[] = {
        {"y", 0, true}, {"Yes", 0, true}, {"1", 0, true}, {"on", 0, true}, {"ON", 0, true},
        {"n", 0, false}, {"0", 0, false}, {"off", 0, false}, {"oF", 0, false},
        {"o", -EINVAL, false}, {"", -EINVAL, false}, {"true", -EINVAL, false}, {"2", -EINVAL, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.s);
        // Starts as the opposite of the expected value, so a call that reports success without
        // storing anything fails the test.
        bool v = !c.v;
        EXPECT_EQ(c.rc, kstrtobool(c.s, &v));
        if (!c.rc) {
            EXPECT_EQ(c.v, v);
        }
    }
    bool v;
    EXPECT_EQ(-EINVAL, kstrtobool(nullptr, &v));
}

TEST(SimpleStrtoul, BaseDetectionStopsAtFirstInvalidCharacter)
{
    // end is the number of characters consumed; 0 means that no digit was found.
    struct Case { const char *s; unsigned int base; u32 v; int end; };
    // 4294967297 is 2 to the power 32 plus 1, so it wraps to 1 with its ten digits consumed. In
    // base 10, "0x10" stops at the x after reading a single 0.
    const Case cases[] = {
        {"0x1fz", 0, 0x1f, 4},
        {"0X1F", 0, 0x1f, 4},
        {"0755", 0, 0755, 4},
        {"0x", 0, 0, 1},    // no hex digit after 0x: octal 0, stops at 'x'
        {"09", 0, 0, 1},
        {"123abc", 10, 123, 3},
        {"ff", 16, 0xff, 2},
        {"0xff", 16, 0xff, 4},
        {"0x10", 10, 0, 1},
        {" 5", 10, 0, 0},   // no white space skipping
        {"", 10, 0, 0},
        {"4294967297", 10, 1, 10}, // wraps like the board's unsigned long
        {"440000000", 10, 440000000, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.s);
        char *end = nullptr;
        EXPECT_EQ(c.v, simple_strtoul(c.s, &end, c.base));
        EXPECT_EQ(c.end, end - c.s);
    }
    char *end;
    EXPECT_EQ(-5, simple_strtol("-5x", &end, 0));
    EXPECT_EQ('x', *end);
    // The 64-bit variants keep 2 to the power 32 instead of wrapping, and a null end pointer is
    // accepted.
    EXPECT_EQ(0x100000000ull, simple_strtoull("0x100000000", nullptr, 0));
    EXPECT_EQ(-4294967296ll, simple_strtoll("-4294967296", nullptr, 10));
}
