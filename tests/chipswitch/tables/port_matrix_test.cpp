// Port isolation in its three cases, and frames through the model's forwarding.
#include "tests/chipswitch/tables/tables_fixture.h"

#include <algorithm>

namespace {

constexpr u32 FILTER = 1u << 18;

using PortMatrix = TablesTest;

} // namespace

// With no bridge members, each user port may reach one CPU port only, and the ports take the two
// CPU ports in turn.
TEST_F(PortMatrix, UnbridgedPortsAlternateBetweenTwoCpuPorts)
{
    set_cpu_ports({6, 5});
    priv()->pvid[0] = 1;
    // Puts port 0 in tagged-only mode first, so the test can see the mode dropped and the stored
    // PVID 1 put back in its register.
    mediatek_port_tagged_only(port(0), 1);
    for (u32 h = 0; h < 5; h++) {
        // Starts with a full matrix, both mirror bits and mode 3. Matrix and mode have to change
        // while bits 8-9 survive.
        kx_switch_set(&b.model, 0x2004 + 0x100 * h, 0x007f0303);
        kx_switch_set(&b.model, 0x2010 + 0x100 * h, 0x81000000);
    }
    kx_switch_set(&b.model, 0x2604, 0x007f0000);
    clear_log();
    const u32 none = 0;
    type()->set_port_matrix(port(0), 0, &none);

    EXPECT_EQ(0u, preg(0x2004, 6) >> 16);
    EXPECT_EQ(0u, preg(0x2004, 5) >> 16);
    const u32 cpu[5] = {6, 5, 6, 5, 6};
    for (u32 i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        // The selector counts from 1 in the order of the CPU-port table: port 0 gets 1 for CPU
        // port 6, port 1 gets 2 for CPU port 5.
        EXPECT_EQ(i % 2 + 1, port(i)->cpu_selector);
        EXPECT_EQ((1u << cpu[i]) << 16 | 0x0300, preg(0x2004, i)); // mirror bits kept
        EXPECT_EQ(0x81000100u, preg(0x2010, i));
        // User port i owns rule 5 + i and pattern 9 + i. Port 1 has rule 6 with mask 1 << 10, and
        // its control word sends to CPU port 5: 0x20 << 8 | 0x80 = 0x2080.
        EXPECT_EQ(1u << (9 + i), tables()->rule_mask[5 + i][0]);
        EXPECT_EQ((1u << cpu[i]) << 8 | 0x80, tables()->rule_ctrl[5 + i][0]);
    }
    EXPECT_EQ(0u, priv()->tagged_only_mask);
    EXPECT_EQ(1u, preg(0x2014, 0));
}

TEST_F(PortMatrix, BridgedAndLeftOutPorts)
{
    b.sw->vlan_config = FILTER | 0x8100;
    for (u32 i = 0; i < 3; i++)
        port(i)->bridge = 1;
    port(1)->vlan = 0x20 | 0x80; // tagged only, secure
    port(2)->allowed_mask = 0x7e; // may not send to port 0
    // All five forwarding rules exist beforehand, so the zeros expected for the bridged ports
    // prove that their rules were removed.
    for (u32 i = 0; i < 5; i++)
        mediatek_acl_rule_forward(b.sw, 5 + i, 9 + i, 6);
    // Drops the writes that set up the rules. Otherwise the order check at the end could find rule
    // 8 among them.
    clear_log();
    const u32 bridged = 0x07;
    type()->set_port_matrix(port(0), 0, &bridged);

    EXPECT_EQ(0x07u, (preg(0x2004, 6) >> 16) & 0xff);
    struct Expect { u32 matrix, mode, attr; u8 selector; u32 rule_mask, rule_ctrl; };
    // A bridged port reaches the CPU port and the other members, never itself: port 0 gets 0x40 |
    // 0x04 | 0x02 = 0x46. Port 2 loses port 0 through its allowed mask, but port 0 still reaches
    // port 2. Mode is 2 with filtering, 3 for the secure port and 0 outside the bridge.
    const Expect expect[5] = {
        {0x46, 2, 0, 1, 0, 0},
        {0x45, 3, 0, 1, 0, 0},
        {0x42, 2, 0, 1, 0, 0},
        {0x40, 0, 1, 1, 1u << 12, 0x4080},
        {0x40, 0, 1, 1, 1u << 13, 0x4080},
    };
    for (u32 i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expect[i].matrix, (preg(0x2004, i) >> 16) & 0xff);
        EXPECT_EQ(expect[i].mode, preg(0x2004, i) & 3);
        EXPECT_EQ(expect[i].attr, (preg(0x2010, i) >> 8) & 7);
        EXPECT_EQ(expect[i].selector, port(i)->cpu_selector);
        EXPECT_EQ(expect[i].rule_mask, tables()->rule_mask[5 + i][0]);
        EXPECT_EQ(expect[i].rule_ctrl, tables()->rule_ctrl[5 + i][0]);
    }
    EXPECT_EQ(0x02u, priv()->tagged_only_mask);

    // A port left out: its rule first, then tagged-only off, mode, egress attribute and matrix.
    std::vector<reg_access> port3;
    for (const reg_access &a : writes())
        if ((a.addr & 0xff00) == 0x2300)
            port3.push_back(a);
    // Tagged-only off puts the port's stored PVID back.
    EXPECT_EQ((std::vector<reg_access>{{WR, 0x2314, priv()->pvid[3]}, {WR, 0x2304, 0x00000000}, {WR, 0x2310, 0x00000100},
                                       {WR, 0x2304, 0x00400000}}),
              port3);
    std::vector<reg_access> w = writes();
    const std::vector<reg_access> mask8 = vtcr_write_seq(9, 8, 1u << 12, 0);
    auto rule8 = std::search(w.begin(), w.end(), mask8.begin(), mask8.end());
    auto pvid3 = std::find(w.begin(), w.end(), reg_access{WR, 0x2314, 0});
    // If the rule write were missing, the search would give the end of the list and the comparison
    // would fail. The list compared above already proves that the PVID write is there.
    EXPECT_TRUE(rule8 < pvid3);
}

TEST_F(PortMatrix, FramesFollowVlanMembershipAndTheMatrix)
{
    u32 cfg = FILTER | 0x8100;
    b.sw->vlan_config = cfg;
    type()->vlan_config(b.sw, &cfg);
    // A null port stands for the CPU port. Without its membership the model would have no reason
    // to let VLAN 10 frames through to port 6.
    type()->vlan_add(b.sw, nullptr, 10, 0);
    for (u32 i = 0; i < 3; i++) {
        port(i)->bridge = 1;
        type()->vlan_add(b.sw, port(i), 10, MEDIATEK_VLAN_PVID | MEDIATEK_VLAN_UNTAGGED);
    }
    port(1)->vlan = 0x80; // secure
    port(2)->allowed_mask = 0x7e;
    const u32 bridged = 0x07;
    type()->set_port_matrix(port(0), 0, &bridged);

    struct Case { u32 src, vid, out; };
    // The result is the set of ports a frame goes out on. Ports 3 and 4 are in no VLAN, yet their
    // frames reach port 6, because in mode 0 the matrix decides alone.
    const Case cases[] = {
        {0, 10, 0x46}, {1, 10, 0x45}, {2, 10, 0x42}, // port 2 may not reach port 0
        {0, 20, 0x00},                               // no such VLAN
        {3, 10, 0x40}, {4, 20, 0x40},                // unbridged: the CPU port only
        {6, 10, 0x07},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.src * 100 + c.vid);
        EXPECT_EQ(c.out, kx_switch_forward_mask(&b.model, c.src, c.vid));
    }

    // Leaving the VLAN: the secure port drops its frames, the others no longer reach it.
    type()->vlan_del(b.sw, port(1), 10);
    EXPECT_EQ(0x00u, kx_switch_forward_mask(&b.model, 1, 10));
    // Port 0 had 0x46; without port 1 (0x02) that leaves 0x44.
    EXPECT_EQ(0x44u, kx_switch_forward_mask(&b.model, 0, 10));
}

// With an empty CPU-port table the call returns before it touches the switch, so even reads are
// absent.
TEST_F(PortMatrix, NothingWithoutACpuPort)
{
    set_cpu_ports({});
    const u32 none = 0;
    type()->set_port_matrix(port(0), 0, &none);
    EXPECT_TRUE(accesses().empty());
}
