// Board set-up, SoC identification, outputs, beeper, restart and halt of the AR7240-family groups,
// and what the exports do on the MT7621 group.
#include <gtest/gtest.h>

#include <cstring>

#include "board/ath.h"
#include "board/machine.h"
#include "platform/boot/bootloader.h"
#include "platform/boot/initramfs.h"
#include "platform/boot/start.h"
#include "platform/kernel/addrspace.h"
#include "platform/kernel/init.h"
#include "platform/kernel/irq.h"
#include "platform/kernel/irqflags.h"
#include "platform/kernel/mipsregs.h"
#include "platform/kernel/module_loader.h"
#include "platform/kernel/platform_device.h"
#include "platform/kernel/serial8250.h"
#include "platform/kernel/setup.h"
#include "tests/board/ath/ath_test_util.h"
#include "tests/support/log_capture.h"

using W = std::vector<std::pair<u32, u32>>;

namespace {

// Counts the probe calls since the program started; nothing here sets it back to zero.
int probes;
// The comma operator bumps the counter and then yields 0, which the driver core takes as a
// successful probe, so the device stays bound.
int count_probe(struct platform_device *) { return ++probes, 0; }

} // namespace

TEST(AthMt7621Group, ExportsAnswerWithoutHardware)
{
    kx_bootloader_set_args(kx_default_boot_argc, kx_default_boot_args);
    start_kernel();
    ASSERT_EQ(mips_machgroup, MACH_GROUP_MT7621);
    for (const char *fn : {"ath_board_setup", "ath_pci_init", "beeper_init", "ath_gpio_driver_init"}) {
        SCOPED_TRACE(fn);
        // A missing initcall must stop the test here, because the next two checks dereference the
        // result. A nonzero call_seq tells an initcall that ran and returned 0 from one that was
        // skipped.
        ASSERT_NE(initcall_find(fn), nullptr);
        EXPECT_NE(initcall_find(fn)->call_seq, 0u);
        EXPECT_EQ(initcall_find(fn)->result, 0);
    }
    // The boot's hooks must still be those of the MT7621 group: ralink_restart is in place and the
    // other two are null, so the initcalls above installed nothing of their own.
    EXPECT_EQ(_machine_restart, ralink_restart);
    EXPECT_EQ(_machine_halt, nullptr);
    EXPECT_EQ(board_be_handler, nullptr);

    // The boot fills both logs. Emptying them here makes the exact log text and the zero bus count
    // below cover just the calls in between.
    kx_bus_log_clear();
    log_reset();
    EXPECT_EQ(is_ar7240() + is_scorpion() + is_honeybee() + is_wasp() + is_new_wasp() + is_hornet(), 0);
    EXPECT_EQ(kx10_beep(440), 0);
    EXPECT_EQ(log_text(), "kx10_beep 440\n");
    EXPECT_EQ(kx20_change_gpo(0, 0x10), 1);
    EXPECT_EQ(virqs, 0u);
    EXPECT_EQ(kx_bus_log_size(), 0u) << "no register touched";

    // The driver lives on the stack, so it has to be unregistered before the test returns. It is
    // registered first; adding a device of the same name then makes the platform bus match the two
    // and call count_probe once.
    struct platform_driver drv = {.probe = count_probe, .driver = {.name = "ag7100"}};
    EXPECT_EQ(register_ag7100_driver(&drv), 0);
    EXPECT_EQ(drv.driver.owner, nullptr);
    platform_device_register_simple("ag7100", 0, nullptr, 0);
    EXPECT_EQ(probes, 1);
    unregister_ag7100_driver(&drv);
    EXPECT_FALSE(log_contains("kx10-gpio"));
}

TEST(AthBoard, SocTestsReadTheRevision)
{
    struct Case { u32 rev; int ar7240, scorpion, honeybee, wasp, new_wasp, hornet; };
    // Pairs such as 0x1130 and 0x0130, or 0x00c0 and 0x00c5, differ in the top or bottom digit yet
    // name the same chip. 0x1123 answers to both is_wasp and is_new_wasp, while 0x2122 is wasp
    // alone, and 0x0150 matches none of the six.
    const Case cases[] = {
        {0x00c0, 1, 0, 0, 0, 0, 0}, {0x00c5, 1, 0, 0, 0, 0, 0}, {0x1130, 0, 1, 0, 0, 0, 0},
        {0x0130, 0, 1, 0, 0, 0, 0}, {0x0140, 0, 0, 1, 0, 0, 0}, {0x0160, 0, 0, 1, 0, 0, 0},
        {0x2122, 0, 0, 0, 1, 0, 0}, {0x1123, 0, 0, 0, 1, 1, 0}, {0x0110, 0, 0, 0, 0, 0, 1},
        {0x1111, 0, 0, 0, 0, 0, 1}, {0x0150, 0, 0, 0, 0, 0, 0},
    };
    ath_boot({4, 1, 0});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rev);
        // The board is booted once and the revision register is rewritten for each case, so the
        // tests must read it on every call; a value cached at boot would fail from the second chip
        // on.
        kx_ath_set(ATH_RESET, ATH_RESET_REVID, c.rev);
        EXPECT_EQ(is_ar7240(), c.ar7240);
        EXPECT_EQ(is_scorpion(), c.scorpion);
        EXPECT_EQ(is_honeybee(), c.honeybee);
        EXPECT_EQ(is_wasp(), c.wasp);
        EXPECT_EQ(is_new_wasp(), c.new_wasp);
        EXPECT_EQ(is_hornet(), c.hornet);
    }
}

TEST(AthBoard, Group4SetupResetsUsbAndRegistersTheUart)
{
    ath_boot({4, 12, ATH_REV_AR7240});
    EXPECT_EQ(kx_bus_faults(), 0u) << log_text();
    // USB pulse, then the PCI set-up's reset pulse.
    W reset;
    for (auto &w : block_writes("ath-reset"))
        if (w.first == 0x24)
            reset.push_back(w);
    // Vector equality checks order and count as well as values, so an extra or swapped write to
    // 0x24 fails too.
    EXPECT_EQ(reset, (W{{0x24, 0x70}, {0x24, 0}, {0x24, 3}, {0x24, 0}}));
    EXPECT_EQ(block_writes("ath-usb"), (W{{0x04, 0x000f0000}, {0x00, 0x00020c00}}));
    // PLL divider field 1: the timer runs at half the counter frequency.
    EXPECT_EQ(ath_timer_clock, 200000000u);
    // With regshift 2 the UART's registers lie four bytes apart: register 5 is at mapbase + 0x14.
    // The input clock equals ath_timer_clock, so a wrong PLL calculation would also spoil the baud
    // rate.
    struct uart_8250_port *up = serial8250_get_port(0);
    ASSERT_TRUE(up->registered);
    EXPECT_EQ(up->port.mapbase, 0x18020000u);
    EXPECT_EQ(up->port.irq, 19u);
    EXPECT_EQ(up->port.uartclk, 200000000u);
    EXPECT_EQ(up->port.regshift, 2);
    EXPECT_EQ(up->port.iotype, UPIO_MEM);
    EXPECT_EQ(up->port.type, PORT_16550);
    EXPECT_EQ(up->port.flags, UPF_IOREMAP | UPF_BOOT_AUTOCONF | UPF_SKIP_TEST);
    // plat_mem_setup's hooks of the group.
    EXPECT_EQ(_machine_restart, ath_restart);
    EXPECT_EQ(_machine_halt, board_halt);
    EXPECT_EQ(board_be_handler, ar7240_pci_be_handler);
    EXPECT_EQ(mips_io_port_base, 0u);
}

TEST(AthBoard, ClockFromBootstrapOrPll)
{
    ath_boot({7, 26, ATH_REV_HORNET});
    EXPECT_EQ(ath_timer_clock, 200000000u);
    EXPECT_EQ(block_writes("ath-pll"), (W{{0x10, 0x00040c00}, {0x18, 0x000b7147}, {0x14, 0xc00b8000}}));
    EXPECT_EQ(board_be_handler, ar934x_pcie_be_handler);
}

TEST(AthBoard, WaspClockFromBootstrap)
{
    ath_boot({7, 1, ATH_REV_WASP});
    EXPECT_EQ(ath_timer_clock, 25000000u);
    // Set-up is run again directly, without a new boot, so the clock must be recomputed from the
    // bootstrap register: 0x10 there turns 25 MHz into 40 MHz.
    kx_ath_set(ATH_RESET, ATH_RESET_BOOTSTRAP, 0x10);
    ath_board_setup();
    EXPECT_EQ(ath_timer_clock, 40000000u);
}

TEST(AthBoard, Model38UartNeedsDebug)
{
    ath_boot({4, 38, ATH_REV_AR7240});
    EXPECT_TRUE(log_contains("Force UART disable!\n"));
    EXPECT_FALSE(serial8250_get_port(0)->registered);
}

TEST(AthBoard, Model38WithDebugKeepsItsUart)
{
    ath_boot({4, 38, ATH_REV_AR7240}, {"debug"});
    EXPECT_FALSE(log_contains("Force UART disable!"));
    EXPECT_TRUE(serial8250_get_port(0)->registered);
}

TEST(AthBoard, PerModelGpioAdjustments)
{
    // The columns are the values expected in GPIO registers 0x00, 0x30 and 0x3c, then the OR of
    // everything written to 0x0c. Presets are mostly ones, so adjustments show as cleared bits:
    // model 85's 0xffff9fff means bits 13 and 14 were cleared.
    struct Case { int model; u32 oe, out30, out3c, set_writes; };
    const Case cases[] = {
        {57, 0xffffffff, 0xffffffff, 0xffffffff, 0x10000000},
        {85, 0xffff9fff, 0xffffffff, 0xffffffff, 0},
        {86, 0xffffbfff, 0xffffff00, 0xffff00ff, 0},
        {51, 0xfffecff7, 0xffffffff, 0xffffff00, 0},
        {39, 0xffffffff, 0xffffffff, 0xffffffff, 0x100000},
    };
    ath_boot({4, 1, ATH_REV_AR7240}, {"no-buzzer"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model);
        // Only the model changes between passes. The registers must be preset again each time, or
        // bits cleared for one model would show up in the next.
        mips_machtype = c.model;
        for (u32 off : {0x00u, 0x30u, 0x3cu})
            kx_ath_set(ATH_GPIO, off, off == 0 ? 0xefffffff : 0xffffffff);
        kx_bus_log_clear();
        ath_board_setup();
        // Bit 28 starts at 0. Model 57 must set it, so its value is compared as it stands; for the
        // others the bit is forced to 1 before comparing. Model 86 leaves 0xefffbfff, which
        // becomes 0xffffbfff.
        EXPECT_EQ(kx_ath_get(ATH_GPIO, 0x00) | (c.model == 57 ? 0 : 0x10000000), c.oe);
        EXPECT_EQ(kx_ath_get(ATH_GPIO, 0x30), c.out30);
        EXPECT_EQ(kx_ath_get(ATH_GPIO, 0x3c), c.out3c);
        // ORing the writes ignores their number and order; a write of 0 counts the same as no
        // write.
        u32 set = 0;
        for (auto &w : block_writes("ath-gpio"))
            if (w.first == 0x0c)
                set |= w.second;
        EXPECT_EQ(set, c.set_writes);
    }
}

TEST(AthBoard, ChangeGpoDrivesTheOutputWord)
{
    ath_boot({4, 1, ATH_REV_AR7240});
    kx_ath_set(ATH_GPIO, 0x00, 0x100);
    kx_bus_log_clear();
    // The second argument holds bits to set, the first bits to clear. 0x10 joins the 0x100 already
    // in register 0x00, giving 0x110.
    EXPECT_EQ(kx20_change_gpo(0, 0x10), 1);
    EXPECT_EQ(block_writes("ath-gpio"), (W{{0x00, 0x110}, {0x10, 0}, {0x0c, 0x3f011}}));
    // Bit 0 cleared: outputs are no longer driven; the enables are kept for later.
    kx_ath_set(ATH_GPIO, 0x00, 0x111);
    kx_bus_log_clear();
    EXPECT_EQ(kx20_change_gpo(1, 0), 1);
    EXPECT_EQ(block_writes("ath-gpio"), (W{{0x10, 1}}));
    kx_bus_log_clear();
    // Setting bit 0 again writes 0x3f011, the same word as the first call, so the 0x10 set there
    // has survived the call that cleared bit 0.
    kx20_change_gpo(0, 1);
    EXPECT_EQ(block_writes("ath-gpio"), (W{{0x00, 0x111}, {0x10, 0}, {0x0c, 0x3f011}}));
}

TEST(AthBoard, TimerBeeperTogglesItsLine)
{
    ath_boot({7, 1, ATH_REV_HORNET});
    const u32 line = 0x2000;
    EXPECT_EQ(kx_ath_get(ATH_RESET, 0x04), 200000000u / 1000);
    auto timer_fires = [] {
        kx_ath_set(ATH_RESET, 0x10, 1); // timer expired
        set_c0_cause(1u << (CAUSEB_IP + 6));
        plat_irq_dispatch();
        clear_c0_cause(1u << (CAUSEB_IP + 6));
    };
    // The tone is off after set-up: the timer interrupt is disabled (and masked when it comes).
    timer_fires();
    EXPECT_EQ(kx_ath_get(ATH_GPIO, 0x08) & line, 0u);
    EXPECT_EQ(kx_ath_get(ATH_RESET, 0x14) & 1, 0u);
    EXPECT_EQ(kx10_beep(1000), 0);
    EXPECT_TRUE(log_contains("kx10_beep 1000\n"));
    // The line toggles at each expiry, so a period takes two: 200000000 / (2 * 1000) = 100000
    // counts for 1000 Hz.
    EXPECT_EQ(kx_ath_get(ATH_RESET, 0x04), 100000u);
    EXPECT_EQ(kx_ath_get(ATH_RESET, 0x14) & 1, 1u);
    // Three expiries leave the line high, so the check after kx10_beep(0) shows that switching off
    // drives it low and does not merely stop the toggling.
    for (u32 expect : {line, 0u, line}) {
        timer_fires();
        EXPECT_EQ(kx_ath_get(ATH_GPIO, 0x08) & line, expect);
    }
    kx10_beep(0);
    EXPECT_EQ(kx_ath_get(ATH_GPIO, 0x08) & line, 0u);
}

TEST(AthBoard, DmaBeeperFillsPeriods)
{
    ath_boot({4, 1, ATH_REV_AR7240});
    EXPECT_EQ(block_writes("ath-audio"), (W{{0x30, 2}, {0x04, 7}}));
    EXPECT_EQ(block_writes("ath-audio2"), (W{{0x00, 0x010101ff}, {0x04, 0}}));
    EXPECT_EQ(kx_ath_get(ATH_GPIO, 0x28), 0x20000u);
    kx_bus_log_clear();
    kx10_beep(1000);
    W dma = block_writes("ath-dma");
    ASSERT_EQ(dma.size(), 3u);
    EXPECT_EQ(dma[1], (std::pair<u32, u32>{0x48, 0x2000}));
    EXPECT_EQ(dma[2], (std::pair<u32, u32>{0x44, 3}));
    // The first DMA write carries the buffer's physical address, which is turned back into a
    // pointer to inspect the samples. The pointer is used again at the end to see the same buffer
    // silenced.
    const u8 *buf = (const u8 *)phys_to_virt(dma[0].second);
    int rises = 0, ones = 0, prev = 0;
    for (u32 b = 0; b < 8192; b++) {
        // Bytes are swapped within each 16-bit pair, bits run from the top down: bit 0 is the top
        // bit of buf[1], bit 8 the top bit of buf[0].
        int bit = (buf[(b / 8) ^ 1] >> (7 - b % 8)) & 1;
        rises += bit && !prev;
        ones += bit;
        prev = bit;
    }
    // prev starts at 0, so a buffer that begins high counts as a rise. 52 periods in 8192 bits are
    // about 157 bits each; the tolerance on ones allows one bit of rounding per period.
    EXPECT_EQ(rises, 52);
    EXPECT_EQ(buf[1], 0xff) << "bit 0 sits in byte 0 ^ 1, most significant first";
    EXPECT_NEAR(ones, 4096, 52);
    // The DMA interrupt re-arms the transfer.
    kx_bus_log_clear();
    generic_handle_irq(23);
    EXPECT_EQ(block_writes("ath-dma"), (W{{0x48, 0x2000 & ~0xffu}, {0x44, 3}}));
    kx10_beep(0);
    for (u32 i = 0; i < 1024; i++)
        ASSERT_EQ(buf[i], 0) << i;
}

TEST(AthBoard, RestartResetsTheChip)
{
    ath_boot({4, 1, ATH_REV_AR7240});
    kx_bus_log_clear();
    machine_restart(nullptr);
    EXPECT_EQ(kx_ath_chip_resets(), 1u);
    EXPECT_EQ(block_writes("ath-reset"), (W{{0x24, 0x1000000}}));
}

TEST(AthBoard, HornetRestartWaitsForTheUartAtMostOneSecond)
{
    ath_boot({7, 1, ATH_REV_HORNET}, {}, 500);
    // The busy bit never clears, so only the time limit can end the wait. The reset must still
    // follow, here through register 0x1c where the group 4 board uses 0x24.
    kx_regfile_busy(kx_ath_regs(ATH_UART), 0x04, 1u << 14, KX_BUSY_STUCK);
    kx_regfile_set_busy(kx_ath_regs(ATH_UART), 0x04);
    kx_bus_log_clear();
    machine_restart(nullptr);
    size_t uart_reads = kx_bus_log_select("ath-uart", KX_BUS_READ).size();
    EXPECT_GE(uart_reads, 499u);
    EXPECT_LE(uart_reads, 501u);
    EXPECT_EQ(block_writes("ath-reset"), (W{{0x1c, 0x1000000}}));
}

TEST(AthBoard, HaltSpinsWithInterruptsOff)
{
    ath_boot({4, 1, ATH_REV_AR7240});
    // machine_halt loops forever on a board; the budget lets the simulated CPU leave the loop
    // after 100 spins so the checks can run.
    kx_cpu_set_spin_budget(100);
    kx_bus_log_clear();
    machine_halt();
    EXPECT_TRUE(irqs_disabled());
    EXPECT_EQ(kx_cpu_spins(), 100u);
    EXPECT_EQ(kx_bus_log_size(), 0u);
}

#ifdef KX_MIPS
// Where module code really runs: a module calls the exports on the running MT7621 board.
TEST(AthMt7621Group, ModuleCallsTheExports)
{
    kx_boot_ram_map();
    kx_bootloader_set_args(kx_default_boot_argc, kx_default_boot_args);
    // The initrd has to be in place before start_kernel, because the module is loaded by path from
    // the file system unpacked from it.
    ASSERT_EQ(0, kx_bootloader_place_initrd(kx_initramfs_xz, kx_initramfs_xz_size));
    start_kernel();
    kx_bus_log_clear();
    struct module *mod = nullptr;
    ASSERT_EQ(0, kx_load_module_file("/lib/modules/kxath.ko", "", &mod));
    EXPECT_TRUE(log_contains("kxath: machine group 11\n"));
    EXPECT_TRUE(log_contains("kxath: is_ar7240 0 is_scorpion 0 is_honeybee 0 is_wasp 0 "
                             "is_new_wasp 0 is_hornet 0\n"));
    EXPECT_TRUE(log_contains("kxath: kx20_change_gpo(0, 0x10) = 1\n"));
    EXPECT_TRUE(log_contains("kx10_beep 440\n"));
    EXPECT_TRUE(log_contains("kxath: kx10_beep(440) = 0\n"));
    EXPECT_TRUE(log_contains("kxath: virqs = 0x0\n"));
    // No probe is expected here, unlike the test above, which adds a matching device itself.
    EXPECT_TRUE(log_contains("kxath: register_ag7100_driver = 0, probes 0\n"));
    EXPECT_EQ(kx_bus_faults(), 0u);
}
#endif
