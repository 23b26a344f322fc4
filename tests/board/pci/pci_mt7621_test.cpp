// The PCIe host probe: reset and clock sequence by chip id, PHY settings by crystal, link
// detection and the ports switched off, the coherence region, and "disable-pci".
#include <gtest/gtest.h>

#include "board/pci/pci-mt7621.h"
#include "platform/hw/bus.h"
#include "platform/hw/mt7621_pcie.h"
#include "platform/hw/mt7621_soc.h"
#include "platform/kernel/io.h"
#include "platform/kernel/mips_cm.h"
#include "platform/kernel/pci.h"
#include "platform/kernel/time.h"
#include "tests/board/pci/pcie_test_util.h"
#include "tests/support/log_capture.h"

namespace {

// kRst is a full bus address because it is compared with logged addresses, whereas kClk is an
// offset for the register getter.
constexpr u32 kRst = 0x1e000034, kClk = 0x30;

// The values keep the order in which they were written, so a test can read index 0, 1, 2 and so on
// as steps of the reset sequence. Writes to other registers of the block are left out.
std::vector<u32> rstctrl_writes()
{
    std::vector<u32> out;
    for (const kx_bus_access &a : kx_bus_log_select("mt7621-sysc", KX_BUS_WRITE))
        if (a.addr == kRst)
            out.push_back(a.value);
    return out;
}

// Gives lower-case digits with no prefix or padding, so 0x00030101 becomes "30101". That is also
// valid in a test name.
std::string hex(u32 v)
{
    char b[16];
    snprintf(b, sizeof b, "%x", v);
    return b;
}

std::string rst_line(const char *what, u32 v)
{
    char b[64];
    snprintf(b, sizeof b, "%s PCIe RST: RALINK_RSTCTRL = %x", what, v);
    return b;
}

} // namespace

TEST(PcieProbe, BringsUpTheLinkedPortsInOrder)
{
    pcie_boot({});
    // Logs and start time are taken after the boot, so that everything measured below belongs to
    // the probe.
    log_reset();
    kx_bus_log_clear();
    u64 t0 = kx_clock_now_ns();
    ASSERT_EQ(0, pcie_register_driver());

    auto lines = log_lines();
    // The reset lines are built from the values seen on the bus, so the log must report what was
    // really written. The release value is expected twice, once on each side of the crystal line.
    std::vector<std::string> expect = {
        rst_line("pull", rstctrl_writes()[0]),
        rst_line("release", rstctrl_writes()[1]),
        "***** Xtal 25MHz *****",
        rst_line("release", rstctrl_writes()[1]),
        "Port 0 N_FTS = 1b2c1b",
        "Port 1 N_FTS = 1b2c1b",
        "Port 2 N_FTS = 1b2c1b",
        "PCIE2 no card, disable it(RST&CLK)",
        "PCIE0 enabled",
        "PCIE1 enabled",
        "PCI coherence region base: 0x60000000, mask/settings: 0xf0000002",
    };
    int at = 0;
    for (const std::string &e : expect) {
        int i = find_line(lines, e, at);
        EXPECT_GE(i, at) << "missing or out of order: " << e;
        // Moving past each hit keeps one log line from satisfying two expectations, which matters
        // for the repeated release line.
        if (i >= 0)
            at = i + 1;
    }
    EXPECT_EQ(-1, find_line(lines, "PCIE0 no card, disable it(CLK)"));

    // Step 3 clears the port resets on this chip, step 5 sets them.
    auto w = rstctrl_writes();
    // Guards the indexing of the first four writes.
    ASSERT_GE(w.size(), 4u);
    // Bits 24 to 26 are the resets of ports 0 to 2. On this chip a clear bit holds the port in
    // reset, so the first write holds all three and the second releases them.
    EXPECT_EQ(0u, w[0] & 0x07000000u);
    EXPECT_EQ(0x07000000u, w[1] & 0x07000000u);
    // Bit 23 pulsed, then port 2 back in reset.
    EXPECT_TRUE(w[2] & (1u << 23));
    EXPECT_FALSE(w[3] & (1u << 23));
    u32 rst = kx_mt7621_sysc_get(0x34);
    // The mask covers bits 23 to 26. The result 0x03000000 means bit 23 is low again, ports 0 and
    // 1 are released and port 2 is held.
    EXPECT_EQ(0x03000000u, rst & 0x07800000u);
    // The clock bits use the same positions, and only the linked ports keep theirs.
    EXPECT_EQ(0x03000000u, kx_mt7621_sysc_get(kClk) & 0x07000000u);
    EXPECT_EQ(0x20u, kx_mt7621_sysc_get(0x14) & 0x30u);
    EXPECT_EQ(0x0au << 24, kx_mt7621_sysc_get(0x80) & 0x7f000000u);
    EXPECT_TRUE(kx_mt7621_sysc_get(0x7c) & 0x80000000u);
    // These two bits read 0x400 when "disable-pci" turns the pin into GPIO 19, so 0 shows that the
    // normal probe leaves it in its other function.
    EXPECT_EQ(0u, kx_mt7621_sysc_get(0x60) & 0xc00u);

    EXPECT_EQ(0u, kx_mt7621_pcie_host_get(MT7621_PCIE_HOST_CFG) & 0x2);
    // Port n has its interrupt enable at bit 20 + n, so ports 0 and 1 together give 0x00300000.
    EXPECT_EQ(0x00300000u, kx_mt7621_pcie_host_get(MT7621_PCIE_HOST_INT_ENABLE));
    EXPECT_EQ(0xffffffffu, kx_mt7621_pcie_host_get(MT7621_PCIE_HOST_MEMBASE));
    EXPECT_EQ(0x1e160000u, kx_mt7621_pcie_host_get(MT7621_PCIE_HOST_IOBASE));
    // Bit n is set when port n has a link: 1 for port 0 plus 2 for port 1.
    EXPECT_EQ(0x3u, mt7621_pcie_link_status);
    for (int n = 0; n < 2; n++) {
        SCOPED_TRACE(n);
        EXPECT_EQ(0x7fff0001u, kx_mt7621_pcie_port_get(n, MT7621_PCIE_PORT_BAR0_SETUP));
        // The upper three bytes 06 04 00 are the PCI class code of a PCI-to-PCI bridge, and the
        // low byte is the revision.
        EXPECT_EQ(0x06040001u, kx_mt7621_pcie_port_get(n, MT7621_PCIE_PORT_CLASS));
        // N_FTS becomes 0x50 and the low byte is not kept; the bus master bit is on.
        EXPECT_EQ((KX_PCIE_ROOT_NFTS_RESET & 0xffff0000u) | 0x5000u, kx_mt7621_pcie_root_cfg(n, 0x70c));
        EXPECT_TRUE(kx_mt7621_pcie_root_cfg(n, 0x04) & PCI_COMMAND_MASTER);
    }
    // A port without a link is skipped by the port set-up, so its register keeps its 0.
    EXPECT_EQ(0u, kx_mt7621_pcie_port_get(2, MT7621_PCIE_PORT_BAR0_SETUP));
    // 50 ms with the SoC reset bit up, then a second of link training.
    EXPECT_GE(kx_clock_now_ns() - t0, 1050ull * 1000 * 1000);

    // The interrupts of the three ports: GIC shared 4, 24 and 25, all distinct.
    EXPECT_GT(mt7621_pcie_irq[0], 0);
    EXPECT_NE(mt7621_pcie_irq[0], mt7621_pcie_irq[1]);
    EXPECT_NE(mt7621_pcie_irq[1], mt7621_pcie_irq[2]);

    pci_controller *hose = kx_pci_controllers();
    ASSERT_NE(nullptr, hose);
    EXPECT_EQ(0x60000000u, hose->mem_resource->start);
    // Both ends are inclusive, which makes the memory window 256 MiB and the I/O window 64 KiB.
    EXPECT_EQ(0x6fffffffu, hose->mem_resource->end);
    EXPECT_EQ(0x1e160000u, hose->io_resource->start);
    EXPECT_EQ(0x1e16ffffu, hose->io_resource->end);
    // I/O is reached through the uncached segment: 0x1e160000 becomes 0xbe160000.
    EXPECT_EQ(KSEG1ADDR(0x1e160000), hose->io_map_base);
    EXPECT_EQ(0x60000000u, kx_mt7621_gcr_get(GCR_REGn_BASE(1)));
    // The upper part 0xf0000000 selects the same 256 MiB as the memory window from 0x60000000 to
    // 0x6fffffff. The low bits hold the settings.
    EXPECT_EQ(0xf0000002u, kx_mt7621_gcr_get(GCR_REGn_MASK(1)));
}

// The two flags are independent: with inverted a set bit holds a port in reset, and with fixup the
// probe changes the PHY registers at 0x02c and 0x12c.
struct PolarityCase {
    u32 revid;
    bool inverted;
    bool fixup;
};

class ResetPolarity : public ::testing::TestWithParam<PolarityCase> {};

TEST_P(ResetPolarity, AndPhyFixupFollowTheChipId)
{
    const PolarityCase &c = GetParam();
    pcie_board b;
    b.revid = c.revid;
    b.cards = 0x5; // port 1 empty
    pcie_boot(b);
    // Zeroing the reset register and the PHY registers first means that any bit found later was
    // set by the probe.
    kx_mt7621_sysc_set(0x34, 0);
    // PHY block 0 serves ports 0 and 1 with registers 0x100 apart, and block 1 serves port 2.
    for (int p = 0; p < 2; p++)
        for (u32 off : {0x02cu, 0x12cu})
            kx_mt7621_pcie_phy_set(p, off, 0);
    kx_bus_log_clear();
    pcie_register_driver();
    auto w = rstctrl_writes();
    ASSERT_GE(w.size(), 5u);
    // This is the pattern that means "in reset" on the chip, and flipping the three bits gives
    // "released". With port 1 empty, an inverted chip ends at 0x02000000, where only the held port
    // is set. The others end at 0x05000000, where only the released ports are set.
    u32 held = c.inverted ? 0x07000000u : 0;
    EXPECT_EQ(held, w[0] & 0x07000000u);
    EXPECT_EQ(held ^ 0x07000000u, w[1] & 0x07000000u);
    // Port 1 goes back into reset with the chip's polarity; ports 0 and 2 stay out of it.
    EXPECT_EQ(c.inverted ? 0x02000000u : 0x05000000u, kx_mt7621_sysc_get(0x34) & 0x07000000u);
    EXPECT_EQ(0x5u, mt7621_pcie_link_status);
    // The registers started at 0, so they read either the fix-up bits alone or nothing.
    u32 fix = c.fixup ? 0x1010u : 0;
    EXPECT_EQ(fix, kx_mt7621_pcie_phy_get(0, 0x02c));
    EXPECT_EQ(fix, kx_mt7621_pcie_phy_get(0, 0x12c));
    EXPECT_EQ(fix, kx_mt7621_pcie_phy_get(1, 0x02c));
}

// Chip 0x00020101 needs the fix-up without inverted resets, which shows that the two decisions are
// separate. The last id takes neither path.
INSTANTIATE_TEST_SUITE_P(ChipIds, ResetPolarity,
                         ::testing::Values(PolarityCase{0x00030101, true, true},
                                           PolarityCase{0x00010102, false, false},
                                           PolarityCase{0x00020101, false, true},
                                           PolarityCase{0xdeadbeef, false, false}),
                         [](const ::testing::TestParamInfo<PolarityCase> &i) { return hex(i.param.revid); });

TEST(PcieProbe, PhySettingsFollowTheCrystal)
{
    // The columns from r490 on are the values expected in the PHY registers of the same offsets,
    // and they are the same for both PHY blocks.
    struct Case {
        u32 code;
        const char *line;
        u32 r490, r4a8, r414, r4bc, r49c, r4a4;
    };
    // PHY registers start all ones, so every kept bit shows.
    const Case cases[] = {
        {2, "***** Xtal 20MHz *****", 0xff9b2135, 0xf01af01a, 0xdfffffff, 0xffffffff, 0xffffffff, 0xffffffff},
        {5, "***** Xtal 40MHz *****", 0xff9b2175, 0xf01af01a, 0xdfffff7f, 0xffffffff, 0xffffffff, 0xffffffff},
        {3, "***** Xtal 40MHz *****", 0xff9b2175, 0xf01af01a, 0xdfffff7f, 0xffffffff, 0xffffffff, 0xffffffff},
        {6, "***** Xtal 25MHz *****", 0xff9b2135, 0xf011f011, 0xdfffffff, 0xffffffdf, 0x98000000, 0xffff018d},
        {7, "***** Xtal 25MHz *****", 0xff9b2135, 0xf011f011, 0xdfffffff, 0xffffffdf, 0x98000000, 0xffff018d},
    };
    static const u32 regs[] = {0x000, 0x100, 0x400, 0x414, 0x490, 0x49c, 0x4a0, 0x4a4, 0x4a8, 0x4ac, 0x4bc};
    pcie_boot({});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        // The crystal code sits at bit 6 of this register, so code 6 is written as 0x180.
        kx_mt7621_sysc_set(MT7621_SYSC_SYSCFG0, c.code << 6);
        // Refilled for every case, because bits cleared for one crystal would otherwise still be
        // clear in the next.
        for (int p = 0; p < 2; p++)
            for (u32 r : regs)
                kx_mt7621_pcie_phy_set(p, r, 0xffffffff);
        log_reset();
        mt7621_pcie_phy_init();
        // Exactly one crystal line may appear, so the branches must exclude each other.
        EXPECT_EQ(1, log_count("***** Xtal"));
        EXPECT_TRUE(log_contains(c.line));
        for (int p = 0; p < 2; p++) {
            SCOPED_TRACE(p);
            // Bits 9 and 10 are cleared here for every crystal, as is bit 4 of register 0x000.
            EXPECT_EQ(0xfffff9ffu, kx_mt7621_pcie_phy_get(p, 0x400));
            EXPECT_EQ(0xffffffefu, kx_mt7621_pcie_phy_get(p, 0x000));
            EXPECT_EQ(c.r490, kx_mt7621_pcie_phy_get(p, 0x490));
            EXPECT_EQ(c.r4a8, kx_mt7621_pcie_phy_get(p, 0x4a8));
            // Bit 29 is cleared in all cases, and bit 7 only at 40 MHz.
            EXPECT_EQ(c.r414, kx_mt7621_pcie_phy_get(p, 0x414));
            EXPECT_EQ(c.r4bc, kx_mt7621_pcie_phy_get(p, 0x4bc));
            EXPECT_EQ(c.r49c, kx_mt7621_pcie_phy_get(p, 0x49c));
            EXPECT_EQ(c.r4a4, kx_mt7621_pcie_phy_get(p, 0x4a4));
            // Starting from all ones, this shows that no bit ends up cleared; a write that only
            // sets bits would not be visible.
            EXPECT_EQ(0xffffffffu, kx_mt7621_pcie_phy_get(p, 0x4a0));
            EXPECT_EQ(0xfff8ffffu, kx_mt7621_pcie_phy_get(p, 0x4ac));
        }
        // Port 2's PHY has no second port register.
        EXPECT_EQ(0xffffffefu, kx_mt7621_pcie_phy_get(0, 0x100));
        EXPECT_EQ(0xffffffffu, kx_mt7621_pcie_phy_get(1, 0x100));
    }
}

struct LinkCase {
    const char *name;
    unsigned cards;
    bool never; // cards fitted but their links never train
    // All three follow from the linked ports: bit n in link, bit 20 + n in int_enable and bit 24 +
    // n in clocks. Port 2 alone gives 0x4, 0x00400000 and 0x04000000.
    u32 link, int_enable, clocks;
};

class PortsWithoutLink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(PortsWithoutLink, AreSwitchedOff)
{
    const LinkCase &c = GetParam();
    pcie_board b;
    b.cards = c.cards;
    pcie_boot(b);
    // Must come before the driver is registered, since the probe runs then and checks the links.
    if (c.never)
        kx_mt7621_pcie_set_link_delay_ns(KX_PCIE_LINK_NEVER);
    log_reset();
    // Registration succeeds even when no port has a link.
    EXPECT_EQ(0, pcie_register_driver());
    EXPECT_EQ(c.link, mt7621_pcie_link_status);
    EXPECT_EQ(c.int_enable, kx_mt7621_pcie_host_get(MT7621_PCIE_HOST_INT_ENABLE));
    EXPECT_EQ(c.clocks, kx_mt7621_sysc_get(kClk) & 0x07000000u);
    // Port 0's message names the clock alone, in line with the reset check below: its reset stays
    // released even without a card.
    static const char *const off[] = {"PCIE0 no card, disable it(CLK)\n",
                                      "PCIE1 no card, disable it(RST&CLK)\n",
                                      "PCIE2 no card, disable it(RST&CLK)\n"};
    static const char *const on[] = {"PCIE0 enabled\n", "PCIE1 enabled\n", "PCIE2 enabled\n"};
    for (int n = 0; n < 3; n++) {
        SCOPED_TRACE(n);
        bool up = c.link & (1u << n);
        // Each port must print exactly one of its two messages.
        EXPECT_EQ(!up, log_contains(off[n]));
        EXPECT_EQ(up, log_contains(on[n]));
    }
    // Port 0's reset stays released; ports 1 and 2 without link go back into reset.
    u32 rst = kx_mt7621_sysc_get(0x34);
    EXPECT_TRUE(rst & 0x01000000u);
    // A set bit means released on the default chip, so the reset bit has to equal the link bit.
    // With only port 2 linked, port 1 reads 0 and port 2 reads 1.
    for (int n = 1; n < 3; n++)
        EXPECT_EQ((c.link >> n) & 1, (rst >> (24 + n)) & 1) << n;
    // The controller is registered, and the coherence region set up, only if at least one port has
    // a link.
    bool controller = c.link != 0;
    EXPECT_EQ(controller, kx_pci_controllers() != nullptr);
    EXPECT_EQ(controller, log_contains("PCI coherence region"));
    if (!controller) {
        // A probe with links writes 0xffffffff here, so 0 shows that it stopped before the host
        // windows were set.
        EXPECT_EQ(0u, kx_mt7621_pcie_host_get(MT7621_PCIE_HOST_MEMBASE));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cards, PortsWithoutLink,
    ::testing::Values(LinkCase{"only_port_2", 0x4, false, 0x4, 1u << 22, 0x04000000},
                      LinkCase{"all_three", 0x7, false, 0x7, 0x7u << 20, 0x07000000},
                      LinkCase{"none", 0x0, false, 0, 0, 0},
                      LinkCase{"links_never_train", 0x7, true, 0, 0, 0}),
    [](const ::testing::TestParamInfo<LinkCase> &i) { return std::string(i.param.name); });

class DisablePci : public ::testing::TestWithParam<int> {};

// Model 103 is the control case: the option is accepted there too, yet the ports come up as usual.
TEST_P(DisablePci, DrivesGpio19OnModels100And101Only)
{
    int machtype = GetParam();
    bool disables = machtype == 100 || machtype == 101;
    pcie_board b;
    b.machtype = machtype;
    b.cmdline = "disable-pci";
    // Cleared before the boot, not after it, because the toggle line is printed while the command
    // line is handled.
    log_reset();
    pcie_boot(b);
    EXPECT_EQ(1, mt7621_disable_pci);
    EXPECT_TRUE(log_contains("RALINK: disable_pci toggle\n"));
    u64 t0 = kx_clock_now_ns();
    EXPECT_EQ(0, pcie_register_driver());
    u64 spent = kx_clock_now_ns() - t0;
    EXPECT_EQ(disables, log_contains("RALINK: disable_pci execute\n"));
    if (disables) {
        EXPECT_FALSE(log_contains("N_FTS"));
        EXPECT_EQ(0x400u, kx_mt7621_sysc_get(0x60) & 0xc00u); // the pin is GPIO 19
        // The address is the uncached view of the GPIO block at 0x1e000600. Bit 19 must be set in
        // the registers at offsets 0x00 and 0x20.
        EXPECT_TRUE(kx_mmio_read32(0xbe000600) & (1u << 19));
        EXPECT_TRUE(kx_mmio_read32(0xbe000620) & (1u << 19));
        EXPECT_GE(spent, 100ull * 1000 * 1000);
        // A full probe takes at least 1050 ms, so staying under 200 ms shows that link training
        // was not reached.
        EXPECT_LT(spent, 200ull * 1000 * 1000);
        EXPECT_EQ(nullptr, kx_pci_controllers());
        EXPECT_FALSE(log_contains("enabled"));
    } else {
        EXPECT_TRUE(log_contains("Port 2 N_FTS"));
        EXPECT_TRUE(log_contains("PCIE0 enabled\n"));
        EXPECT_NE(nullptr, kx_pci_controllers());
    }
}

// Covers both models that act on the option and one that does not.
INSTANTIATE_TEST_SUITE_P(Models, DisablePci, ::testing::Values(100, 101, 103));

TEST(PcieProbe, CoherenceRegionNeedsAnIocu)
{
    struct Case {
        const char *name;
        bool cm, cm64, iocu;
        bool printed;
    };
    // The region is written only when both a CM and an IOCU are present. The last row has an IOCU
    // but no CM and must still write nothing.
    const Case cases[] = {
        {"32-bit CM", true, false, true, true},
        {"64-bit CM", true, true, true, true},
        {"no IOCU", true, false, false, false},
        {"no CM", false, false, true, false},
    };
    pcie_boot({});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Bit 8 is what differs between the two values: set for one IOCU, clear for none.
        kx_mmio_write32(0xbfbf8000, c.iocu ? 0x00000101 : 0x00000001); // GCR_CONFIG
        kx_cps_reset();
        kx_cps_set_cm(c.cm, c.cm64);
        // The probe comes after the CM settings and the configuration word, because it has to
        // detect the state of this row.
        mips_cm_probe();
        log_reset();
        resource mem = {0x60000000, 0x6fffffff, "mem", IORESOURCE_MEM};
        mt7621_pcie_cm_region(&mem);
        EXPECT_EQ(c.printed,
                  log_contains("PCI coherence region base: 0x60000000, mask/settings: 0xf0000002\n"));
        const kx_cps_event *ev;
        int n = kx_cps_events(&ev);
        int writes = 0;
        // Other GCR accesses may be in the event list, so only writes to the base and mask of
        // region 1 are counted.
        for (int i = 0; i < n; i++)
            if ((ev[i].kind == KX_CPS_GCR_WRITE || ev[i].kind == KX_CPS_GCR_WRITE64) &&
                (ev[i].reg == GCR_REGn_BASE(1) || ev[i].reg == GCR_REGn_MASK(1))) {
                writes++;
                // The access width must follow the CM: one 64-bit write with a 64-bit CM,
                // otherwise a 32-bit one.
                EXPECT_EQ(c.cm64 ? KX_CPS_GCR_WRITE64 : KX_CPS_GCR_WRITE, ev[i].kind);
                EXPECT_EQ(ev[i].reg == GCR_REGn_BASE(1) ? 0x60000000ull : 0xf0000002ull, ev[i].value);
            }
        EXPECT_EQ(c.printed ? 2 : 0, writes);
        if (c.printed) {
            // The mask has its top bit set, so a sign-extended 64-bit write would leave 0xffffffff
            // in this upper word.
            EXPECT_EQ(0u, kx_mt7621_gcr_get(GCR_REGn_MASK(1) + 4)); // high word 0
        }
    }
}

TEST(PcieConfigAccess, AddressWordAndDataLanes)
{
    pcie_boot({});
    struct Case {
        // Types 0, 1 and 2 read one, two and four bytes, and 3, 4 and 5 write the same widths. The
        // row with type 9 expects a one-byte read.
        unsigned char type;
        u32 bus, devfn, where;
        u32 addr;
        u32 data_at;
        unsigned width;
        bool write;
    };
    // The address word is bit 31, offset bits 8 to 11 moved to bits 24 to 27, the bus at bit 16,
    // devfn at bit 8 and the offset rounded down to 4. Bus 0, devfn 0x10 and offset 0x70c give
    // 0x8700100c. The low two offset bits are added to the data address instead, so 0x3d uses
    // 0x1e140025.
    const Case cases[] = {
        {0, 0, 0x00, 0x3d, 0x8000003c, 0x1e140025, 1, false},
        {1, 1, 0x08, 0x06, 0x80010804, 0x1e140026, 2, false},
        {2, 0, 0x10, 0x70c, 0x8700100c, 0x1e140024, 4, false},
        {3, 2, 0x01, 0x3c, 0x8002013c, 0x1e140024, 1, true},
        {4, 0, 0x00, 0x0e, 0x8000000c, 0x1e140026, 2, true},
        {5, 0, 0x00, 0xffc, 0x8f0000fc, 0x1e140024, 4, true},
        {9, 0, 0x00, 0x03, 0x80000000, 0x1e140027, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((int)c.type);
        kx_bus_log_clear();
        // Serves as the data for writes. For reads, its non-zero upper bytes reveal a result that
        // was not zero-extended.
        u32 v = 0x12345678;
        EXPECT_EQ(0, mt7621_pci_config_access(c.type, c.bus, c.devfn, c.where, &v));
        auto log = kx_bus_log_select("mt7621-pcie");
        // Exactly two accesses are allowed, and the address word must go out before the data is
        // touched.
        ASSERT_EQ(2u, log.size());
        EXPECT_EQ(0x1e140020u, log[0].addr);
        EXPECT_EQ(c.addr, log[0].value);
        EXPECT_EQ(c.data_at, log[1].addr);
        EXPECT_EQ(c.width, log[1].width);
        EXPECT_EQ(c.write ? KX_BUS_WRITE : KX_BUS_READ, log[1].dir);
        // Keeps only the bytes that were written: 0x78 for one and 0x5678 for two. Width 4 is
        // handled apart because shifting a 32-bit value by 32 is undefined.
        if (c.write)
            EXPECT_EQ(0x12345678u & (c.width == 4 ? ~0u : (1u << (8 * c.width)) - 1), log[1].value);
        else
            EXPECT_EQ(log[1].value, v); // zero-extended
    }
}
