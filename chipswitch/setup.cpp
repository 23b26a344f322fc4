// The common set-up that ends every reset: global port masks, user ports on their CPU port with
// address learning off and every frame forwarded to that CPU port, and CPU ports with the special tag.
#include "chipswitch/mediatek.h"

#include "board/machine.h"

namespace {

void port_write(struct switch_instance *sw, u32 reg, u32 h, u32 value)
{
    mediatek_reg_ops.write(sw, reg + 0x100 * h, value);
}

} // namespace

extern "C" {

void mediatek_host_mmd_write(struct switch_instance *sw, u32 phy, u32 dev, u32 reg, u32 value)
{
    mediatek_host_phy_write(sw, phy, 13, dev);
    mediatek_host_phy_write(sw, phy, 14, reg);
    mediatek_host_phy_write(sw, phy, 13, 0x4000 | dev);
    mediatek_host_phy_write(sw, phy, 14, value);
}

void mediatek_setup_common(struct switch_instance *sw)
{
    struct mediatek_priv *priv = mediatek_priv_of(sw);
    const u32 count = sw->cpu_port_count;
    const u32 last = sw->cpu_port_hw[count - 1];
    const u32 users = mediatek_user_port_count(sw);
    const u32 u = mediatek_user_port_mask(sw);
    const u32 m = u | 1u << last;
    const bool mt7621_style = mediatek_is_mt7621_style(sw->model);

    mediatek_trap_link_local(sw);
    if (mt7621_style) {
        mediatek_reg_ops.write(sw, 0x10, m << 24 | m << 16 | m << 8 | 0x80 | last << 4);
    } else {
        mediatek_reg_ops.write(sw, 0x10, m << 24 | m << 16 | m << 8 | m);
        mediatek_reg_ops.write(sw, 0x4, sw->cpu_port_mask);
    }
    mediatek_reg_rmw(sw, 0x30e0, 0x3f, 0x0b);

    for (u32 i = 0; i < users; i++) {
        struct switch_port *p = sw->ports[i];
        const u32 h = p->hw_port;
        const u32 c = sw->cpu_port_hw[i % count];
        priv->pvid[h] = 1;
        priv->tagged_only[h] = 0;
        // The mask summarises the flags: a port left in it would come back into tagged-only
        // patterns that the reset has wiped.
        priv->tagged_only_mask &= ~(1u << h);

        port_write(sw, 0x2004, h, (1u << c) << 16 | 0x400);
        port_write(sw, 0x2010, h, 0x81000100);
        port_write(sw, 0x2014, h, 1);
        port_write(sw, 0x2018, h, 0);
        port_write(sw, 0x3000, h, mt7621_style ? 0x00018200 : 0xfe010200);

        mediatek_host_mmd_write(sw, h, 7, 0x3c, 0);
        mediatek_host_mmd_write(sw, h, 31, 0x27b, 0x1177);

        mediatek_acl_pattern_write(sw, 9 + i, 0, 0, 1, 1u << h, 0);
        mediatek_acl_rule_forward(sw, 5 + i, 9 + i, c);

        mediatek_reg_rmw(sw, 0x200c + 0x100 * h, 0x30, 0x10);
        p->cpu_selector = (u8)(i % count + 1);
    }

    for (u32 k = 0; k < count; k++) {
        const u32 c = sw->cpu_port_hw[k];
        port_write(sw, 0x2004, c, 0x400);
        port_write(sw, 0x2010, c, 0x81000120);
        port_write(sw, 0x2014, c, 1);
        port_write(sw, 0x2018, c, 0);
    }

    if (mips_machtype == 101) {
        mediatek_reg_ops.write(sw, 0x7d04, 0);
        mediatek_reg_ops.write(sw, 0x7d10, 0x77777);
        mediatek_reg_ops.write(sw, 0x7d14, 0x77777);
        mediatek_reg_ops.write(sw, 0x7d18, 0x76777);
    }

    for (u32 i = 0; i < sw->port_count; i++)
        phy_force_disable(&sw->ports[i]->phy);
}
}
