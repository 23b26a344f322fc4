// ACL pattern and rule words, the tagged-only mode of ports and the port VLAN acceptance mode.
#include "tests/chipswitch/tables/tables_fixture.h"

namespace {

// This bit of vlan_config turns VLAN filtering on; the low 16 bits of the same word carry the tag
// protocol, such as 0x88a8.
constexpr u32 FILTER = 1u << 18;

using Acl = TablesTest;

} // namespace

TEST_F(Acl, PatternWords)
{
    struct Case { u32 index, mask, data, enable, src, offset, w1, w2; };
    // Word 1 is the mask above the data. Word 2 has the enable at bit 19, the source ports from
    // bit 8 and the offset from bit 1, so offset 0x7f becomes 0xfe. In the last case offset 0x80
    // loses its only set bit and leaves 0.
    const Case cases[] = {
        {10, 0xffff, 0x0180, 1, 0x1f, 0, 0xffff0180, 0x00081f00},
        {63, 0x0fff, 0x0123, 0, 0x40, 0x7f, 0x0fff0123, 0x000040fe},
        // Each argument stays in its own field.
        {1, 0x1ffff, 0x12345, 3, 0x1ff, 0x80, 0xffff2345, 0x0008ff00},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        clear_log();
        mediatek_acl_pattern_write(b.sw, c.index, c.mask, c.data, c.enable, c.src, c.offset);
        EXPECT_EQ(c.w1, tables()->pattern[c.index][0]);
        EXPECT_EQ(c.w2, tables()->pattern[c.index][1]);
        EXPECT_EQ(vtcr_write_seq(5, c.index, c.w1, c.w2), writes());
    }
    clear_log();
    // Index 63 is the last pattern; 64 is refused before any register is touched.
    mediatek_acl_pattern_write(b.sw, 64, 0xffff, 0, 1, 1, 0);
    EXPECT_TRUE(accesses().empty());
}

TEST_F(Acl, RuleWords)
{
    struct Case { u32 index, pmask, high, vpe, map, pen, fw, ctrl; };
    // The control word has vpe at bit 23, the port map from bit 8, pen at bit 7 and fw in bits 0
    // to 2. In the last case map 0x1ff is cut to 0xff, pen 3 to 1 and fw 0xf to 7, giving
    // 0x0080ff87.
    const Case cases[] = {
        {0, 0x7, 0xffff, 1, 0x40, 1, 0, 0x00804080},
        {4, 0x100, 0, 0, 0, 1, 7, 0x00000087},
        {31, 0x80000000, 0, 1, 0x1ff, 3, 0xf, 0x0080ff87},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        clear_log();
        mediatek_acl_rule_write(b.sw, c.index, c.pmask, c.high, c.vpe, c.map, c.pen, c.fw);
        EXPECT_EQ(c.pmask, tables()->rule_mask[c.index][0]);
        EXPECT_EQ(0u, tables()->rule_mask[c.index][1]); // the high mask is always written 0
        EXPECT_EQ(c.ctrl, tables()->rule_ctrl[c.index][0]);
        // A rule takes two table commands, function 9 for the pattern mask and then function 0xb
        // for the control word.
        std::vector<reg_access> seq = vtcr_write_seq(9, c.index, c.pmask, 0);
        for (const reg_access &a : vtcr_write_seq(0xb, c.index, c.ctrl, 0))
            seq.push_back(a);
        EXPECT_EQ(seq, writes());
    }

    mediatek_acl_rule_forward(b.sw, 7, 14, 5);
    EXPECT_EQ(1u << 14, tables()->rule_mask[7][0]);
    // Port 5 becomes map 0x20, which sits at bit 8 as 0x2000; 0x80 enables it.
    EXPECT_EQ(0x00002080u, tables()->rule_ctrl[7][0]);
}

TEST_F(Acl, TaggedOnlyPortsShareThreePatternsAndRules)
{
    b.sw->vlan_config = FILTER | 0x88a8;
    priv()->pvid[1] = 11;
    priv()->pvid[3] = 33;
    mediatek_port_tagged_only(port(1), 1);
    EXPECT_EQ(0xfffu, preg(0x2014, 1));
    EXPECT_EQ(1u, priv()->tagged_only[1]);
    // Pattern 6 matches the tag protocol at byte 12, pattern 7 a VLAN id of 0 at byte 14, and
    // pattern 8, with mask 0, matches anything. 0x02 in bits 8 to 15 is port 1.
    const u32 expect_patterns[3][2] = {{0xffff88a8, 0x0008020c}, {0x0fff0000, 0x0008020e}, {0, 0x00080200}};
    for (u32 i = 0; i < 3; i++) {
        EXPECT_EQ(expect_patterns[i][0], tables()->pattern[6 + i][0]) << i;
        EXPECT_EQ(expect_patterns[i][1], tables()->pattern[6 + i][1]) << i;
    }
    // Rule 2 needs patterns 6 and 7 (0xc0), rule 3 pattern 6 alone, rule 4 pattern 8. Rules 2 and
    // 4 carry forward code 7 with an empty port map; rule 3 carries no action.
    const u32 expect_rules[3][2] = {{0xc0, 0x87}, {0x40, 0}, {0x100, 0x87}};
    for (u32 i = 0; i < 3; i++) {
        EXPECT_EQ(expect_rules[i][0], tables()->rule_mask[2 + i][0]) << i;
        EXPECT_EQ(expect_rules[i][1], tables()->rule_ctrl[2 + i][0]) << i;
    }

    mediatek_port_tagged_only(port(3), 1);
    // Ports 1 and 3 now share the patterns: 0x02 | 0x08 = 0x0a.
    EXPECT_EQ(0x0a00u, tables()->pattern[6][1] & 0xff00);
    mediatek_port_tagged_only(port(1), 0);
    // Entering the mode put 0xfff in the port's VLAN id register; leaving it restores the saved
    // pvid.
    EXPECT_EQ(11u, preg(0x2014, 1));
    EXPECT_EQ(0x0800u, tables()->pattern[8][1] & 0xff00);
    EXPECT_EQ(0x08u, priv()->tagged_only_mask);

    // The last one out disables the patterns; the rules stay.
    mediatek_port_tagged_only(port(3), 0);
    EXPECT_EQ(33u, preg(0x2014, 3));
    for (u32 i = 6; i <= 8; i++) {
        EXPECT_EQ(0u, tables()->pattern[i][0]) << i;
        EXPECT_EQ(0u, tables()->pattern[i][1]) << i;
    }
    for (u32 i = 0; i < 3; i++)
        EXPECT_EQ(expect_rules[i][0], tables()->rule_mask[2 + i][0]) << i;
    EXPECT_EQ(0u, priv()->tagged_only_mask);
    EXPECT_EQ(0u, priv()->tagged_only[1] | priv()->tagged_only[3]);
}

TEST_F(Acl, PortVlanMode)
{
    struct Case { const char *what; u32 bridge; bool filter; u32 mode, secure; bool acts; u8 tagged_only; u32 vlan_ctrl, ctrl; };
    const Case cases[] = {
        {"not bridged", 0, true, 1, 1, false, 0, 0, 0},
        {"filtering off", 1, false, 1, 1, false, 0, 0, 0},
        {"tagged only, secure", 1, true, 1, 1, true, 1, 0, 3},
        {"untagged only", 1, true, 2, 0, true, 0, 2, 2},
        {"all frames", 1, true, 0, 0, true, 0, 0, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh switch for each case keeps the tagged_only state of one case out of the next.
        remake(KX_SWITCH_MT7531, 0x33, 39);
        b.sw->vlan_config = (c.filter ? FILTER : 0) | 0x8100;
        port(2)->bridge = c.bridge;
        // Both registers start with a low field of 1, which no case expects, and with upper bits
        // that must survive. Port 2's copy of 0x2004 is at 0x2204.
        kx_switch_set(&b.model, 0x2204, 0x00ff0001);
        kx_switch_set(&b.model, 0x2210, 0x81000001);
        type()->port_vlan_mode(port(2), c.mode, c.secure);
        if (!c.acts) {
            EXPECT_TRUE(accesses().empty());
            continue;
        }
        EXPECT_EQ(c.tagged_only, priv()->tagged_only[2]);
        EXPECT_EQ(0x81000000u | c.vlan_ctrl, preg(0x2010, 2));
        EXPECT_EQ(0x00ff0000u | c.ctrl, preg(0x2004, 2));
    }
}
