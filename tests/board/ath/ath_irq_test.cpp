// Cascaded interrupt controllers of groups 4 and 7, the virtual interrupts, and the GPIO driver.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/ath.h"
#include "board/machine.h"
#include "platform/boot/start.h"
#include "platform/boot/bootloader.h"
#include "platform/kernel/gpio.h"
#include "platform/kernel/init.h"
#include "platform/kernel/irqchip.h"
#include "platform/kernel/mipsregs.h"
#include "platform/kernel/platform_device.h"
#include "tests/board/ath/ath_test_util.h"
#include "tests/support/log_capture.h"

namespace {

// Handlers append here, so the order of entries is the order of dispatch. The expectations assume
// it is empty when a test begins.
std::vector<int> seen;

irqreturn_t record(int irq, void *)
{
    seen.push_back(irq);
    return IRQ_HANDLED;
}

// A device that drops its miscellaneous interrupt line once handled.
irqreturn_t record_and_clear(int irq, void *)
{
    seen.push_back(irq);
    // Miscellaneous interrupts start at 16, so irq 21 is bit 5: a pending word of 0x22 becomes
    // 0x02. Without this the same line would still be pending on the next pass.
    kx_ath_set(ATH_RESET, 0x10, kx_ath_get(ATH_RESET, 0x10) & ~(1u << (irq - 16)));
    return IRQ_HANDLED;
}

// Raises one CPU interrupt line in the cause register, runs the dispatcher once and drops the line
// again. One call is therefore one pass, and a test that expects two interrupts in turn has to
// call it twice.
void cpu_line(unsigned line)
{
    set_c0_cause(1u << (CAUSEB_IP + line));
    plat_irq_dispatch();
    clear_c0_cause(1u << (CAUSEB_IP + line));
}

std::string chip(unsigned irq)
{
    irq_chip *c = irq_get_chip(irq);
    // A missing chip reads as "-", so the parameter table can say "no chip" with a plain string.
    return c ? c->name : "-";
}

std::string action(unsigned irq)
{
    const char *n = kx_irq_action_name(irq);
    return n ? n : "-";
}

} // namespace

struct IrqCase {
    int group, machtype;
    const char *misc, *pci;
};

class AthIrqChips : public testing::TestWithParam<IrqCase> {};

TEST_P(AthIrqChips, ChipsHandlersAndCascadesByGroup)
{
    const IrqCase &c = GetParam();
    ath_boot({c.group, c.machtype, ATH_REV_AR7240}, {"no-buzzer"});
    EXPECT_EQ(chip(16), c.misc);
    EXPECT_EQ(chip(23), c.misc);
    EXPECT_EQ(chip(48), c.pci);
    EXPECT_EQ(chip(51), c.pci);
    EXPECT_EQ(chip(96), "KX20 GPIO");
    EXPECT_EQ(chip(127), "KX20 GPIO");
    EXPECT_EQ(chip(1), "MIPS");
    EXPECT_EQ(chip(64), "virq");
    EXPECT_EQ(chip(95), "virq");
    EXPECT_EQ(action(6), "cascade");
    EXPECT_EQ(action(18), "gpio-cascade");
    EXPECT_EQ(action(1), "virq-cascade");
    EXPECT_EQ(action(2), std::string(c.pci) == "-" ? "-" : "pci-cascade");
    EXPECT_EQ(kx_irq_get_handler(1), handle_percpu_irq);
    EXPECT_EQ(kx_irq_get_handler(64), handle_edge_irq);
    EXPECT_EQ(kx_irq_get_handler(16), handle_level_irq);
    EXPECT_EQ(kx_irq_get_handler(100), handle_level_irq);
}

// Group 4 appears twice because the group alone does not decide: machine type 1 gets the PCI chip
// and type 13 does not.
INSTANTIATE_TEST_SUITE_P(Groups, AthIrqChips,
                         testing::Values(IrqCase{4, 1, "KX10", "KX10 PCI"}, IrqCase{4, 13, "KX10", "-"},
                                         IrqCase{7, 1, "KX20", "-"}));

TEST(AthIrq, VirtualInterruptsInBitOrder)
{
    ath_boot({7, 1, ATH_REV_WASP}, {"no-buzzer"});
    for (unsigned i : {64u, 66u, 67u})
        ASSERT_EQ(request_irq(i, record, 0, "v", nullptr), 0);
    // Bits 0 and 2 stand for interrupts 64 and 66. Interrupt 67 has a handler too but its bit is
    // clear, so it must not show up in seen.
    virqs = 0x5;
    cpu_line(1);
    EXPECT_EQ(seen, (std::vector<int>{64, 66}));
    EXPECT_EQ(virqs, 0u) << "each acknowledge clears its bit";
    EXPECT_EQ(read_c0_cause() & (1u << (CAUSEB_IP + 1)), 0u);
}

TEST(AthIrq, MiscellaneousHighestFirst)
{
    ath_boot({4, 1, ATH_REV_AR7240}, {"no-buzzer"});
    ASSERT_EQ(request_irq(17, record_and_clear, 0, "a", nullptr), 0);
    ASSERT_EQ(request_irq(21, record_and_clear, 0, "b", nullptr), 0);
    // 0x26 is bits 1, 2 and 5, which are interrupts 17, 18 and 21; 18 is the line the GPIO cascade
    // sits on.
    EXPECT_EQ(kx_ath_get(ATH_RESET, 0x14), 0x26u) << "GPIO cascade, 17 and 21 enabled";
    // Makes 17 (bit 1) and 21 (bit 5) pending together, so that one pass has to choose between
    // them.
    kx_ath_set(ATH_RESET, 0x10, 0x22);
    kx_bus_log_clear();
    cpu_line(6);
    EXPECT_EQ(seen, (std::vector<int>{21}));
    // KX10: masked and unmasked around the handler, each write read back.
    std::vector<kx_bus_access> acc = kx_bus_log_select("ath-reset");
    std::vector<std::pair<u32, u32>> writes = block_writes("ath-reset");
    // Bit 5 leaves the mask while 21 is handled (0x26 to 0x06) and returns afterwards.
    EXPECT_EQ(writes, (std::vector<std::pair<u32, u32>>{{0x14, 0x06}, {0x14, 0x26}}));
    // This selection holds reads as well as writes, so a read in last place shows that the final
    // unmask was read back.
    EXPECT_EQ(acc.back().dir, KX_BUS_READ);
    cpu_line(6);
    // The handler of 21 dropped its own bit, which leaves 17 for the second pass and nothing for
    // the third.
    EXPECT_EQ(seen, (std::vector<int>{21, 17}));
    cpu_line(6);
    EXPECT_EQ(seen.size(), 2u) << "nothing pending";
}

TEST(AthIrq, Group7AcknowledgeClearsTheStatusBit)
{
    ath_boot({7, 1, ATH_REV_WASP}, {"no-buzzer"});
    ASSERT_EQ(request_irq(20, record, 0, "a", nullptr), 0);
    // Bit 4 is interrupt 20. The plain record handler leaves the register alone, so the zero found
    // below has to come from the chip's acknowledge.
    kx_ath_set(ATH_RESET, 0x10, 0x10);
    cpu_line(6);
    EXPECT_EQ(seen, (std::vector<int>{20}));
    EXPECT_EQ(kx_ath_get(ATH_RESET, 0x10), 0u);
}

TEST(AthIrq, PciInterruptsCascadeTo48To51)
{
    ath_boot({4, 1, ATH_REV_AR7240}, {"no-buzzer"});
    for (unsigned i = 48; i <= 51; i++)
        ASSERT_EQ(request_irq(i, record, 0, "pci", nullptr), 0);
    // Requesting 48 to 51 sets enable bits 0 to 3.
    EXPECT_EQ(kx_ath_get(ATH_RESET, 0x1c), 0xfu);
    // The first three values raise one line each. The last, 6, raises bits 1 and 2 together and
    // gives 50 alone, so the higher line wins and one pass dispatches one interrupt.
    for (u32 status : {1u, 2u, 4u, 6u}) {
        kx_ath_set(ATH_RESET, 0x18, status);
        kx_bus_log_clear();
        cpu_line(2);
        // The DDR write buffer is flushed twice before the dispatch.
        EXPECT_EQ(block_writes("ath-ddr"), (std::vector<std::pair<u32, u32>>{{0xa8, 1}, {0xa8, 1}}));
    }
    EXPECT_EQ(seen, (std::vector<int>{48, 49, 50, 50}));
    // Bit 3 is enabled, since 51 was requested, yet it reaches no handler and the count stays at
    // four.
    kx_ath_set(ATH_RESET, 0x18, 8); // outside the three lines
    cpu_line(2);
    EXPECT_EQ(seen.size(), 4u);
}

TEST(AthIrq, GpioBothEdges)
{
    ath_boot({4, 1, ATH_REV_AR7240}, {"no-buzzer"});
    ASSERT_EQ(request_irq(96 + 5, record, 0, "button", nullptr), 0);
    const u32 bit = 1u << 5;
    EXPECT_EQ(kx_ath_get(ATH_GPIO, 0x1c) & bit, bit) << "polarity = inverse of the low input";
    EXPECT_EQ(kx_ath_get(ATH_GPIO, 0x18) & bit, bit);
    EXPECT_EQ(kx_ath_get(ATH_GPIO, 0x14) & bit, bit);
    EXPECT_EQ(kx_ath_get(ATH_GPIO, 0x24) & bit, bit);
    // The input is low and the polarity bit is set for high, so nothing is pending yet.
    cpu_line(6);
    EXPECT_TRUE(seen.empty());
    // Starts from low, so each value is a change of level. The first pass dispatches and flips the
    // polarity bit to the inverse of the new level; the second pass then finds a steady level that
    // no longer matches and must stay silent. With the input high, the polarity bit ends at 0.
    for (u32 level : {bit, 0u, bit}) {
        kx_ath_gpio_set_input(level);
        size_t before = seen.size();
        cpu_line(6);
        cpu_line(6);
        EXPECT_EQ(seen.size(), before + 1) << "one dispatch per change of level";
        EXPECT_EQ(kx_ath_get(ATH_GPIO, 0x1c) & bit, level ^ bit);
    }
    disable_irq(96 + 5);
    EXPECT_EQ(kx_ath_get(ATH_GPIO, 0x14) & bit, 0u);
    EXPECT_EQ(kx_ath_get(ATH_GPIO, 0x24) & bit, 0u);
}

TEST(AthGpio, RegisteredOnTheMt7621GroupWithoutProbing)
{
    // Boots with the default arguments instead of ath_boot. The driver's initcall succeeds, but no
    // chip with its label may appear among the first 64 GPIO numbers.
    kx_bootloader_set_args(kx_default_boot_argc, kx_default_boot_args);
    start_kernel();
    EXPECT_EQ(initcall_find("ath_gpio_driver_init")->result, 0);
    EXPECT_FALSE(log_contains("kx10-gpio"));
    for (unsigned g = 0; g < 64; g++) {
        struct gpio_chip *c = gpio_to_chip(g);
        ASSERT_TRUE(!c || strcmp(c->label, "cpu-gpio-pins")) << g;
    }
}

struct GpioCase {
    // Goes into the platform data and also selects the polarity of the direction register: with 0
    // a set bit means output, with 1 a set bit means input.
    uintptr_t flags;
    u32 oe_after_out, oe_after_in;
};

class AthGpioLines : public testing::TestWithParam<GpioCase> {};

TEST_P(AthGpioLines, LinesThroughTheChip)
{
    const GpioCase &c = GetParam();
    using W = std::vector<std::pair<u32, u32>>;
    ath_boot({4, 1, ATH_REV_AR7240}, {"no-buzzer"});
    // Starts with the lines as inputs in either polarity: all ones when a set bit means input,
    // otherwise 0.
    kx_ath_set(ATH_GPIO, 0x00, c.flags ? 0xffffffff : 0);
    kx_ath_set(ATH_GPIO, 0x34, 0xffffffff);
    struct platform_device *pdev = platform_device_alloc("kx10-gpio", -1);
    // The flags travel as an integer in the pointer itself; it points at nothing.
    pdev->dev.platform_data = (void *)(c.flags | 2);
    ASSERT_EQ(platform_device_add(pdev), 0);
    struct gpio_chip *chip = gpio_to_chip(3);
    ASSERT_NE(chip, nullptr);
    EXPECT_STREQ(chip->label, "cpu-gpio-pins");
    EXPECT_EQ(gpio_to_chip(28), nullptr);
    EXPECT_EQ(kx_ath_get(ATH_GPIO, 0x34), 0x00ffffffu);
    kx_bus_log_clear();
    EXPECT_EQ(gpio_direction_output(3, 1), 0);
    EXPECT_EQ(block_writes("ath-gpio"), (W{{0x0c, 0x8}, {0x00, c.oe_after_out}}));
    gpio_direction_input(3);
    EXPECT_EQ(kx_ath_get(ATH_GPIO, 0x00), c.oe_after_in);
    kx_ath_set(ATH_GPIO, 0x00, 0); // the model drives no line: the input shows the outside level
    kx_ath_gpio_set_input(0x10);
    EXPECT_EQ(gpio_get_value(4), 1);
    EXPECT_EQ(gpio_to_irq(5), 101);
}

INSTANTIATE_TEST_SUITE_P(Polarity, AthGpioLines,
                         testing::Values(GpioCase{0, 0x8, 0}, GpioCase{1, 0xfffffff7, 0xffffffff}));
