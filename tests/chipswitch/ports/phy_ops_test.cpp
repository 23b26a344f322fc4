// The two PHY operations records: slot chaining to phyassist's defaults, the SFP lines driven only
// on serdes ports, the SGMII operations against the model's SGMII block, and the serdes caps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/hw/switch/sgmii_model.h"
#include "platform/kernel/gpio.h"
#include "platform/kernel/time.h"
#include "tests/chipswitch/ports/ports_fixture.h"

namespace {

// Drives the two PHY operation records through the ports of a switch built on the rig. What they
// do is read back from three places: phyassist's call log, the rig's GPIO log and the registers of
// the switch model. The fixture's make() builds the switch for one board type, which decides the
// record the SFP port gets, and empties the first two logs so that a test starts clean. Port 5 is
// the one serdes port of the list, and the user ports beside it show what must not happen
// elsewhere.
const struct switch_port_fixture PORTS[] = {
    {"lan1", 0, 0}, {"lan2", 1, 0}, {"lan3", 2, 0}, {"lan4", 3, 0}, {"lan5", 4, 0},
    {"sfp", 5, SWITCH_PORT_SERDES},
};

class ChipswitchPhyOps : public ::testing::Test {
protected:
    // A negative board type creates the switch without a device node. The logs are emptied last,
    // because creating the ports can write to them.
    void make(int board_type)
    {
        rig_machine(nullptr, 0);
        ports_create(&r, rig_opts{.board_type = board_type}, PORTS, 6);
        lan = &r.sw->port_by_hw[0]->phy;
        sfp = &r.sw->port_by_hw[5]->phy;
        phyassist_reset();
        rig_gpio_log.clear();
    }
    // The unload destroys a switch that is still there, so the pointer is cleared before the rig
    // is taken down.
    void TearDown() override
    {
        cleanup_module();
        r.sw = nullptr;
        rig_destroy(&r);
    }
    // Reads port 5's SGMII block straight from the model, without going through the driver.
    u32 reg(u32 offset) { return kx_switch_get(&r.model, kx_sgmii_reg(5, offset)); }
    rig r;
    struct phyassist_phy *lan = nullptr;
    struct phyassist_phy *sfp = nullptr;
};

std::vector<std::string> call_names()
{
    std::vector<std::string> out;
    for (const phyassist_call &c : phyassist_calls())
        out.push_back(c.name);
    return out;
}

} // namespace

TEST_F(ChipswitchPhyOps, SlotsChainToTheDefaultsAndDriveTheSfpLinesOnSerdesPortsOnly)
{
    make(-1);
    ASSERT_EQ(&mediatek_phy_ops, sfp->ops);
    ASSERT_EQ(&mediatek_phy_ops, lan->ops);
    struct phyassist_link settings = {};
    settings.speed = 100;

    for (struct phyassist_phy *phy : {lan, sfp}) {
        const bool serdes = phy == sfp;
        SCOPED_TRACE(serdes ? "serdes" : "user port");
        phyassist_reset();
        rig_gpio_log.clear();
        // Cleared first, so that the 0x200 seen afterwards can only come from init.
        phy->options = 0;
        EXPECT_EQ(0, phy->ops->init(phy));
        EXPECT_EQ(serdes ? 0x200u : 0u, phy->options);
        EXPECT_EQ(0, phy->ops->enable(phy));
        EXPECT_EQ(0, phy->ops->disable(phy));
        EXPECT_EQ(0, phy->ops->set_settings(phy, &settings));
        // Comparing the whole list also catches a default that is called twice or out of order.
        EXPECT_EQ((std::vector<std::string>{"phy_default_init", "phy_default_enable",
                                             "phy_default_disable", "phy_default_set_settings"}),
                  call_names());
        // Entry 3 is the set_settings call, whose first argument has to be the speed asked for.
        EXPECT_EQ(100u, phyassist_calls()[3].args[0]);
        if (serdes) {
            ASSERT_EQ(2u, rig_gpio_log.size());
            EXPECT_EQ((std::vector<int>{'s', 10, 0, 's', 10, 1}),
                      (std::vector<int>{rig_gpio_log[0].what, (int)rig_gpio_log[0].line,
                                        rig_gpio_log[0].level, rig_gpio_log[1].what,
                                        (int)rig_gpio_log[1].line, rig_gpio_log[1].level}));
        } else {
            EXPECT_TRUE(rig_gpio_log.empty());
        }

        // The SFP slots pass the state, the first value and the others cut to 16 bits.
        phyassist_reset();
        // A result other than 0 tells a value passed up from phyassist from the 0 that a user
        // port's slot returns by itself.
        phyassist_set_sfp_result(-5);
        EXPECT_EQ(serdes ? -5 : 0, phy->ops->sfp_read(phy, 0x50, 0x12345, 0x10001));
        EXPECT_EQ(serdes ? -5 : 0, phy->ops->sfp_write(phy, 0x51, 0xabcdef, 0x20002));
        if (serdes) {
            const std::vector<phyassist_call> calls = phyassist_calls();
            ASSERT_EQ(2u, calls.size());
            const void *state = &mediatek_priv_of(r.sw)->sfp;
            EXPECT_STREQ("i2c_sfp_try_get", calls[0].name);
            EXPECT_EQ(state, calls[0].obj);
            // 0x12345 is cut to 0x2345 and 0x10001 to 1. The 10 is not among the values passed in,
            // so the slot adds it itself.
            EXPECT_EQ((std::vector<u32>{0x50, 0x2345, 1, 10}),
                      (std::vector<u32>(calls[0].args, calls[0].args + 4)));
            EXPECT_STREQ("i2c_sfp_set", calls[1].name);
            EXPECT_EQ(state, calls[1].obj);
            EXPECT_EQ((std::vector<u32>{0x51, 0xcdef, 2}), (std::vector<u32>(calls[1].args, calls[1].args + 3)));
        } else {
            EXPECT_TRUE(phyassist_calls().empty());
        }
    }

    // A record that names ours as its parent: our slots go on from our own parent, once.
    const struct phyassist_ops child = {.parent = &mediatek_phy_ops};
    // The functions must not look up phy->ops->parent. With this child record that would be
    // mediatek_phy_ops, whose slots are these same functions, and the call would come back to
    // itself without end.
    lan->ops = &child;
    phyassist_reset();
    EXPECT_EQ(0, mediatek_phy_init(lan));
    EXPECT_EQ(0, mediatek_phy_enable(lan));
    EXPECT_EQ((std::vector<std::string>{"phy_default_init", "phy_default_enable"}), call_names());
    // child lives on this function's stack, so the port must not point to it once the test
    // returns.
    lan->ops = &mediatek_phy_ops;
}

TEST_F(ChipswitchPhyOps, SerdesCapsGoToTheSecondWordOfAnyBuffer)
{
    struct Case { int board_type; u32 hw; u32 caps; };
    // Board type 0 gives the same 0x17 as no board type at all, and 1 gives 0x3f. The two user
    // ports give 0, on board type 1 as well.
    const Case cases[] = {{-1, 0, 0}, {-1, 5, 0x17}, {0, 5, 0x17}, {1, 5, 0x3f}, {1, 2, 0}};
    for (const Case &c : cases) {
        // Gives each case its own number: board type 1 with port 5 shows as 15, no board type with
        // port 5 as -5.
        SCOPED_TRACE(c.board_type * 10 + (int)c.hw);
        make(c.board_type);
        u8 buf[12];
        // The fill pattern makes stray writes visible. With the buffer starting at buf + 1, the
        // second word covers buf[5] to buf[8], so buf[4] and buf[9] on either side must keep 0xee.
        memset(buf, 0xee, sizeof(buf));
        mediatek_port_serdes_caps(r.sw->port_by_hw[c.hw], buf + 1); // not word-aligned
        u32 caps;
        memcpy(&caps, buf + 5, 4);
        EXPECT_EQ(c.caps, caps);
        EXPECT_EQ(0xee, buf[4]);
        EXPECT_EQ(0xee, buf[9]);
        // The same steps as TearDown, done here because each case builds a new switch on the one
        // rig. The GPIO chip goes as well, so that the next machine can add it again.
        cleanup_module();
        r.sw = nullptr;
        rig_destroy(&r);
        gpiochip_remove(gpio_to_chip(0));
    }
}

TEST_F(ChipswitchPhyOps, SgmiiInitSettingsAndLinkOnBoardType1)
{
    make(1);
    ASSERT_EQ(&mediatek_sgmii_phy_ops, sfp->ops);
    ASSERT_EQ(&mediatek_phy_ops, lan->ops);
    // This record stands alone: with no parent, its empty enable slot has no default behind it.
    EXPECT_EQ(nullptr, sfp->ops->parent);
    EXPECT_EQ(nullptr, sfp->ops->enable);
    kx_sgmii_attach(&r.model, 5);

    // Both fields start dirty to show what init resets. sgmii_state goes to 0, while an_state goes
    // from 0x1234 to 0x1230, so its upper digits have to survive.
    sfp->sgmii_state = 0x5a;
    sfp->an_state = 0x1234;
    EXPECT_EQ(0, sfp->ops->init(sfp));
    EXPECT_EQ((std::vector<u32>{1000, 0, 1, 1}), (std::vector<u32>(sfp->adv, sfp->adv + 4)));
    EXPECT_EQ(0, sfp->sgmii_state);
    EXPECT_EQ(0x1230u, sfp->an_state);

    struct Case { const char *name; u64 modes; u8 an; u32 timer; u32 adv; u32 mode; u32 control; };
    // Two inputs make up the expected values. The link mode picks timer and advertisement: 625000
    // and 0x20 for the two 1000base modes, 100000 and 0x01 for SGMII. In the mode register
    // autonegotiation adds 0x102 and SGMII adds 0x001, which gives 0x103 with both.
    const Case cases[] = {
        {"1000base-x, an", PHYASSIST_MODE_1000BASEX_FULL, 1, 625000, 0x20, 0x102, 0x1200},
        // Without autonegotiation the restart bit stays as found.
        {"1000base-kx, no an", PHYASSIST_MODE_1000BASEKX_FULL, 0, 625000, 0x20, 0, 0x0200},
        {"sgmii, an", 0, 1, 100000, 0x01, 0x103, 0x1200},
        {"sgmii, no an", 0, 0, 100000, 0x01, 0x001, 0x0200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kx_switch_set(&r.model, kx_sgmii_reg(5, KX_SGMII_CONTROL), 0x1200);
        // Only the lower half may change: in the first case 0xabcd5555 becomes 0xabcd0020.
        kx_switch_set(&r.model, kx_sgmii_reg(5, KX_SGMII_ADVERTISE), 0xabcd5555);
        // Starts as 0xf1f3, with the three bits under test set, so a case has to clear the ones it
        // does not want. 0xf0f0 has to stay.
        kx_switch_set(&r.model, kx_sgmii_reg(5, KX_SGMII_MODE), 0xf0f0 | 0x103);
        kx_switch_set(&r.model, kx_sgmii_reg(5, KX_SGMII_128), 0xff);
        kx_switch_set(&r.model, kx_sgmii_reg(5, KX_SGMII_034), 0x10);
        kx_switch_set(&r.model, kx_sgmii_reg(5, KX_SGMII_POWER), 0x3);
        // Cleared after the registers are prepared, so the trace below starts with set_settings.
        kx_switch_log_clear(&r.model);
        sfp->autoneg = c.an;
        struct phyassist_link s = {};
        s.link_modes = c.modes;
        const u64 t0 = kx_clock_now_ns();
        EXPECT_EQ(0, sfp->ops->set_settings(sfp, &s));
        // The call has to let at least 50 microseconds pass on the kernel clock. There is no upper
        // limit here.
        EXPECT_GE(kx_clock_now_ns() - t0, 50000u);
        EXPECT_EQ(c.timer, reg(KX_SGMII_LINK_TIMER));
        EXPECT_EQ(0xabcd0000u | c.adv, reg(KX_SGMII_ADVERTISE));
        EXPECT_EQ(0xf0f0u | c.mode, reg(KX_SGMII_MODE));
        EXPECT_EQ(c.control, reg(KX_SGMII_CONTROL));
        // Bits 2 and 3 are cleared from 0xff. In the next register bit 0 is added to 0x10, and the
        // other bits of both stay.
        EXPECT_EQ(0xf3u, reg(KX_SGMII_128));
        EXPECT_EQ(0x11u, reg(KX_SGMII_034));
        EXPECT_EQ(0u, reg(KX_SGMII_POWER));
        // Powered down first, and up (the whole register) last.
        std::vector<op> writes;
        for (const op &o : rig_trace(&r.model))
            if (o.k == 'W')
                writes.push_back(o);
        ASSERT_FALSE(writes.empty());
        // The first write adds 0x10 to the 0x3 found there. The last one writes 0, which drops the
        // 0x3 as well.
        EXPECT_EQ((op{'W', kx_sgmii_reg(5, KX_SGMII_POWER), 0x13}), writes.front());
        EXPECT_EQ((op{'W', kx_sgmii_reg(5, KX_SGMII_POWER), 0}), writes.back());
    }

    // Link from the block; receive loss in the settings forces it down; a powered-down block
    // has none.
    struct phyassist_link s = {};
    EXPECT_EQ(0, sfp->ops->get_settings(sfp, &s));
    EXPECT_EQ(0, s.link);
    kx_sgmii_set_link(&r.model, 5, true);
    EXPECT_EQ(0, sfp->ops->get_settings(sfp, &s));
    EXPECT_EQ(1, s.link);
    EXPECT_EQ(1000u, s.speed);
    EXPECT_EQ(1, s.duplex);
    // status is read as an input: the block still reports a link, yet receive loss has to win.
    s.status = PHYASSIST_STATUS_RX_LOS;
    EXPECT_EQ(0, sfp->ops->get_settings(sfp, &s));
    EXPECT_EQ(0, s.link);
    // Cleared so that the missing link below can only come from the power-down. The model's link
    // was never taken away.
    s.status = 0;
    EXPECT_EQ(0, sfp->ops->disable(sfp));
    EXPECT_EQ(0x10u, reg(KX_SGMII_POWER) & 0x10);
    EXPECT_EQ(0, sfp->ops->get_settings(sfp, &s));
    EXPECT_EQ(0, s.link);
}
