// generic_mii_ioctl: masks, the three commands through the record's callbacks, and what a write to
// the record's own PHY changes in the record.
#include <gtest/gtest.h>

#include <vector>

#include "platform/kernel/errno.h"
#include "platform/net/mii.h"

namespace {

struct bus {
    u16 regs[32][32] = {};
    std::vector<int> writes; // phy << 8 | reg of each write
};
bus *g_bus;

int rd(struct net_device *, int phy, int reg) { return g_bus->regs[phy][reg]; }
void wr(struct net_device *, int phy, int reg, int val)
{
    g_bus->regs[phy][reg] = (u16)val;
    g_bus->writes.push_back(phy << 8 | reg);
}

class Mii : public testing::Test {
protected:
    bus b;
    struct mii_if_info mii = {};
    void SetUp() override
    {
        g_bus = &b;
        mii.phy_id = 5;
        mii.phy_id_mask = 0x1f;
        mii.reg_num_mask = 0x1f;
        mii.mdio_read = rd;
        mii.mdio_write = wr;
    }
};

TEST_F(Mii, ReadsMaskTheAddressesAndGetPhyNamesTheRecordsPhy)
{
    b.regs[5][2] = 0x1234;
    b.regs[3][1] = 0x796d;
    struct mii_ioctl_data d = {.phy_id = 0x1ff, .reg_num = 0x22, .val_in = 0, .val_out = 0};
    ASSERT_EQ(0, generic_mii_ioctl(&mii, &d, SIOCGMIIPHY, nullptr));
    EXPECT_EQ(5, d.phy_id);
    EXPECT_EQ(2, d.reg_num); // 0x22 masked
    EXPECT_EQ(0x1234, d.val_out);
    d = {.phy_id = 0x23, .reg_num = 1, .val_in = 0, .val_out = 0};
    ASSERT_EQ(0, generic_mii_ioctl(&mii, &d, SIOCGMIIREG, nullptr));
    EXPECT_EQ(3, d.phy_id);
    EXPECT_EQ(0x796d, d.val_out);
    unsigned int chg = 7;
    EXPECT_EQ(-EOPNOTSUPP, generic_mii_ioctl(&mii, &d, 0x89f0, &chg));
    EXPECT_EQ(0u, chg); // cleared even when the command is refused
    EXPECT_TRUE(b.writes.empty());
}

TEST_F(Mii, WritesFollowTheControlAndAdvertisementOfTheOwnPhyOnly)
{
    struct Case {
        const char *what;
        u16 phy, reg, val;
        int advertising;
        unsigned force_media, full_duplex, duplex_changed;
    };
    const Case cases[] = {
        {"advertisement of another PHY", 4, MII_ADVERTISE, 0x01e1, 0, 0, 0, 0},
        {"own advertisement", 5, MII_ADVERTISE, 0x01e1, 0x01e1, 0, 0, 0},
        {"forced full duplex", 5, MII_BMCR, BMCR_FULLDPLX, 0x01e1, 1, 1, 1},
        {"forced again: no change", 5, MII_BMCR, BMCR_FULLDPLX, 0x01e1, 1, 1, 0},
        {"autonegotiation frees the media", 5, MII_BMCR, BMCR_ANENABLE | BMCR_FULLDPLX, 0x01e1, 0, 0, 1},
        {"reset frees it too", 5, MII_BMCR, BMCR_RESET, 0x01e1, 0, 0, 0},
        {"control of another PHY", 6, MII_BMCR, BMCR_FULLDPLX, 0x01e1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        struct mii_ioctl_data d = {.phy_id = c.phy, .reg_num = c.reg, .val_in = c.val, .val_out = 0};
        unsigned int chg = 9;
        ASSERT_EQ(0, generic_mii_ioctl(&mii, &d, SIOCSMIIREG, &chg));
        EXPECT_EQ(c.val, b.regs[c.phy][c.reg]); // every write reaches the bus
        EXPECT_EQ(c.advertising, mii.advertising);
        EXPECT_EQ(c.force_media, mii.force_media);
        EXPECT_EQ(c.full_duplex, mii.full_duplex);
        EXPECT_EQ(c.duplex_changed, chg);
    }
    EXPECT_EQ(7u, b.writes.size());
}

} // namespace
