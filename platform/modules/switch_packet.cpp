// Switch framework stand-in: packet buffers with headroom and the tag steps of the packet path.
#include "platform/modules/switch_packet.h"

#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/slab.h"

int switch_packet_alloc(struct switch_packet_buf *b, u32 headroom, const u8 *frame, u16 len)
{
    b->size = headroom + len;
    // At least one byte, so that an empty frame without headroom still has a buffer of its own.
    b->buf = (u8 *)kmalloc(b->size ? b->size : 1, GFP_KERNEL);
    if (!b->buf)
        return -ENOMEM;
    if (len)
        memcpy(b->buf + headroom, frame, len);
    b->pkt = switch_packet{b->buf + headroom, len, b->buf};
    return 0;
}

void switch_packet_free(struct switch_packet_buf *b)
{
    kfree(b->buf);
    b->buf = nullptr;
}

void switch_tx_tag(struct switch_port *port, struct switch_packet *pkt, int lookup)
{
    if (port->sw->type->tx_tag)
        port->sw->type->tx_tag(port, pkt, lookup);
}

struct switch_port *switch_rx_port(struct switch_instance *sw, struct switch_packet *pkt)
{
    if (!sw->type->rx_tag)
        return nullptr;
    int h = sw->type->rx_tag(nullptr, pkt);
    if (h < 0 || h >= SWITCH_HW_PORTS)
        return nullptr;
    return sw->port_by_hw[h];
}
