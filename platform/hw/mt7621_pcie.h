// Model of the MT7621 PCI Express host: the host block with its configuration window, three root
// ports, the two PHY blocks, and the cards fitted behind the ports (part of the board fixture).
// kx_mt7621_hw_init puts it on the bus with the other SoC blocks.
#pragma once

#include "platform/kernel/types.h"

#define MT7621_PCIE_BASE 0x1e140000u
#define MT7621_PCIE_PORT_BASE(n) (0x1e142000u + 0x1000u * (n))
#define MT7621_PCIE_PHY_BASE(n) (0x1e149000u + 0x1000u * (n)) // 0: ports 0 and 1, 1: port 2
#define MT7621_PCIE_PORTS 3

#define MT7621_PCIE_HOST_CFG 0x00u
#define MT7621_PCIE_HOST_INT_ENABLE 0x0cu
#define MT7621_PCIE_HOST_CFG_ADDR 0x20u
#define MT7621_PCIE_HOST_CFG_DATA 0x24u
#define MT7621_PCIE_HOST_MEMBASE 0x28u
#define MT7621_PCIE_HOST_IOBASE 0x2cu
#define MT7621_PCIE_PORT_BAR0_SETUP 0x10u
#define MT7621_PCIE_PORT_BAR0_IMBASE 0x18u
#define MT7621_PCIE_PORT_CLASS 0x34u
#define MT7621_PCIE_PORT_STATUS 0x50u

// Vendor and device id of the root ports (the model's choice).
#define KX_PCIE_ROOT_VENDOR 0x1e14u
#define KX_PCIE_ROOT_DEVICE 0x7621u
// N_FTS register of a root port before the driver sets it up.
#define KX_PCIE_ROOT_NFTS_RESET 0x001b2c1bu

// An endpoint card: one function, memory BARs of power-of-two sizes (0: no BAR).
struct kx_pcie_card {
    u16 vendor;
    u16 device;
    u32 class_rev; // class code (24 bits) << 8 | revision
    u8 pin;        // interrupt pin 1..4, 0 for none
    u32 bar_size[6];
};

void kx_mt7621_pcie_hw_init();

// The fixture: the card behind port n (NULL: none). The default board has cards on ports 0 and 1.
void kx_mt7621_pcie_set_card(int port, const kx_pcie_card *card);
// Virtual time from PERST release to link-up (default 100 ms); KX_PCIE_LINK_NEVER keeps it down.
#define KX_PCIE_LINK_NEVER (~0ull)
void kx_mt7621_pcie_set_link_delay_ns(u64 ns);
// Whether port n's link bit would read as up now.
bool kx_mt7621_pcie_link_up(int port);

// Registers as the model holds them; the setters give initial values to check field-preserving
// writes against.
u32 kx_mt7621_pcie_host_get(u32 offset);
void kx_mt7621_pcie_host_set(u32 offset, u32 value);
u32 kx_mt7621_pcie_port_get(int port, u32 offset);
void kx_mt7621_pcie_port_set(int port, u32 offset, u32 value);
u32 kx_mt7621_pcie_phy_get(int phy, u32 offset);
void kx_mt7621_pcie_phy_set(int phy, u32 offset, u32 value);

// Configuration space as the model holds it: the root port n (bus 0, device n) and the card
// behind port n, 32 bits at a dword offset.
u32 kx_mt7621_pcie_root_cfg(int port, u32 offset);
u32 kx_mt7621_pcie_card_cfg(int port, u32 offset);
