// The SGMII block of a hardware port h of the switch model: registers at (h << 12) + offset in the
// switch's register file. Bit 18 of the control word (offset 0) is the link status: read-only, it
// reads 1 while the far end has link and the block is powered up (bit 4 of offset 0x0e8 clear).
// The other registers only store what is written.
#pragma once

#include "platform/hw/switch/switch_model.h"

#define KX_SGMII_CONTROL 0x000u
#define KX_SGMII_ADVERTISE 0x008u
#define KX_SGMII_LINK_TIMER 0x018u
#define KX_SGMII_MODE 0x020u
#define KX_SGMII_034 0x034u
#define KX_SGMII_POWER 0x0e8u
#define KX_SGMII_128 0x128u
#define KX_SGMII_LINK (1u << 18)
#define KX_SGMII_POWER_DOWN (1u << 4)

u32 kx_sgmii_reg(u32 hw_port, u32 offset);
// Puts the link status on port h's control word; `far_link` is whether the far end has link.
// Up to 4 blocks over all models at a time.
void kx_sgmii_attach(kx_switch_model *m, u32 hw_port);
void kx_sgmii_set_link(kx_switch_model *m, u32 hw_port, bool far_link);
