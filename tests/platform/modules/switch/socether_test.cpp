// The Ethernet driver's host callbacks: the MDIO batch executor and clause-22 access.
#include <gtest/gtest.h>

#include "platform/hw/switch/switch_model.h"
#include "platform/modules/socether.h"
#include "platform/modules/switch.h"
#include "tests/support/log_capture.h"

TEST(SocetherMdio, BatchRunsInOrderUpToTheEndMarker)
{
    kx_switch_model m;
    ASSERT_EQ(0, kx_switch_model_init(&m, KX_SWITCH_MT7531));
    struct switch_instance *sw = switch_alloc_instance("switch0");
    ASSERT_EQ(0, socether_attach_mdio(sw->netdev, &m.mdio));
    kx_switch_set(&m, 0x781c, 0x75310002);
    struct socether_mdio_frame f[SOCETHER_MDIO_BATCH_MAX] = {
        {0x00f8, 31, 0x1e0}, {0x00fc, 7, 0}, {0x00fc, 16, 0}, {0x0001, 0, 0}, {0x00f8, 31, 0x3ff},
    };
    socether_mdio_batch(sw->netdev, f);
    EXPECT_EQ(0x0002, f[1].value);
    EXPECT_EQ(0x7531, f[2].value);
    EXPECT_EQ(3u, kx_switch_log_select(&m, KX_SW_MDIO).size()); // nothing past the marker
    EXPECT_EQ(0x1e0, m.page);

    // Clause-22 access of the host, with PHY and register masked to the bus's 5 bits.
    socether_phy_write(sw->netdev, 0x22, 0x20, 0x1140);
    EXPECT_EQ(0x1140, m.phy[2].regs[0]);
    EXPECT_EQ(0x1140, socether_phy_read(sw->netdev, 2, 0));

    socether_detach_mdio(sw->netdev);
    EXPECT_EQ(0xffff, socether_phy_read(sw->netdev, 2, 0));
    switch_free_netdev(sw->netdev);
    kx_switch_model_destroy(&m);
}

TEST(SocetherMdio, BatchWithoutEndMarkerIsRefusedWhole)
{
    kx_switch_model m;
    ASSERT_EQ(0, kx_switch_model_init(&m, KX_SWITCH_MT7621));
    struct switch_instance *sw = switch_alloc_instance("switch0");
    ASSERT_EQ(0, socether_attach_mdio(sw->netdev, &m.mdio));
    struct socether_mdio_frame f[SOCETHER_MDIO_BATCH_MAX + 1];
    for (auto &e : f)
        e = {0x00f8, 0, 0};
    f[SOCETHER_MDIO_BATCH_MAX].control = 0x0001; // one past the bound does not count
    socether_mdio_batch(sw->netdev, f);
    EXPECT_TRUE(kx_switch_log_select(&m, KX_SW_MDIO).empty());
    EXPECT_EQ(1u, socether_refused_batches());
    EXPECT_TRUE(log_contains("socether: mdio batch without end marker\n"));

    f[SOCETHER_MDIO_BATCH_MAX - 1].control = 0x0001; // the last entry may be the marker
    socether_mdio_batch(sw->netdev, f);
    EXPECT_EQ(249u, kx_switch_log_select(&m, KX_SW_MDIO).size());
    switch_free_netdev(sw->netdev);
    kx_switch_model_destroy(&m);
}

TEST(SocetherMdio, DetachGivesTheSlotBack)
{
    kx_switch_model m;
    ASSERT_EQ(0, kx_switch_model_init(&m, KX_SWITCH_MT7531));
    // Far more attach/detach rounds than there are slots: each detach frees its slot.
    for (int i = 0; i < 32; i++) {
        struct switch_instance *sw = switch_alloc_instance("switch0");
        ASSERT_EQ(0, socether_attach_mdio(sw->netdev, &m.mdio)) << "round " << i;
        socether_detach_mdio(sw->netdev);
        switch_free_netdev(sw->netdev);
    }
    kx_switch_model_destroy(&m);
}
