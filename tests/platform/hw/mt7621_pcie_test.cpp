// The PCIe host model: the link-up rule, and configuration space behind the window.
#include <gtest/gtest.h>

#include "platform/hw/bus.h"
#include "platform/hw/mt7621_pcie.h"
#include "platform/hw/mt7621_soc.h"
#include "platform/kernel/time.h"

namespace {

// System-control register offsets; the tests use bits 24 to 26 of both, one for each of ports 0 to
// 2, so bit 25 is port 1.
constexpr u32 kRst = 0x34, kClk = 0x30;
const kx_pcie_card kCard = {0xabcd, 0x0042, 0x0c033001, 2, {0x4000, 0, 0, 0, 0, 0}};

// Bit 1 is set and then cleared, so each call makes a fresh release even when the line was already
// released by an earlier case.
void release_perst()
{
    kx_bus_write(MT7621_PCIE_BASE + MT7621_PCIE_HOST_CFG, 0x2, 4);
    kx_bus_write(MT7621_PCIE_BASE + MT7621_PCIE_HOST_CFG, 0x0, 4);
}

u32 status(int n) { return kx_bus_read(MT7621_PCIE_PORT_BASE(n) + MT7621_PCIE_PORT_STATUS, 4); }

// Leaves the address register pointing at addr, so a later write to the data register lands there
// until the address changes.
u32 cfg_read(u32 addr)
{
    kx_bus_write(MT7621_PCIE_BASE + MT7621_PCIE_HOST_CFG_ADDR, addr, 4);
    return kx_bus_read(MT7621_PCIE_BASE + MT7621_PCIE_HOST_CFG_DATA, 4);
}

} // namespace

TEST(Mt7621PcieModel, LinkRisesOnlyWhenEveryConditionHolds)
{
    struct Case {
        const char *name;
        u32 revid;
        bool fitted, released, clock, perst_cleared;
        u64 wait_ms;
        bool up;
    };
    const Case cases[] = {
        {"all hold", 0x00010102, true, true, true, true, 100, true},
        {"inverted chip", 0x00030101, true, true, true, true, 100, true},
        {"no card", 0x00010102, false, true, true, true, 100, false},
        {"in reset", 0x00010102, true, false, true, true, 100, false},
        {"in reset, inverted chip", 0x00030101, true, false, true, true, 100, false},
        {"clock off", 0x00010102, true, true, false, true, 100, false},
        {"PERST asserted", 0x00010102, true, true, true, false, 100, false},
        {"too early", 0x00010102, true, true, true, true, 99, false},
    };
    // Runs once for the whole table, so state carries over and each case must set all of its
    // conditions again.
    kx_mt7621_hw_init();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kx_mt7621_sysc_set(MT7621_SYSC_REVID, c.revid);
        kx_mt7621_pcie_set_card(1, c.fitted ? &kCard : nullptr);
        // Revision 0x00030101 reads the reset bit the other way round: released is 0 there and 1
        // << 25 on the other revision.
        bool bit = c.revid == 0x00030101 ? !c.released : c.released;
        kx_mt7621_sysc_set(kRst, bit ? 1u << 25 : 0);
        kx_mt7621_sysc_set(kClk, c.clock ? 1u << 25 : 0);
        if (c.perst_cleared)
            release_perst();
        else
            kx_bus_write(MT7621_PCIE_BASE + MT7621_PCIE_HOST_CFG, 0x2, 4);
        // The wait comes after the release because the delay counts from there: 99 ms leaves the
        // link down, 100 ms is enough.
        kx_clock_advance_ns(c.wait_ms * 1000 * 1000);
        EXPECT_EQ(c.up ? 1u : 0u, status(1) & 1);
        EXPECT_EQ(0u, status(0) & 1); // the other ports' conditions do not hold
    }
}

TEST(Mt7621PcieModel, ConfigurationSpaceOfPortsAndCards)
{
    kx_mt7621_hw_init();
    kx_mt7621_pcie_set_card(0, &kCard);
    kx_mt7621_sysc_set(kRst, 0x07000000);
    kx_mt7621_sysc_set(kClk, 0x05000000); // port 1 clock off
    release_perst();
    kx_clock_advance_ns(200ull * 1000 * 1000);
    // Bit 31 enables the access, bits 16 to 23 give the bus and bits 11 to 15 the device, so
    // 0x80000800 is device 1, which is port 1.
    EXPECT_EQ(KX_PCIE_ROOT_DEVICE << 16 | KX_PCIE_ROOT_VENDOR, cfg_read(0x80000000));
    EXPECT_EQ(0xffffffffu, cfg_read(0x80000800)); // clock off: nothing answers
    EXPECT_EQ(0xffffffffu, cfg_read(0x80001800)); // no fourth port
    EXPECT_EQ(0xffffffffu, cfg_read(0x00000000)); // enable bit clear
    EXPECT_EQ(KX_PCIE_ROOT_NFTS_RESET, cfg_read(0x8700000c));
    // The card answers on the port's secondary bus, device 0 only.
    EXPECT_EQ(0xffffffffu, cfg_read(0x80010000));
    kx_bus_write(MT7621_PCIE_BASE + MT7621_PCIE_HOST_CFG_ADDR, 0x80000018, 4);
    // Byte 0x19 is the secondary bus number. Until it holds 1, nothing claims bus 1 and the read
    // above gives all ones.
    kx_bus_write(MT7621_PCIE_BASE + MT7621_PCIE_HOST_CFG_DATA + 1, 0x01, 1);
    EXPECT_EQ(0x0042abcdu, cfg_read(0x80010000));
    EXPECT_EQ(0xffffffffu, cfg_read(0x80010800));
    EXPECT_EQ(0xffffffffu, cfg_read(0x80010100));
    // A BAR decodes its size; the interrupt pin is read-only, the line writable by bytes.
    kx_bus_write(MT7621_PCIE_BASE + MT7621_PCIE_HOST_CFG_ADDR, 0x80010010, 4);
    kx_bus_write(MT7621_PCIE_BASE + MT7621_PCIE_HOST_CFG_DATA, 0xffffffff, 4);
    // The size 0x4000 from kCard leaves the low 14 bits at zero: 0xffffffff & ~0x3fff =
    // 0xffffc000.
    EXPECT_EQ(0xffffc000u, cfg_read(0x80010010));
    kx_bus_write(MT7621_PCIE_BASE + MT7621_PCIE_HOST_CFG_ADDR, 0x8001003c, 4);
    kx_bus_write(MT7621_PCIE_BASE + MT7621_PCIE_HOST_CFG_DATA + 1, 0x7f, 1);
    kx_bus_write(MT7621_PCIE_BASE + MT7621_PCIE_HOST_CFG_DATA, 0x55, 1);
    // The pin byte keeps the 2 from kCard despite the 0x7f, and the line byte takes 0x55, giving
    // 0x0255.
    EXPECT_EQ(0x0255u, cfg_read(0x8001003c) & 0xffff);
    // Root port BAR0 decodes the window its set-up register gives, and is 0 until then.
    kx_bus_write(MT7621_PCIE_BASE + MT7621_PCIE_HOST_CFG_ADDR, 0x80000010, 4);
    kx_bus_write(MT7621_PCIE_BASE + MT7621_PCIE_HOST_CFG_DATA, 0xffffffff, 4);
    EXPECT_EQ(0u, cfg_read(0x80000010));
    kx_bus_write(MT7621_PCIE_PORT_BASE(0) + MT7621_PCIE_PORT_BAR0_SETUP, 0x7fff0001, 4);
    // The set-up value describes a 2 GiB window, so only bit 31 of the BAR remains. No second BAR
    // write is needed after the set-up.
    EXPECT_EQ(0x80000000u, cfg_read(0x80000010));
    kx_bus_write(MT7621_PCIE_PORT_BASE(0) + MT7621_PCIE_PORT_CLASS, 0x06040001, 4);
    EXPECT_EQ(0x06040001u, cfg_read(0x80000008));
}
