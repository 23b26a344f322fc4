// MIB counter words of the switch model.
#include "platform/hw/switch/mib_model.h"

// Maps port and word index to a switch register and updates it by plain model access: port 2, word
// 18 is 0x4000 + 0x200 + 0x48 = 0x4248.
u32 kx_switch_mib_reg(u32 port, u32 k) { return 0x4000 + 0x100 * port + 4 * k; }

void kx_switch_mib_set(kx_switch_model *m, u32 port, u32 k, u32 value)
{
    kx_switch_set(m, kx_switch_mib_reg(port, k), value);
}

void kx_switch_mib_add(kx_switch_model *m, u32 port, u32 k, u32 delta)
{
    const u32 reg = kx_switch_mib_reg(port, k);
    kx_switch_set(m, reg, kx_switch_get(m, reg) + delta);
}
