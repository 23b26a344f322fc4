// vmalloc range: placement, guard pages, the room test, segments, failures and accounting.
#include <gtest/gtest.h>

#include <cstring>
#include <sys/mman.h>

#include "platform/kernel/errno.h"
#include "platform/kernel/mm.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/slab.h"
#include "platform/kernel/vmalloc.h"

namespace {

int log_count(const char *needle)
{
    int n = 0;
    printk_record rec;
    for (u64 s = log_ring_first_seq(); s < log_ring_next_seq(); s++)
        if (log_ring_read(s, &rec) && strstr(rec.text, needle))
            n++;
    return n;
}

bool host_mapped(u32 board)
{
    unsigned char vec;
    return mincore(kx_board_to_host(board & PAGE_MASK), PAGE_SIZE, &vec) == 0;
}

void *range_alloc(u32 size, u32 start, u32 end, gfp_t gfp = GFP_KERNEL)
{
    return __vmalloc_node_range(size, 1, start, end, gfp, PAGE_KERNEL, 0, NUMA_NO_NODE, nullptr);
}

constexpr u32 kSeg = 0x10000000u;

} // namespace

TEST(Vmalloc, AreasLowestFirstWithGuardPages)
{
    char *a = (char *)vmalloc(1);
    char *b = (char *)vzalloc(PAGE_SIZE + 1);
    ASSERT_TRUE(a && b);
    u32 ba = kx_host_to_board(a), bb = kx_host_to_board(b);
    EXPECT_EQ(VMALLOC_START, ba);
    EXPECT_EQ(ba + 2 * PAGE_SIZE, bb); // one page, then its guard page
    EXPECT_EQ(2u, kx_vmalloc_areas());
    EXPECT_EQ(3 * PAGE_SIZE, kx_vmalloc_bytes());
    EXPECT_TRUE(host_mapped(ba));
    EXPECT_FALSE(host_mapped(ba + PAGE_SIZE)); // the guard page has no memory
    EXPECT_FALSE(host_mapped(bb + 2 * PAGE_SIZE));
    memset(a, 1, PAGE_SIZE);
    EXPECT_EQ(0, b[2 * PAGE_SIZE - 1]);
    EXPECT_TRUE(is_vmalloc_addr(a));
    EXPECT_EQ(ba, kx_vmalloc_area_start(ba + 100));
    EXPECT_EQ(0u, kx_vmalloc_area_start(ba + PAGE_SIZE));

    vfree(a);
    EXPECT_FALSE(host_mapped(ba));
    // The hole is found again first.
    char *c = (char *)vmalloc(100);
    EXPECT_EQ(ba, kx_host_to_board(c));
    vfree(c);
    vfree(b);
    vfree(nullptr);
    EXPECT_EQ(0u, kx_vmalloc_areas());
    EXPECT_EQ(0u, kx_vmalloc_bytes());
    EXPECT_EQ(0u, kx_vmalloc_bad_frees());
}

TEST(Vmalloc, RangeAllocationStaysInItsSegment)
{
    void *p = range_alloc(3 * PAGE_SIZE, 0xe0000000u, 0xe0000000u + kSeg);
    ASSERT_TRUE(p);
    EXPECT_EQ(0xe0000000u, kx_host_to_board(p));
    void *q = __vmalloc_node_range(PAGE_SIZE, 0x10000, 0xe0000000u, 0xe0000000u + kSeg, GFP_KERNEL,
                                   PAGE_KERNEL, VM_FLUSH_RESET_PERMS, NUMA_NO_NODE, nullptr);
    ASSERT_TRUE(q);
    EXPECT_EQ(0xe0010000u, kx_host_to_board(q)); // aligned past the first area and its guard
    vfree(q);
    vfree(p);

    // Bounds are exact: the area and its guard page must end by `end`.
    const u32 start = 0xd8000000u;
    void *fits = range_alloc(2 * PAGE_SIZE, start, start + 3 * PAGE_SIZE, GFP_KERNEL | __GFP_NOWARN);
    EXPECT_EQ(start, kx_host_to_board(fits));
    vfree(fits);
    EXPECT_EQ(nullptr, range_alloc(2 * PAGE_SIZE + 1, start, start + 3 * PAGE_SIZE,
                                   GFP_KERNEL | __GFP_NOWARN));
    EXPECT_EQ(0u, kx_vmalloc_areas());
}

TEST(Vmalloc, RoomTestReservesNothing)
{
    const u32 seg = VMALLOC_START;
    EXPECT_TRUE(kx_vmalloc_has_room(kSeg - PAGE_SIZE, seg, seg + kSeg));
    EXPECT_FALSE(kx_vmalloc_has_room(kSeg - PAGE_SIZE + 1, seg, seg + kSeg)); // no room for the guard
    EXPECT_FALSE(kx_vmalloc_has_room(0, seg, seg + kSeg));
    EXPECT_TRUE(kx_vmalloc_has_room(PAGE_SIZE, seg, seg + kSeg));
    EXPECT_EQ(0u, kx_vmalloc_areas());
    // The allocation after a room test gets the place the test saw.
    void *p = range_alloc(PAGE_SIZE, seg, seg + kSeg);
    EXPECT_EQ(seg, kx_host_to_board(p));
    vfree(p);

    // A nearly full segment: two pages left hold one page and its guard, no more.
    ASSERT_EQ(0, kx_vmalloc_occupy(seg, kSeg - 2 * PAGE_SIZE));
    EXPECT_TRUE(kx_vmalloc_has_room(PAGE_SIZE, seg, seg + kSeg));
    EXPECT_FALSE(kx_vmalloc_has_room(PAGE_SIZE + 1, seg, seg + kSeg));
    EXPECT_TRUE(kx_vmalloc_has_room(PAGE_SIZE + 1, 0xe0000000u, 0xe0000000u + kSeg));
    p = range_alloc(PAGE_SIZE, seg, seg + kSeg);
    EXPECT_EQ(seg + kSeg - 2 * PAGE_SIZE, kx_host_to_board(p));
    EXPECT_FALSE(kx_vmalloc_has_room(1, seg, seg + kSeg));
    vfree(p);
    EXPECT_EQ(-EBUSY, kx_vmalloc_occupy(seg + PAGE_SIZE, PAGE_SIZE));
    kx_vmalloc_release_occupied();
    EXPECT_TRUE(kx_vmalloc_has_room(kSeg - PAGE_SIZE, seg, seg + kSeg));
    // The range ends at VMALLOC_END whatever the caller asks.
    EXPECT_TRUE(kx_vmalloc_has_room(PAGE_SIZE, VMALLOC_END - 2 * PAGE_SIZE, 0xffffffffu));
    EXPECT_FALSE(kx_vmalloc_has_room(PAGE_SIZE, VMALLOC_END - PAGE_SIZE, 0xffffffffu));
}

TEST(Vmalloc, FailuresWarnUnlessAskedNotTo)
{
    int warned = log_count("vmalloc: allocation failure");
    EXPECT_EQ(nullptr, vmalloc(0));
    EXPECT_EQ(nullptr, vmalloc((totalram_pages() + 1) * PAGE_SIZE)); // larger than RAM
    kx_vmalloc_fail_next(1);
    EXPECT_EQ(nullptr, vmalloc(PAGE_SIZE));
    EXPECT_EQ(warned + 3, log_count("vmalloc: allocation failure"));
    EXPECT_EQ(1, log_count("vmalloc: allocation failure: 4096 bytes, mode:0xcc0(GFP_KERNEL)"));
    kx_vmalloc_fail_next(1);
    EXPECT_EQ(nullptr, __vmalloc(PAGE_SIZE, GFP_KERNEL | __GFP_NOWARN, PAGE_KERNEL));
    EXPECT_EQ(warned + 3, log_count("vmalloc: allocation failure"));
    void *p = vmalloc(PAGE_SIZE);
    EXPECT_TRUE(p);
    vfree(p);
    EXPECT_EQ(0u, kx_vmalloc_areas());
}

TEST(Vmalloc, BadFreesAreReported)
{
    char *p = (char *)vmalloc(2 * PAGE_SIZE);
    ASSERT_TRUE(p);
    vfree(p + PAGE_SIZE); // inside the area, not its start
    vfree(p + 8);
    vfree(kx_board_to_host(VMALLOC_START + 0x100000)); // no area there
    EXPECT_EQ(3u, kx_vmalloc_bad_frees());
    EXPECT_EQ(1, log_count("Trying to vfree() bad address"));
    EXPECT_EQ(2, log_count("Trying to vfree() nonexistent vm area"));
    EXPECT_EQ(1u, kx_vmalloc_areas());
    vfree(p);
    vfree(p); // the second free finds no area
    EXPECT_EQ(4u, kx_vmalloc_bad_frees());
    EXPECT_EQ(0u, kx_vmalloc_areas());
}

#ifdef KX_MIPS
TEST(Vmalloc, AreasHoldRunnableCode)
{
    u32 *code = (u32 *)vmalloc(PAGE_SIZE);
    ASSERT_TRUE(code);
    EXPECT_EQ(0xdu, kx_host_to_board(code) >> 28);
    code[0] = 0x03e00008u; // jr ra
    code[1] = 0x24020000u | 7; // addiu v0, zero, 7 (delay slot)
    __builtin___clear_cache((char *)code, (char *)(code + 2));
    int (*fn)() = (int (*)())(void *)code;
    EXPECT_EQ(7, fn());
    vfree(code);
}
#endif
