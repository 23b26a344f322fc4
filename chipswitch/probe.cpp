// Probe of a switch instance: board type, the batch lock and, on EN7523 machines, the register
// window of the embedded switch.
#include "chipswitch/mediatek.h"

#include "platform/kernel/addrspace.h"
#include "platform/kernel/of.h"

extern "C" {

int mediatek_probe(struct switch_instance *sw)
{
    struct mediatek_priv *priv = mediatek_priv_of(sw);
    priv->board_type = 0;
    if (sw->of_node)
        of_property_read_u32(sw->of_node, "board-type", &priv->board_type);
    mutex_init(&priv->mdio_mutex);
    if (priv->board_type == 1) {
        for (u32 i = 0; i < sw->port_count; i++) {
            struct switch_port *p = sw->ports[i];
            if (p->flags & SWITCH_PORT_SERDES) {
                p->phy.ops = &mediatek_sgmii_phy_ops;
                p->phy.flags |= PHYASSIST_FLAG_SGMII;
            }
        }
    }
    return 0;
}

int mediatek_probe_en7523(struct switch_instance *sw)
{
    // Register access may still go over MDIO (model 34 behind the same pair), so the batch lock
    // is set up here too; the board type stays 0.
    mutex_init(&mediatek_priv_of(sw)->mdio_mutex);
    mediatek_en7523_base = kx_iomem(KSEG1ADDR(MEDIATEK_EN7523_SWITCH_PHYS));
    return 0;
}
}
