// Model of the three switch cores: the switch embedded in MT7621 and the MT7531, both reached as
// device 31 of an MDIO bus, and the switch embedded in EN7523, a register window on the bus at
// 0x1fb58000 (with its system-control word at 0x1fb00834). Each has 64 KiB of 32-bit registers and
// PHYs 0-7, which answer clause-22 frames at their own MDIO address and indirect commands written
// to register 0x701c.
//
// MDIO path of a 32-bit register access: write register 31 := page (address bits 6-15), then
// register (address bits 2-5) for the low half and register 16 for the high half. A write latches
// the low half and commits on the high half; a read performs the 32-bit read on the low half and
// latches the high half for register 16. The front end refuses any other order (a half without
// the page set, a high half without its low half, anything between the two halves): such a frame
// has no effect, reads 0xffff, is logged as refused and counted, and the sequence starts over.
//
// Busy bits (0x701c bit 31, 0x0080 bit 15, 0x0090 bit 31) are set by a write and clear after the
// configured number of reads (0 by default: the command is done at once) or stay stuck.
// Every frame and every register access is logged, in order, for tests.
#pragma once

#include <vector>

#include "platform/hw/bus.h"
#include "platform/hw/regfile.h"
#include "platform/hw/switch/mdio.h"
#include "platform/hw/switch/phy_model.h"
#include "platform/hw/switch/switch_tables.h"
#include "platform/kernel/types.h"

enum kx_switch_kind : u8 {
    KX_SWITCH_MT7621 = 1,
    KX_SWITCH_MT7531 = 2,
    KX_SWITCH_EN7523 = 3,
};

#define KX_SWITCH_MDIO_ADDR 31
#define KX_SWITCH_PHYS 8
#define KX_SWITCH_REG_SIZE 0x10000u
#define KX_EN7523_SWITCH_BASE 0x1fb58000u
#define KX_EN7523_SCU_RESET 0x1fb00834u
#define KX_SWITCH_PHY_IAC 0x701cu
#define KX_SWITCH_CREV 0x781cu

enum kx_switch_log_kind : u8 {
    KX_SW_MDIO = 1,  // one clause-22 frame on the MDIO bus (phy, reg, value)
    KX_SW_REG = 2,   // one 32-bit switch register access (addr, value)
    KX_SW_PHY_CMD = 3, // one indirect PHY command run from 0x701c (phy, reg = register or device)
};

struct kx_switch_access {
    u8 kind;  // kx_switch_log_kind
    u8 dir;   // KX_BUS_READ or KX_BUS_WRITE
    u8 phy;
    u8 reg;
    u32 addr;
    u32 value;
    bool refused; // an MDIO frame the front end refused
};

struct kx_switch_model {
    kx_switch_kind kind;
    kx_regfile regs;
    kx_bus_block window;     // EN7523 only: the register window on the bus
    kx_regfile scu;          // EN7523 only: system-control reset word
    kx_phy_model phy[KX_SWITCH_PHYS];
    kx_mdio_bus mdio;        // the bus that the host's MAC drives

    // MDIO front end.
    u16 page;
    bool page_set;
    u8 pending;     // 0 none, 1 low half written, 2 low half read
    u8 pending_reg;
    u16 low;
    u16 high;
    u32 refused;

    kx_switch_tables *tables; // address, VLAN and ACL tables (switch_tables.h)

    bool logging;
    u32 log_dropped;
    std::vector<kx_switch_access> log;
};

// Sets the model up (the EN7523 window goes onto the bus). Returns 0 or a negative errno.
int kx_switch_model_init(kx_switch_model *m, kx_switch_kind kind);
void kx_switch_model_destroy(kx_switch_model *m);

// Model side: plain register access (no hooks, busy counting or log).
u32 kx_switch_get(kx_switch_model *m, u32 reg);
void kx_switch_set(kx_switch_model *m, u32 reg, u32 value);
// Busy bits of a register: `polls` reads still see them after a write sets them; KX_BUSY_STUCK
// for ever.
void kx_switch_busy(kx_switch_model *m, u32 reg, u32 mask, s32 polls);

// The MDIO bus of the model (what the host's MDIO calls reach).
u16 kx_switch_mdio_read(kx_switch_model *m, u8 phy, u8 reg);
void kx_switch_mdio_write(kx_switch_model *m, u8 phy, u8 reg, u16 value);

// Register access as the switch itself sees it (runs hooks and busy counting, and is logged).
u32 kx_switch_reg_read(kx_switch_model *m, u32 reg);
void kx_switch_reg_write(kx_switch_model *m, u32 reg, u32 value);

// The log (bounded; entries beyond the bound are counted in log_dropped).
void kx_switch_log_clear(kx_switch_model *m);
std::vector<kx_switch_access> kx_switch_log_select(const kx_switch_model *m, u8 kind);
