// Packet sockets: a socket bound to one device or to all, its options (ring version, reserve,
// loss, transmit data offset), receive and transmit rings of frames shared with user space, the
// receive into the ring or the socket's queue, and the transmit of a ring's frames.
#pragma once

#include "platform/kernel/list.h"
#include "platform/kernel/mutex.h"
#include "platform/kernel/spinlock.h"
#include "platform/kernel/types.h"
#include "platform/kernel/uaccess.h"
#include "platform/net/netdevice.h"
#include "platform/net/packet_type.h"
#include "platform/net/skbuff.h"
#include "platform/net/sock.h"

#define AF_PACKET 17
#define SOCK_DGRAM 2
#define SOCK_RAW 3
#define SOCK_PACKET 10
#define SOL_SOCKET 0xffff // the board's value
#define SO_NOFCS 43
#define SOL_PACKET 263

// Options (level SOL_PACKET).
#define PACKET_RX_RING 5
#define PACKET_STATISTICS 6
#define PACKET_VERSION 10
#define PACKET_HDRLEN 11
#define PACKET_RESERVE 12
#define PACKET_TX_RING 13
#define PACKET_LOSS 14
#define PACKET_TX_HAS_OFF 19

enum tpacket_versions {
    TPACKET_V1,
    TPACKET_V2,
    TPACKET_V3,
};

// Receive frame status.
#define TP_STATUS_KERNEL 0
#define TP_STATUS_USER (1u << 0)
#define TP_STATUS_COPY (1u << 1)
#define TP_STATUS_LOSING (1u << 2)
#define TP_STATUS_CSUMNOTREADY (1u << 3)
#define TP_STATUS_VLAN_VALID (1u << 4)
#define TP_STATUS_BLK_TMO (1u << 5)
#define TP_STATUS_VLAN_TPID_VALID (1u << 6)
#define TP_STATUS_CSUM_VALID (1u << 7)
// Transmit frame status.
#define TP_STATUS_AVAILABLE 0
#define TP_STATUS_SEND_REQUEST (1u << 0)
#define TP_STATUS_SENDING (1u << 1)
#define TP_STATUS_WRONG_FORMAT (1u << 2)
// Time stamp source.
#define TP_STATUS_TS_SOFTWARE (1u << 29)

#define TPACKET_ALIGNMENT 16
#define TPACKET_ALIGN(x) (((x) + TPACKET_ALIGNMENT - 1) & ~(TPACKET_ALIGNMENT - 1))

// The link-level address record behind a frame header.
struct sockaddr_ll {
    u16 sll_family;
    __be16 sll_protocol;
    int sll_ifindex;
    u16 sll_hatype;
    u8 sll_pkttype;
    u8 sll_halen;
    u8 sll_addr[8];
};
static_assert(sizeof(struct sockaddr_ll) == 20, "");

// Version-1 frame header (MIPS32 widths).
struct tpacket_hdr {
    ulong32 tp_status;
    u32 tp_len;
    u32 tp_snaplen;
    u16 tp_mac;
    u16 tp_net;
    u32 tp_sec;
    u32 tp_usec;
};
static_assert(sizeof(struct tpacket_hdr) == 24, "");

// Version-2 frame header: the platform's 32 bytes with the receiving CPU in the former padding
// and the port device's index behind it.
struct tpacket2_hdr {
    u32 tp_status;
    u32 tp_len;
    u32 tp_snaplen;
    u16 tp_mac;
    u16 tp_net;
    u32 tp_sec;
    u32 tp_nsec;
    u16 tp_vlan_tci;
    u16 tp_vlan_tpid;
    u16 tp_cpu;
    u16 tp_padding;
    u32 tp_port;
};
static_assert(sizeof(struct tpacket2_hdr) == 36, "the version-2 header is 36 bytes");
static_assert(offsetof(struct tpacket2_hdr, tp_vlan_tci) == 24, "");
static_assert(offsetof(struct tpacket2_hdr, tp_cpu) == 28, "");
static_assert(offsetof(struct tpacket2_hdr, tp_padding) == 30, "");
static_assert(offsetof(struct tpacket2_hdr, tp_port) == 32, "");

// The address of a SOCK_PACKET send: the device by name.
struct sockaddr_pkt {
    u16 spkt_family;
    u8 spkt_device[14];
    __be16 spkt_protocol;
};
static_assert(sizeof(struct sockaddr_pkt) == 18, "");

struct tpacket_hdr_variant1 {
    u32 tp_rxhash;
    u32 tp_vlan_tci;
    u16 tp_vlan_tpid;
    u16 tp_padding;
};

struct tpacket3_hdr {
    u32 tp_next_offset;
    u32 tp_sec;
    u32 tp_nsec;
    u32 tp_snaplen;
    u32 tp_len;
    u32 tp_status;
    u16 tp_mac;
    u16 tp_net;
    struct tpacket_hdr_variant1 hv1;
    u8 tp_padding[8];
};
static_assert(sizeof(struct tpacket3_hdr) == 48, "");

#define TPACKET_HDRLEN (TPACKET_ALIGN(sizeof(struct tpacket_hdr)) + sizeof(struct sockaddr_ll))
#define TPACKET2_HDRLEN (TPACKET_ALIGN(sizeof(struct tpacket2_hdr)) + sizeof(struct sockaddr_ll))
#define TPACKET3_HDRLEN (TPACKET_ALIGN(sizeof(struct tpacket3_hdr)) + sizeof(struct sockaddr_ll))

struct tpacket_req {
    u32 tp_block_size;
    u32 tp_block_nr;
    u32 tp_frame_size;
    u32 tp_frame_nr;
};

struct tpacket_req3 {
    u32 tp_block_size;
    u32 tp_block_nr;
    u32 tp_frame_size;
    u32 tp_frame_nr;
    u32 tp_retire_blk_tov;
    u32 tp_sizeof_priv;
    u32 tp_feature_req_word;
};

union tpacket_req_u {
    struct tpacket_req req;
    struct tpacket_req3 req3;
};

struct tpacket_stats {
    u32 tp_packets;
    u32 tp_drops;
};

// One ring: blocks of frames in one area that user space maps.
struct packet_ring_buffer {
    u8 *area;          // tp_block_nr blocks of tp_block_size bytes
    u32 block_size;
    u32 block_nr;
    u32 frames_per_block;
    u32 frame_size;
    u32 frame_max;     // last frame index
    u32 head;
    int pending;       // frames handed to the device and not yet sent
};

struct packet_sock {
    struct sock sk; // first: a packet's owner points here
    struct net *net;
    int type;          // SOCK_RAW or SOCK_DGRAM
    __be16 num;        // the bound protocol
    int ifindex;       // 0: every device; -1: the bound device went
    struct packet_type prot_hook; // a bound hook holds a reference of its device
    bool running;      // prot_hook registered
    struct mutex bind_lock; // the hook and its device, against the device notifier
    struct list_head node;  // on the list of every packet socket
    spinlock_t lock;
    int tp_version;
    u32 tp_hdrlen;
    u32 tp_reserve;
    u32 tp_loss : 1;
    u32 tp_tx_has_off : 1;
    u32 nofcs : 1;     // SO_NOFCS: sends carry their own frame check sequence
    int mapped;
    struct packet_ring_buffer rx_ring;
    struct packet_ring_buffer tx_ring;
    struct tpacket_stats stats;
    struct sk_buff_head sk_receive_queue;
    u32 rcvbuf;        // bytes the receive queue may hold
    u32 rmem_alloc;
};

// The largest ring area one socket may map: what this platform gives a ring of blocks.
#define PACKET_RING_MAX_BYTES (64u << 20)

extern "C" {
// A socket of `type` (SOCK_RAW, SOCK_DGRAM or SOCK_PACKET) for protocol `protocol` (network order; 0 receives
// nothing until bound) in `net`, receiving on every device; ERR_PTR on failure.
struct packet_sock *packet_create(struct net *net, int type, __be16 protocol);
// Binds to the device with this index (0: every device): -ENODEV when there is none.
int packet_bind(struct packet_sock *po, int ifindex, __be16 protocol);
void packet_release(struct packet_sock *po);
// The socket's hook in and out of the receive core, under its bind_lock.
void packet_register_hook(struct packet_sock *po);
void packet_unregister_hook(struct packet_sock *po);

int packet_setsockopt(struct packet_sock *po, int level, int optname, const void __user *optval,
                      unsigned int optlen);
int packet_getsockopt(struct packet_sock *po, int level, int optname, void __user *optval,
                      int __user *optlen);
// Sets up, or frees when req has no blocks, the receive or transmit ring.
int packet_set_ring(struct packet_sock *po, union tpacket_req_u *req_u, int closing, int tx_ring);

// The mapping user space gets: the receive ring's area then the transmit ring's, each as one
// run of blocks. NULL when the socket has no ring. Unmapping allows ring changes again.
void *packet_mmap(struct packet_sock *po, size_t *len);
void packet_munmap(struct packet_sock *po);

// A send: with a transmit ring, every frame of it that user space marked (buf unused); without
// one, the len bytes at buf as one frame (SOCK_RAW: with its link-layer header; SOCK_DGRAM: the
// header is built for the address's destination). addr (NULL: the bound device and protocol)
// names the device by index. The bytes sent, or -ENXIO (no device, or the bound one went),
// -ENETDOWN, -EMSGSIZE (over the device's limits), -EINVAL (shorter than the link-layer header,
// or a datagram without a destination), -ENOBUFS (dropped on the way out).
int packet_sendmsg(struct packet_sock *po, const void *buf, size_t len, const struct sockaddr_ll *addr);
// packet_sendmsg's ring send (every marked frame of the transmit ring).
int tpacket_snd(struct packet_sock *po);
// The send of a SOCK_PACKET socket: the frame, link-layer header included, to the device that
// addr names, with addr's protocol when addrlen is the whole record. -ENOTCONN without addr,
// -ENODEV for an unknown device, else as packet_sendmsg.
int packet_sendmsg_spkt(struct packet_sock *po, const void *buf, size_t len, const struct sockaddr_pkt *addr,
                        int addrlen);
// Takes the oldest packet of the socket's queue (without a receive ring): its length, or -EAGAIN.
int packet_recvmsg(struct packet_sock *po, void *buf, size_t len);

// Receive handlers: into the socket's queue, and into its receive ring.
int packet_rcv(struct sk_buff *skb, struct net_device *dev, struct packet_type *pt, struct net_device *orig_dev);
int tpacket_rcv(struct sk_buff *skb, struct net_device *dev, struct packet_type *pt, struct net_device *orig_dev);

// Ring helpers: the frame at an index, its status, and the next frame in the given state (NULL
// when the head frame is not in it).
void *packet_lookup_frame(const struct packet_sock *po, const struct packet_ring_buffer *rb, u32 position);
u32 __packet_get_status(const struct packet_sock *po, const void *frame);
void __packet_set_status(const struct packet_sock *po, void *frame, u32 status);
void *packet_current_frame(const struct packet_sock *po, const struct packet_ring_buffer *rb, u32 status);
void packet_increment_head(struct packet_ring_buffer *rb);
// Fills the link-level address record of a received packet.
void packet_fill_sll(struct sockaddr_ll *sll, const struct sk_buff *skb, const struct net_device *dev);
}
