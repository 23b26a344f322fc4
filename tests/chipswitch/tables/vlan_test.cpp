// VLAN table entries, VLAN 4095 and PVIDs, MSTIs and port states, the VLAN configuration and the
// table wait, all through the type record's slots.
#include "tests/chipswitch/tables/tables_fixture.h"
#include "tests/support/log_capture.h"

namespace {

constexpr u32 FILTER = 1u << 18;

// The helpers go around the registers: filtering() only stores the configuration word in the
// instance, and entry() points straight into the model's table. Neither adds to the access log. A
// pointer from entry() is stale after remake(), which destroys the model, so fetch it again.
class Vlan : public TablesTest {
protected:
    void filtering(bool on) { b.sw->vlan_config = on ? (FILTER | 0x8100) : 0x8100; }
    u32 *entry(u32 vid) { return tables()->vlan[vid]; }
};

} // namespace

// Adding a member must keep those already in the entry, so the entry is read, changed and written
// back. Each command goes to 0x90 and is followed by a wait read there.
TEST_F(Vlan, AddReadsModifiesAndWritesTheEntryThenThePvid)
{
    filtering(true);
    // Bit 0 marks the entry valid, the fid starts at bit 1 and the members at bit 16. Word 2 holds
    // two bits per port, with 2 for tagged, so port 2 has 2 << 4 = 0x20.
    entry(100)[0] = 0x00040003; // port 2 member, fid 1
    entry(100)[1] = 0x00000020;
    type()->vlan_add(b.sw, port(1), 100, MEDIATEK_VLAN_PVID | MEDIATEK_VLAN_UNTAGGED);

    // Port 1 adds 0x00020000 to word 1. Its tag bits stay 0 because it is untagged, so word 2 goes
    // back unchanged. The PVID is written last.
    EXPECT_EQ((std::vector<reg_access>{
                  {WR, 0x90, 0x80000064}, {RD, 0x90, 0x00000064}, {RD, 0x94, 0x00040003},
                  {RD, 0x98, 0x00000020}, {WR, 0x94, 0x50060003}, {WR, 0x98, 0x00000020},
                  {WR, 0x90, 0x80001064}, {RD, 0x90, 0x00001064}, {WR, 0x2114, 100}}),
              accesses());
    EXPECT_EQ(100u, priv()->pvid[1]);
}

TEST_F(Vlan, AddCases)
{
    struct Case {
        const char *what;
        bool filter;
        int port; // index into ports, -1 none (the CPU ports)
        u32 vid, flags;
        u32 w1, w2;          // entry of `vid` afterwards (from empty)
        u32 vid_reg_port;    // hardware port whose port_vid is expected to change, 7 none
        u32 pvid;
    };
    // Flag 2 asks for the PVID and flag 4 for untagged. The CPU row passes both, yet port 6 still
    // gets 2 << 12 in word 2; only its PVID follows the flags. VLAN 4095 is not usable as a PVID
    // here and turns into 1.
    const Case cases[] = {
        {"tagged member", true, 3, 7, 0, 0x50080001, 2u << 6, 7, 0},
        {"untagged member with pvid", true, 0, 7, 6, 0x50010001, 0, 0, 7},
        {"cpu ports are always tagged", true, -1, 9, 6, 0x50400001, 2u << 12, 6, 9},
        {"vlan 4095 writes no entry, pvid 1", true, 2, 0xfff, 2, 0, 0, 2, 1},
        {"filtering off only sets the pvid", false, 4, 20, 6, 0, 0, 4, 20},
        {"filtering off without pvid: nothing", false, 4, 20, 4, 0, 0, 7, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs empty entries and PVIDs. Six cases and the switch from SetUp make seven
        // instances, the most that one test may create, so a further case needs another test.
        remake(KX_SWITCH_MT7531, 0x33, 39);
        filtering(c.filter);
        struct switch_port *p = c.port < 0 ? nullptr : port((u32)c.port);
        type()->vlan_add(b.sw, p, c.vid, c.flags);
        EXPECT_EQ(c.w1, entry(c.vid)[0]);
        EXPECT_EQ(c.w2, entry(c.vid)[1]);
        // Goes through all seven hardware ports, so a PVID written to the wrong port fails too.
        // With 7 in the table, no port matches and all must read 0.
        for (u32 h = 0; h < 7; h++)
            EXPECT_EQ(h == c.vid_reg_port ? c.pvid : 0u, preg(0x2014, h)) << "port " << h;
        if (c.vid == 0xfff || !c.filter) {
            EXPECT_EQ(0u, count(WR, 0x90));
        }
    }
}

// In tagged-only mode the PVID register holds 0xfff. A new PVID must not overwrite that, or the
// mode would be lost; it waits in the private data until the mode is switched off.
TEST_F(Vlan, PvidOfAPortInTaggedOnlyModeIsOnlyStored)
{
    filtering(true);
    mediatek_port_tagged_only(port(1), 1);
    clear_log();
    type()->vlan_add(b.sw, port(1), 30, MEDIATEK_VLAN_PVID);
    EXPECT_EQ(0xfffu, preg(0x2014, 1));
    EXPECT_EQ(30u, priv()->pvid[1]);
    EXPECT_EQ(0u, count(WR, 0x2114));

    mediatek_port_tagged_only(port(1), 0);
    EXPECT_EQ(30u, preg(0x2014, 1));
}

TEST_F(Vlan, VlanIdsBeyondTheTableChangeNothing)
{
    filtering(true);
    // Cut to 12 bits, 4101 would be VLAN 5, which is why entry 5 is checked below. In the same way
    // 0x10000 would turn into VLAN 0.
    type()->vlan_add(b.sw, port(0), 4096 + 5, MEDIATEK_VLAN_PVID);
    type()->vlan_del(b.sw, port(0), 0x10000);
    type()->msti_set(b.sw, 1, 4096);
    EXPECT_EQ(0u, count(WR, 0x90));
    EXPECT_EQ(0u, count(WR, 0x2014));
    EXPECT_EQ(0u, entry(5)[0]);
}

TEST_F(Vlan, DeleteKeepsOtherMembersAndInvalidatesTheLastOne)
{
    filtering(false); // deleting works with filtering off as well
    entry(10)[0] = 0x50430007; // ports 0, 1, 6; fid 3
    entry(10)[1] = 0x0000200a; // port 0 and 1 tagged, port 6 tagged
    // Port 0 leaves: its member bit 16 and its tag bits 0-1 go, and the fid and the other ports
    // keep their values.
    type()->vlan_del(b.sw, port(0), 10);
    EXPECT_EQ(0x50420007u, entry(10)[0]);
    EXPECT_EQ(0x00002008u, entry(10)[1]);
    EXPECT_EQ((std::vector<reg_access>{{WR, 0x90, 0x8000000a}, {RD, 0x90, 0x0000000a},
                                       {RD, 0x94, 0x50430007}, {RD, 0x98, 0x0000200a},
                                       {WR, 0x94, 0x50420007}, {WR, 0x98, 0x00002008},
                                       {WR, 0x90, 0x8000100a}, {RD, 0x90, 0x0000100a}}),
              accesses());

    type()->vlan_del(b.sw, nullptr, 10); // the CPU port
    EXPECT_EQ(0x50020007u, entry(10)[0]);
    EXPECT_EQ(0x00000008u, entry(10)[1]);

    // Clearing only the member bit would leave 0x50000007, a valid entry without members. Both
    // words must be 0 instead.
    type()->vlan_del(b.sw, port(1), 10); // the last member: the entry and its fid are gone
    EXPECT_EQ(0u, entry(10)[0]);
    EXPECT_EQ(0u, entry(10)[1]);
}

TEST_F(Vlan, MstiOfAVlanSetsOnlyItsFid)
{
    // The fid here is 7: 7 << 1 | 1 = 0xf. MSTI 5 makes it 5 << 1 | 1 = 0xb, with members and word
    // 2 untouched.
    entry(42)[0] = 0x5003000f;
    entry(42)[1] = 0x00000abc;
    type()->msti_set(b.sw, 5, 42);
    EXPECT_EQ(0x5003000bu, entry(42)[0]);
    EXPECT_EQ(0x00000abcu, entry(42)[1]);
    EXPECT_TRUE(log_contains("msti set mstid:5 vid:42\n"));
    // Word 2 is not written back: it is still in its data register from the read.
    EXPECT_EQ(0u, count(WR, 0x98));

    clear_log();
    // 8 does not fit the range 0-7. The request is still logged before the error, but the table is
    // not even read.
    type()->msti_set(b.sw, 8, 42);
    EXPECT_TRUE(log_contains("msti set mstid:8 vid:42\n"));
    EXPECT_TRUE(log_contains("mediatek err: max mstid is 7\n"));
    EXPECT_TRUE(accesses().empty());
}

TEST_F(Vlan, PortStateInAnMsti)
{
    struct Case { u32 msti, state, ctrl0; };
    // Each MSTI has two bits, at twice its number: MSTI 3 with state 2 gives 2 << 6 = 0x80. States
    // above 3 become 0 and are not masked, since masking would turn 0xffffffff into 3. The upper
    // half must survive.
    const Case cases[] = {
        {0, 3, 0xffff0003}, {0, 1, 0xffff0001}, {3, 2, 0xffff0080},
        {7, 3, 0xffffc000}, {2, 4, 0xffff0000}, {2, 0xffffffff, 0xffff0000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.msti * 100 + c.state);
        kx_switch_set(&b.model, 0x2300, 0xffff0000);
        type()->port_stp_set(port(3), c.msti, c.state);
        EXPECT_EQ(c.ctrl0, preg(0x2000, 3));
    }
    clear_log();
    type()->port_stp_set(port(3), 1, 2);
    EXPECT_EQ((std::vector<reg_access>{{RD, 0x2300, 0xffff0000}, {WR, 0x2300, 0xffff0008}}), accesses());
    clear_log();
    type()->port_stp_set(port(3), 8, 3);
    EXPECT_TRUE(log_contains("mediatek err: max mstid is 7\n"));
    EXPECT_TRUE(accesses().empty());
}

TEST_F(Vlan, ConfigurationWithFilteringAndGvrp)
{
    u32 cfg = FILTER | (1u << 21) | 0x8100;
    b.sw->vlan_config = cfg;
    // All ones beforehand show which bits the call clears: the low three of each half, apart from
    // 0x28, whose lower half ends in 6.
    for (u32 r = 0x24; r <= 0x34; r += 4)
        kx_switch_set(&b.model, r, 0xffffffff);
    kx_switch_set(&b.model, 0x2604, 0x00000001);
    kx_switch_set(&b.model, 0x2610, 0x00000700);
    type()->vlan_config(b.sw, &cfg);

    EXPECT_EQ(0x501f0001u, entry(0xfff)[0]); // user ports 0-4, all untagged
    EXPECT_EQ(0u, entry(0xfff)[1]);
    EXPECT_EQ(2u, preg(0x2004, 6) & 3);
    EXPECT_EQ(0u, preg(0x2010, 6) & 0x700);
    EXPECT_EQ(0xfff8fff8u, reg(0x24));
    EXPECT_EQ(0xfff8fffeu, reg(0x28));
    for (u32 r = 0x2c; r <= 0x34; r += 4)
        EXPECT_EQ(0xfff8fff8u, reg(r));

    // Link-local trap (patterns 0-2, rule 0) and GVRP trap (patterns 3-5, rule 1) to port 6.
    const u32 patterns[6][2] = {
        {0xffff0180, 0x81f00}, {0xffffc200, 0x81f02}, {0xfff00000, 0x81f04},
        {0xffff0180, 0x81f00}, {0xffffc200, 0x81f02}, {0xffff0021, 0x81f04},
    };
    // Three patterns together cover the six bytes of the destination address, two bytes each at
    // offsets 0, 2 and 4. The upper half of the first word is the mask: 0xfff0 on the last pair
    // lets the link-local rule match 16 addresses, while the GVRP rule needs an exact match.
    for (u32 i = 0; i < 6; i++) {
        EXPECT_EQ(patterns[i][0], tables()->pattern[i][0]) << i;
        EXPECT_EQ(patterns[i][1], tables()->pattern[i][1]) << i;
    }
    EXPECT_EQ(0x7u, tables()->rule_mask[0][0]);
    EXPECT_EQ(0x38u, tables()->rule_mask[1][0]);
    EXPECT_EQ(0x00804080u, tables()->rule_ctrl[0][0]);
    EXPECT_EQ(0x00804080u, tables()->rule_ctrl[1][0]);

    // VLAN 4095 is written first, after a wait, with the fixed command.
    std::vector<reg_access> a = accesses();
    // Stops here if the log is too short, since the lines below index into it.
    ASSERT_GE(a.size(), 5u);
    EXPECT_EQ((reg_access{RD, 0x90, 0}), a[0]);
    EXPECT_EQ((std::vector<reg_access>{{WR, 0x94, 0x501f0001}, {WR, 0x98, 0}, {WR, 0x90, 0x80001fff}}),
              std::vector<reg_access>(a.begin() + 1, a.begin() + 4));
}

TEST_F(Vlan, ConfigurationWithoutFilteringOrGvrp)
{
    u32 cfg = 0x8100 | (1u << 22); // bit 22 without bit 17: no link-local trap
    b.sw->vlan_config = cfg;
    // The entry, the patterns and the rule are filled beforehand, so that clearing them, or
    // leaving them alone, can be told apart from never having been set.
    entry(0xfff)[0] = 0x501f0001;
    for (u32 i = 0; i < 6; i++)
        tables()->pattern[i][0] = tables()->pattern[i][1] = 0xdead;
    tables()->rule_mask[0][0] = 0x7;
    kx_switch_set(&b.model, 0x2604, 0x00000003);
    type()->vlan_config(b.sw, &cfg);

    EXPECT_EQ(0u, entry(0xfff)[0]);
    EXPECT_EQ(0u, preg(0x2004, 6) & 3);
    // Without filtering the CPU port gets mode 0 and egress attribute 1, where filtering gives 2
    // and 0.
    EXPECT_EQ(0x100u, preg(0x2010, 6) & 0x700);
    for (u32 i = 0; i < 6; i++) {
        EXPECT_EQ(0u, tables()->pattern[i][0]) << i;
        EXPECT_EQ(0u, tables()->pattern[i][1]) << i;
    }
    EXPECT_EQ(0x7u, tables()->rule_mask[0][0]); // rule 0 left as it is
}

TEST_F(Vlan, TableWaitGivesUpAfterAHundredBusyReadsAndGoesOn)
{
    struct Case { s32 polls; int timeouts; u32 reads; };
    // Adding a VLAN issues two commands, one to read the entry and one to write it, and the model
    // is busy anew after each. At 99 polls each wait takes 100 reads, 200 in all, with no timeout;
    // at 100 polls both waits give up after the same number of reads.
    const Case cases[] = {
        {0, 0, 2},              // one read per command
        {99, 0, 200},           // busy for 99 reads: the 100th sees it clear
        {100, 2, 200},          // still busy at the 100th read
        {KX_BUSY_STUCK, 2, 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.polls);
        remake(KX_SWITCH_MT7531, 0x33, 39);
        filtering(true);
        kx_switch_busy(&b.model, 0x90, 0x80000000u, c.polls);
        type()->vlan_add(b.sw, port(0), 3, MEDIATEK_VLAN_PVID);
        EXPECT_EQ(c.timeouts, log_count("mediatek: vlan timeout\n"));
        EXPECT_EQ(c.reads, count(RD, 0x90));
        EXPECT_EQ(0x50010001u, entry(3)[0]); // the operation went on
        EXPECT_EQ(3u, preg(0x2014, 0));
    }
}
