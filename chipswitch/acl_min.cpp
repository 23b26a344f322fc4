// Partial: the table wait, the ACL pattern and rule writes and the link-local trap that the common
// set-up needs, ahead of the full VLAN and ACL code (which takes these over when it lands).
#include "chipswitch/mediatek.h"

#include "platform/kernel/printk.h"

namespace {

constexpr u32 VLAN_ACL_CTRL = 0x0090;
constexpr u32 VLAN_ACL_DATA1 = 0x0094;
constexpr u32 VLAN_ACL_DATA2 = 0x0098;
constexpr u32 VLAN_ACL_BUSY = 0x80000000u;
constexpr int VLAN_ACL_POLLS = 100;

enum : u32 {
    FN_PATTERN_WRITE = 5,
    FN_RULE_MASK_WRITE = 9,
    FN_RULE_CTRL_WRITE = 0xb,
};

void table_command(struct switch_instance *sw, u32 fn, u32 index)
{
    mediatek_reg_ops.write(sw, VLAN_ACL_CTRL, VLAN_ACL_BUSY | fn << 12 | index);
    mediatek_vtcr_wait(sw);
}

} // namespace

extern "C" {

void mediatek_vtcr_wait(struct switch_instance *sw)
{
    for (int i = 0; i < VLAN_ACL_POLLS; i++)
        if (!(mediatek_reg_ops.read(sw, VLAN_ACL_CTRL) & VLAN_ACL_BUSY))
            return;
    printk("mediatek: vlan timeout\n");
}

void mediatek_acl_pattern_write(struct switch_instance *sw, u32 index, u32 mask, u32 data, u32 enable,
                                u32 src_ports, u32 offset)
{
    mediatek_reg_ops.write(sw, VLAN_ACL_DATA1, mask << 16 | (data & 0xffff));
    mediatek_reg_ops.write(sw, VLAN_ACL_DATA2, src_ports << 8 | offset << 1 | enable << 19);
    table_command(sw, FN_PATTERN_WRITE, index);
}

void mediatek_acl_rule_write(struct switch_instance *sw, u32 index, u32 pattern_mask, u32 /*high*/,
                             u32 vlan_port_en, u32 port_map, u32 port_en, u32 port_fw)
{
    mediatek_reg_ops.write(sw, VLAN_ACL_DATA1, pattern_mask);
    mediatek_reg_ops.write(sw, VLAN_ACL_DATA2, 0);
    table_command(sw, FN_RULE_MASK_WRITE, index);
    mediatek_reg_ops.write(sw, VLAN_ACL_DATA1,
                           port_map << 8 | port_fw | port_en << 7 | vlan_port_en << 23);
    mediatek_reg_ops.write(sw, VLAN_ACL_DATA2, 0);
    table_command(sw, FN_RULE_CTRL_WRITE, index);
}

void mediatek_acl_rule_forward(struct switch_instance *sw, u32 rule, u32 pattern, u32 hw_port)
{
    mediatek_acl_rule_write(sw, rule, 1u << pattern, 0, 0, 1u << hw_port, 1, 0);
}

void mediatek_trap_link_local(struct switch_instance *sw)
{
    const bool off = (sw->vlan_config & (1u << 22)) && !(sw->vlan_config & (1u << 17));
    if (off) {
        for (u32 k = 0; k < 3; k++)
            mediatek_acl_pattern_write(sw, k, 0, 0, 0, 0, 0);
        return;
    }
    const u32 u = mediatek_user_port_mask(sw);
    mediatek_acl_pattern_write(sw, 0, 0xffff, 0x0180, 1, u, 0);
    mediatek_acl_pattern_write(sw, 1, 0xffff, 0xc200, 1, u, 1);
    mediatek_acl_pattern_write(sw, 2, 0xfff0, 0x0000, 1, u, 2);
    // Before any reset has filled the CPU-port table there is no CPU port to trap to.
    const u32 cpu = sw->cpu_port_hw[0];
    mediatek_acl_rule_write(sw, 0, 0x7, 0, 1, cpu < SWITCH_HW_PORTS ? 1u << cpu : 0, 1, 0);
}
}
