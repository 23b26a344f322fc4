// The PHY support stand-in: recorded calls, the fixture EEPROM and the default operations.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/modules/phyassist.h"

TEST(Phyassist, EepromComesFromTheFixtureAndEveryCallIsRecorded)
{
    phyassist_reset();
    struct phyassist_phy phy = {};
    EXPECT_EQ(-EIO, phy_read_eeprom(&phy, 0, 0));
    EXPECT_EQ(0, phy.flags & PHYASSIST_FLAG_EEPROM_VALID);

    u8 eeprom[96] = {};
    eeprom[6] = 0x08;
    memcpy(eeprom + 40, "QX5120-E", 8);
    phyassist_set_eeprom(eeprom, sizeof(eeprom));
    EXPECT_EQ(0, phy_read_eeprom(&phy, 0, 0));
    EXPECT_EQ(PHYASSIST_FLAG_EEPROM_VALID, phy.flags & PHYASSIST_FLAG_EEPROM_VALID);
    EXPECT_EQ(0, memcmp(phy.eeprom, eeprom, sizeof(eeprom)));

    struct i2c_sfp sfp = {};
    phyassist_set_sfp_result(-ETIMEDOUT);
    EXPECT_EQ(-ETIMEDOUT, i2c_sfp_try_get(&sfp, 0x50, 0x60, 2, 10));
    phy_default_set_adv(&phy, 1000, 0, 1, 1);
    phy_cl22_mod(&phy, 31, 15, 6);
    phy_force_disable(&phy);

    std::vector<phyassist_call> calls = phyassist_calls();
    ASSERT_EQ(6u, calls.size());
    EXPECT_STREQ("i2c_sfp_try_get", calls[2].name);
    EXPECT_EQ(&sfp, calls[2].obj);
    EXPECT_EQ((std::vector<u32>{0x50, 0x60, 2, 10}), std::vector<u32>(calls[2].args, calls[2].args + 4));
    EXPECT_STREQ("phy_cl22_mod", calls[4].name);
    EXPECT_EQ((std::vector<u32>{31, 15, 6, 0}), std::vector<u32>(calls[4].args, calls[4].args + 4));
    EXPECT_TRUE(phy.forced_off);
    EXPECT_EQ(1000u, phy.adv[0]);
}

TEST(Phyassist, DefaultOperationsFillWhatTheyOwn)
{
    phyassist_reset();
    struct phyassist_link link = {};
    link.link = 1;
    link.speed = 1000;
    struct phyassist_phy phy = {};
    phy.ops = &phy_default_ops;
    phy.link = &link;
    struct phyassist_link out = {};
    EXPECT_EQ(0, phy.ops->get_settings(&phy, &out));
    EXPECT_EQ(1000u, out.speed);
    EXPECT_EQ(0, phy.ops->init(&phy));
    EXPECT_EQ(nullptr, phy.ops->parent);
    EXPECT_EQ(nullptr, phy.ops->sfp_read);
    EXPECT_EQ(2, phyassist_count("phy_default_get_settings") + phyassist_count("phy_default_init"));
}
