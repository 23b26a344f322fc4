// Widths and layouts that the board's ABI fixes.
#include <gtest/gtest.h>

#include "platform/kernel/errno.h"
#include "platform/kernel/types.h"

TEST(Types, WidthsAsOnMips32)
{
    EXPECT_EQ(4u, sizeof(phys_addr_t));
    EXPECT_EQ(4u, sizeof(resource_size_t));
    EXPECT_EQ(4u, sizeof(ulong32));
    EXPECT_EQ(8u, sizeof(u64));
#ifdef KX_MIPS
    EXPECT_EQ(4u, sizeof(void *));
    EXPECT_EQ(4u, sizeof(unsigned long));
    EXPECT_EQ(8u, alignof(u64));
    static_assert(sizeof(void *) == 4 && sizeof(unsigned long) == 4 && alignof(u64) == 8);
#endif
}

TEST(Errno, MipsNumbering)
{
    struct Case { int value, expected; };
    const Case cases[] = {
        {EOPNOTSUPP, 122}, {ENETDOWN, 127}, {EUCLEAN, 135}, {EBADMSG, 77},
        {ENAMETOOLONG, 78}, {ENOTEMPTY, 93}, {ETIMEDOUT, 145}, {ENOSPC, 28},
        {EPROBE_DEFER, 517}, {EAGAIN, 11},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, c.value);
}
