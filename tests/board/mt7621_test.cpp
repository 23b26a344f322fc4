// MT7621 glue: entry step, SoC buses and devices, resets, restart, zones, DMA alias, interrupts.
#include <gtest/gtest.h>

#include <string>

#include "board/machine.h"
#include "platform/hw/bus.h"
#include "platform/hw/mt7621_soc.h"
#include "platform/boot/bootloader.h"
#include "platform/boot/start.h"
#include "platform/kernel/mips_time.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/irq.h"
#include "platform/kernel/of.h"
#include "platform/kernel/platform_device.h"
#include "platform/kernel/reset.h"
#include "platform/kernel/setup.h"
#include "tests/board/board_test_util.h"

// Only the address bits of these two values are compared below, so the checks hold wherever the
// linker places the entry code.
extern "C" u32 kx_entry_uncached_pc, kx_entry_cached_pc;
extern "C" void __iomem *rt_sysc_membase, *rt_memc_membase;

namespace {

// Boots the tree of a model up to the SoC bus registration.
void bring_up(int machtype, u32 opt, const char *cmdline)
{
    // The clock passed here is 440 MHz. The driver-binding test expects gic_frequency to be twice
    // that, 880000000, so the two numbers must change together.
    set_identity(machtype, opt, 440000000, cmdline);
    device_tree_init();
    arch_init_irq();
    plat_time_init();
    // A failed ASSERT returns from this helper only, so the calling test keeps running with a tree
    // that may lack its devices.
    ASSERT_EQ(0, plat_of_setup());
}

bool has_device(const char *name)
{
    device *d = bus_find_device_by_name(&platform_bus_type, nullptr, name);
    // The lookup hands back a counted reference. It is dropped at once, and after that the pointer
    // is only compared with null, not dereferenced.
    if (d)
        put_device(d);
    return d != nullptr;
}

} // namespace

TEST(EntryStep, OpensRegion3AndComputesTheSegmentAliases)
{
    kx_mt7621_hw_init();
    // Clearing after the hardware model is set up leaves only the writes of the entry step in the
    // log.
    kx_bus_log_clear();
    kernel_entry_setup();
    auto w = kx_bus_log_select("mt7621-gcr", KX_BUS_WRITE);
    // Stops the test on a wrong count, because the checks below index both entries.
    ASSERT_EQ(2u, w.size());
    // The order matters here: the register at offset 0xc8 is written before the one at 0xc0.
    EXPECT_EQ(0x1fbf80c8u, w[0].addr);
    EXPECT_EQ(0xf0000011u, w[0].value);
    EXPECT_EQ(0x1fbf80c0u, w[1].addr);
    EXPECT_EQ(0u, w[1].value);
    // The top three bits of a MIPS address choose the segment, 0xa0000000 being uncached and
    // 0x80000000 cached. The low 29 bits are the physical address and must agree, as in 0xa0001000
    // and 0x80001000.
    EXPECT_EQ(0xa0000000u, kx_entry_uncached_pc & 0xe0000000u);
    EXPECT_EQ(kx_entry_uncached_pc & 0x1fffffffu, kx_entry_cached_pc & 0x1fffffffu);
    EXPECT_EQ(0x80000000u, kx_entry_cached_pc & 0xe0000000u);
}

TEST(PlatOfSetup, CreatesADeviceForEveryEnabledNode)
{
    // The presence table below belongs to this pair of model and option word, so changing either
    // means checking each row again.
    bring_up(101, 0x10, "console=ttyS0");
    struct Case {
        const char *name;
        bool present;
    };
    // Nodes with a translated address are named by address and node name, as in
    // "1e000c00.uartlite". The cpc node instead carries its parent's name, a colon and its own
    // name. Rows marked false check that no device was made.
    const Case cases[] = {
        {"1e000000.palmbus", true},  {"1e000000.sysc", true},   {"1e000600.gpio", true},
        {"1e000b00.spi", true},      {"1e000c00.uartlite", true}, {"1e000e00.uartlite", false},
        {"1e000900.i2c", false},     {"1e140000.pcie", true},   {"1e1c0000.xhci", true},
        {"1fbc0000.interrupt-controller", true}, {"1e100000.ethernet", true},
        {"rstctrl", true},           {"kxm3-leds", true},       {"leds-from-uart2", true},
        {"kx31-leds", false},        {"beeper", false},
        {"1e000000.palmbus:cpc@1fbf0000", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.present, has_device(c.name)) << c.name;
    // Children of the SPI controller and the root ports are not platform devices.
    EXPECT_FALSE(has_device("m25p80@1"));
    // The mapping must lie in the uncached segment: physical 0x1e000000 becomes 0xbe000000, and
    // 0x1e000300 becomes 0xbe000300.
    EXPECT_EQ(KSEG1ADDR(0x1e000000), kx_iomem_addr(rt_sysc_membase));
    EXPECT_EQ(KSEG1ADDR(0x1e000300), kx_iomem_addr(rt_memc_membase));
    EXPECT_EQ(32u, zone_dma_bits);
}

namespace {
// The probe callback leaves its findings in these variables, since a driver callback has no other
// way to hand them to the test body.
int probes;
struct resource probed_mem;
int probed_irq;
int uart_probe(struct platform_device *pdev)
{
    probes++;
    // The resource is copied by value, so the test can read it after the probe has returned. The
    // pointer is used unchecked, which requires each matching node to have a memory range.
    probed_mem = *platform_get_resource(pdev, IORESOURCE_MEM, 0);
    probed_irq = platform_get_irq(pdev, 0);
    return 0;
}
// Matching goes by the third field, the compatible string. The empty last entry ends the table.
const struct of_device_id uart_ids[] = {{"", "", "ns16550a", nullptr}, {}};
struct platform_driver uart_driver = {
    .probe = uart_probe,
    .driver = {.name = "test-uart", .of_match_table = uart_ids},
};
} // namespace

TEST(PlatOfSetup, DriversBindByCompatibleWithTranslatedResources)
{
    bring_up(0, 0, "console=ttyS0,115200");
    // The devices already exist after bring_up, so the probe runs within this call and its results
    // can be read straight afterwards.
    ASSERT_EQ(0, platform_driver_register(&uart_driver));
    EXPECT_EQ(1, probes); // only uartlite@c00 is enabled
    EXPECT_EQ(0x1e000c00u, probed_mem.start);
    // The end address is inclusive: 0x1e000c00 to 0x1e000cff is 0x100 bytes.
    EXPECT_EQ(0x1e000cffu, probed_mem.end);
    // Numbers 0 to 7 are the CPU's own interrupts, so a larger one shows that the mapping went
    // through another controller.
    ASSERT_GT(probed_irq, 7);
    // Its interrupt is GIC shared 26, level-high.
    EXPECT_EQ((u32)IRQ_TYPE_LEVEL_HIGH, irqd_get_trigger_type_of((unsigned)probed_irq));
    EXPECT_EQ(KSEG1ADDR(0x1fbc0000), mips_gic_base);
    EXPECT_EQ(1u << 7, gic_reserved_cpu_vectors);
    EXPECT_EQ(880000000u, gic_frequency);
}

TEST(ResetController, LinesAbove7ToggleRstctrlBits)
{
    bring_up(0, 0, "");
    reset_controller_dev *rc = kx_reset_controller_find(of_find_node_by_path("/rstctrl"));
    ASSERT_NE(nullptr, rc);
    EXPECT_EQ(32u, rc->nr_resets);
    // Starting from zero makes each later reading show exactly the bit that one call changed.
    kx_mt7621_sysc_set(MT7621_SYSC_RSTCTRL, 0);
    EXPECT_EQ(-1, (rc->ops->assert)(rc, 6));
    EXPECT_EQ(0u, kx_mt7621_sysc_get(MT7621_SYSC_RSTCTRL));
    EXPECT_EQ(0, (rc->ops->assert)(rc, 18));
    EXPECT_EQ(1u << 18, kx_mt7621_sysc_get(MT7621_SYSC_RSTCTRL));
    EXPECT_EQ(0, rc->ops->deassert(rc, 18));
    EXPECT_EQ(0u, kx_mt7621_sysc_get(MT7621_SYSC_RSTCTRL));
    EXPECT_EQ(-1, rc->ops->deassert(rc, 0));

    // Through the framework: the Ethernet node's "fe" line (6) is refused, "eth" (23) pulses.
    device_node *eth = of_find_node_by_path("/ethernet@1e100000");
    reset_control *fe = of_reset_control_get(eth, "fe");
    reset_control *ethr = of_reset_control_get(eth, "eth");
    // Getting the control for "fe" succeeds although its line is refused; the refusal comes only
    // when it is asserted.
    ASSERT_FALSE(IS_ERR(fe));
    ASSERT_FALSE(IS_ERR(ethr));
    EXPECT_EQ(-1, reset_control_assert(fe));
    kx_bus_log_clear();
    EXPECT_EQ(0, reset_control_reset(ethr));
    auto w = kx_bus_log_select("mt7621-sysc", KX_BUS_WRITE);
    // A pulse is two writes, set then clear. The second is a plain 0 because the steps above left
    // no other bit set.
    ASSERT_EQ(2u, w.size());
    EXPECT_EQ(1u << 23, w[0].value);
    EXPECT_EQ(0u, w[1].value);
    // Errors come back encoded in the pointer, so the cast turns it into the negative error number
    // again.
    EXPECT_EQ(-ENOENT, (int)(intptr_t)of_reset_control_get(eth, "none"));
    reset_control_put(fe);
    reset_control_put(ethr);
}

TEST(Restart, PulsesTheWholeSystemReset)
{
    set_identity(0, 0, 0, "");
    plat_mem_setup();
    // Drops what the set-up wrote, so the log holds the restart alone.
    kx_bus_log_clear();
    // Under the hardware model this call returns, which lets the test inspect the writes
    // afterwards.
    machine_restart(nullptr);
    auto w = kx_bus_log_select("mt7621-sysc", KX_BUS_WRITE);
    ASSERT_EQ(2u, w.size());
    // Bit 0 of the reset register is set and then cleared.
    EXPECT_EQ(0x1e000034u, w[0].addr);
    EXPECT_EQ(1u, w[0].value);
    EXPECT_EQ(0u, w[1].value);
}

TEST(PagingInit, LimitsTheNormalZoneOnTheMt7621Group)
{
    struct Case {
        int group;
        ulong32 max_low, normal;
    };
    // On group 11 the normal zone ends at the smaller of max_low and 0xc000: 0x10000 is cut to
    // 0xc000, while 0x8000 stays. On group 4 the full 0x10000 is kept.
    const Case cases[] = {{11, 0x10000, 0xc000}, {11, 0x8000, 0x8000}, {11, 0xc000, 0xc000},
                          {4, 0x10000, 0x10000}};
    for (const Case &c : cases) {
        mips_machgroup = c.group;
        max_low_pfn = c.max_low;
        paging_init();
        EXPECT_EQ(c.normal, kx_zone_limits[ZONE_NORMAL]) << c.max_low;
        // The movable limit follows max_low even where the normal zone is cut short.
        EXPECT_EQ(c.max_low, kx_zone_limits[ZONE_MOVABLE]);
        EXPECT_TRUE(kx_pagetable_ready);
    }
}

TEST(DmaAlias, AddsTheOffsetWithinTheSegment)
{
    struct Case {
        int group;
        u32 addr, want;
    };
    // Group 11 adds 0x10000000 to the low 29 bits, then sets the uncached segment: 0x81000000
    // gives 0x01000000, then 0x11000000, then 0xb1000000. For 0x9ffff000 the sum 0x2ffff000 is
    // masked to 0x0ffff000, giving 0xaffff000. Group 4 adds nothing.
    const Case cases[] = {
        {11, 0x81000000, 0xb1000000}, {4, 0x81000000, 0xa1000000},
        {11, 0x8bfff000, 0xbbfff000}, {11, 0x9ffff000, 0xaffff000}, // wraps within 512 MiB
    };
    for (const Case &c : cases) {
        mips_machgroup = c.group;
        EXPECT_EQ(c.want, arch_dma_set_uncached(c.addr, 4096)) << std::hex << c.addr;
    }
}

TEST(TimerInterrupts, CpuNumbersWithoutAGicAndGicLocalsWithOne)
{
    // These two checks must come before bring_up, because once the GIC is set up the same calls
    // return its numbers instead.
    EXPECT_EQ((unsigned)cp0_compare_irq, get_c0_compare_int());
    EXPECT_EQ((unsigned)cp0_perfcount_irq, get_c0_perfcount_int());
    bring_up(0, 0, "");
    unsigned t = get_c0_compare_int(), p = get_c0_perfcount_int();
    EXPECT_GE(t, 8u);
    EXPECT_GE(p, 8u);
    EXPECT_NE(t, p);
    // A repeated call must return the existing mapping and not allocate another number.
    EXPECT_EQ(t, get_c0_compare_int());
}

TEST(TimerInterrupts, TheBootsTimerAndCounterSetUpAskTheBoard)
{
    const char *args[] = {"HZ=440000000", "board=kxb-t", "hw_opt=120004"};
    kx_bootloader_set_args(3, args);
    start_kernel();
    // The GIC's local interrupts, mapped once: asking again gives the same numbers.
    EXPECT_EQ((int)get_c0_compare_int(), mips_clockevent_irq);
    EXPECT_EQ((int)get_c0_perfcount_int(), mipspmu_irq);
    // Values from 8 up rule out the CPU's own interrupts.
    EXPECT_GE(mips_clockevent_irq, 8);
    EXPECT_GE(mipspmu_irq, 8);
    EXPECT_NE(mips_clockevent_irq, mipspmu_irq);
}
