// Model of the board's network hardware: the frame engine's two MACs (GMAC1 wired to switch port
// 6, GMAC2 to switch port 5 or, while an SFP module sits in the cage, straight to the module), the
// switch embedded in the SoC (the MT7621 switch model, on the Ethernet MAC's MDIO bus) and a link
// partner on every switch port and in the SFP cage, which a test or /init gives frames to and reads
// frames from.
//
// Choices where the hardware's documentation is silent for us:
// - Frames from a CPU port (5 or 6) carry the special tag; byte 13 with bit 6 names the egress
//   ports in bits 0-5, without it the frame is flooded to every port with link but the CPU ports.
//   A tag of type 1 or 2 whose VLAN id is 4095 was inserted before the frame's own tag and goes
//   whole; other tags of type 1 or 2 become the VLAN tag again; type 0 tags go whole.
// - A frame that a partner sends is tagged with its ingress port and goes to the CPU port named in
//   the port's matrix register (0x2004 + 0x100 * port, bits 16-22), port 6 when it names none.
// - Partner frames shorter than 60 bytes (runts, counted in MIB word 31) or longer than 2044 bytes
//   (oversized, MIB word 33) are dropped. CPU frames shorter than 16 bytes, or whose tag names no
//   port, are dropped and counted in `cpu_bad`.
// - MIB words counted: transmit unicast/multicast/broadcast 2/3/4 and bytes 18, receive
//   unicast/multicast/broadcast 26/27/28 and bytes 42 (the low words of the byte counters).
// - The frame engine counts GMAC2 traffic with the SFP in its counter block: received bytes word 0,
//   packets word 2; transmitted bytes word 12, packets word 14.
// - Link: a port's PHY reports link (BMSR bit 2) while a partner is connected; all are at start.
//   The SFP module's presence drives GPIO 8 (0 = present), its signal loss GPIO 6 (0 = signal).
#pragma once

#include <deque>
#include <vector>

#include "platform/hw/switch/switch_model.h"
#include "platform/kernel/types.h"

#define KX_NET_PORTS 7
#define KX_NET_SFP 7 // the partner index of the SFP cage
#define KX_NET_MIN_FRAME 60
#define KX_NET_MAX_FRAME 2044
#define KX_NET_QUEUE_MAX 64

struct kx_board_net {
    kx_switch_model sw;
    std::deque<std::vector<u8>> partner_rx[KX_NET_PORTS + 1]; // frames the partners received
    bool connected[KX_NET_PORTS];
    bool sfp_module;
    u32 cpu_bad;     // CPU frames dropped: too short, or a tag naming no port
    u32 queue_drops; // partner frames lost to a full queue
    // Where GMAC frames for the CPU go (the Ethernet driver's receive; NULL: dropped).
    void (*cpu_rx)(void *ctx, int gmac, const u8 *frame, u32 len);
    void *cpu_rx_ctx;
};

// The board's network model, made on first use.
kx_board_net *kx_board_net_get();
// The switch's MDIO bus as the Ethernet MAC drives it (serialised with the frame path).
const kx_mdio_bus *kx_board_net_mdio();
// Drops it (tests), so that the next use starts afresh.
void kx_board_net_reset();

// CPU side: a frame the Ethernet driver sends on GMAC 1 or 2.
void kx_board_net_gmac_tx(int gmac, const u8 *frame, u32 len);
void kx_board_net_set_cpu_rx(void (*rx)(void *ctx, int gmac, const u8 *frame, u32 len), void *ctx);

// Partner side: port 0-6, or KX_NET_SFP. 0, or -EINVAL (no such port), -ENOLINK (no link or no
// module), -EMSGSIZE (dropped as a runt or oversized, and counted).
int kx_board_net_partner_send(u32 port, const u8 *frame, u32 len);
// The oldest frame the partner received: its length (copied up to `max` bytes), or -EAGAIN.
int kx_board_net_partner_recv(u32 port, u8 *buf, u32 max);
// A frame that reaches the CPU as the switch hands it over (special tag and all), on the MAC that
// `port`'s matrix names: what a faulty or foreign switch would send. 0, or -EINVAL (no such port).
int kx_board_net_switch_give(u32 port, const u8 *frame, u32 len);
void kx_board_net_connect(u32 port, bool on);
// Puts an SFP module into the cage (or takes it out).
void kx_board_net_sfp(bool present);
