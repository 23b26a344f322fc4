// Port mirroring: the mirrored source ports and the mirror port.
#include "chipswitch/tables.h"

extern "C" {

void mediatek_set_mirror(struct switch_instance *sw, int source, int target)
{
    for (u32 i = 0; struct switch_port *p = mediatek_user_port(sw, i); i++)
        mediatek_reg_rmw(sw, mediatek_port_reg(MEDIATEK_PORT_CTRL, p->hw_port), 0x300,
                         source >= 0 && (u32)source == p->hw_port ? 0x300 : 0);
    for (u32 k = 0; k < mediatek_cpu_count(sw); k++)
        if (mediatek_cpu_hw(sw, k) != SWITCH_CPU_NONE)
            mediatek_reg_rmw(sw, mediatek_port_reg(MEDIATEK_PORT_CTRL, mediatek_cpu_hw(sw, k)), 0x300,
                             source == -2 ? 0x300 : 0);

    // A target that names no port (beyond 6, or the first CPU port while there is none) turns
    // mirroring off rather than enabling it towards port 0.
    u32 m = 0;
    bool enable = false;
    if (target >= 0 && target < SWITCH_HW_PORTS) {
        m = (u32)target;
        enable = true;
    } else if (target == -2 && mediatek_cpu_hw(sw, 0) != SWITCH_CPU_NONE) {
        m = mediatek_cpu_hw(sw, 0);
        enable = true;
    }
    u32 field = (enable ? 8u : 0u) | m;
    if (mediatek_is_mt7621_style(sw->model))
        mediatek_reg_rmw(sw, MEDIATEK_MFC_REG, 0xf, field);
    else
        mediatek_reg_rmw(sw, MEDIATEK_REG_MIRROR_7531, 0xf0000, field << 16);
}
}
