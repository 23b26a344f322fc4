// The register dump: one register read or changed, and the whole configuration printed from the
// switch model's real table contents, on both register layouts.
#include <regex>
#include <string>

#include "tests/chipswitch/tables/tables_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using Dump = TablesTest;

// These select what the dump does: kReg handles one register, kAll prints everything.
constexpr u32 kReg = 0x10, kAll = 0x08;

// Returns the text from the first marker up to, but not including, the second, which is searched
// for only after the first. If either is missing the result is empty, so the comparison fails
// instead of substr throwing.
std::string lines_between(const std::string &text, const char *from, const char *to)
{
    size_t a = text.find(from);
    size_t b = text.find(to, a == std::string::npos ? 0 : a);
    if (a == std::string::npos || b == std::string::npos)
        return "";
    return text.substr(a, b - a);
}

} // namespace

TEST_F(Dump, PortMapDigitsPutPortSixFirst)
{
    EXPECT_STREQ("0000011", mediatek_portmap_str(0x03));
    EXPECT_STREQ("1000000", mediatek_portmap_str(0x40));
    EXPECT_STREQ("0000000", mediatek_portmap_str(0x80)); // bit 7 names no port
    // The result is one shared buffer that each call overwrites, so a string must be used or
    // copied before the next call.
    EXPECT_EQ(mediatek_portmap_buf, mediatek_portmap_str(0x7f));
    EXPECT_STREQ("1111111", mediatek_portmap_buf);
}

TEST_F(Dump, OneRegisterIsReadAndChangedUnderItsMask)
{
    kx_switch_set(&b.model, 0x30e0, 0x12345678);
    type()->dump(b.sw, kReg, 0x30e0, 0xffff, 0);
    EXPECT_EQ("rd mediatek reg 000030e0: 12345678\n", log_text()) << "mask 0 only reads";
    EXPECT_EQ(0u, count(WR, 0x30e0));
    log_reset();
    // The value comes before the mask: (0x12345678 & ~0xff00) | 0x0a00 = 0x12340a78. The rd line
    // shows the old value and the wr line the new one.
    type()->dump(b.sw, kReg, 0x30e0, 0x00000a00, 0x0000ff00);
    EXPECT_EQ("rd mediatek reg 000030e0: 12345678\nwr mediatek reg 000030e0: 12340a78\n",
              log_text());
    EXPECT_EQ(0x12340a78u, reg(0x30e0));
}

TEST_F(Dump, FullDumpOfAKnownConfiguration)
{
    // Model 14 is one of the two that mediatek_is_mt7621_style accepts, so this dump takes the
    // layout with the port table.
    remake(KX_SWITCH_MT7621, 0x0e, 14);
    kx_switch_tables *t = tables();
    // VLAN 100: fid 2, s_tag1 5, members 0 and 6, user priority 3, copy priority, ivl; port 0
    // tagged, s_tag2 7.
    t->vlan[100][0] = 1 | 2u << 1 | 5u << 4 | 0x41u << 16 | 3u << 24 | 1u << 27 | 1u << 30;
    // The low bits hold port 0's egress tag value 2, printed under p0, and the second service tag
    // starts at bit 16.
    t->vlan[100][1] = 2 | 7u << 16;
    struct switch_fdb_entry e = {1, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, 1};
    type()->fdb_set(b.sw, 3, 0, &e);
    mediatek_acl_pattern_write(b.sw, 9, 0xffff, 0x0180, 1, 0x01, 0);
    mediatek_acl_rule_write(b.sw, 5, 1u << 9, 0, 0, 0x40, 1, 0);
    kx_switch_set(&b.model, 0x10, 0xabcdef01);
    // This is the ctrl register of port 2 and must show up in row 2 of the port table.
    kx_switch_set(&b.model, 0x2204, 0x00ff0003);
    // Set-up messages are dropped here, because the checks below expect the dump's first line at
    // position 0.
    log_reset();

    type()->dump(b.sw, kAll, 0, 0, 0);
    std::string text = log_text();
    EXPECT_EQ(0u, text.find("ARL_GLOBAL_CTRL:\t00000000\nMFC_REG:\t\tabcdef01\n")) << text.substr(0, 200);
    EXPECT_NE(std::string::npos, text.find("GLOBAL_EG_RATE_LIM_CTRL:00000000\n"));
    EXPECT_NE(std::string::npos,
              text.find("# ctrl0    ctrl     ctrl8    ctrlc    vlan_ctrl port_vid port_svid  ssc      "
                        "bcast_storm_ctrl mac_ctrl mac_stat\n0 "));
    std::smatch m;
    // The row must have exactly eleven words of eight hex digits, one for each heading after the
    // port number.
    ASSERT_TRUE(std::regex_search(text, m, std::regex("\n2( [0-9a-f]{8}){11}\n")));
    EXPECT_NE(std::string::npos, m.str().find(" 00ff0003 ")) << m.str();
    EXPECT_NE(std::string::npos, text.find("MOD_HW_TRAP_STAT:"));
    EXPECT_NE(std::string::npos, text.find("0x7018: 0x00000000\n"));

    EXPECT_EQ(" vid port_stag ivl_mac eg_con vtag_en copy_pri user_pri port_mem s_tag1 fid s_tag2 p0 "
              "p1 p2 p3 p4 p5 p6\n"
              " 100:        0       1      0       0        1        3  1000001      5   2      7  "
              "2  0  0  0  0  0  0\n",
              lines_between(text, " vid port_stag", "   # mac-address"));

    // The model picks the slot and the dump prints it as the row number, so the slot is looked up
    // before the expected text is built. A non-zero third word marks the used slot; only one entry
    // exists.
    int slot = -1;
    for (int i = 0; i < KX_ATC_SLOTS; i++)
        if (t->atc[i].w3)
            slot = i;
    ASSERT_GE(slot, 0);
    char want[160];
    // Port 3 prints as 0001000 because port 6 comes first. The age of 255 is the 0xff that fdb_set
    // puts in the top byte, and ivl is 0 because filtering is off.
    snprintf(want, sizeof(want),
             "   # mac-address       ports   ivl fid cvid age filter my_mac\n"
             "%4d 00:11:22:33:44:55 0001000   0   0    1 255      0      0\nFDB COUNT 1\n",
             slot);
    EXPECT_EQ(want, lines_between(text, "   # mac-address", "acl patterns:"));

    // The reset's common set-up wrote its own patterns and rules; ours are among them.
    std::string acl = lines_between(text, "acl patterns:", "regs:");
    EXPECT_EQ(0u, acl.find("acl patterns:\n # mask data ofst_tp src_pts offset cmp_sel\n"));
    EXPECT_NE(std::string::npos, acl.find("\n 9 ffff 0180       0 0000001      0       0\n")) << acl;
    // The rule's pattern mask prints as 16 digits, high word first, so pattern 9 shows as 0x200.
    // Port map 0x40 prints as 1000000.
    EXPECT_NE(std::string::npos,
              acl.find("acl rules:\n # pattern mask  mang int cnt cnt_idx vlan_port_en da_swap "
                       "sa_swap ppp_rm lky_vlan eg_tag    port port_en pri_user mir port_fw\n"));
    EXPECT_NE(std::string::npos,
              acl.find("\n 5 0000000000000200 0   0   0       0            0       0       0      0 "
                       "       0      0 1000000       1        0   0       0\n"))
        << acl;

    // PHY registers of every port through the host's clause-22 read, one log line per port.
    std::string phys = text.substr(text.find("regs:"));
    EXPECT_EQ(0u, phys.find("regs:   r00  r01  "));
    EXPECT_NE(std::string::npos, phys.find("r31  \nphy "));
    EXPECT_EQ((int)b.sw->port_count, log_count("phy "));
}

TEST_F(Dump, EmptyAddressTableAndZeroRulesOnTheOtherLayout)
{
    // The default bench is an MT7531: its register groups and PHYs 0-6 close the dump.
    mediatek_acl_rule_write(b.sw, 7, 0, 0, 0, 0, 0, 0); // all four words 0
    log_reset();
    type()->dump(b.sw, kAll, 0, 0, 0);
    std::string text = log_text();
    // An empty table still prints its heading and a count of 0.
    EXPECT_EQ("   # mac-address       ports   ivl fid cvid age filter my_mac\nFDB COUNT 0\n",
              lines_between(text, "   # mac-address", "acl patterns:"));
    // A rule whose words are all zero is left out of the listing.
    EXPECT_EQ(std::string::npos, text.find("\n 7 0000000000000000"));
    EXPECT_EQ(std::string::npos, text.find("regs:   "));
    EXPECT_NE(std::string::npos, text.find("[0x0000]: "));
    EXPECT_NE(std::string::npos, text.find("[0x7c00]: "));
    for (const char *phy : {"[00]: ", "[06]: "})
        EXPECT_NE(std::string::npos, text.find(phy)) << phy;
    // The count covers 14 register group lines and 7 PHY lines, so a missing or extra line between
    // the checked ends also fails.
    EXPECT_EQ(14 + 7, log_count("]: "));
}
