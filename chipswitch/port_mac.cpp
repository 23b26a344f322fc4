// Port MAC settings from the link state, and per-port flooding and address learning.
#include "chipswitch/tables.h"

namespace {

constexpr u32 MAC_FORCED_DOWN = 0x00018200u;
constexpr u32 MAC_SERDES = 0xfe000000u;

} // namespace

extern "C" {

void mediatek_port_mac_off(struct switch_instance *sw, struct switch_port *port, int keep)
{
    if (keep || mediatek_is_cpu_port(sw, port->hw_port))
        return;
    mediatek_reg_ops.write(sw, mediatek_port_reg(MEDIATEK_PORT_MAC_CTRL, port->hw_port), MAC_FORCED_DOWN);
}

void mediatek_port_mac_update(struct switch_port *port)
{
    struct switch_instance *sw = port->sw;
    const struct phyassist_link *l = &port->link;
    u32 v = MAC_FORCED_DOWN;
    if (l->link) {
        if (mediatek_priv_of(sw)->board_type == 1 && (port->flags & SWITCH_PORT_SERDES))
            v |= MAC_SERDES;
        v += l->tx_pause ? 0x6021 : 0x6001;
        if (l->rx_pause)
            v += 0x110;
        if (l->duplex == 1)
            v += 0x2;
        if (l->speed == 100)
            v += 0x4;
        else if (l->speed == 1000)
            v += 0x8;
    }
    mediatek_reg_ops.write(sw, mediatek_port_reg(MEDIATEK_PORT_MAC_CTRL, port->hw_port), v);
}

void mediatek_port_set_flood(struct switch_port *port, u32 learning, u32 ucast, u32 mcast, u32 bcast)
{
    struct switch_instance *sw = port->sw;
    u32 h = port->hw_port;
    if (h >= 8)
        return;
    mediatek_reg_rmw(sw, mediatek_port_reg(MEDIATEK_PORT_CTRLC, h), 0x30, learning ? 0 : 0x10);
    u32 mfc = mediatek_reg_ops.read(sw, MEDIATEK_MFC_REG);
    const u32 maps[3] = {ucast, mcast, bcast & 0xff};
    for (u32 f = 0; f < 3; f++) {
        u32 bit = 1u << (8 * (f + 1) + h);
        mfc = maps[f] ? mfc | bit : mfc & ~bit;
    }
    mediatek_reg_rmw(sw, MEDIATEK_MFC_REG, 0xffffff00u, mfc & 0xffffff00u);
}
}
