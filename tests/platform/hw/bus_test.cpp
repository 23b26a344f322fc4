// The bus of register blocks, MMIO reaching it through ioremap cookies, and the register-file model.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/hw/bus.h"
#include "platform/hw/regfile.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/io.h"
#include "platform/kernel/printk.h"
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

// A block of 16 bytes of plain memory that records the widths it was reached with.
struct scratch {
    u8 bytes[16];
    unsigned last_width;
};

u32 scratch_read(void *ctx, u32 off, unsigned width)
{
    scratch *s = (scratch *)ctx;
    s->last_width = width;
    u32 v = 0;
    memcpy(&v, s->bytes + off, width);
    return v;
}

void scratch_write(void *ctx, u32 off, u32 value, unsigned width)
{
    scratch *s = (scratch *)ctx;
    s->last_width = width;
    memcpy(s->bytes + off, &value, width);
}

class Bus : public testing::Test {
protected:
    void SetUp() override
    {
        kx_bus_reset();
        ASSERT_EQ(0, kx_bus_register(&blk));
    }
    scratch mem{};
    kx_bus_block blk{.base = 0x1e000b00, .size = 16, .read = scratch_read, .write = scratch_write,
                     .ctx = &mem, .name = "spi"};
};

} // namespace

TEST_F(Bus, IoremapReachesTheModelAndTheLogRecordsIt)
{
    u8 __iomem *base = (u8 __iomem *)ioremap(0x1e000b00, 16);
    EXPECT_EQ(kx_iomem(0xbe000b00u), (void __iomem *)base); // the KSEG1 address, as on the board
    writel(0x11223344, base + 4);
    EXPECT_EQ(0x11223344u, readl(base + 4));
    EXPECT_EQ(0x3344u, readw(base + 4));
    EXPECT_EQ(2u, mem.last_width);
    EXPECT_EQ(0x22u, readb(base + 6));
    EXPECT_EQ(0x44332211u, ioread32be(base + 4));
    iowrite16be(0xabcd, base + 8);
    EXPECT_EQ(0xabu, mem.bytes[8]); // most significant byte first
    EXPECT_EQ(0xcdu, mem.bytes[9]);
    __raw_writel(5, base);
    EXPECT_EQ(5u, readl_relaxed(base));
    EXPECT_EQ(5u, kx_mmio_read32(KSEG1ADDR(0x1e000b00u))); // a raw KSEG1 address needs no ioremap
    kx_mmio_write8(0x9e000b0fu, 0x7e);                     // nor does KSEG0
    EXPECT_EQ(0x7eu, mem.bytes[15]);

    const kx_bus_access first = kx_bus_log_entry(0);
    EXPECT_EQ(0x1e000b04u, first.addr);
    EXPECT_EQ(0x11223344u, first.value);
    EXPECT_EQ(4u, first.width);
    EXPECT_EQ(KX_BUS_WRITE, first.dir);
    EXPECT_FALSE(first.fault);
    EXPECT_STREQ("spi", first.block);
    EXPECT_EQ(4u, kx_bus_log_select("spi", KX_BUS_WRITE).size());
    EXPECT_EQ(6u, kx_bus_log_select(nullptr, KX_BUS_READ).size());
    EXPECT_EQ(0u, kx_bus_log_select("").size()); // no faults
    EXPECT_EQ(0u, kx_bus_faults());
    kx_bus_log_clear();
    EXPECT_EQ(0u, kx_bus_log_size());
    iounmap(base);
}

TEST_F(Bus, AccessToNothingIsReported)
{
    int lines = log_count("bus: unmapped read of 4 bytes at 0x1e000b10");
    void __iomem *past = ioremap(0x1e000b10, 4); // just after the block
    EXPECT_EQ(0xffffffffu, readl(past));
    EXPECT_EQ(0xffu, readb(past));
    writew(1, past);
    EXPECT_EQ(3u, kx_bus_faults());
    EXPECT_EQ(lines + 1, log_count("bus: unmapped read of 4 bytes at 0x1e000b10"));
    EXPECT_EQ(1, log_count("bus: unmapped write of 2 bytes at 0x1e000b10"));
    auto faults = kx_bus_log_select("");
    ASSERT_EQ(3u, faults.size());
    EXPECT_TRUE(faults[2].fault);
    EXPECT_EQ(KX_BUS_WRITE, faults[2].dir);
    // A cookie that is no MMIO address at all faults the same way.
    EXPECT_EQ(0xffffffffu, readl(kx_iomem(0x00001000u)));
    EXPECT_EQ(4u, kx_bus_faults());

    // An unregistered block is gone from the bus.
    kx_bus_unregister(&blk);
    EXPECT_EQ(0xffffffffu, kx_mmio_read32(0xbe000b00u));
    EXPECT_EQ(5u, kx_bus_faults());
    kx_bus_reset();
    EXPECT_EQ(0u, kx_bus_faults());
    EXPECT_EQ(0u, kx_bus_log_size());
}

TEST_F(Bus, RegistrationRefusesOverlapsAndEmptyBlocks)
{
    kx_bus_block overlap{.base = 0x1e000b0c, .size = 8, .read = scratch_read, .name = "x"};
    kx_bus_block empty{.base = 0x1e001000, .size = 0, .name = "y"};
    kx_bus_block wraps{.base = 0xfffffff0u, .size = 0x20, .name = "z"};
    kx_bus_block next{.base = 0x1e000b10, .size = 4, .read = scratch_read, .ctx = &mem, .name = "n"};
    EXPECT_EQ(-EBUSY, kx_bus_register(&overlap));
    EXPECT_EQ(-EINVAL, kx_bus_register(&empty));
    EXPECT_EQ(-EINVAL, kx_bus_register(&wraps));
    EXPECT_EQ(0, kx_bus_register(&next)); // adjacent is fine
    EXPECT_EQ(&next, kx_bus_find(0x1e000b13));
    EXPECT_EQ(&blk, kx_bus_find(0x1e000b0f));
    EXPECT_EQ(nullptr, kx_bus_find(0x1e000b14));
}

TEST_F(Bus, HighPhysicalAddressesMapThroughTheVmallocRange)
{
    kx_bus_block pcie{.base = 0x60000000u, .size = 0x100, .read = scratch_read,
                      .write = scratch_write, .ctx = &mem, .name = "pcie-mem"};
    ASSERT_EQ(0, kx_bus_register(&pcie));
    void __iomem *win = ioremap(0x60000008u, 8);
    u32 va = kx_iomem_addr(win);
    EXPECT_GE(va, VMALLOC_START);
    EXPECT_LT(va, VMALLOC_END);
    EXPECT_EQ(8u, va & 0xfff); // the offset within the page is kept
    writel(0xcafe, win);
    EXPECT_EQ(0xcafeu, kx_bus_log_entry(0).value);
    EXPECT_EQ(0x60000008u, kx_bus_log_entry(0).addr);
    EXPECT_EQ(0u, kx_vmalloc_areas()); // I/O windows are no vmalloc memory
    iounmap(win);
    EXPECT_EQ(0xffffffffu, readl(win)); // unmapped cookie: a fault
    EXPECT_EQ(1u, kx_bus_faults());
    EXPECT_EQ(nullptr, ioremap(0x1000, 0));
}

TEST_F(Bus, BlockCopiesUseWordsWhereAligned)
{
    u8 __iomem *base = (u8 __iomem *)ioremap(0x1e000b00, 16);
    const u8 src[7] = {1, 2, 3, 4, 5, 6, 7};
    memcpy_toio(base + 1, src, 7); // bytes to 4, a word, then none
    EXPECT_EQ(0, memcmp(mem.bytes + 1, src, 7));
    auto w = kx_bus_log_select("spi", KX_BUS_WRITE);
    ASSERT_EQ(4u, w.size());
    EXPECT_EQ(4u, w[3].width);
    u8 dst[7];
    memcpy_fromio(dst, base + 1, 7);
    EXPECT_EQ(0, memcmp(dst, src, 7));
    memset_io(base, 0, 16);
    EXPECT_EQ(0u, mem.bytes[4]);
}

TEST(Regfile, RegisterBehaviours)
{
    kx_bus_reset();
    kx_regfile rf;
    ASSERT_EQ(0, kx_regfile_init(&rf, "sysc", 0x1e000000, 0x40, nullptr));
    ASSERT_EQ(0, kx_regfile_register(&rf));
    kx_regfile_reset_value(&rf, 0x00, 0x00000086); // chip id: read-only
    kx_regfile_ro(&rf, 0x00, 0xffffffff);
    kx_regfile_w1c(&rf, 0x04, 0x0000000f);         // status: write one to clear
    kx_regfile_set(&rf, 0x04, 0x000000f5);
    kx_regfile_busy(&rf, 0x08, BIT(31), 2);        // command: busy for two polls
    kx_regfile_busy(&rf, 0x0c, BIT(0), KX_BUSY_STUCK);
    u8 __iomem *base = (u8 __iomem *)ioremap(0x1e000000, 0x40);

    writel(0x12345678, base);
    EXPECT_EQ(0x86u, readl(base));

    writel(0x00000003, base + 4); // clears bits 0 and 1 only; plain bits take the written value
    EXPECT_EQ(0x04u, readl(base + 4));
    writeb(0x04, base + 5); // byte lane 1: leaves the w1c bits of lane 0 alone
    EXPECT_EQ(0x0404u, readl(base + 4));

    writel(BIT(31) | 0x12, base + 8);
    EXPECT_EQ(BIT(31) | 0x12, readl(base + 8));
    EXPECT_EQ(BIT(31) | 0x12, readl(base + 8));
    EXPECT_EQ(0x12u, readl(base + 8)); // cleared after two polls
    EXPECT_EQ(0x12u, readl(base + 8));

    writel(1, base + 0xc);
    for (int i = 0; i < 50; i++)
        ASSERT_EQ(1u, readl(base + 0xc)); // stuck
    kx_regfile_busy(&rf, 0x08, BIT(31), 1);
    kx_regfile_set_busy(&rf, 0x08); // the model starts an operation itself
    EXPECT_EQ(BIT(31) | 0x12, readl(base + 8));
    EXPECT_EQ(0x12u, readl(base + 8));

    writew(0xbeef, base + 0x12); // upper half of a plain register
    EXPECT_EQ(0xbeef0000u, kx_regfile_get(&rf, 0x10));
    EXPECT_EQ(0xefu, readb(base + 0x12));
    EXPECT_EQ(0u, kx_bus_faults());
    kx_regfile_destroy(&rf);
    EXPECT_EQ(0xffffffffu, readl(base));
}

TEST(Regfile, HooksSeeReadsAndWrites)
{
    kx_bus_reset();
    struct counter {
        u32 reads;
        u32 last_old, last_written;
    } c{};
    kx_regfile rf;
    ASSERT_EQ(0, kx_regfile_init(&rf, "mdio", 0x1e110000, 0x10, &c));
    ASSERT_EQ(0, kx_regfile_register(&rf));
    kx_regfile_on_read(&rf, 0x4, [](kx_regfile *r, u32, u32 v) {
        return v + ++((counter *)r->ctx)->reads;
    });
    kx_regfile_on_write(&rf, 0x8, [](kx_regfile *r, u32 off, u32 old, u32 written) {
        counter *k = (counter *)r->ctx;
        k->last_old = old;
        k->last_written = written;
        kx_regfile_set(r, off + 4, written ^ 0xffff); // a write that answers in the next register
    });
    kx_regfile_set(&rf, 0x8, 0xaa00);
    EXPECT_EQ(1u, kx_mmio_read32(0xbe110004u));
    EXPECT_EQ(2u, kx_mmio_read32(0xbe110004u));
    kx_mmio_write8(0xbe110008u, 0x55);
    EXPECT_EQ(0xaa00u, c.last_old);
    EXPECT_EQ(0xaa55u, c.last_written);
    EXPECT_EQ(0x55aau, kx_mmio_read32(0xbe11000cu));
    kx_regfile_destroy(&rf);
}
