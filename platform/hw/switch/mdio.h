// An MDIO bus as an Ethernet MAC drives it: clause-22 frames (PHY address, register, value) to the
// 32 addresses of the bus. A model of what hangs on the bus fills in the two calls.
#pragma once

#include "platform/kernel/types.h"

struct kx_mdio_bus {
    u16 (*read)(void *ctx, u8 phy, u8 reg);
    void (*write)(void *ctx, u8 phy, u8 reg, u16 value);
    void *ctx;
};
