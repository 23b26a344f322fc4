// Model of one PHY: 32 clause-22 registers and MMD registers reached either through the clause-22
// MMD control/data pair (registers 13 and 14) or by clause-45 operations, with one address latch
// per MMD device shared by both paths. Unwritten registers read 0. The MMD space keeps a small set
// of registers (KX_PHY_MMD_SLOTS); writes beyond it are dropped and counted.
#pragma once

#include "platform/kernel/types.h"

#define KX_PHY_MMD_SLOTS 64
#define KX_PHY_MMD_CTRL 13
#define KX_PHY_MMD_DATA 14

struct kx_phy_mmd_reg {
    u8 used;
    u8 dev;
    u16 reg;
    u16 value;
};

struct kx_phy_model {
    u16 regs[32];
    u16 latch[32]; // MMD address per device
    kx_phy_mmd_reg mmd[KX_PHY_MMD_SLOTS];
    u32 mmd_dropped;
};

void kx_phy_init(kx_phy_model *phy);

// Clause 22 (registers 13 and 14 act on the MMD space as the MMD control and data pair).
u16 kx_phy_c22_read(kx_phy_model *phy, u8 reg);
void kx_phy_c22_write(kx_phy_model *phy, u8 reg, u16 value);

// Clause 45: set the address latch of a device, then read or write at the latched address.
void kx_phy_c45_address(kx_phy_model *phy, u8 dev, u16 addr);
u16 kx_phy_c45_read(kx_phy_model *phy, u8 dev);
void kx_phy_c45_write(kx_phy_model *phy, u8 dev, u16 value);

// Model side: plain MMD register access.
u16 kx_phy_mmd_get(const kx_phy_model *phy, u8 dev, u16 reg);
void kx_phy_mmd_set(kx_phy_model *phy, u8 dev, u16 reg, u16 value);
