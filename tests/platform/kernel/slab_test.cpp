// kmalloc family: accounting for leak checks, failure injection, and the platform's edge values.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/kernel/slab.h"
#include "platform/kernel/vmalloc.h"

TEST(Kmalloc, LiveAccountingReturnsToStart)
{
    // Later checks compare with these starting values, so blocks that are already live do not
    // matter.
    long count = kx_kmalloc_live(), bytes = kx_kmalloc_live_bytes();
    char *a = (char *)kmalloc(100, GFP_KERNEL);
    char *b = kstrdup("switch", GFP_KERNEL);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(count + 2, kx_kmalloc_live());
    EXPECT_GT(kx_kmalloc_live_bytes(), bytes);
    memset(a, 'x', 100);
    // Growth must carry the old contents over; a[99] is the last of the original 100 bytes.
    a = (char *)krealloc(a, 5000, GFP_KERNEL);
    ASSERT_TRUE(a);
    EXPECT_EQ('x', a[99]);
    EXPECT_EQ(count + 2, kx_kmalloc_live()); // krealloc keeps one block live
    kfree(a);
    kfree(b);
    EXPECT_EQ(count, kx_kmalloc_live());
    EXPECT_EQ(bytes, kx_kmalloc_live_bytes());
}

TEST(Kmalloc, ZeroSizeAndOverflow)
{
    long count = kx_kmalloc_live();
    // A zero-size request gives a marker instead of a block: it is not counted as live, and kfree
    // accepts it like null.
    void *z = kmalloc(0, GFP_KERNEL);
    EXPECT_EQ(ZERO_SIZE_PTR, z);
    EXPECT_TRUE(ZERO_OR_NULL_PTR(z));
    kfree(z);
    kfree(nullptr);
    // The products overflow size_t; the calls must return null instead of allocating a wrapped
    // size.
    EXPECT_EQ(nullptr, kcalloc((size_t)-1 / 2, 4, GFP_KERNEL));
    EXPECT_EQ(nullptr, kmalloc_array((size_t)-1 / 8, 16, GFP_KERNEL));
    EXPECT_EQ(nullptr, kmalloc(KMALLOC_MAX_SIZE + 1, GFP_KERNEL | __GFP_NOWARN));
    EXPECT_EQ(count, kx_kmalloc_live());
}

TEST(Kmalloc, CopiesAndZeroing)
{
    u32 *z = (u32 *)kcalloc(16, sizeof(u32), GFP_NOFS);
    ASSERT_TRUE(z);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(0u, z[i]);
    char *n = kstrndup("port1-led0", 5, GFP_KERNEL);
    EXPECT_STREQ("port1", n);
    const u8 raw[4] = {1, 2, 3, 4};
    u8 *d = (u8 *)kmemdup(raw, 4, GFP_ATOMIC);
    EXPECT_EQ(0, memcmp(raw, d, 4));
    EXPECT_EQ(nullptr, kstrdup(nullptr, GFP_KERNEL));
    kfree(z);
    kfree(n);
    kfree(d);
}

TEST(Kmalloc, FailureInjection)
{
    // Fails the third allocation from here and no other, so p[2] is null and p[3] succeeds again.
    kx_kmalloc_fail_nth(3);
    void *p[4];
    for (void *&q : p)
        q = kmalloc(8, GFP_KERNEL);
    EXPECT_TRUE(p[0] && p[1] && p[3]);
    EXPECT_EQ(nullptr, p[2]);
    for (void *q : p)
        kfree(q);

    kx_kmalloc_fail_next(2);
    EXPECT_EQ(nullptr, kzalloc(8, GFP_KERNEL));
    EXPECT_EQ(nullptr, kstrdup("x", GFP_KERNEL));
    void *ok = kmalloc(8, GFP_KERNEL);
    EXPECT_TRUE(ok);
    // One failure from fail_nth plus two from fail_next.
    EXPECT_EQ(3u, kx_kmalloc_failures());

    // A failed krealloc leaves the old block intact.
    memset(ok, 0x5a, 8);
    // On failure ok still belongs to the caller, who has to free it.
    kx_kmalloc_fail_next(1);
    EXPECT_EQ(nullptr, krealloc(ok, 64, GFP_KERNEL));
    EXPECT_EQ(0x5a, ((u8 *)ok)[7]);
    kfree(ok);

    kx_kmalloc_fail_next(5);
    // Cancels the five failures still queued, so the next kmalloc succeeds.
    kx_kmalloc_fail_reset();
    void *after = kmalloc(8, GFP_KERNEL);
    EXPECT_TRUE(after);
    kfree(after);
}

TEST(Kvmalloc, FallsBackToVmallocOnlyWithKernelFlags)
{
    long count = kx_kmalloc_live();
    // The injected failure hits the heap attempt, which forces the vmalloc path. The last byte of
    // the three pages is then checked for zero.
    kx_kmalloc_fail_next(1);
    void *p = kvzalloc(3 * PAGE_SIZE, GFP_KERNEL);
    ASSERT_TRUE(p);
    EXPECT_TRUE(is_vmalloc_addr(p));
    EXPECT_EQ(1u, kx_vmalloc_areas());
    EXPECT_EQ(0, ((u8 *)p)[3 * PAGE_SIZE - 1]);
    kvfree(p);
    EXPECT_EQ(0u, kx_vmalloc_areas());

    // GFP_NOFS cannot go to vmalloc: the heap's answer is final.
    kx_kmalloc_fail_next(1);
    EXPECT_EQ(nullptr, kvmalloc(3 * PAGE_SIZE, GFP_NOFS));

    // Served by the heap, so kvfree has to release both kinds of block. The final count shows that
    // nothing stayed live.
    void *small = kvmalloc(64, GFP_KERNEL);
    EXPECT_FALSE(is_vmalloc_addr(small));
    kvfree(small);
    EXPECT_EQ(count, kx_kmalloc_live());
}
