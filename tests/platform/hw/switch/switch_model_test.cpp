// The switch model: the MDIO front end's order rules, PHY register paths, indirect PHY commands
// with busy bits, and the EN7523 window on the bus.
#include <gtest/gtest.h>

#include "platform/hw/bus.h"
#include "platform/hw/switch/switch_model.h"

namespace {

// One MDIO access to address 31, the switch itself. For a read, value is unused and the result is
// dropped, since the table checks only refusals and the final register.
struct op {
    bool write;
    u8 reg;
    u16 value;
};

} // namespace

TEST(SwitchModelMdio, FrontEndTakesPageLowHighAndRefusesAnyOtherOrder)
{
    struct Case {
        const char *what;
        std::vector<op> ops;
        // Counts every refused access, not failed sequences. A page write between the halves gives
        // 2: that write is refused, and so is the high half after it, which has lost its low half.
        u32 refused;
        u32 reg, expect; // register 0x10 (page 0, low register 4) unless said otherwise
    };
    // A register address splits into page (address >> 6) and low register ((address >> 2) & 15),
    // with the high half at 16. So 0x701c is page 0x1c0, low register 7.
    const Case cases[] = {
        {"write in order", {{true, 31, 0}, {true, 4, 0x5678}, {true, 16, 0x1234}}, 0, 0x10, 0x12345678},
        {"other page", {{true, 31, 0x1c0}, {true, 7, 1}, {true, 16, 2}}, 0, 0x701c, 0x00020001},
        {"low half before any page", {{true, 4, 1}, {true, 16, 2}}, 2, 0x10, 0},
        {"high half alone", {{true, 31, 0}, {true, 16, 2}}, 1, 0x10, 0},
        {"page between the halves", {{true, 31, 0}, {true, 4, 1}, {true, 31, 0}, {true, 16, 2}}, 2, 0x10, 0},
        {"read of the high half alone", {{true, 31, 0}, {false, 16, 0}}, 1, 0x10, 0},
        {"read of the high half after a low write", {{true, 31, 0}, {true, 4, 1}, {false, 16, 0}}, 1, 0x10, 0},
        {"two low reads", {{true, 31, 0}, {false, 4, 0}, {false, 4, 0}}, 1, 0x10, 0},
        {"register 17", {{true, 31, 0}, {true, 17, 1}}, 1, 0x10, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        kx_switch_model m;
        // A new model for each case, because the page, a half-finished pair, the counter and the
        // log would otherwise carry over.
        ASSERT_EQ(0, kx_switch_model_init(&m, KX_SWITCH_MT7531));
        for (const op &o : c.ops) {
            if (o.write)
                kx_switch_mdio_write(&m, 31, o.reg, o.value);
            else
                kx_switch_mdio_read(&m, 31, o.reg);
        }
        EXPECT_EQ(c.refused, m.refused);
        EXPECT_EQ(c.expect, kx_switch_get(&m, c.reg));
        u32 refused_logged = 0;
        // Refused accesses stay in the log with their flag set, so the log must agree with the
        // counter.
        for (const kx_switch_access &a : kx_switch_log_select(&m, KX_SW_MDIO))
            refused_logged += a.refused;
        EXPECT_EQ(c.refused, refused_logged);
        kx_switch_model_destroy(&m);
    }
}

TEST(SwitchModelMdio, ReadReturnsHalvesAndRefusedReadsGiveAllOnes)
{
    kx_switch_model m;
    ASSERT_EQ(0, kx_switch_model_init(&m, KX_SWITCH_MT7621));
    kx_switch_set(&m, 0x3604, 0xcafe1234);
    kx_switch_mdio_write(&m, 31, 31, 0x3604 >> 6);
    EXPECT_EQ(0x1234, kx_switch_mdio_read(&m, 31, 1));
    EXPECT_EQ(0xcafe, kx_switch_mdio_read(&m, 31, 16));
    // The pair ended with the first high read; another one needs a new low read before it.
    EXPECT_EQ(0xffff, kx_switch_mdio_read(&m, 31, 16));
    EXPECT_EQ(1u, m.refused);
    // An address with nothing on it reads all ones too.
    EXPECT_EQ(0xffff, kx_switch_mdio_read(&m, 20, 0));
    std::vector<kx_switch_access> regs = kx_switch_log_select(&m, KX_SW_REG);
    // Two half reads make one 32-bit register access in the log. The refused read adds none, and
    // neither does kx_switch_set.
    ASSERT_EQ(1u, regs.size());
    EXPECT_EQ(0x3604u, regs[0].addr);
    kx_switch_model_destroy(&m);
}

TEST(SwitchModelPhy, MmdPairAndClause45ShareTheAddressLatch)
{
    kx_switch_model m;
    ASSERT_EQ(0, kx_switch_model_init(&m, KX_SWITCH_MT7621));
    // PHY 3: MMD 7 register 0x3c := 0x55 through registers 13 and 14.
    kx_switch_mdio_write(&m, 3, 13, 0x0007);
    // Register 13 selects what register 14 means: with 0x0007 it takes the address within MMD 7,
    // and with 0x4007 it carries the data at that address.
    kx_switch_mdio_write(&m, 3, 14, 0x003c);
    kx_switch_mdio_write(&m, 3, 13, 0x4007);
    kx_switch_mdio_write(&m, 3, 14, 0x0055);
    EXPECT_EQ(0x55, kx_phy_mmd_get(&m.phy[3], 7, 0x3c));
    EXPECT_EQ(0x55, kx_switch_mdio_read(&m, 3, 14));
    EXPECT_EQ(0x55, kx_phy_c45_read(&m.phy[3], 7)); // the clause-45 path sees the same latch
    kx_phy_c45_address(&m.phy[3], 7, 0x3d);
    kx_phy_c45_write(&m.phy[3], 7, 0x66);
    // Register 13 still holds 0x4007, so register 14 follows the latch to 0x3d, which the
    // clause-45 call moved.
    EXPECT_EQ(0x66, kx_switch_mdio_read(&m, 3, 14));
    // Plain clause-22 registers.
    kx_switch_mdio_write(&m, 3, 0, 0x0800);
    EXPECT_EQ(0x0800, kx_switch_mdio_read(&m, 3, 0));
    EXPECT_EQ(0, kx_switch_mdio_read(&m, 2, 0));
    kx_switch_model_destroy(&m);
}

TEST(SwitchModelPhy, IndirectCommandsRunAndTheBusyBitClearsAfterNReadsOrNever)
{
    kx_switch_model m;
    ASSERT_EQ(0, kx_switch_model_init(&m, KX_SWITCH_MT7531));
    m.phy[2].regs[9] = 0x0200;
    // Start/busy bit, register 9, PHY 2, operation 2 (read) and the clause-22 marker: 0x92290000
    // in all.
    const u32 read_c22 = 0x80000000u | 9u << 25 | 2u << 20 | 2u << 18 | 0x10000u;

    kx_switch_busy(&m, 0x701c, 0x80000000u, 2);
    kx_switch_reg_write(&m, 0x701c, read_c22);
    // The mask keeps the busy bit and the data. The result 0x0200 already shows while busy is set;
    // this read and the next use up the two busy reads, and the third finds the bit clear.
    EXPECT_EQ(0x80000200u, kx_switch_reg_read(&m, 0x701c) & 0x8000ffffu);
    EXPECT_NE(0u, kx_switch_reg_read(&m, 0x701c) & 0x80000000u);
    EXPECT_EQ(0u, kx_switch_reg_read(&m, 0x701c) & 0x80000000u);

    kx_switch_busy(&m, 0x701c, 0x80000000u, KX_BUSY_STUCK);
    kx_switch_reg_write(&m, 0x701c, read_c22);
    for (int i = 0; i < 100; i++)
        ASSERT_NE(0u, kx_switch_reg_read(&m, 0x701c) & 0x80000000u);

    // Clause 45: address, then write, then read back.
    kx_switch_busy(&m, 0x701c, 0x80000000u, 0);
    kx_switch_reg_write(&m, 0x701c, 0x80000000u | 30u << 25 | 1u << 20 | 0xc6u);
    kx_switch_reg_write(&m, 0x701c, 0x80000000u | 30u << 25 | 1u << 20 | 1u << 18 | 0x300u);
    EXPECT_EQ(0x300, kx_phy_mmd_get(&m.phy[1], 30, 0xc6));
    // No address command comes before this read: the latch still holds 0xc6 from the first one, as
    // a write does not move it.
    kx_switch_reg_write(&m, 0x701c, 0x80000000u | 30u << 25 | 1u << 20 | 3u << 18);
    EXPECT_EQ(0x300u, kx_switch_reg_read(&m, 0x701c) & 0xffff);
    // Two clause-22 reads and three clause-45 commands; the one whose busy bit stuck is logged as
    // well.
    EXPECT_EQ(5u, kx_switch_log_select(&m, KX_SW_PHY_CMD).size());
    EXPECT_EQ(0x75310002u, kx_switch_get(&m, 0x781c));
    kx_switch_model_destroy(&m);
}

TEST(SwitchModelEn7523, WindowSitsOnTheBusAndLeavesWithTheModel)
{
    kx_bus_reset();
    kx_switch_model m;
    ASSERT_EQ(0, kx_switch_model_init(&m, KX_SWITCH_EN7523));
    kx_switch_set(&m, 0x781c, 0x7523);
    // The window starts at 0x1fb58000, so a bus address is that base plus the register: 0x1fb58000
    // + 0x781c = 0x1fb5f81c.
    EXPECT_EQ(0x7523u, kx_bus_read(0x1fb5f81c, 4));
    kx_bus_write(0x1fb58010, 0xffffff00u, 4);
    EXPECT_EQ(0xffffff00u, kx_switch_get(&m, 0x10));
    std::vector<kx_switch_access> log = kx_switch_log_select(&m, KX_SW_REG);
    // Only the bus read and the bus write are logged, in that order; kx_switch_set and
    // kx_switch_get leave no entry.
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ(0x781cu, log[0].addr);
    EXPECT_EQ(0x10u, log[1].addr);
    EXPECT_NE(nullptr, kx_bus_find(0x1fb00834));
    // The model is a local variable, so its bus regions, including the separate one at 0x1fb00834,
    // have to go before it leaves scope.
    kx_switch_model_destroy(&m);
    EXPECT_EQ(nullptr, kx_bus_find(0x1fb58000));
    EXPECT_EQ(nullptr, kx_bus_find(0x1fb00834));
}
