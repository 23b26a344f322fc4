// Frame-size limits of packet-socket sends: SOCK_PACKET sends, plain sends and transmit-ring
// sends, each with the device's L2 MTU in place of its MTU where one is set.
#pragma once

#include "platform/kernel/types.h"
#include "platform/net/netdevice.h"

#define SOCK_DGRAM 2
#define SOCK_RAW 3
#define SOCK_PACKET 10
#define IFF_SUPP_NOFCS (1u << 14)
#define TPACKET_ADDR_LEN 20 // sizeof(struct sockaddr_ll)

// A packet socket as far as its send limits read it.
struct packet_tx_sock {
    int type;          // SOCK_RAW, SOCK_DGRAM or SOCK_PACKET
    bool nofcs;        // sends its own frame check sequence (SOCK_NOFCS)
    bool has_vnet_hdr; // frames carry a virtio header
    u16 vnet_gso_type; // the virtio header's GSO type of this send (plain sends)
};

extern "C" {
// The checks of a send of `len` bytes (`frame` holds the copied frame, read for its VLAN tag):
// 0 when it may go, -EMSGSIZE for a frame over a limit (the caller frees it and sends nothing),
// -EPROTONOSUPPORT for SOCK_NOFCS on a device that cannot send without its own check sequence.
// SOCK_PACKET sends (packet_sendmsg_spkt).
int packet_spkt_len_check(const struct packet_tx_sock *po, const struct net_device *dev, const void *frame,
                          size_t len);
// Plain sends without a transmit ring (packet_snd).
int packet_snd_len_check(const struct packet_tx_sock *po, const struct net_device *dev, const void *frame,
                         size_t len);
// The largest frame a transmit ring with this frame size and header length may send (tpacket_snd).
u64 tpacket_size_max(const struct packet_tx_sock *po, const struct net_device *dev, u32 frame_size, u32 tp_hdrlen);
// One frame of a transmit ring holding tp_len bytes.
int tpacket_frame_len_check(const struct packet_tx_sock *po, const struct net_device *dev, u32 frame_size,
                            u32 tp_hdrlen, const void *frame, size_t tp_len);
}
