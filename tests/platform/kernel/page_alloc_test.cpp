// Page allocator: placement in the zone, split and partial free, bad-state detection, failure
// injection, and (mips) executable pages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/mm.h"
#include "platform/kernel/printk.h"

namespace {

// Counts the records still in the ring that contain the text, each at most once; records that
// cannot be read are skipped. The ring may hold messages from earlier tests, so callers mostly
// compare counts taken before and after a step.
int log_count(const char *needle)
{
    int n = 0;
    printk_record rec;
    for (u64 s = log_ring_first_seq(); s < log_ring_next_seq(); s++)
        if (log_ring_read(s, &rec) && strstr(rec.text, needle))
            n++;
    return n;
}

} // namespace

TEST(PageAlloc, BlocksComeAlignedFromTheZone)
{
    const u32 bad = kx_page_bad_states(); // earlier tests of the program may have counted some
    EXPECT_EQ(0x8000u, totalram_pages());
    std::vector<std::pair<struct page *, unsigned>> held;
    for (unsigned order = 0; order < MAX_ORDER; order++) {
        SCOPED_TRACE(order);
        struct page *p = alloc_pages(GFP_KERNEL, order);
        ASSERT_TRUE(p);
        phys_addr_t phys = page_to_phys(p);
        EXPECT_GE(phys, KX_ZONE_START);
        EXPECT_LE(phys + (PAGE_SIZE << order), KX_ZONE_END);
        // A block is aligned to its own size: an order-3 block starts at a multiple of eight
        // pages.
        EXPECT_EQ(0u, phys & ((PAGE_SIZE << order) - 1));
        EXPECT_EQ(p, pfn_to_page(page_to_pfn(p)));
        EXPECT_EQ((void *)(KX_HOST_BASE + phys), page_address(p));
        EXPECT_EQ(CKSEG0ADDR(phys), kx_page_board_addr(p));
        EXPECT_EQ(p, virt_to_page(page_address(p)));
        // An address need not be the page's start: the last byte of the first page still resolves
        // to p, here through the board address instead of the host one.
        EXPECT_EQ(p, virt_to_page(kx_page_board_addr(p) + PAGE_SIZE - 1));
        memset(page_address(p), 0xa5, PAGE_SIZE << order); // the whole block is writable
        held.push_back({p, order});
    }
    // One block of each order is held, 1 + 2 + 4 and so on up to 1024 pages, which makes 2047 for
    // a MAX_ORDER of 11.
    EXPECT_EQ((1u << MAX_ORDER) - 1, kx_pages_in_use());
    for (auto [p, order] : held)
        __free_pages(p, order);
    EXPECT_EQ(0u, kx_pages_in_use());
    EXPECT_EQ(totalram_pages(), nr_free_pages());
    EXPECT_EQ(bad, kx_page_bad_states());
    // Everything coalesced again: the largest block is there.
    struct page *big = alloc_pages(GFP_KERNEL, MAX_ORDER - 1);
    EXPECT_TRUE(big);
    __free_pages(big, MAX_ORDER - 1);
}

TEST(PageAlloc, SplitThenFreeTheTailAndTheRest)
{
    const u32 bad = kx_page_bad_states();
    // As a block of five pages taken from an order-3 allocation is kept and the rest given back.
    struct page *p = alloc_pages(GFP_KERNEL, 3);
    ASSERT_TRUE(p);
    // Splitting turns the block into eight independent order-0 pages, each with its own count of
    // one. Only after that may they be freed singly.
    split_page(p, 3);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(1, page_count(p + i));
    for (int i = 5; i < 8; i++)
        __free_pages(p + i, 0);
    EXPECT_EQ(5u, kx_pages_in_use());
    // The freed pages are reusable at once.
    struct page *again = alloc_pages(GFP_KERNEL, 0);
    // Any of the three pages just freed is accepted; pages 0 to 4 are still held and must not be
    // handed out.
    EXPECT_TRUE(again >= p + 5 && again < p + 8);
    __free_page(again);
    for (int i = 0; i < 5; i++)
        __free_page(p + i);
    EXPECT_EQ(0u, kx_pages_in_use());
    EXPECT_EQ(bad, kx_page_bad_states());
}

// Each case makes one bad call on a fresh block and expects the bad-state counter, the BUG line
// and the specific reason to rise by exactly one. The clean-up then frees whatever the block still
// holds; reaching zero pages in use shows that the bad call altered nothing.
TEST(PageAlloc, BadFreesAreCaughtAndChangeNothing)
{
    using fn = void (*)(struct page *block); // block: an allocated, unsplit order-2 block
    struct Case {
        const char *name;
        fn act;
        const char *reason;
        fn cleanup;
    };
    const fn free_block = [](struct page *b) { __free_pages(b, 2); };
    // The clean-up depends on what act left behind. The double free has already released its
    // block, so nothing remains; the split block must go back as four single pages. In the last
    // case b + 4 is the first page after the four-page block, free because the test holds nothing
    // else.
    const Case cases[] = {
        {"double free", [](struct page *b) { __free_pages(b, 2); __free_pages(b, 2); },
         "double free", [](struct page *) {}},
        {"page inside a block", [](struct page *b) { __free_pages(b + 1, 0); },
         "inside an allocated block", free_block},
        {"wrong order", [](struct page *b) { __free_pages(b, 1); },
         "with order 1 of a block of order 2", free_block},
        {"split block freed with the old order",
         [](struct page *b) { split_page(b, 2); __free_pages(b, 2); },
         "with order 2 of a block of order 0",
         [](struct page *b) { for (int i = 0; i < 4; i++) __free_page(b + i); }},
        {"reserved page", [](struct page *) { __free_page(pfn_to_page(0x100)); },
         "outside the allocator's zone", free_block},
        {"get of a free page", [](struct page *b) { get_page(b + 4); }, "not allocated", free_block},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        struct page *b = alloc_pages(GFP_KERNEL, 2);
        ASSERT_TRUE(b);
        u32 bad = kx_page_bad_states();
        // Taken after the allocation and just before act, so that messages left by earlier cases
        // do not count.
        int bugs = log_count("BUG: Bad page state"), reasons = log_count(c.reason);
        c.act(b);
        EXPECT_EQ(bad + 1, kx_page_bad_states());
        EXPECT_EQ(bugs + 1, log_count("BUG: Bad page state"));
        EXPECT_EQ(reasons + 1, log_count(c.reason));
        c.cleanup(b);
        EXPECT_EQ(0u, kx_pages_in_use());
        EXPECT_EQ(bad + 1, kx_page_bad_states()); // the clean-up is a good free
    }
}

TEST(PageAlloc, ReferencesKeepAPage)
{
    const u32 bad = kx_page_bad_states(); // earlier tests of the program may have counted some
    struct page *p = alloc_page(GFP_KERNEL);
    ASSERT_TRUE(p);
    // Allocation gives the first reference and this adds a second. The first put_page() therefore
    // only lowers the count to one, and the second frees the page.
    get_page(p);
    EXPECT_EQ(2, page_count(p));
    put_page(p);
    EXPECT_EQ(1u, kx_pages_in_use());
    put_page(p);
    EXPECT_EQ(0u, kx_pages_in_use());
    EXPECT_EQ(bad, kx_page_bad_states());
}

TEST(PageAlloc, BoardAddressInterface)
{
    const u32 bad = kx_page_bad_states();
    ulong32 a = __get_free_pages(GFP_KERNEL, 1);
    ASSERT_NE(0u, a);
    EXPECT_EQ(0x8u, a >> 28); // KSEG0, the kernel's segment
    // Dirtying the pages gives the zero check below its force: z is the same address as a, so its
    // bytes are zero only if get_zeroed_page() cleared them.
    memset(kx_board_to_host(a), 0xff, 2 * PAGE_SIZE);
    free_pages(a, 1);
    ulong32 z = get_zeroed_page(GFP_KERNEL);
    ASSERT_NE(0u, z);
    EXPECT_EQ(a, z); // lowest address first: the page just freed
    const u8 *bytes = (const u8 *)kx_board_to_host(z);
    for (u32 i = 0; i < PAGE_SIZE; i++)
        ASSERT_EQ(0, bytes[i]);
    free_page(z);
    free_pages(0, 3); // ignored
    EXPECT_EQ(0u, kx_pages_in_use());
    EXPECT_EQ(bad, kx_page_bad_states());
}

TEST(PageAlloc, FailureInjectionPerOrderAndTheWarning)
{
    // The next two order-3 requests fail and the third succeeds. Of the two failures only the
    // first may log, since the second carries __GFP_NOWARN, so the count rises by one.
    kx_page_alloc_fail(3, 2);
    int warned = log_count("page allocation failure: order:3, mode:0xcc0(GFP_KERNEL)");
    EXPECT_EQ(nullptr, alloc_pages(GFP_KERNEL, 3));
    struct page *other = alloc_pages(GFP_KERNEL, 2); // other orders are untouched
    EXPECT_TRUE(other);
    EXPECT_EQ(nullptr, alloc_pages(GFP_KERNEL | __GFP_NOWARN, 3));
    EXPECT_EQ(warned + 1, log_count("page allocation failure: order:3, mode:0xcc0(GFP_KERNEL)"));
    struct page *third = alloc_pages(GFP_KERNEL, 3);
    EXPECT_TRUE(third);
    __free_pages(third, 3);
    __free_pages(other, 2);

    // This failure does not wear off after a number of requests; it holds until the reset below.
    kx_page_alloc_fail(0, KX_FAIL_ALWAYS);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(nullptr, alloc_page(GFP_ATOMIC | __GFP_NOWARN));
    kx_page_alloc_fail_reset();
    struct page *p = alloc_page(GFP_ATOMIC);
    EXPECT_TRUE(p);
    __free_page(p);

    // The hook decides from the request's flags: GFP_NOFS lacks __GFP_FS and is refused, while
    // GFP_KERNEL has it and goes through.
    kx_page_alloc_fail_hook([](gfp_t gfp, unsigned, void *) { return (gfp & __GFP_FS) == 0; },
                            nullptr);
    EXPECT_EQ(nullptr, alloc_page(GFP_NOFS | __GFP_NOWARN));
    p = alloc_page(GFP_KERNEL);
    EXPECT_TRUE(p);
    __free_page(p);
    kx_page_alloc_fail_reset();

    // Valid orders end at MAX_ORDER - 1, so this fails with no injection active.
    EXPECT_EQ(nullptr, alloc_pages(GFP_KERNEL, MAX_ORDER));
    // An absolute count: it holds only while the ring has no such message from before this call.
    EXPECT_EQ(1, log_count("page allocation failure: order:11, mode:0xcc0(GFP_KERNEL)"));
    EXPECT_EQ(0u, kx_pages_in_use());
}

TEST(PageAlloc, ExhaustionFailsAndRecovers)
{
    std::vector<struct page *> blocks;
    while (struct page *b = alloc_pages(GFP_KERNEL | __GFP_NOWARN, MAX_ORDER - 1))
        blocks.push_back(b);
    // 0x8000 pages in blocks of 1024 make 32. A single page leaked by an earlier test would break
    // up one of them and lower the count.
    EXPECT_EQ(totalram_pages() >> (MAX_ORDER - 1), blocks.size());
    EXPECT_EQ(nullptr, alloc_page(GFP_KERNEL));
    EXPECT_EQ(1, log_count("page allocation failure: order:0, mode:0xcc0(GFP_KERNEL)"));
    for (struct page *b : blocks)
        __free_pages(b, MAX_ORDER - 1);
    EXPECT_EQ(0u, kx_pages_in_use());
}

TEST(PageAlloc, GfpNames)
{
    char buf[128];
    // A known combination is printed under its own name, and the bits left over follow, joined by
    // '|'.
    EXPECT_STREQ("GFP_KERNEL", kx_gfp_name(GFP_KERNEL, buf, sizeof buf));
    EXPECT_STREQ("GFP_ATOMIC|__GFP_ZERO", kx_gfp_name(GFP_ATOMIC | __GFP_ZERO, buf, sizeof buf));
    EXPECT_STREQ("GFP_NOFS|__GFP_NOWARN", kx_gfp_name(GFP_NOFS | __GFP_NOWARN, buf, sizeof buf));
}

#if defined(__SANITIZE_ADDRESS__)
TEST(PageAllocDeathTest, FreedPagesArePoisoned)
{
    struct page *p = alloc_page(GFP_KERNEL);
    ASSERT_TRUE(p);
    // volatile keeps the compiler from dropping the read in the death check, whose value is
    // unused.
    volatile u8 *mem = (volatile u8 *)page_address(p);
    mem[0] = 1;
    __free_page(p);
    // The read runs in a child process, so its abort does not end the test program; the text is
    // matched against the child's error output.
    EXPECT_DEATH((void)mem[0], "use-after-poison");
}
#endif

#ifdef KX_MIPS
TEST(PageAlloc, PagesHoldRunnableCode)
{
    struct page *p = alloc_page(GFP_KERNEL);
    ASSERT_TRUE(p);
    u32 *code = (u32 *)page_address(p);
    code[0] = 0x24020000u | 42; // addiu v0, zero, 42
    code[1] = 0x03e00008u;      // jr ra
    code[2] = 0x00000000u;      // nop (delay slot)
    // The instructions were written as data. Without this call the processor could fetch stale
    // contents from its instruction cache.
    __builtin___clear_cache((char *)code, (char *)(code + 3));
    int (*fn)() = (int (*)())(void *)code;
    EXPECT_EQ(42, fn());
    __free_page(p);
}
#endif
