// VLAN table entries, the MSTI of a VLAN and per-port spanning-tree states, and the instance's VLAN
// configuration (VLAN 4095, CPU-port modes, link-local and GVRP traps).
#include "chipswitch/tables.h"

#include "platform/kernel/printk.h"

namespace {

void vtcr_command(struct switch_instance *sw, u32 fn, u32 index)
{
    mediatek_reg_ops.write(sw, MEDIATEK_VLAN_ACL_CTRL, MEDIATEK_VTCR_BUSY | fn << 12 | index);
    mediatek_vtcr_wait(sw);
}

struct vlan_entry {
    u32 w1, w2;
};

vlan_entry vlan_read(struct switch_instance *sw, u32 vid)
{
    vtcr_command(sw, MEDIATEK_VTCR_VLAN_READ, vid);
    vlan_entry e;
    e.w1 = mediatek_reg_ops.read(sw, MEDIATEK_VLAN_ACL_DATA1);
    e.w2 = mediatek_reg_ops.read(sw, MEDIATEK_VLAN_ACL_DATA2);
    return e;
}

void vlan_write(struct switch_instance *sw, u32 vid, vlan_entry e)
{
    mediatek_reg_ops.write(sw, MEDIATEK_VLAN_ACL_DATA1, e.w1);
    mediatek_reg_ops.write(sw, MEDIATEK_VLAN_ACL_DATA2, e.w2);
    vtcr_command(sw, MEDIATEK_VTCR_VLAN_WRITE, vid);
}

// The port's bit, or the CPU-port mask for none.
u32 member_bits(struct switch_instance *sw, struct switch_port *port)
{
    return port ? 1u << port->hw_port : sw->cpu_port_mask & 0xff;
}

// Egress tag fields of the port, or of each CPU port for none.
void set_egress(struct switch_instance *sw, struct switch_port *port, u32 *w2, u32 tag)
{
    if (port) {
        mediatek_field2_set(w2, port->hw_port, tag);
        return;
    }
    for (u32 k = 0; k < mediatek_cpu_count(sw); k++)
        if (mediatek_cpu_hw(sw, k) != SWITCH_CPU_NONE)
            mediatek_field2_set(w2, mediatek_cpu_hw(sw, k), tag);
}

bool valid_port(struct switch_port *port) { return !port || port->hw_port < SWITCH_HW_PORTS; }

} // namespace

extern "C" {

void mediatek_vtcr_wait(struct switch_instance *sw)
{
    for (int i = 0; i < MEDIATEK_VTCR_POLLS; i++)
        if (!(mediatek_reg_ops.read(sw, MEDIATEK_VLAN_ACL_CTRL) & MEDIATEK_VTCR_BUSY))
            return;
    printk("mediatek: vlan timeout\n");
}

void mediatek_field2_set(u32 *word, u32 n, u32 value)
{
    if (n >= 16)
        return;
    *word = (*word & ~(3u << 2 * n)) | (value & 3) << 2 * n;
}

// VLAN ids beyond 4095 would spill into the command's function bits: such calls change nothing.
void mediatek_vlan_add(struct switch_instance *sw, struct switch_port *port, u32 vid, u32 flags)
{
    if (vid >= MEDIATEK_VLAN_IDS || !valid_port(port))
        return;
    if (vid != MEDIATEK_VLAN_RESERVED && mediatek_vlan_filtering(sw)) {
        vlan_entry e = vlan_read(sw, vid);
        // CPU ports always send tagged.
        u32 tag = port && (flags & MEDIATEK_VLAN_UNTAGGED) ? 0 : 2;
        set_egress(sw, port, &e.w2, tag);
        e.w1 |= member_bits(sw, port) << 16;
        e.w1 |= 0x50000001u; // ivl_mac, vtag_en, valid
        vlan_write(sw, vid, e);
    }
    if (!(flags & MEDIATEK_VLAN_PVID))
        return;
    u32 pvid = vid == MEDIATEK_VLAN_RESERVED ? 1 : vid;
    if (port) {
        u32 h = port->hw_port;
        struct mediatek_priv *priv = mediatek_priv_of(sw);
        priv->pvid[h] = pvid;
        if (!priv->tagged_only[h])
            mediatek_reg_ops.write(sw, mediatek_port_reg(MEDIATEK_PORT_VID, h), pvid);
        return;
    }
    for (u32 k = 0; k < mediatek_cpu_count(sw); k++)
        if (mediatek_cpu_hw(sw, k) != SWITCH_CPU_NONE)
            mediatek_reg_ops.write(sw, mediatek_port_reg(MEDIATEK_PORT_VID, mediatek_cpu_hw(sw, k)),
                                   pvid);
}

void mediatek_vlan_del(struct switch_instance *sw, struct switch_port *port, u32 vid)
{
    if (vid >= MEDIATEK_VLAN_IDS || !valid_port(port))
        return;
    vlan_entry e = vlan_read(sw, vid);
    u32 remaining = (e.w1 >> 16 & 0xff) & ~member_bits(sw, port);
    if (!remaining) {
        e = vlan_entry{0, 0};
    } else {
        e.w1 = (e.w1 & ~0x00ff0000u) | remaining << 16;
        set_egress(sw, port, &e.w2, 0);
    }
    vlan_write(sw, vid, e);
}

void mediatek_msti_set(struct switch_instance *sw, u32 msti, u32 vid)
{
    printk("msti set mstid:%u vid:%u\n", msti, vid);
    if (msti >= MEDIATEK_MSTIS) {
        printk("mediatek err: max mstid is 7\n");
        return;
    }
    if (vid >= MEDIATEK_VLAN_IDS)
        return;
    vlan_entry e = vlan_read(sw, vid);
    // Only word 1 is written back; word 2 is still in its data register from the read.
    mediatek_reg_ops.write(sw, MEDIATEK_VLAN_ACL_DATA1, (e.w1 & ~0xeu) | msti << 1);
    vtcr_command(sw, MEDIATEK_VTCR_VLAN_WRITE, vid);
}

void mediatek_port_stp_set(struct switch_port *port, u32 msti, u32 state)
{
    if (msti >= MEDIATEK_MSTIS) {
        printk("mediatek err: max mstid is 7\n");
        return;
    }
    if (state < 1 || state > 3)
        state = 0;
    mediatek_reg_rmw(port->sw, mediatek_port_reg(MEDIATEK_PORT_CTRL0, port->hw_port), 3u << 2 * msti,
                     state << 2 * msti);
}

void mediatek_vlan_config(struct switch_instance *sw, u32 *config)
{
    bool filter = *config & MEDIATEK_VCFG_FILTER;
    mediatek_vtcr_wait(sw);
    u32 members = ((1u << mediatek_user_count(sw)) - 1) & 0xff;
    mediatek_reg_ops.write(sw, MEDIATEK_VLAN_ACL_DATA1, filter ? members << 16 | 0x50000001u : 0);
    mediatek_reg_ops.write(sw, MEDIATEK_VLAN_ACL_DATA2, 0);
    vtcr_command(sw, MEDIATEK_VTCR_VLAN_WRITE, MEDIATEK_VLAN_RESERVED);

    for (u32 k = 0; k < mediatek_cpu_count(sw); k++) {
        u32 h = mediatek_cpu_hw(sw, k);
        if (h == SWITCH_CPU_NONE)
            continue;
        mediatek_reg_rmw(sw, mediatek_port_reg(MEDIATEK_PORT_CTRL, h), 3, filter ? 2 : 0);
        mediatek_reg_rmw(sw, mediatek_port_reg(MEDIATEK_PORT_VLAN_CTRL, h), 0x700, filter ? 0 : 0x100);
    }

    mediatek_trap_link_local(sw);

    mediatek_reg_rmw(sw, MEDIATEK_RSVD_FWD0, 0x70007, 0);
    mediatek_reg_rmw(sw, MEDIATEK_RSVD_FWD0 + 4, 0x70007, 6);
    for (u32 r = MEDIATEK_RSVD_FWD0 + 8; r <= MEDIATEK_RSVD_FWD0 + 0x10; r += 4)
        mediatek_reg_rmw(sw, r, 0x70007, 0);

    u32 user = mediatek_user_mask(sw);
    if (*config & MEDIATEK_VCFG_GVRP) {
        mediatek_acl_pattern_write(sw, 3, 0xffff, 0x0180, 1, user, 0);
        mediatek_acl_pattern_write(sw, 4, 0xffff, 0xc200, 1, user, 1);
        mediatek_acl_pattern_write(sw, 5, 0xffff, 0x0021, 1, user, 2);
        mediatek_acl_rule_write(sw, 1, 0x38, 0, 1, mediatek_cpu_bit(sw, 0), 1, 0);
    } else {
        for (u32 i = 3; i <= 5; i++)
            mediatek_acl_pattern_write(sw, i, 0, 0, 0, 0, 0);
    }
}
}
