// The per-port MIB counters of the switch model: 32-bit words at 0x4000 + 0x100 * port + 4 * k,
// which the switch counts up and lets wrap. Tests set them or count them on.
#pragma once

#include "platform/hw/switch/switch_model.h"

u32 kx_switch_mib_reg(u32 port, u32 k);
void kx_switch_mib_set(kx_switch_model *m, u32 port, u32 k, u32 value);
// Adds to a counter word, wrapping at 32 bits as the hardware does.
void kx_switch_mib_add(kx_switch_model *m, u32 port, u32 k, u32 delta);
