// Extended attribute records: byte layout, get/list buffer limits, replacing, removing, full
// areas and damaged areas read from the flash.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "flashfs/yaffs_core.h"

namespace {

struct Area {
    std::vector<u8> b;
    explicit Area(size_t n = 64) : b(n, 0xff) {}
    u8 *p() { return b.data(); }
    int n() const { return (int)b.size(); }
    int set(const char *name, const std::string &v, int flags = 0)
    {
        return yaffs_nval_set(nullptr, p(), n(), name, (const u8 *)v.data(), (int)v.size(), flags);
    }
    std::string get(const char *name)
    {
        char buf[64];
        int r = yaffs_nval_get(nullptr, p(), n(), name, (u8 *)buf, sizeof(buf));
        return r < 0 ? "ERR" + std::to_string(r) : std::string(buf, (size_t)r);
    }
    std::string list(int size = 64)
    {
        char buf[64];
        int r = yaffs_nval_list(nullptr, p(), n(), buf, size);
        return std::string(buf, (size_t)r);
    }
};

TEST(YaffsNval, RecordLayoutIsSizeWordNameNulValue)
{
    Area a;
    EXPECT_EQ(yaffs_nval_used(nullptr, a.p(), a.n()), 0);
    EXPECT_EQ(yaffs_nval_hasvalues(nullptr, a.p(), a.n()), 0);
    ASSERT_EQ(a.set("user.x", "abc"), 0);
    const u8 want[] = {14, 0, 0, 0, 'u', 's', 'e', 'r', '.', 'x', 0, 'a', 'b', 'c', 0xff};
    EXPECT_EQ(0, memcmp(a.p(), want, sizeof(want)));
    EXPECT_EQ(yaffs_nval_used(nullptr, a.p(), a.n()), 14);
    EXPECT_EQ(yaffs_nval_hasvalues(nullptr, a.p(), a.n()), 1);
    int size = -1;
    EXPECT_EQ(yaffs_nval_find(nullptr, a.p(), a.n(), "user.x", &size), 0);
    EXPECT_EQ(size, 14);
    // A name is matched whole, not as a prefix of a longer one or the other way round.
    EXPECT_EQ(yaffs_nval_find(nullptr, a.p(), a.n(), "user.", &size), -ENODATA);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(yaffs_nval_find(nullptr, a.p(), a.n(), "user.xy", nullptr), -ENODATA);
    // An empty value is a value.
    ASSERT_EQ(a.set("e", ""), 0);
    EXPECT_EQ(a.get("e"), "");
    EXPECT_EQ(a.list(), std::string("user.x\0e\0", 9));
}

TEST(YaffsNval, GetAndListBufferLimits)
{
    Area a;
    ASSERT_EQ(a.set("ab", "12345"), 0);
    ASSERT_EQ(a.set("c", "x"), 0);
    u8 buf[8];
    EXPECT_EQ(yaffs_nval_get(nullptr, a.p(), a.n(), "ab", buf, 0), 5); // length only
    EXPECT_EQ(yaffs_nval_get(nullptr, a.p(), a.n(), "ab", buf, 4), -ERANGE);
    EXPECT_EQ(yaffs_nval_get(nullptr, a.p(), a.n(), "ab", buf, 5), 5);
    EXPECT_EQ(yaffs_nval_get(nullptr, a.p(), a.n(), "zz", buf, 5), -ENODATA);
    // "ab\0c\0" is 5 bytes: a buffer of exactly 5 holds one name, the stored bytes stay below it.
    struct Case {
        int size;
        std::string want;
    };
    const Case cases[] = {{0, ""}, {3, ""}, {4, std::string("ab\0", 3)}, {5, std::string("ab\0", 3)},
                          {6, std::string("ab\0c\0", 5)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(a.list(c.size), c.want);
    }
}

TEST(YaffsNval, ReplaceRemoveAndFlags)
{
    Area a;
    ASSERT_EQ(a.set("a", "1"), 0);
    ASSERT_EQ(a.set("b", "22"), 0);
    ASSERT_EQ(a.set("c", "333"), 0);
    EXPECT_EQ(a.set("b", "x", YAFFS_XATTR_CREATE), -EEXIST);
    EXPECT_EQ(a.set("d", "x", YAFFS_XATTR_REPLACE), -ENODATA);
    // A replaced record moves to the end; the others keep their order.
    ASSERT_EQ(a.set("b", "longer value", YAFFS_XATTR_REPLACE), 0);
    EXPECT_EQ(a.list(), std::string("a\0c\0b\0", 6));
    EXPECT_EQ(a.get("b"), "longer value");
    int used = yaffs_nval_used(nullptr, a.p(), a.n());
    ASSERT_EQ(yaffs_nval_del(nullptr, a.p(), a.n(), "a"), 0);
    EXPECT_EQ(yaffs_nval_del(nullptr, a.p(), a.n(), "a"), -ENODATA);
    EXPECT_EQ(yaffs_nval_used(nullptr, a.p(), a.n()), used - 7);
    EXPECT_EQ(a.get("c"), "333");
    EXPECT_EQ(a.get("b"), "longer value");
    // The later records moved down; as many bytes as the record had are zeroed at the end of
    // the area, so what follows the last record is only erased bytes or zeros.
    for (size_t i = (size_t)used - 7; i < a.b.size(); i++)
        ASSERT_TRUE(a.b[i] == 0xff || a.b[i] == 0) << i;
    for (size_t i = a.b.size() - 7; i < a.b.size(); i++)
        ASSERT_EQ(a.b[i], 0) << i;
}

TEST(YaffsNval, FullAreaRefusesAndKeepsTheOldValue)
{
    Area a(32);
    ASSERT_EQ(a.set("n", std::string(20, 'v')), 0); // 26 bytes of 32
    std::vector<u8> before = a.b;
    EXPECT_EQ(a.set("m", "1234"), -ENOSPC);              // 10 more do not fit
    EXPECT_EQ(a.set("n", std::string(27, 'w')), -ENOSPC); // 33: not even in place of the old
    EXPECT_EQ(a.b, before);
    EXPECT_EQ(a.get("n"), std::string(20, 'v'));
    // A record must end before the area does, or a walk would not find it.
    EXPECT_EQ(a.set("n", std::string(26, 'w')), -ENOSPC);
    ASSERT_EQ(a.set("n", std::string(25, 'w')), 0);
    EXPECT_EQ(a.get("n"), std::string(25, 'w'));
    // Counting the old record's bytes as free, a longer value fits in its place.
    Area r(40);
    ASSERT_EQ(r.set("a", std::string(10, 'a')), 0);
    ASSERT_EQ(r.set("b", std::string(10, 'b')), 0);
    ASSERT_EQ(r.set("a", std::string(13, 'A')), 0);
    EXPECT_EQ(r.get("a"), std::string(13, 'A'));
    EXPECT_EQ(r.get("b"), std::string(10, 'b'));
}

TEST(YaffsNval, DamagedAreasNeverLeadOutside)
{
    // Size words as the flash may hold them: 0, negative, past the end, a name without its NUL.
    struct Case {
        const char *name;
        std::vector<u8> area;
        int used;
        std::string list;
    };
    const Case cases[] = {
        {"zero size", {0, 0, 0, 0, 'a', 0, 'x'}, 0, ""},
        {"negative", {0xfe, 0xff, 0xff, 0xff, 'a', 0}, 0, ""},
        {"too large", {0x00, 0x01, 0, 0, 'a', 0, 'x', 'y'}, 0, ""},
        {"reaches the end", {8, 0, 0, 0, 'a', 0, 'x', 'y'}, 0, ""},
        {"second one bad", {7, 0, 0, 0, 'a', 0, 'x', 100, 0, 0, 0, 'b', 0}, 7, std::string("a\0", 2)},
        {"size word cut", {7, 0, 0, 0, 'a', 0, 'x', 3, 0}, 7, std::string("a\0", 2)},
        {"name without NUL", {6, 0, 0, 0, 'a', 'b', 0xff, 0xff}, 6, std::string("ab\0", 3)},
        {"no room for a size word", {7, 0}, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each area is a heap block of exactly its size: a read past it is caught by the
        // address checker.
        std::vector<u8> area = c.area;
        int n = (int)area.size();
        EXPECT_EQ(yaffs_nval_used(nullptr, area.data(), n), c.used);
        char list[32];
        int got = yaffs_nval_list(nullptr, area.data(), n, list, sizeof(list));
        EXPECT_EQ(std::string(list, (size_t)got), c.list);
        u8 v[32];
        int r = yaffs_nval_get(nullptr, area.data(), n, "ab", v, sizeof(v));
        EXPECT_TRUE(r == -ENODATA || r == 0) << r;
        // A set either fits before the end or is refused.
        std::vector<u8> copy = area;
        int s = yaffs_nval_set(nullptr, copy.data(), n, "q", (const u8 *)"z", 1, 0);
        if (s == 0)
            EXPECT_LT(c.used + 7, n);
        else
            EXPECT_EQ(s, -ENOSPC);
    }
}

} // namespace
