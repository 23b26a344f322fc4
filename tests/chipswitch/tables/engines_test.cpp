// The switch model's table engines as the switch's registers show them.
#include "tests/chipswitch/tables/tables_fixture.h"

namespace {

class Engines : public TablesTest {
protected:
    u32 atc(u32 cmd)
    {
        kx_switch_reg_write(&b.model, 0x80, 0x8000 | cmd);
        return kx_switch_reg_read(&b.model, 0x80);
    }
    void stage(u32 w1, u32 w2, u32 w3)
    {
        kx_switch_reg_write(&b.model, 0x74, w1);
        kx_switch_reg_write(&b.model, 0x78, w2);
        kx_switch_reg_write(&b.model, 0x7c, w3);
    }
};

} // namespace

TEST_F(Engines, AddressTableWriteSearchAndEnd)
{
    EXPECT_EQ(0x4004u, atc(4)); // empty: search end at once

    stage(0x02000001, 0x00000001, 0xff00001c);
    EXPECT_EQ(0x00000001u, atc(1));  // slot 0
    stage(0x02000002, 0x00000001, 0xff00002c);
    EXPECT_EQ(0x00010001u, atc(1));  // slot 1
    stage(0x02000001, 0x00008001, 0xff00004c); // same key (ivl aside): replaced in slot 0
    EXPECT_EQ(0x00000001u, atc(1));
    EXPECT_EQ(2u, kx_switch_atc_count(&b.model));

    EXPECT_EQ(0x00000004u, atc(4));
    EXPECT_EQ(0x00008001u, kx_switch_get(&b.model, 0x88));
    EXPECT_EQ(0xff00004cu, kx_switch_get(&b.model, 0x8c));
    // Deleting the entry under the cursor does not move it: the next step finds slot 1.
    stage(0x02000001, 0x00000001, 0);
    atc(1);
    EXPECT_EQ(0x00010005u, atc(5));
    EXPECT_EQ(0x02000002u, kx_switch_get(&b.model, 0x84));
    EXPECT_EQ(0x4005u, atc(5));
    EXPECT_EQ(1u, kx_switch_atc_count(&b.model));
}

TEST_F(Engines, AddressTableFullAndVlanTableBadCommands)
{
    for (u32 i = 0; i < KX_ATC_SLOTS; i++)
        ASSERT_EQ((int)i, kx_switch_atc_put(&b.model, i, 0, 0xc));
    stage(0xffffffff, 0, 0xc);
    atc(1);
    EXPECT_EQ(1u, tables()->atc_full);
    EXPECT_EQ((u32)KX_ATC_SLOTS, kx_switch_atc_count(&b.model));

    kx_switch_reg_write(&b.model, 0x94, 0x1234);
    kx_switch_reg_write(&b.model, 0x90, 0x80005040); // pattern 64: beyond the table
    kx_switch_reg_write(&b.model, 0x90, 0x80009020); // rule 32
    kx_switch_reg_write(&b.model, 0x90, 0x80003001); // no such function
    kx_switch_reg_write(&b.model, 0x90, 0x00001001); // no start bit: nothing at all
    EXPECT_EQ(3u, tables()->bad_commands);
    EXPECT_EQ(0u, tables()->vlan[1][0]);
    kx_switch_reg_write(&b.model, 0x90, 0x80001001);
    EXPECT_EQ(0x1234u, tables()->vlan[1][0]);
}
