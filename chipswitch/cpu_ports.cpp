// The CPU-port table that every reset fills, and the user-port helpers built on the SFP-port rule.
#include "chipswitch/mediatek.h"

namespace {

constexpr u32 CPU_PORT_FIRST = 6;  // always CPU index 0
constexpr u32 CPU_PORT_SECOND = 5; // CPU index 1, only with two CPU ports

} // namespace

extern "C" {

bool mediatek_has_sfp_port(struct switch_instance *sw)
{
    return mediatek_priv_of(sw)->board_type != 1 && sw->port_by_hw[5] != nullptr;
}

u32 mediatek_user_port_count(struct switch_instance *sw)
{
    return mediatek_has_sfp_port(sw) ? sw->port_count - 1 : sw->port_count;
}

u32 mediatek_user_port_mask(struct switch_instance *sw)
{
    return mediatek_has_sfp_port(sw) ? sw->port_mask & ~(1u << 5) : sw->port_mask;
}

void mediatek_cpu_ports_set(struct switch_instance *sw, u32 count)
{
    // A restart that goes from two CPU ports to one must not leave port 5 in the mask: it is the
    // SFP port then, and everything that walks the mask would treat it as a CPU port.
    sw->cpu_port_mask &= ~((1u << CPU_PORT_FIRST) | (1u << CPU_PORT_SECOND));
    sw->cpu_port_count = count;
    sw->cpu_port_mask |= 1u << CPU_PORT_FIRST;
    sw->cpu_port_hw[0] = CPU_PORT_FIRST;
    sw->cpu_index[CPU_PORT_FIRST] = 0;
    if (count == 2) {
        sw->cpu_port_mask |= 1u << CPU_PORT_SECOND;
        sw->cpu_port_hw[1] = CPU_PORT_SECOND;
        sw->cpu_index[CPU_PORT_SECOND] = 1;
    } else {
        sw->cpu_port_hw[1] = SWITCH_CPU_NONE;
    }
    sw->cpu_count_configured = count;
}
}
