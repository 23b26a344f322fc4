// The DMA-mapping entry points: each asks get_dma_ops; the direct mapping gives zeroed pages with
// their physical bus address and the board's uncached view of them.
#include <gtest/gtest.h>

#include <cstring>

#include "board/machine.h"
#include "kernel/dma.h"
#include "platform/hw/mt7621_soc.h"
#include "platform/kernel/device.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/mm.h"

namespace {

int g_allocs, g_frees;
u8 g_area[64];

void *counting_alloc(struct device *, size_t, dma_addr_t *h, gfp_t, unsigned long)
{
    g_allocs++;
    *h = 0x1234;
    return g_area;
}
void counting_free(struct device *, size_t, void *, dma_addr_t, unsigned long) { g_frees++; }
unsigned long boundary(struct device *) { return 0xfff; }
size_t max_size(struct device *) { return 0x10000; }

void to_stderr(const printk_record *rec) { fwrite(rec->text, 1, rec->len, stderr); }

} // namespace

TEST(DmaMapping, TheRamAliasIsOnePageAlignedOffsetBelow512MiB)
{
    EXPECT_EQ(-EINVAL, kx_ram_map_alias(MT7621_RAM_ALIAS + 1));
    EXPECT_EQ(-EINVAL, kx_ram_map_alias(0x18000000u)); // the zone's alias would pass 512 MiB
    EXPECT_EQ(-EINVAL, kx_ram_map_alias(0));
    ASSERT_EQ(0, kx_ram_map_alias(MT7621_RAM_ALIAS));
    EXPECT_EQ(0, kx_ram_map_alias(MT7621_RAM_ALIAS)); // again: the same decoding
    EXPECT_EQ(-EBUSY, kx_ram_map_alias(0x08000000u));
}

TEST(DmaMapping, DirectMappingGivesTheBoardsUncachedViewOfZeroedPages)
{
    ASSERT_EQ(0, kx_ram_map_alias(MT7621_RAM_ALIAS));
    struct Case { int group; phys_addr_t alias; };
    const Case cases[] = {{MACH_GROUP_MT7621, MT7621_RAM_ALIAS}, {4, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.group);
        mips_machgroup = c.group;
        struct device dev = {};
        const ulong32 pages_before = kx_pages_in_use();
        // Dirty pages first: the allocation must zero what it hands out.
        struct page *dirty = alloc_pages(GFP_KERNEL, 1);
        ASSERT_TRUE(dirty);
        memset(page_address(dirty), 0xa5, 2 * PAGE_SIZE);
        __free_pages(dirty, 1);

        dma_addr_t bus = 0;
        u8 *cpu = (u8 *)dma_alloc_coherent(&dev, 5000, &bus, GFP_KERNEL);
        ASSERT_NE(nullptr, cpu);
        EXPECT_EQ(0u, bus % PAGE_SIZE);
        EXPECT_GE(bus, KX_ZONE_START);
        EXPECT_LT(bus, KX_ZONE_END);
        EXPECT_EQ(phys_to_virt(bus + c.alias), (void *)cpu); // the uncached address's host place
        for (u32 i = 0; i < 5000; i++)
            ASSERT_EQ(0, cpu[i]) << i;
        // Both views are the same memory.
        cpu[4999] = 0x5a;
        EXPECT_EQ(0x5a, ((u8 *)phys_to_virt(bus))[4999]);
        EXPECT_EQ(pages_before + 2, kx_pages_in_use()); // 5000 bytes: an order-1 block
        dma_free_coherent(&dev, 5000, cpu, bus);
        EXPECT_EQ(pages_before, kx_pages_in_use());
    }
}

TEST(DmaMapping, EveryEntryPointTakesTheDevicesOwnOperations)
{
    struct device plain = {}, mapped = {};
    static const dma_map_ops ops = {.alloc = counting_alloc, .free = counting_free,
                                    .get_merge_boundary = boundary, .max_mapping_size = max_size};
    set_dma_ops(&mapped, &ops);
    dma_addr_t h = 0;
    EXPECT_EQ(g_area, dma_alloc_coherent(&mapped, 64, &h, GFP_KERNEL));
    EXPECT_EQ(0x1234u, h);
    dma_free_coherent(&mapped, 64, g_area, h);
    EXPECT_EQ(1, g_allocs);
    EXPECT_EQ(1, g_frees);
    EXPECT_EQ(0xfffu, dma_get_merge_boundary(&mapped));
    EXPECT_EQ(0x10000u, dma_max_mapping_size(&mapped));
    // The direct mapping merges nothing and has no size limit.
    EXPECT_EQ(0u, dma_get_merge_boundary(&plain));
    EXPECT_EQ(SIZE_MAX, dma_max_mapping_size(&plain));
    EXPECT_EQ(nullptr, dma_alloc_coherent(&plain, 0, &h, GFP_KERNEL));
    EXPECT_DEATH(
        {
            register_console_writer(to_stderr);
            dma_get_merge_boundary(nullptr);
        }, "!!! get_dma_ops: dev==NULL");
}
