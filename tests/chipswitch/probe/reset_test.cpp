// Resets of the three switch kinds against the model's log, the CPU-port table, the SFP presence
// test and the common set-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/hw/mt7621_soc.h"
#include "platform/hw/switch/crev_model.h"
#include "chipswitch/tables.h"
#include "platform/kernel/gpio.h"
#include "tests/chipswitch/probe/probe_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using ops = std::vector<op>;

op W(u32 a, u32 v) { return op{'W', a, v}; }
// The value is 0 because rig_trace stores 0 for reads; any other value would never compare equal.
op R(u32 a) { return op{'R', a, 0}; }
// PHY and register share one word: PHY 3, register 14 gives 0x30e.
op P(u32 phy, u32 reg, u32 v) { return op{'P', phy << 8 | reg, v}; }

void add(ops &o, const ops &more) { o.insert(o.end(), more.begin(), more.end()); }

// Clause-45 access through clause-22 registers 13 and 14: device, register address, device again
// with 0x4000 to switch register 14 to data, then the value. The four steps only work in this
// order.
ops mmd_by_host(u32 phy, u32 dev, u32 reg, u32 v)
{
    return {P(phy, 13, dev), P(phy, 14, reg), P(phy, 13, 0x4000 | dev), P(phy, 14, v)};
}

// Both data words have to be in place before the command word goes to 0x90; the read after it is
// the one completion poll expected. With mask 0xffff, data 0x0180, en 1, src 0x1f and off 0, the
// data words are 0xffff0180 and 0x00081f00.
ops pattern(u32 i, u32 mask, u32 data, u32 en, u32 src, u32 off)
{
    return {W(0x94, mask << 16 | data), W(0x98, src << 8 | off << 1 | en << 19),
            W(0x90, 0x80005000 | i), R(0x90)};
}

// One rule takes two commands with the same index: 0x80009000 stores which patterns must match,
// 0x8000b000 what happens then. For the first user port with CPU port 6 the data words are 0x200
// (pattern 9) and 0x4080 (map 0x40, pe 1).
ops rule(u32 i, u32 patterns, u32 vpe, u32 map, u32 pe, u32 fw)
{
    return {W(0x94, patterns), W(0x98, 0), W(0x90, 0x80009000 | i), R(0x90),
            W(0x94, map << 8 | fw | pe << 7 | vpe << 23), W(0x98, 0), W(0x90, 0x8000b000 | i), R(0x90)};
}

// Indirect PHY command words.
u32 iac(u32 reg, u32 phy, u32 op, bool c22, u32 data)
{
    // For clause-45 commands the reg argument carries the device number, and the register address
    // travels as data in a command of its own. Example: iac(31, 0, 1, true, 1) is 0xbe050001.
    return 0x80000000u | reg << 25 | phy << 20 | op << 18 | (c22 ? 0x10000u : 0) | data;
}

struct common_cfg {
    // Selects the form of register 0x10 and the value of 0x3000 per port; the MT7621 and EN7523
    // tests pass true, the MT7531 test false.
    bool mt7621_style;
    // The order matters: the first entry receives rule 0, the last one goes into register 0x10,
    // and user ports are dealt out in turn.
    std::vector<u32> cpus;   // hardware numbers, CPU index order
    std::vector<u32> users;  // hardware numbers, port order
};

// The common set-up as a register sequence, from registers that read 0 before.
ops common_setup(const common_cfg &c)
{
    u32 u = 0;
    for (u32 h : c.users)
        u |= 1u << h;
    const u32 last = c.cpus.back();
    // Only the last CPU port joins the users here. CPU ports {6, 5} with users 0 to 4 give 0x3f,
    // without bit 6; CPU port 6 alone gives 0x5f.
    const u32 m = u | 1u << last;
    u32 cpu_mask = 0;
    for (u32 h : c.cpus)
        cpu_mask |= 1u << h;

    ops o;
    // The three patterns test consecutive half-words that together spell 01:80:c2:00:00:0x, the
    // mask 0xfff0 leaving the last four bits open. Rule 0 names all three with 0x7 and points to
    // the first CPU port only.
    add(o, pattern(0, 0xffff, 0x0180, 1, u, 0));
    add(o, pattern(1, 0xffff, 0xc200, 1, u, 1));
    add(o, pattern(2, 0xfff0, 0x0000, 1, u, 2));
    add(o, rule(0, 0x7, 1, 1u << c.cpus[0], 1, 0));
    if (c.mt7621_style) {
        // With CPU port 6 alone this is 0x5f5f5fe0, with {6, 5} it is 0x3f3f3fd0.
        o.push_back(W(0x10, m << 24 | m << 16 | m << 8 | 0x80 | last << 4));
    } else {
        o.push_back(W(0x10, m << 24 | m << 16 | m << 8 | m));
        o.push_back(W(0x4, cpu_mask));
    }
    // A read-modify-write: the written value is exactly 0x0b only because clear_rmw_registers put
    // the register to 0 before.
    add(o, {R(0x30e0), W(0x30e0, 0x0b)});
    for (u32 i = 0; i < c.users.size(); i++) {
        // Registers are addressed by hardware number, 0x100 apart, while patterns and rules below
        // are numbered by the position i in the user list. The modulo alternates between two CPU
        // ports and always yields the same one when there is just one.
        const u32 h = c.users[i], cpu = c.cpus[i % c.cpus.size()], b = 0x100 * h;
        add(o, {W(0x2004 + b, (1u << cpu) << 16 | 0x400), W(0x2010 + b, 0x81000100), W(0x2014 + b, 1),
                W(0x2018 + b, 0), W(0x3000 + b, c.mt7621_style ? 0x00018200 : 0xfe010200)});
        add(o, mmd_by_host(h, 7, 0x3c, 0));
        add(o, mmd_by_host(h, 31, 0x27b, 0x1177));
        // Mask 0 compares no packet data, so the source port alone decides. Five users take
        // patterns 9 to 13 and rules 5 to 9; a sixth would take rule 10.
        add(o, pattern(9 + i, 0, 0, 1, 1u << h, 0));
        add(o, rule(5 + i, 1u << (9 + i), 0, 1u << cpu, 1, 0));
        add(o, {R(0x200c + b), W(0x200c + b, 0x10)});
    }
    for (u32 cpu : c.cpus)
        add(o, {W(0x2004 + 0x100 * cpu, 0x400), W(0x2010 + 0x100 * cpu, 0x81000120),
                W(0x2014 + 0x100 * cpu, 1), W(0x2018 + 0x100 * cpu, 0)});
    return o;
}

// Registers that the resets read-modify-write, back to 0 so that the sequence is the first one's.
void clear_rmw_registers(kx_switch_model *m)
{
    for (u32 reg : {0x30e0u, 0x7804u, 0x7830u, 0x7a40u, 0x7f04u, 0x60e8u, 0x6034u, 0x6000u,
                    0x7820u, 0x78a8u, 0x24u})
        kx_switch_set(m, reg, 0);
    for (u32 h = 0; h < 7; h++)
        kx_switch_set(m, 0x200c + 0x100 * h, 0);
    // Emptied last, so that the next trace starts with the reset.
    kx_switch_log_clear(m);
}

class ChipswitchReset : public ::testing::Test {
protected:
    // The model has to outlive the unload, which still tears down the instances using it;
    // rig_destroy is then left with the model alone.
    void TearDown() override
    {
        cleanup_module();
        r.sw = nullptr; // the module's unload took the instances with it
        rig_destroy(&r);
    }
    // Creating the instance has already run one reset. This runs a second one from known registers
    // and empty logs, so the trace holds one reset only. Levels, SoC registers and private state
    // that a test sets beforehand stay in force.
    void reset_again()
    {
        clear_rmw_registers(&r.model);
        kx_bus_log_clear();
        rig_gpio_log.clear();
        log_reset();
        r.sw->type->reset(r.sw);
    }
    rig r;
};

} // namespace

TEST_F(ChipswitchReset, Mt7621OneCpuPortRegisterSequence)
{
    rig_machine(nullptr, 100);
    rig_create(&r, rig_opts{});
    // Mode 3 lies in the range that gets the long MMD sequence expected below.
    kx_mt7621_sysc_set(0x10, 3u << 6); // crystal mode 3
    // Starting from ones makes the cleared bits visible: 0x14 loses bits 12 and 13 first, then 14
    // and 15, while 0x58 loses bits 4 and 5 and 0x60 bits 12 to 14.
    kx_mt7621_sysc_set(0x14, 0xffff);
    kx_mt7621_sysc_set(0x58, 0xff);
    kx_mt7621_sysc_set(0x60, 0xffff);
    // Drops the calls made while the instance was created; otherwise the count of 5 below would
    // include them.
    phyassist_reset();
    reset_again();

    EXPECT_EQ("switch0: mediatek_reset 5\nswitch0: cpu_port_count 1\nswitch0: reg access: 0ns\n",
              log_text());
    EXPECT_EQ((ops{W(0x34, 0x4), W(0x34, 0), W(0x58, 0xcf), W(0x60, 0x8fff), W(0x14, 0xcfff),
                   W(0x14, 0x0fff)}),
              rig_bus_writes("mt7621-sysc", MT7621_SYSC_BASE));

    ops want;
    // Bit 11 of clause-22 register 0 is power down; the PHYs have to be down before the write to
    // 0x7000.
    for (u32 phy = 0; phy <= 4; phy++)
        want.push_back(P(phy, 0, 0x0800));
    add(want, {W(0x7000, 3), R(0x7000), W(0x3600, 0x0005e33b), W(0x3500, 0x0005e33b), R(0x7804),
               W(0x7804, 0x000120c0)});
    add(want, mmd_by_host(0, 31, 0x410, 0));
    add(want, mmd_by_host(0, 31, 0x40d, 0x2020));
    add(want, mmd_by_host(0, 31, 0x40e, 0x119));
    add(want, mmd_by_host(0, 31, 0x40d, 0x2820));
    // The same four steps as mmd_by_host(0, 31, 0x410, 1): register 0x410 is set to 0 at the start
    // of the sequence and to 1 at its end.
    add(want, {P(0, 13, 0x1f), P(0, 14, 0x410), P(0, 13, 0x401f), P(0, 14, 1)});
    add(want, {R(0x7830), W(0x7830, 2), R(0x7a40), W(0x7a40, 0), W(0x7a78, 0x855), W(0x7b00, 0x102),
               W(0x7b04, 0x10)});
    // Six writes, 0x7a54 to 0x7a7c in steps of 8; 0x7a78, written above, is not among them.
    for (u32 reg = 0x7a54; reg <= 0x7a7c; reg += 8)
        want.push_back(W(reg, 0x44));
    add(want, common_setup({true, {6}, {0, 1, 2, 3, 4}}));
    EXPECT_EQ(want, rig_trace(&r.model));

    struct switch_instance *sw = r.sw;
    EXPECT_EQ(1u, sw->cpu_port_count);
    EXPECT_EQ(0x40u, sw->cpu_port_mask);
    EXPECT_EQ(6u, sw->cpu_port_hw[0]);
    EXPECT_EQ(SWITCH_CPU_NONE, sw->cpu_port_hw[1]);
    EXPECT_EQ(0u, sw->cpu_index[6]);
    EXPECT_EQ(1u, sw->cpu_count_configured);
    EXPECT_EQ(5, phyassist_count("phy_force_disable"));
    for (u32 i = 0; i < 5; i++) {
        // The selector is the CPU index plus one, so with a single CPU port every user port has 1.
        EXPECT_EQ(1u, sw->ports[i]->cpu_selector);
        EXPECT_EQ(1u, mediatek_priv_of(sw)->pvid[i]);
    }
}

TEST_F(ChipswitchReset, Mt7621TwoCpuPortsAlternateAndModel101TurnsLedsOff)
{
    rig_machine(nullptr, 101);
    rig_create(&r, rig_opts{});
    struct mediatek_priv *priv = mediatek_priv_of(r.sw);
    // Set after creation, so only the reset below can wipe it; the mask 0x4 is the bit of port 2.
    priv->tagged_only[2] = 1;
    priv->tagged_only_mask = 0x4;
    priv->pvid[2] = 77;
    reset_again();

    struct switch_instance *sw = r.sw;
    EXPECT_TRUE(log_contains("switch0: cpu_port_count 2\n"));
    EXPECT_EQ(2u, sw->cpu_port_count);
    EXPECT_EQ(0x60u, sw->cpu_port_mask);
    EXPECT_EQ(6u, sw->cpu_port_hw[0]);
    EXPECT_EQ(5u, sw->cpu_port_hw[1]);
    EXPECT_EQ(0u, sw->cpu_index[6]);
    EXPECT_EQ(1u, sw->cpu_index[5]);
    EXPECT_EQ(2u, sw->cpu_count_configured);
    EXPECT_EQ(0x00012080u, kx_switch_get(&r.model, 0x7804));
    // Users 0 to 4 plus CPU port 5, the last in the table; port 6 is not part of it.
    const u32 m = 0x3f;
    EXPECT_EQ(m << 24 | m << 16 | m << 8 | 0x80 | 5 << 4, kx_switch_get(&r.model, 0x10));
    const u32 cpu_of[5] = {6, 5, 6, 5, 6};
    for (u32 i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(i % 2 + 1u, sw->ports[i]->cpu_selector);
        // Port 1 goes to CPU port 5, which gives 0x00200400; port 0 goes to CPU port 6, which
        // gives 0x00400400.
        EXPECT_EQ((1u << cpu_of[i]) << 16 | 0x400, kx_switch_get(&r.model, 0x2004 + 0x100 * i));
    }
    EXPECT_EQ(0x81000120u, kx_switch_get(&r.model, 0x2510));
    EXPECT_EQ(0x81000120u, kx_switch_get(&r.model, 0x2610));
    EXPECT_EQ((std::vector<u32>{0, 0x77777, 0x77777, 0x76777}),
              (std::vector<u32>{kx_switch_get(&r.model, 0x7d04), kx_switch_get(&r.model, 0x7d10),
                                kx_switch_get(&r.model, 0x7d14), kx_switch_get(&r.model, 0x7d18)}));
    // A reset forgets tagged-only mode and stored PVIDs of the user ports.
    EXPECT_EQ(0, priv->tagged_only[2]);
    EXPECT_EQ(0u, priv->tagged_only_mask);
    EXPECT_EQ(1u, priv->pvid[2]);
}

TEST_F(ChipswitchReset, CrystalModesThreeToFiveGetTheMmdSequence)
{
    rig_machine(nullptr, 100);
    rig_create(&r, rig_opts{});
    for (u32 mode = 0; mode < 8; mode++) {
        SCOPED_TRACE(mode);
        // The mode sits in bits 6 to 8. Bits outside that field are set too, so a reset that
        // forgot to mask would see a wrong mode.
        kx_mt7621_sysc_set(0x10, mode << 6 | 0x1003f);
        reset_again();
        ops t = rig_trace(&r.model);
        auto from = std::find(t.begin(), t.end(), W(0x7804, 0x000120c0));
        auto to = std::find(t.begin(), t.end(), R(0x7830));
        ASSERT_TRUE(from != t.end() && to != t.end());
        // Counts the steps strictly between the two markers.
        const size_t writes = (size_t)(to - from) - 1;
        // Modes 3 to 5 take five MMD writes of four steps each. The others keep just the final
        // write of 1 to PHY register 14, which is why the check on the last step holds for every
        // mode.
        EXPECT_EQ(mode >= 3 && mode <= 5 ? 20u : 1u, writes);
        EXPECT_EQ(P(0, 14, 1), *(to - 1));
    }
}

TEST_F(ChipswitchReset, SfpModuleDecidesTheCpuPortCountAndRestartDropsTheStalePort)
{
    rig_machine(nullptr, 0);
    rig_create(&r, rig_opts{.sfp = true});
    struct switch_instance *sw = r.sw;
    // The ports set-up holds the SFP lines; with them given back the presence test's own claim shows.
    mediatek_sfp_port_cleanup(sw);
    EXPECT_EQ(5u, mediatek_user_port_count(sw));
    EXPECT_EQ(0x1fu, mediatek_user_port_mask(sw));

    struct Case { int level; u32 cpus; u32 mask; const char *line; };
    // The cases run on one instance, so each reset starts from the CPU table left by the one
    // before; a mask that was only added to would fail in the second case.
    const Case cases[] = {
        {1, 2, 0x60, "switch0: has_module 0\n"},
        {0, 1, 0x40, "switch0: has_module 1\n"}, // from two CPU ports to one: bit 5 goes
        {1, 2, 0x60, "switch0: has_module 0\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        rig_gpio_level[8] = c.level;
        reset_again();
        EXPECT_TRUE(log_contains(c.line));
        EXPECT_EQ(c.cpus, sw->cpu_port_count);
        EXPECT_EQ(c.mask, sw->cpu_port_mask);
        EXPECT_EQ(c.cpus == 2 ? 5u : SWITCH_CPU_NONE, sw->cpu_port_hw[1]);
        // Stops before the fixed indexes below could run past the end of the log.
        ASSERT_GE(rig_gpio_log.size(), 3u);
        EXPECT_EQ('q', rig_gpio_log[0].what);
        EXPECT_EQ('i', rig_gpio_log[1].what);
        EXPECT_EQ('f', rig_gpio_log[2].what);
        // Reading a level leaves no log entry, so the millisecond is measured from the switch to
        // input until the release.
        EXPECT_EQ(1000000u, rig_gpio_log[2].t_ns - rig_gpio_log[1].t_ns);
        EXPECT_EQ(8u, rig_gpio_log[0].line);
        EXPECT_EQ(0u, kx_gpio_requested_count());
    }

    struct switch_port *sfp = sw->port_by_hw[5];
    EXPECT_EQ(7, sfp->mii.phy_id);
    u64 want[2] = {0, 0};
    // Ids are spread over two 64-bit words: id 63 is the top bit of the first, id 64 the lowest
    // bit of the second. Comparing whole words also catches a counter that should not be there.
    for (u32 id : {16u, 44u, 15u, 3u, 5u, 14u, 1u, 53u, 29u, 52u, 61u, 62u, 63u, 64u})
        want[id / 64] |= 1ull << (id % 64);
    EXPECT_EQ(want[0], sfp->counters.supported[0]);
    EXPECT_EQ(want[1], sfp->counters.supported[1]);
}

TEST_F(ChipswitchReset, SfpDetectLineHeldElsewhereIsReadAndKept)
{
    rig_machine(nullptr, 0);
    rig_create(&r, rig_opts{.sfp = true});
    mediatek_sfp_port_cleanup(r.sw); // the line is someone else's in this test, not the ports set-up's
    // Makes the reset's own request fail with -16 (EBUSY), so it has to read a line it does not
    // own.
    ASSERT_EQ(0, gpio_request(8, "sfp port"));
    rig_gpio_level[8] = 0;
    reset_again();
    EXPECT_TRUE(log_contains("switch0: gpio_request 8: -16\n"));
    EXPECT_TRUE(log_contains("switch0: has_module 1\n"));
    EXPECT_EQ(1u, r.sw->cpu_port_count);
    // The label is still the first holder's: the reset did not free a line it had failed to claim.
    EXPECT_STREQ("sfp port", gpiochip_is_requested(gpiod_to_chip(gpio_to_desc(8)), 8));
    gpio_free(8);
}

TEST_F(ChipswitchReset, En7523RegisterSequence)
{
    rig_machine("econet,en7523", 0);
    rig_create(&r, rig_opts{.kind = KX_SWITCH_EN7523});
    reset_again();
    EXPECT_EQ("mediatek_reset_en7523\n", log_text());
    // Bit 23 is set and released again. The offsets are 0 because the base passed is the reset
    // register itself.
    EXPECT_EQ((ops{W(0, 0x00800000), W(0, 0)}), rig_bus_writes("en7523-scu", KX_EN7523_SCU_RESET));
    // Register 0x24 is written in full first and only then read and changed, bit 9 being added:
    // 0x0816 becomes 0x0a16 in the low half.
    ops want = {W(0x3600, 0x0005e33b), W(0x7018, 0x0c08), W(0x10, 0xffffff00), W(0x1c, 0x68166816),
                W(0x20, 0x08100810), W(0x24, 0x08160816), W(0xa4, 0x08160816), R(0x24),
                W(0x24, 0x08160a16)};
    add(want, common_setup({true, {6}, {0, 1, 2, 3, 4}}));
    EXPECT_EQ(want, rig_trace(&r.model));
    EXPECT_EQ(1u, r.sw->cpu_port_count);
    EXPECT_FALSE(mutex_is_locked(&reset_lock));
}

TEST_F(ChipswitchReset, En7523OnKxr2AddsBit7Of7018)
{
    rig_machine("kxr2|econet,en7523", 0);
    rig_create(&r, rig_opts{.kind = KX_SWITCH_EN7523});
    // No second reset is needed, since creating the instance already wrote the register: 0x0c08 |
    // 0x80 is 0x0c88.
    EXPECT_EQ(0x0c88u, kx_switch_get(&r.model, 0x7018));
}

TEST_F(ChipswitchReset, Mt7531OnKxr2SoftResetNoPulsesNoPllAndLedWrites)
{
    rig_machine("kxr2", 0);
    rig_create(&r, rig_opts{.kind = KX_SWITCH_MT7531, .type_id = 0x33, .model = 39});
    reset_again();
    EXPECT_EQ("switch0: mediatek_reset_mt7531 5\n", log_text());
    EXPECT_TRUE(rig_gpio_log.empty());

    ops want;
    // All seven ports, the CPU ports included, not just the users.
    for (u32 port = 0; port < 7; port++)
        want.push_back(W(0x3000 + 0x100 * port, 0x80000000));
    add(want, {W(0x7000, 3), R(0x7f04), W(0x7f04, 0x20), R(0x60e8), W(0x60e8, 0x10), R(0x6034),
               W(0x6034, 1), R(0x6128), W(0x6128, 4), R(0x6000), W(0x6000, 0), W(0x6020, 0x31120009),
               W(0x60e8, 0), W(0x3600, 0xfe05633b)});
    // Operation 1 means write in both clauses; bit 16 of the command word tells them apart.
    const u32 c22w = 1, c22r = 2, c45a = 0, c45w = 1, c45r = 3;
    // These PHY accesses go through register 0x701c, so they show up as 'W' and not as 'P'. Each
    // PHY takes nine commands; the clause-45 address is sent again before the write although the
    // read has just used it.
    for (u32 phy = 0; phy <= 4; phy++)
        add(want, {W(0x701c, iac(31, phy, c22w, true, 1)), W(0x701c, iac(0x14, phy, c22r, true, 0)),
                   W(0x701c, iac(0x14, phy, c22w, true, 0x10)), W(0x701c, iac(0x17, phy, c22r, true, 0)),
                   W(0x701c, iac(0x17, phy, c22w, true, 0x10)), W(0x701c, iac(30, phy, c45a, false, 0xc6)),
                   W(0x701c, iac(30, phy, c45r, false, 0)), W(0x701c, iac(30, phy, c45a, false, 0xc6)),
                   W(0x701c, iac(30, phy, c45w, false, 0))});
    add(want, {W(0x701c, iac(31, 0, c45a, false, 0x403)), W(0x701c, iac(31, 0, c45r, false, 0)),
               W(0x701c, iac(31, 0, c45a, false, 0x403)), W(0x701c, iac(31, 0, c45w, false, 0x10))});
    add(want, common_setup({false, {6}, {0, 1, 2, 3, 4}}));
    add(want, {R(0x781c), W(0x7018, 0)});
    // Plain writes without a read before them: one address and one data command for each register.
    for (auto [reg, v] : {std::pair{0x21u, 0x8008u}, {0x24u, 0xc001u}, {0x26u, 0xc007u}, {0x27u, 0x3fu}})
        add(want, {W(0x701c, iac(31, 0, c45a, false, reg)), W(0x701c, iac(31, 0, c45w, false, v))});
    EXPECT_EQ(want, rig_trace(&r.model));
    EXPECT_FALSE(mutex_is_locked(&reset_lock));
}

TEST_F(ChipswitchReset, Mt7531MachineBranchesAndBoardType)
{
    struct Case { const char *machine; u32 model; int board_type; u32 reg6128; bool writes3500; };
    const Case cases[] = {
        {"qcom,mdm9607", 39, -1, 0x0, false},
        {nullptr, 39, 1, 0xc, true},
        {nullptr, 39, 0, 0xc, false},
        // Last: loading on this machine retargets the module's records for good.
        {"econet,en7523", 34, -1, 0x0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.machine ? c.machine : "mt7621");
        rig_machine(c.machine, 0);
        rig_create(&r, rig_opts{.kind = KX_SWITCH_MT7531, .type_id = 0x33, .model = c.model,
                                .board_type = c.board_type});
        // Starting from bit 3 alone shows both effects: the plain MT7621 machine adds bit 2 and
        // ends at 0xc, the other two end at 0.
        kx_switch_set(&r.model, 0x6128, 0x8);
        reset_again();
        EXPECT_EQ(c.reg6128, kx_switch_get(&r.model, 0x6128));
        ops t = rig_trace(&r.model);
        // Register 0x3500 is written only in the case whose node has board type 1; board type 0
        // does not trigger it.
        EXPECT_EQ(c.writes3500, std::find(t.begin(), t.end(), W(0x3500, 0xfe05633b)) != t.end());
        rig_destroy(&r);
        cleanup_module();
        gpiochip_remove(gpiod_to_chip(gpio_to_desc(0)));
    }
}

TEST_F(ChipswitchReset, Mt7531PulsesGpio39UnderTheLockUntilTheRevisionAnswers)
{
    rig_machine(nullptr, 0);
    rig_create(&r, rig_opts{.kind = KX_SWITCH_MT7531, .type_id = 0x33, .model = 0});
    // The first two revision reads return the wrong value and the third is right, hence two log
    // lines with it and three pulses.
    kx_switch_crev_fail(&r.model, 2, 0x12345678);
    reset_again();

    EXPECT_EQ(2, log_count("MT7531_CREV=0x12345678\n"));
    EXPECT_EQ(1, log_count("MT7531_CREV=0x75310002\n"));
    EXPECT_EQ(4u, kx_switch_crev_reads(&r.model)); // three pulses and the attempt's final read
    // Folds the log into one string: the letter of each operation, followed by the level for
    // outputs.
    std::string seq;
    for (const gpio_event &e : rig_gpio_log) {
        EXPECT_EQ(39u, e.line);
        EXPECT_TRUE(e.reset_lock_held);
        seq += e.what;
        if (e.what == 'o')
            seq += (char)('0' + e.level);
    }
    EXPECT_EQ("qo0o1o0o1o0o1f", seq);
    // The line stays low for 500 ms and then high for 100 ms before the next pulse, 600 ms in all.
    EXPECT_EQ(500000000u, rig_gpio_log[2].t_ns - rig_gpio_log[1].t_ns);
    EXPECT_EQ(100000000u, rig_gpio_log[3].t_ns - rig_gpio_log[2].t_ns);
    EXPECT_FALSE(mutex_is_locked(&reset_lock));
    EXPECT_FALSE(log_contains("reset failed"));
}

TEST_F(ChipswitchReset, Mt7531FailedResets)
{
    rig_machine(nullptr, 0);
    struct Case { u32 model; u32 wrong_reads; u32 attempts; int crev_lines; bool failed; };
    // With 10 wrong reads the first attempt uses up its 10 pulses and counts as failed; the second
    // succeeds on its first pulse, which makes 11 revision lines. When the chip never answers, 100
    // attempts of 10 pulses make 1000.
    const Case cases[] = {
        // Soft reset: one revision read per attempt, 100 attempts, then one more read.
        {39, KX_CREV_FOREVER, 100, 0, true},
        {39, 2, 3, 0, false},
        // Pulsed: the bound of 10 pulses ends an attempt as failed even if the chip answers later.
        {0, 10, 2, 11, false},
        {0, KX_CREV_FOREVER, 100, 1000, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model * 1000 + c.wrong_reads);
        rig_create(&r, rig_opts{.kind = KX_SWITCH_MT7531, .type_id = 0x33, .model = c.model});
        kx_switch_crev_fail(&r.model, c.wrong_reads, 0xdead);
        reset_again();
        u32 attempts = 0;
        // This write occurs once in each attempt, so counting it counts the attempts.
        for (const op &o : rig_trace(&r.model))
            attempts += o == W(0x6020, 0x31120009);
        EXPECT_EQ(c.attempts, attempts);
        EXPECT_EQ(c.crev_lines, log_count("MT7531_CREV="));
        // The failure is reported once after the last attempt, not once per attempt.
        EXPECT_EQ(c.failed ? 1 : 0, log_count("MT7531 reset failed with crev:[0xdead]\n"));
        EXPECT_FALSE(mutex_is_locked(&reset_lock));
        if (c.model == 0 && c.failed) {
            // No attempt holds the lock longer than its bounded pulses.
            u64 first = 0, longest = 0;
            // Each attempt requests the line and frees it again, so the longest span from request
            // to free is the longest single attempt: 10 pulses of 600 ms, 6 seconds.
            for (const gpio_event &e : rig_gpio_log) {
                if (e.what == 'q')
                    first = e.t_ns;
                if (e.what == 'f' && e.t_ns - first > longest)
                    longest = e.t_ns - first;
            }
            EXPECT_EQ(10ull * 600000000ull, longest);
        }
        // The module stays loaded between cases; only the model and the instance are made afresh,
        // so no earlier failure count carries over.
        rig_destroy(&r);
    }
}

// With a module in the SFP cage only CPU port 6 is left; port 5 is then the SFP port, which is no
// user port: the table operations and the port walks leave it out, as the reset itself does.
TEST_F(ChipswitchReset, SfpPortIsNoUserPortWithOneCpuPort)
{
    rig_machine(nullptr, 0);
    rig_create(&r, rig_opts{.sfp = true});
    struct switch_instance *sw = r.sw;
    mediatek_sfp_port_cleanup(sw);
    // Has to be set before the reset, which reads the line to decide on the number of CPU ports.
    rig_gpio_level[8] = 0; // a module is present
    reset_again();
    ASSERT_EQ(1u, sw->cpu_port_count);
    EXPECT_EQ(0x1fu, mediatek_user_mask(sw));
    EXPECT_EQ(5u, mediatek_user_count(sw));
    EXPECT_EQ(nullptr, mediatek_user_port(sw, 5));

    u32 filtering = MEDIATEK_VCFG_FILTER | 0x8100;
    sw->type->vlan_config(sw, &filtering);
    u32 bridged = 0;
    sw->type->set_port_matrix(sw->port_by_hw[0], 0, &bridged);
    // The log was not emptied after the reset, so the checks below cover the reset as well as the
    // two operations.
    ops t = rig_trace(&r.model);
    // The 0x1f in bits 16 to 20 stands for ports 0 to 4; with port 5 as a member it would be 0x3f.
    EXPECT_NE(t.end(), std::find(t.begin(), t.end(), W(0x94, 0x501f0001))) << "VLAN 4095 members";
    for (const op &o : t) {
        // Reads are passed over, since only a write could change the setting of port 5.
        if (o.k != 'W')
            continue;
        // Rule 10 is what a sixth user port would get (5 + 5). The register 0x90 takes the command
        // word, so other registers are compared as 0 and pass.
        EXPECT_NE(0x8000b00au, o.a == 0x90 ? o.v : 0u) << "ACL rule 10 is never written";
        EXPECT_NE(0x2504u, o.a) << "port 5 ctrl";
        EXPECT_NE(0x2510u, o.a) << "port 5 vlan ctrl";
    }
}
