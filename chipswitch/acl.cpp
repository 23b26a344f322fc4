// ACL patterns and rules, the link-local trap, the tagged-only mode of ports and the port VLAN
// acceptance mode.
//
// Fixed ACL slots: patterns 0-2 / rule 0 link-local trap, 3-5 / 1 GVRP trap (VLAN configuration),
// 6-8 / 2-4 tagged-only ports, 9 + i / 5 + i every frame of user port i to its CPU port.
#include "chipswitch/tables.h"

namespace {

void acl_command(struct switch_instance *sw, u32 fn, u32 index, u32 w1, u32 w2)
{
    mediatek_reg_ops.write(sw, MEDIATEK_VLAN_ACL_DATA1, w1);
    mediatek_reg_ops.write(sw, MEDIATEK_VLAN_ACL_DATA2, w2);
    mediatek_reg_ops.write(sw, MEDIATEK_VLAN_ACL_CTRL, MEDIATEK_VTCR_BUSY | fn << 12 | index);
    mediatek_vtcr_wait(sw);
}

} // namespace

extern "C" {

// Every argument is cut to its field, so that no value reaches a neighbouring one; an index
// beyond the table would reach the command's function bits and changes nothing.
void mediatek_acl_pattern_write(struct switch_instance *sw, u32 index, u32 mask, u32 data,
                                u32 enable, u32 src_ports, u32 offset)
{
    if (index >= MEDIATEK_ACL_PATTERNS)
        return;
    acl_command(sw, MEDIATEK_VTCR_PATTERN_WRITE, index, (mask & 0xffff) << 16 | (data & 0xffff),
                (src_ports & 0xff) << 8 | (offset & 0x7f) << 1 | (enable & 1) << 19);
}

void mediatek_acl_rule_write(struct switch_instance *sw, u32 index, u32 pattern_mask, u32 /*high_mask*/,
                             u32 vlan_port_en, u32 port_map, u32 port_en, u32 port_fw)
{
    if (index >= MEDIATEK_ACL_RULES)
        return;
    acl_command(sw, MEDIATEK_VTCR_MASK_WRITE, index, pattern_mask, 0);
    acl_command(sw, MEDIATEK_VTCR_CTRL_WRITE, index,
                (port_map & 0xff) << 8 | (port_fw & 7) | (port_en & 1) << 7 | (vlan_port_en & 1) << 23,
                0);
}

void mediatek_acl_rule_forward(struct switch_instance *sw, u32 rule, u32 pattern, u32 hw_port)
{
    if (pattern >= 32 || hw_port >= SWITCH_HW_PORTS)
        return;
    mediatek_acl_rule_write(sw, rule, 1u << pattern, 0, 0, 1u << hw_port, 1, 0);
}

void mediatek_trap_link_local(struct switch_instance *sw)
{
    u32 vc = sw->vlan_config;
    if ((vc & MEDIATEK_VCFG_BIT22) && !(vc & MEDIATEK_VCFG_BIT17)) {
        for (u32 i = 0; i <= 2; i++)
            mediatek_acl_pattern_write(sw, i, 0, 0, 0, 0, 0);
        return;
    }
    // 01:80:c2:00:00:0x, one 16-bit word of the destination at a time.
    u32 user = mediatek_user_mask(sw);
    mediatek_acl_pattern_write(sw, 0, 0xffff, 0x0180, 1, user, 0);
    mediatek_acl_pattern_write(sw, 1, 0xffff, 0xc200, 1, user, 1);
    mediatek_acl_pattern_write(sw, 2, 0xfff0, 0x0000, 1, user, 2);
    mediatek_acl_rule_write(sw, 0, 0x7, 0, 1, mediatek_cpu_bit(sw, 0), 1, 0);
}

void mediatek_port_tagged_only(struct switch_port *port, u32 enable)
{
    struct switch_instance *sw = port->sw;
    struct mediatek_priv *priv = mediatek_priv_of(sw);
    u32 h = port->hw_port;
    if (h >= SWITCH_HW_PORTS)
        return;
    u32 vid_reg = mediatek_port_reg(MEDIATEK_PORT_VID, h);
    if (enable) {
        priv->tagged_only[h] = 1;
        priv->tagged_only_mask |= 1u << h;
        mediatek_reg_ops.write(sw, vid_reg, 0xfff);
    } else {
        mediatek_reg_ops.write(sw, vid_reg, priv->pvid[h]);
        priv->tagged_only_mask &= ~(1u << h);
        priv->tagged_only[h] = 0;
    }

    u32 t = priv->tagged_only_mask;
    if (!t) {
        for (u32 i = 6; i <= 8; i++)
            mediatek_acl_pattern_write(sw, i, 0, 0, 0, 0, 0);
        return;
    }
    // Frames of these ports pass only with the tag protocol identifier after the source address
    // (rule 3 matches it and does nothing) and a nonzero VLAN id; rules 2 and 4 drop the rest.
    mediatek_acl_pattern_write(sw, 6, 0xffff, sw->vlan_config & MEDIATEK_VCFG_TPID, 1, t, 6);
    mediatek_acl_pattern_write(sw, 7, 0x0fff, 0, 1, t, 7);
    mediatek_acl_pattern_write(sw, 8, 0, 0, 1, t, 0);
    mediatek_acl_rule_write(sw, 2, 0xc0, 0, 0, 0, 1, 7);
    mediatek_acl_rule_write(sw, 3, 0x40, 0, 0, 0, 0, 0);
    mediatek_acl_rule_write(sw, 4, 0x100, 0, 0, 0, 1, 7);
}

void mediatek_port_vlan_mode(struct switch_port *port, u32 mode, u32 secure)
{
    struct switch_instance *sw = port->sw;
    if (!port->bridge || !mediatek_vlan_filtering(sw) || port->hw_port >= SWITCH_HW_PORTS)
        return;
    mediatek_port_tagged_only(port, mode == 1);
    mediatek_reg_rmw(sw, mediatek_port_reg(MEDIATEK_PORT_VLAN_CTRL, port->hw_port), 3, mode == 2 ? 2 : 0);
    mediatek_reg_rmw(sw, mediatek_port_reg(MEDIATEK_PORT_CTRL, port->hw_port), 3, 2 + (secure & 1));
}
}
