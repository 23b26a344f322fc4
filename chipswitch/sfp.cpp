// The SFP port of the MT7621 boards: its GPIO lines, the MII ioctl of its device, the module
// EEPROM and MAC mode, receive loss and the restart when the number of CPU ports must change.
#include "chipswitch/mediatek.h"

#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/gpio.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/workqueue.h"
#include "platform/net/mii.h"

namespace {

struct sfp_line {
    unsigned gpio;
    const char *label;
};

const sfp_line sfp_lines[] = {
    {MEDIATEK_GPIO_SFP_TX_DISABLE, "sfp tx disable"},
    {MEDIATEK_GPIO_SFP_DETECT, "sfp module detect"},
    {MEDIATEK_GPIO_SFP_RX_LOSE, "sfp rx lose"},
};

int line_level(unsigned gpio) { return gpiod_get_raw_value(gpio_to_desc(gpio)); }

bool fx_module(const u8 *eeprom) { return (eeprom[6] & 0x10) || eeprom[12] == 1; }

// MAC mode of the SFP port's PHY register 31 from the module's compliance codes and bit rate.
u32 mac_mode(const u8 *eeprom)
{
    if (mediatek_sfp_wants_sgmii(eeprom))
        return 2;
    if (eeprom[6] & 0x03)
        return 2;
    if (eeprom[6] & 0x10)
        return 6;
    if (eeprom[12] == 1)
        return 6;
    return 2;
}

void eeprom_step(struct phyassist_phy *phy)
{
    if (!(phy->flags & PHYASSIST_FLAG_EEPROM_VALID))
        phy_read_eeprom(phy, 0, 0);
    if (!(phy->flags & PHYASSIST_FLAG_EEPROM_VALID))
        return;
    const u32 sgmii = (u32)mediatek_sfp_wants_sgmii(phy->eeprom);
    const u32 fx = fx_module(phy->eeprom) ? 1 : 0;
    printk("%s: set mac mode sgmii:%u 100base-fx:%u\n", switch_netdev_name(phy->netdev), sgmii, fx);
    phy_cl22_mod(phy, 31, 15, mac_mode(phy->eeprom));
}

} // namespace

extern "C" {

struct net_device_ops mediatek_sfp_netdev_ops;

void mediatek_sfp_port_init(struct switch_instance *sw)
{
    struct mediatek_priv *priv = mediatek_priv_of(sw);
    struct net_device *dev = sw->port_by_hw[5]->netdev;
    // A device that has our record already (a set-up after a restart) keeps it: a copy of our own
    // record would lose the device's original operations.
    if (dev->netdev_ops != &mediatek_sfp_netdev_ops) {
        priv->sfp_prev_ops = dev->netdev_ops;
        if (dev->netdev_ops)
            mediatek_sfp_netdev_ops = *dev->netdev_ops;
        else
            memset(&mediatek_sfp_netdev_ops, 0, sizeof(mediatek_sfp_netdev_ops));
        mediatek_sfp_netdev_ops.ndo_do_ioctl = mediatek_sfp_ioctl;
        dev->netdev_ops = &mediatek_sfp_netdev_ops;
    }
    priv->sfp_dev = dev;

    const char *name = switch_netdev_name(sw->netdev);
    for (u32 i = 0; i < ARRAY_SIZE(sfp_lines); i++) {
        if (priv->sfp_gpio_held & (1u << i))
            continue;
        int err = gpio_request(sfp_lines[i].gpio, sfp_lines[i].label);
        if (err)
            printk("%s: gpio_request %d: %d\n", name, (int)sfp_lines[i].gpio, err);
        else
            priv->sfp_gpio_held |= 1u << i;
    }
    mediatek_gpio_out(MEDIATEK_GPIO_SFP_TX_DISABLE, 1);
    mediatek_gpio_in(MEDIATEK_GPIO_SFP_DETECT);
    mediatek_gpio_in(MEDIATEK_GPIO_SFP_RX_LOSE);
    i2c_sfp_reset(&priv->sfp);
    priv->sfp.last = 0;
}

// Frees only the lines that the set-up got (one that was busy then belongs to someone else), and
// puts the device's own operations back.
void mediatek_sfp_port_cleanup(struct switch_instance *sw)
{
    struct mediatek_priv *priv = mediatek_priv_of(sw);
    for (u32 i = 0; i < ARRAY_SIZE(sfp_lines); i++)
        if (priv->sfp_gpio_held & (1u << i))
            gpio_free(sfp_lines[i].gpio);
    priv->sfp_gpio_held = 0;
    if (priv->sfp_dev && priv->sfp_dev->netdev_ops == &mediatek_sfp_netdev_ops)
        priv->sfp_dev->netdev_ops = priv->sfp_prev_ops;
    priv->sfp_dev = nullptr;
    priv->sfp_prev_ops = nullptr;
}

int mediatek_sfp_ioctl(struct net_device *dev, struct ifreq *ifr, int cmd)
{
    struct switch_port *port = (struct switch_port *)switch_netdev_priv(dev);
    return generic_mii_ioctl(&port->mii, if_mii(ifr), cmd, nullptr);
}

int mediatek_sfp_wants_sgmii(const u8 *eeprom)
{
    return (eeprom[6] & 0x08) && strncmp((const char *)eeprom + 40, "QX5120-E", 8) != 0;
}

int mediatek_sfp_get_settings(struct phyassist_phy *phy, struct phyassist_link *settings)
{
    int ret = 0;
    const struct phyassist_ops *up = mediatek_phy_ancestor(&mediatek_phy_ops, &phyassist_ops::get_settings);
    if (up)
        ret = up->get_settings(phy, settings);
    struct switch_port *port = mediatek_port_of_phy(phy);
    if (!mediatek_port_is_serdes(port))
        return ret;
    struct switch_instance *sw = port->sw;
    struct mediatek_priv *priv = mediatek_priv_of(sw);

    settings->status = 0;
    settings->supported |= 0x40;
    settings->port = 3;
    settings->transceiver = 1;

    const bool present = line_level(MEDIATEK_GPIO_SFP_DETECT) == 0;
    if (!present) {
        i2c_sfp_reset(&priv->sfp);
        // The next module is another one: its EEPROM must be read, not the last module's reused.
        phy->flags &= ~PHYASSIST_FLAG_EEPROM_VALID;
    } else {
        settings->status |= PHYASSIST_STATUS_MODULE;
        if (!(phy->sfp_flags & 1))
            eeprom_step(phy);
    }

    if (!(phy->rx_los_flags & 0x10) && line_level(MEDIATEK_GPIO_SFP_RX_LOSE)) {
        settings->status |= PHYASSIST_STATUS_RX_LOS;
        settings->link = 0;
    }

    if (settings->link) {
        if (phy->autoneg) {
            settings->speed = fx_module(phy->eeprom) ? 100 : 1000;
            settings->duplex = 1;
        } else {
            settings->speed = phy->forced_speed;
            settings->duplex = phy->forced_duplex;
        }
    }

    const u32 wanted = present ? 1 : 2;
    if (sw->cpu_port_count != wanted) {
        printk("%s: schedule restart to reconfigure cpu ports %u->%u\n", switch_netdev_name(sw->netdev),
               sw->cpu_port_count, wanted);
        queue_work(system_wq, &sw->restart_work);
    }
    return ret;
}
}
