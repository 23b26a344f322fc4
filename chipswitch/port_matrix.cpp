// Port isolation: the port matrix of every port for the framework's bridged port mask, and the
// per-port ACL rule that sends an unbridged port's frames to its CPU port.
#include "chipswitch/tables.h"

namespace {

void set_ctrl_mode(struct switch_instance *sw, u32 h, u32 mode)
{
    mediatek_reg_rmw(sw, mediatek_port_reg(MEDIATEK_PORT_CTRL, h), 3, mode);
}

void set_matrix(struct switch_instance *sw, u32 h, u32 matrix)
{
    mediatek_reg_rmw(sw, mediatek_port_reg(MEDIATEK_PORT_CTRL, h), 0x00ff0000, (matrix & 0xff) << 16);
}

void set_egress_attr(struct switch_instance *sw, u32 h, u32 attr)
{
    mediatek_reg_rmw(sw, mediatek_port_reg(MEDIATEK_PORT_VLAN_CTRL, h), 0x700, attr << 8);
}

// A port outside any bridge: its frames go to CPU port k alone, by rule 5 + i.
void isolate(struct switch_instance *sw, struct switch_port *p, u32 i, u32 k)
{
    u32 h = p->hw_port;
    u32 cpu = mediatek_cpu_hw(sw, k);
    mediatek_acl_rule_forward(sw, MEDIATEK_ACL_PORT_RULE + i, MEDIATEK_ACL_PORT_PATTERN + i, cpu);
    p->cpu_selector = (u8)(k + 1);
    set_ctrl_mode(sw, h, 0);
    set_egress_attr(sw, h, 1);
    set_matrix(sw, h, 1u << cpu);
}

} // namespace

extern "C" {

void mediatek_set_port_matrix(struct switch_port *port, u32 /*unused*/, const u32 *mask)
{
    struct switch_instance *sw = port->sw;
    u32 m = *mask;
    u32 cpus = mediatek_cpu_count(sw);
    // Without a CPU port (no reset has filled the table) there is nowhere to send a port's
    // frames, and the unbridged case would divide by zero: nothing is changed.
    if (!cpus || mediatek_cpu_hw(sw, 0) == SWITCH_CPU_NONE)
        return;

    for (u32 k = 0; k < cpus; k++)
        if (mediatek_cpu_hw(sw, k) != SWITCH_CPU_NONE)
            set_matrix(sw, mediatek_cpu_hw(sw, k), m);

    for (u32 i = 0; struct switch_port *p = mediatek_user_port(sw, i); i++) {
        u32 h = p->hw_port;
        if (!m) {
            mediatek_port_tagged_only(p, 0);
            u32 k = i % cpus;
            if (mediatek_cpu_hw(sw, k) == SWITCH_CPU_NONE)
                k = 0;
            isolate(sw, p, i, k);
        } else if (m & (1u << h)) {
            mediatek_acl_rule_write(sw, MEDIATEK_ACL_PORT_RULE + i, 0, 0, 0, 0, 0, 0);
            mediatek_port_vlan_mode(p, (p->vlan >> 5) & 3, (p->vlan >> 7) & 1);
            set_egress_attr(sw, h, mediatek_vlan_filtering(sw) ? 0 : 1);
            p->cpu_selector = (u8)cpus;
            set_matrix(sw, h, (p->allowed_mask & m & ~(1u << h)) | sw->cpu_port_mask);
        } else {
            u32 cpu = mediatek_cpu_hw(sw, 0);
            mediatek_acl_rule_forward(sw, MEDIATEK_ACL_PORT_RULE + i, MEDIATEK_ACL_PORT_PATTERN + i, cpu);
            mediatek_port_tagged_only(p, 0);
            p->cpu_selector = 1;
            set_ctrl_mode(sw, h, 0);
            set_egress_attr(sw, h, 1);
            set_matrix(sw, h, 1u << cpu);
        }
    }
}
}
