// The SFP port through the framework stand-in on the virtual clock: fibre and copper modules,
// removal and receive loss with their MAC modes, link settings and restart decisions; the MAC
// mode table of the module EEPROM; counters across the restart.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/hw/switch/mib_model.h"
#include "platform/kernel/gpio.h"
#include "platform/kernel/time.h"
#include "tests/chipswitch/ports/ports_fixture.h"
#include "tests/support/log_capture.h"

namespace {

const struct switch_port_fixture PORTS[] = {
    {"lan1", 0, 0}, {"lan2", 1, 0}, {"lan3", 2, 0}, {"lan4", 3, 0}, {"lan5", 4, 0},
    {"sfp", 5, SWITCH_PORT_SERDES},
};

class ChipswitchSfp : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig_machine(nullptr, 0);
        phyassist_reset();
        rig_gpio_level[6] = 0; // receive signal present
        ports_create(&r, rig_opts{}, PORTS, 6); // no module: two CPU ports
        sfp = r.sw->port_by_hw[5];
        sfp->phy.autoneg = 1;
        sfp->link.speed = 12345; // what phyassist reports; left alone while the link is down
        log_reset();
        phyassist_reset();
    }
    void TearDown() override
    {
        cleanup_module();
        r.sw = nullptr;
        rig_destroy(&r);
    }
    struct phyassist_link get()
    {
        struct phyassist_link s = {};
        sfp->phy.ops->get_settings(&sfp->phy, &s);
        return s;
    }
    // Waits for the restart that a get-settings queued on the system work queue (whose worker may
    // have run it already); true when exactly one more ran.
    bool run_restart()
    {
        flush_work(&r.sw->restart_work);
        return r.sw->restarts == ++restarts_seen;
    }
    u32 restarts_seen = 0;
    // Arguments of the last phy_cl22_mod, or {} when there was none.
    std::vector<u32> last_mode_write()
    {
        std::vector<u32> out;
        for (const phyassist_call &c : phyassist_calls())
            if (!strcmp(c.name, "phy_cl22_mod"))
                out = {c.args[0], c.args[1], c.args[2]};
        return out;
    }
    rig r;
    struct switch_port *sfp = nullptr;
};

void insert(phyassist_module kind)
{
    phyassist_set_module(kind);
    rig_gpio_level[8] = 0;
}

} // namespace

TEST_F(ChipswitchSfp, FibreCopperRemovalAndReceiveLossOnTheVirtualClock)
{
    ASSERT_EQ(2u, r.sw->cpu_port_count);
    sfp->link.link = 1;

    // A fibre module: MAC mode 2, gigabit, and a restart to one CPU port.
    insert(PHYASSIST_MODULE_FIBRE);
    struct phyassist_link s = get();
    EXPECT_EQ(PHYASSIST_STATUS_MODULE, s.status);
    EXPECT_EQ(3, s.port);
    EXPECT_EQ(1, s.transceiver);
    EXPECT_EQ(0x40u, s.supported & 0x40);
    EXPECT_EQ(1, s.link);
    EXPECT_EQ(1000u, s.speed);
    EXPECT_EQ(1, s.duplex);
    EXPECT_EQ((std::vector<u32>{31, 15, 2}), last_mode_write());
    ASSERT_TRUE(run_restart());
    // The decision first, then the framework's restart with the reset that recounts the CPU ports.
    EXPECT_EQ(0u, log_text().find("sfp: set mac mode sgmii:0 100base-fx:0\n"
                                  "switch0: schedule restart to reconfigure cpu ports 2->1\n"
                                  "switch0: mediatek_reset 6\n"));
    EXPECT_EQ(1u, r.sw->restarts);
    EXPECT_EQ(1u, r.sw->cpu_port_count);
    EXPECT_TRUE(log_contains("switch0: has_module 1\n")) << log_text();
    log_reset();
    get();
    EXPECT_FALSE(log_contains("schedule restart"));
    EXPECT_FALSE(work_pending(&r.sw->restart_work));

    // Removal: nothing reported, the SFP state reset, back to two CPU ports.
    rig_gpio_level[8] = 1;
    phyassist_set_module(PHYASSIST_MODULE_NONE);
    sfp->link.link = 0;
    phyassist_reset();
    log_reset();
    s = get();
    EXPECT_EQ(0u, s.status);
    EXPECT_EQ(12345u, s.speed);
    EXPECT_EQ(1, phyassist_count("i2c_sfp_reset"));
    EXPECT_EQ(0, phyassist_count("phy_cl22_mod"));
    ASSERT_TRUE(run_restart());
    EXPECT_EQ(0u, log_text().find("switch0: schedule restart to reconfigure cpu ports 1->2\n"));
    EXPECT_EQ(2u, r.sw->cpu_port_count);

    // A copper module in its place is read afresh: SGMII, mode 2.
    phyassist_reset();
    insert(PHYASSIST_MODULE_COPPER);
    sfp->link.link = 1;
    log_reset();
    s = get();
    EXPECT_EQ(1, phyassist_count("phy_read_eeprom"));
    EXPECT_EQ((std::vector<u32>{31, 15, 2}), last_mode_write());
    ASSERT_TRUE(run_restart());
    EXPECT_EQ(0u, log_text().find("sfp: set mac mode sgmii:1 100base-fx:0\n"
                                  "switch0: schedule restart to reconfigure cpu ports 2->1\n"));
    EXPECT_EQ(1u, r.sw->cpu_port_count);

    // Receive loss: the link goes down and the flag shows, also with the link already down; no
    // restart, the CPU ports are right.
    rig_gpio_level[6] = 1;
    log_reset();
    s = get();
    EXPECT_EQ(PHYASSIST_STATUS_MODULE | PHYASSIST_STATUS_RX_LOS, s.status);
    EXPECT_EQ(0, s.link);
    EXPECT_EQ(12345u, s.speed);
    sfp->link.link = 0;
    EXPECT_EQ(PHYASSIST_STATUS_MODULE | PHYASSIST_STATUS_RX_LOS, get().status);
    EXPECT_FALSE(log_contains("schedule restart"));
    // Bit 4 of the receive-loss word: the line is not looked at.
    sfp->link.link = 1;
    sfp->phy.rx_los_flags = 0x10;
    s = get();
    EXPECT_EQ(PHYASSIST_STATUS_MODULE, s.status);
    EXPECT_EQ(1, s.link);
}

TEST_F(ChipswitchSfp, MacModeSpeedAndFxFromTheModuleEeprom)
{
    struct Case { u8 byte6; u8 byte12; const char *pn; u32 sgmii; u32 fx; u32 mode; u32 speed; };
    const Case cases[] = {
        {0x08, 0x0c, "KXC-T1G", 1, 0, 2, 1000},
        {0x08, 0x0c, "QX5120-E", 0, 0, 2, 1000}, // not SGMII, and nothing else: mode 2
        {0x09, 0x0c, "QX5120-EZ", 0, 0, 2, 1000}, // only the first 8 characters count
        {0x18, 0x0c, "QX5120-E", 0, 1, 6, 100},
        {0x08, 0x01, "QX5120-E", 0, 1, 6, 100},
        {0x12, 0x01, "KXF-LX", 0, 1, 2, 100},    // bit 1 before bit 4
        {0x00, 0x01, "KXF-FX", 0, 1, 6, 100},    // 100 MBd
        {0x01, 0x0d, "KXF-SX85", 0, 0, 2, 1000},
        {0x00, 0x0c, "", 0, 0, 2, 1000},
    };
    rig_gpio_level[8] = 0;
    sfp->link.link = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pn);
        u8 e[PHYASSIST_EEPROM_SIZE] = {};
        e[6] = c.byte6;
        e[12] = c.byte12;
        memset(e + 40, ' ', 16);
        memcpy(e + 40, c.pn, strlen(c.pn));
        phyassist_set_eeprom(e, sizeof(e));
        sfp->phy.flags &= ~PHYASSIST_FLAG_EEPROM_VALID;
        log_reset();
        struct phyassist_link s = get();
        EXPECT_EQ((int)c.sgmii, mediatek_sfp_wants_sgmii(sfp->phy.eeprom));
        EXPECT_EQ((std::vector<u32>{31, 15, c.mode}), last_mode_write());
        char line[64];
        snprintf(line, sizeof(line), "sfp: set mac mode sgmii:%u 100base-fx:%u\n", c.sgmii, c.fx);
        EXPECT_TRUE(log_contains(line));
        EXPECT_EQ(c.speed, s.speed);
    }
    // Without autonegotiation the forced values stand.
    sfp->phy.autoneg = 0;
    sfp->phy.forced_speed = 10;
    sfp->phy.forced_duplex = 0;
    struct phyassist_link s = get();
    EXPECT_EQ(10u, s.speed);
    EXPECT_EQ(0, s.duplex);
}

TEST_F(ChipswitchSfp, UnreadableOrSkippedEepromLeavesTheMacModeAlone)
{
    insert(PHYASSIST_MODULE_UNREADABLE);
    EXPECT_EQ(PHYASSIST_STATUS_MODULE, get().status);
    EXPECT_EQ(PHYASSIST_STATUS_MODULE, get().status);
    EXPECT_EQ(2, phyassist_count("phy_read_eeprom")); // tried on every call
    EXPECT_EQ(0, phyassist_count("phy_cl22_mod"));
    EXPECT_FALSE(log_contains("set mac mode"));

    phyassist_reset();
    insert(PHYASSIST_MODULE_FIBRE);
    sfp->phy.sfp_flags = 1;
    EXPECT_EQ(PHYASSIST_STATUS_MODULE, get().status);
    EXPECT_EQ(0, phyassist_count("phy_read_eeprom"));
    EXPECT_EQ(0, phyassist_count("phy_cl22_mod"));
}

TEST_F(ChipswitchSfp, CountersDoNotWrapAcrossTheRestart)
{
    kx_switch_mib_set(&r.model, 0, 0, 1000); // entry 0: counter id 55
    switch_mib_poll(r.sw);
    const u64 before = r.sw->ports[0]->counters.counter[55];
    ASSERT_EQ(1000u, before);

    insert(PHYASSIST_MODULE_FIBRE);
    get();
    ASSERT_TRUE(run_restart());
    // The restart's reset pulse cleared the switch's counters (the model leaves that to the test).
    kx_switch_mib_set(&r.model, 0, 0, 0);
    kx_switch_mib_add(&r.model, 0, 0, 5);
    kx_clock_advance_jiffies(91);
    switch_mib_poll(r.sw);
    EXPECT_EQ(before + 5, r.sw->ports[0]->counters.counter[55]);
}
