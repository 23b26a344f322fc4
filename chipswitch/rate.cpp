// Ingress and egress rate limits of a port.
#include "chipswitch/tables.h"

namespace {

// The committed rate has 18 bits: 16 in bits 16-31 and two in bits 12-13.
constexpr u32 CIR_MAX = 0x3ffff;

} // namespace

extern "C" {

// Rates beyond the 18-bit committed rate would spill into the mode bits: they are taken as the
// highest rate that can be encoded. The rounding up is done without overflowing 32 bits.
u32 mediatek_rate_encode(struct switch_instance *sw, u32 rate)
{
    if (!rate)
        return 0;
    u32 cir = rate / 32 + (rate % 32 != 0);
    if (cir > CIR_MAX)
        cir = CIR_MAX;
    u32 v = cir << 16 | (cir >> 16) << 12 | 0x890f;
    return v | (mediatek_is_mt7621_style(sw->model) ? 0x0080 : 0x4000);
}

void mediatek_port_set_rate(struct switch_port *port, u32 egress, u32 ingress)
{
    struct switch_instance *sw = port->sw;
    u32 h = port->hw_port;
    mediatek_reg_ops.write(sw, mediatek_port_reg(MEDIATEK_EG_RATE_LIM_PT0, h), mediatek_rate_encode(sw, egress));
    mediatek_reg_ops.write(sw, mediatek_port_reg(MEDIATEK_IG_RATE_LIM_PT0, h), mediatek_rate_encode(sw, ingress));
}
}
