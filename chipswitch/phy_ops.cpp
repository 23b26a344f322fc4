// The PHY operations records of the switch ports: the SFP-aware record that chains to phyassist's
// defaults, the SGMII record of board type 1, and the serdes capability slot of the type records.
#include "chipswitch/mediatek.h"

#include <cstring>

#include "platform/kernel/gpio.h"
#include "platform/kernel/time.h"

namespace {

const struct phyassist_ops *up(int (*phyassist_ops::*slot)(struct phyassist_phy *))
{
    return mediatek_phy_ancestor(&mediatek_phy_ops, slot);
}

struct mediatek_priv *priv_of_phy(struct phyassist_phy *phy)
{
    return mediatek_priv_of(mediatek_port_of_phy(phy)->sw);
}

// SGMII block of the PHY object's hardware port.
u32 sgmii_reg(struct phyassist_phy *phy, u32 offset)
{
    return ((u32)mediatek_port_of_phy(phy)->hw_port << 12) + offset;
}

void sgmii_rmw(struct phyassist_phy *phy, u32 offset, u32 clear, u32 set)
{
    mediatek_reg_rmw(mediatek_port_of_phy(phy)->sw, sgmii_reg(phy, offset), clear, set);
}

constexpr u32 SGMII_CONTROL = 0x000;
constexpr u32 SGMII_ADVERTISE = 0x008;
constexpr u32 SGMII_LINK_TIMER = 0x018;
constexpr u32 SGMII_MODE = 0x020;
constexpr u32 SGMII_034 = 0x034;
constexpr u32 SGMII_POWER = 0x0e8;
constexpr u32 SGMII_128 = 0x128;
constexpr u32 CONTROL_AN_RESTART = 1u << 9;
constexpr u32 CONTROL_AN_ENABLE = 1u << 12;
constexpr u32 CONTROL_LINK = 1u << 18;
constexpr u32 POWER_DOWN = 1u << 4;

} // namespace

extern "C" {

int mediatek_phy_init(struct phyassist_phy *phy)
{
    const struct phyassist_ops *o = up(&phyassist_ops::init);
    int ret = o ? o->init(phy) : 0;
    if (mediatek_port_is_serdes(mediatek_port_of_phy(phy)))
        phy->options |= 0x200;
    return ret;
}

int mediatek_phy_enable(struct phyassist_phy *phy)
{
    if (mediatek_port_is_serdes(mediatek_port_of_phy(phy)))
        gpio_set_value(MEDIATEK_GPIO_SFP_TX_DISABLE, 0);
    const struct phyassist_ops *o = up(&phyassist_ops::enable);
    return o ? o->enable(phy) : 0;
}

int mediatek_phy_disable(struct phyassist_phy *phy)
{
    if (mediatek_port_is_serdes(mediatek_port_of_phy(phy)))
        gpio_set_value(MEDIATEK_GPIO_SFP_TX_DISABLE, 1);
    const struct phyassist_ops *o = up(&phyassist_ops::disable);
    return o ? o->disable(phy) : 0;
}

int mediatek_phy_set_settings(struct phyassist_phy *phy, struct phyassist_link *settings)
{
    const struct phyassist_ops *o = mediatek_phy_ancestor(&mediatek_phy_ops, &phyassist_ops::set_settings);
    return o ? o->set_settings(phy, settings) : 0;
}

int mediatek_sfp_try_get(struct phyassist_phy *phy, u32 a, u32 b, u32 c)
{
    if (!mediatek_port_is_serdes(mediatek_port_of_phy(phy)))
        return 0;
    return i2c_sfp_try_get(&priv_of_phy(phy)->sfp, a, b & 0xffff, c & 0xffff, 10);
}

int mediatek_sfp_set(struct phyassist_phy *phy, u32 a, u32 b, u32 c)
{
    if (!mediatek_port_is_serdes(mediatek_port_of_phy(phy)))
        return 0;
    return i2c_sfp_set(&priv_of_phy(phy)->sfp, a, b & 0xffff, c & 0xffff);
}

int mediatek_sgmii_init(struct phyassist_phy *phy)
{
    phy_default_set_adv(phy, 1000, 0, 1, 1);
    phy->sgmii_state = 0;
    phy->an_state &= ~0xfu;
    return 0;
}

int mediatek_sgmii_disable(struct phyassist_phy *phy)
{
    sgmii_rmw(phy, SGMII_POWER, 0, POWER_DOWN);
    return 0;
}

int mediatek_sgmii_get_settings(struct phyassist_phy *phy, struct phyassist_link *settings)
{
    struct switch_port *port = mediatek_port_of_phy(phy);
    u16 link = (mediatek_reg_ops.read(port->sw, sgmii_reg(phy, SGMII_CONTROL)) & CONTROL_LINK) ? 1 : 0;
    if (settings->status & PHYASSIST_STATUS_RX_LOS)
        link = 0;
    settings->link = link;
    if (link) {
        settings->duplex = 1;
        settings->speed = 1000;
    }
    return 0;
}

int mediatek_sgmii_set_settings(struct phyassist_phy *phy, struct phyassist_link *settings)
{
    struct switch_instance *sw = mediatek_port_of_phy(phy)->sw;
    const bool base_x =
        settings->link_modes & (PHYASSIST_MODE_1000BASEX_FULL | PHYASSIST_MODE_1000BASEKX_FULL);
    const bool an = phy->autoneg != 0;
    const u32 timer_ns = base_x ? 10000000 : 1600000;
    const u32 adv = base_x ? 0x20 : 0x01;
    const u32 mode = base_x ? (an ? 0x102 : 0) : (an ? 0x103 : 0x001);

    sgmii_rmw(phy, SGMII_POWER, 0, POWER_DOWN);
    sgmii_rmw(phy, SGMII_034, 0, 1);
    sgmii_rmw(phy, SGMII_128, 0xc, 0);
    mediatek_reg_ops.write(sw, sgmii_reg(phy, SGMII_LINK_TIMER), timer_ns >> 4);
    sgmii_rmw(phy, SGMII_ADVERTISE, 0xffff, adv);
    sgmii_rmw(phy, SGMII_CONTROL, CONTROL_AN_ENABLE, an ? CONTROL_AN_ENABLE : 0);
    sgmii_rmw(phy, SGMII_MODE, 0x103, mode);
    if (an)
        sgmii_rmw(phy, SGMII_CONTROL, 0, CONTROL_AN_RESTART);
    usleep_range(50, 100);
    mediatek_reg_ops.write(sw, sgmii_reg(phy, SGMII_POWER), 0);
    return 0;
}

void mediatek_port_serdes_caps(struct switch_port *port, void *buf)
{
    u32 caps = 0;
    if (mediatek_port_is_serdes(port))
        caps = mediatek_priv_of(port->sw)->board_type == 1 ? 0x3f : 0x17;
    // The framework's buffer carries no alignment promise.
    memcpy((u8 *)buf + 4, &caps, sizeof(caps));
}

const struct phyassist_ops mediatek_phy_ops = {
    .parent = &phy_default_ops,
    .init = mediatek_phy_init,
    .reserved = nullptr,
    .enable = mediatek_phy_enable,
    .disable = mediatek_phy_disable,
    .set_settings = mediatek_phy_set_settings,
    .get_settings = mediatek_sfp_get_settings,
    .dump = nullptr,
    .sfp_read = mediatek_sfp_try_get,
    .sfp_write = mediatek_sfp_set,
};

const struct phyassist_ops mediatek_sgmii_phy_ops = {
    .parent = nullptr,
    .init = mediatek_sgmii_init,
    .reserved = nullptr,
    .enable = nullptr,
    .disable = mediatek_sgmii_disable,
    .set_settings = mediatek_sgmii_set_settings,
    .get_settings = mediatek_sgmii_get_settings,
    .dump = nullptr,
    .sfp_read = nullptr,
    .sfp_write = nullptr,
};
}
