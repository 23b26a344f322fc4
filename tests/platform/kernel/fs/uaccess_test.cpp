// User-memory copies and their fault injection.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/kernel/uaccess.h"

// Injects faults into user copies and checks how much each call reports and what it leaves in the
// destination. The injected state outlives a call, so the fixture clears it after every test.
class Uaccess : public ::testing::Test {
protected:
    void TearDown() override { kx_uaccess_reset(); }
};

TEST_F(Uaccess, CopyFromUserStopsAtTheFaultAndZeroesTheRest)
{
    char user[16];
    memset(user, 'u', sizeof(user));
    char kernel[16];
    struct Case { size_t fault_at; size_t not_copied; };
    const Case cases[] = {{16, 0}, {10, 6}, {0, 16}};
    // A fault at byte 10 of 16 leaves 6 bytes uncopied; 16 lies past the buffer and means no
    // fault.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault_at);
        kx_uaccess_reset();
        if (c.fault_at < sizeof(user))
            kx_uaccess_fault_range(user + c.fault_at, 1);
        // The filler tells bytes zeroed by the copy from bytes never touched.
        memset(kernel, 'k', sizeof(kernel));
        EXPECT_EQ(c.not_copied, copy_from_user(kernel, user, sizeof(user)));
        for (size_t i = 0; i < sizeof(kernel); i++)
            EXPECT_EQ(i < sizeof(user) - c.not_copied ? 'u' : '\0', kernel[i]) << i;
    }
}

TEST_F(Uaccess, NextCopiesFaultOutright)
{
    char user[8] = "abcdefg", kernel[8] = {};
    kx_uaccess_fault_next(2);
    EXPECT_EQ(8u, copy_to_user(user, kernel, 8));
    EXPECT_EQ(8u, copy_from_user(kernel, user, 8));
    EXPECT_STREQ("abcdefg", user);
    // The two injected faults are used up, one by each direction.
    EXPECT_EQ(0u, copy_from_user(kernel, user, 8));
    EXPECT_STREQ("abcdefg", kernel);
}

TEST_F(Uaccess, GetPutUserAndStrings)
{
    u32 word = 0x11223344, got = 0;
    EXPECT_EQ(0, get_user(got, &word));
    EXPECT_EQ(0x11223344u, got);
    EXPECT_EQ(0, put_user(7u, &word));
    EXPECT_EQ(7u, word);
    kx_uaccess_fault_range((char *)&word + 3, 1);
    EXPECT_EQ(-EFAULT, get_user(got, &word));
    // One bad byte fails the whole word: get_user zeroes the result, while put_user leaves the old
    // value.
    EXPECT_EQ(0u, got);
    EXPECT_EQ(-EFAULT, put_user(9u, &word));
    EXPECT_EQ(7u, word);
    EXPECT_EQ(-EFAULT, get_user(got, (u32 *)nullptr));
    kx_uaccess_reset();

    char user[] = "name";
    char dst[8];
    EXPECT_EQ(4, strncpy_from_user(dst, user, sizeof(dst)));
    EXPECT_STREQ("name", dst);
    EXPECT_EQ(3, strncpy_from_user(dst, user, 3)); // no NUL within the count
    // Counts the terminator, unlike strncpy_from_user above.
    EXPECT_EQ(5, strnlen_user(user, 8));
    kx_uaccess_fault_range(user + 2, 1);
    EXPECT_EQ(-EFAULT, strncpy_from_user(dst, user, sizeof(dst)));
    // Reports a fault as 0, not as -EFAULT.
    EXPECT_EQ(0, strnlen_user(user, 8));
    // Clears 'n' and 'a', then stops at the fault with 2 bytes left.
    EXPECT_EQ(2u, clear_user(user, 4));
    EXPECT_EQ(0, user[0]);
    EXPECT_EQ('m', user[2]);
}

TEST_F(Uaccess, DeniedRangesFailAccessOk)
{
    char buf[32] = {};
    EXPECT_TRUE(access_ok(buf, sizeof(buf)));
    EXPECT_FALSE(access_ok((void *)~(uintptr_t)0, 2)); // wraps
    kx_uaccess_deny_range(buf + 8, 8);
    EXPECT_FALSE(access_ok(buf, sizeof(buf)));
    EXPECT_TRUE(access_ok(buf, 8));
    char k[32];
    // The range is checked as a whole, so even the 8 allowed bytes are not copied.
    EXPECT_EQ(32u, copy_from_user(k, buf, sizeof(buf)));
}
