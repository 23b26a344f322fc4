// Switch framework stand-in: frames in buffers with headroom as the framework hands them to a
// type's tag operations, and the receive step that maps a tag's port to a port object.
#pragma once

#include "platform/modules/switch.h"

// A frame copied into a buffer of exactly headroom + len bytes, the frame at the end.
struct switch_packet_buf {
    u8 *buf;
    u32 size;
    struct switch_packet pkt;
};

// 0, or -ENOMEM.
int switch_packet_alloc(struct switch_packet_buf *b, u32 headroom, const u8 *frame, u16 len);
void switch_packet_free(struct switch_packet_buf *b);

// The type's transmit-tag operation on a frame leaving by `port`.
void switch_tx_tag(struct switch_port *port, struct switch_packet *pkt, int lookup);
// The type's receive-tag operation; the port the tag names, or NULL when it names no hardware port
// of this instance (out of range, absent, or the operation found no tag): such a frame is dropped.
struct switch_port *switch_rx_port(struct switch_instance *sw, struct switch_packet *pkt);
