// The kernel's extra string helpers.
#include <gtest/gtest.h>

#include "platform/kernel/errno.h"
#include "platform/kernel/string.h"

TEST(String, BoundedCopies)
{
    char buf[6];
    memset(buf, 'x', sizeof(buf));
    EXPECT_EQ(11u, strlcpy(buf, "hello world", sizeof(buf)));
    EXPECT_STREQ("hello", buf);
    EXPECT_EQ(2u, strlcpy(buf, "hi", sizeof(buf)));
    EXPECT_STREQ("hi", buf);
    buf[0] = 'q';
    EXPECT_EQ(3u, strlcpy(buf, "abc", 0)); // nothing written
    EXPECT_EQ('q', buf[0]);

    EXPECT_EQ(5, strscpy(buf, "hello", sizeof(buf)));
    EXPECT_STREQ("hello", buf);
    EXPECT_EQ(-E2BIG, strscpy(buf, "hello!", sizeof(buf)));
    EXPECT_STREQ("hello", buf);
    EXPECT_EQ(-E2BIG, strscpy(buf, "a", 0));

    char cat[8] = "ab";
    EXPECT_EQ(7u, strlcat(cat, "cdefg", sizeof(cat)));
    EXPECT_STREQ("abcdefg", cat);
    EXPECT_EQ(9u, strlcat(cat, "xy", sizeof(cat)));
    EXPECT_STREQ("abcdefg", cat);
}

TEST(String, TrimAndSearch)
{
    char s[] = " \t word  more \n";
    char *t = strim(s);
    EXPECT_STREQ("word  more", t);
    char blank[] = "   ";
    EXPECT_STREQ("", strim(blank));
    char empty[] = "";
    EXPECT_EQ(empty, strim(empty));
    EXPECT_STREQ("x ", skip_spaces("\n\v\f\r x "));

    const u8 area[] = {7, 7, 7, 8, 7};
    EXPECT_EQ(area + 3, memchr_inv(area, 7, sizeof(area)));
    EXPECT_EQ(nullptr, memchr_inv(area, 7, 3));
    EXPECT_EQ(nullptr, memchr_inv(area, 7, 0));

    const char *p = "yaffs.inband_tags";
    EXPECT_EQ(p + 5, strnchr(p, 17, '.'));
    EXPECT_EQ(nullptr, strnchr(p, 5, '.'));
    EXPECT_EQ(nullptr, strnchr("ab", 10, 'z'));

    EXPECT_TRUE(strstarts("kmac=00:11", "kmac="));
    EXPECT_FALSE(strstarts("kma", "kmac="));
}

TEST(String, MatchingAsSysfsDoes)
{
    const char *const names[] = {"off", "on", nullptr, "hidden"};
    EXPECT_EQ(1, match_string(names, 4, "on"));
    EXPECT_EQ(-EINVAL, match_string(names, 4, "hidden")); // a NULL entry ends the array
    EXPECT_EQ(-EINVAL, match_string(names, 1, "on"));

    struct Case { const char *a, *b; bool eq; };
    const Case cases[] = {
        {"on", "on", true}, {"on", "on\n", true}, {"on\n", "on", true}, {"on\n", "on\n", true},
        {"on", "on\n\n", false}, {"on", "o", false}, {"on", "onx", false}, {"", "\n", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.eq, sysfs_streq(c.a, c.b)) << c.a << "|" << c.b;
}

TEST(String, HexConversions)
{
    EXPECT_EQ(0, hex_to_bin('0'));
    EXPECT_EQ(10, hex_to_bin('a'));
    EXPECT_EQ(15, hex_to_bin('F'));
    EXPECT_EQ(-1, hex_to_bin('g'));

    u8 out[3] = {0, 0, 0};
    EXPECT_EQ(0, hex2bin(out, "0aFf10", 3));
    EXPECT_EQ(0x0a, out[0]);
    EXPECT_EQ(0xff, out[1]);
    EXPECT_EQ(0x10, out[2]);
    EXPECT_EQ(-EINVAL, hex2bin(out, "0z", 1));

    char hex[7] = {};
    const u8 in[3] = {0xde, 0x0a, 0xf1};
    EXPECT_EQ(hex + 6, bin2hex(hex, in, 3));
    EXPECT_STREQ("de0af1", hex);

    struct Case { const char *s; bool ok; u8 mac[6]; };
    const Case cases[] = {
        {"00:11:22:aa:BB:cc", true, {0x00, 0x11, 0x22, 0xaa, 0xbb, 0xcc}},
        {"00:11:22:aa:BB:cc:dd", true, {0x00, 0x11, 0x22, 0xaa, 0xbb, 0xcc}},
        {"00-11-22-33-44-55", false, {}},
        {"00:11:22:33:44", false, {}},
        {"00:11:22:33:4g:55", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.s);
        u8 mac[6] = {};
        EXPECT_EQ(c.ok, mac_pton(c.s, mac));
        EXPECT_EQ(0, memcmp(c.mac, mac, 6)); // not written unless valid
    }
}
