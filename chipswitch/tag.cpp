// The special tag between the CPU ports and the switch: inserted or folded in on transmit (with the
// per-CPU cookie naming the CPU port to leave by), removed or turned back into a VLAN tag on receive.
#include "chipswitch/mediatek.h"

#include "platform/kernel/string.h"

namespace {

constexpr u32 TAG_LEN = 4;
constexpr u32 ADDR_LEN = 12; // destination and source addresses
constexpr u32 SFP_HW_PORT = 5;
constexpr u32 VLAN_FILTERING = 1u << 18;

enum : u8 { TAG_UNTAGGED = 0, TAG_8021Q = 1, TAG_8021AD = 2 };

u8 tag_type(const struct switch_packet *pkt)
{
    if (pkt->len < ADDR_LEN + 2)
        return TAG_UNTAGGED;
    const u16 tpid = (u16)(pkt->data[12] << 8 | pkt->data[13]);
    return tpid == 0x8100 ? TAG_8021Q : tpid == 0x88a8 ? TAG_8021AD : TAG_UNTAGGED;
}

// Opens 4 bytes after the addresses by moving the addresses toward the buffer start. Refused
// (frame left as it is) when the caller's view shows less headroom than that, or when the frame
// has no addresses or its length would overflow: writing in front of the buffer would corrupt
// whatever lies there.
bool open_tag(struct switch_packet *pkt)
{
    if (pkt->head && pkt->data - pkt->head < (ptrdiff_t)TAG_LEN)
        return false;
    if (pkt->len < ADDR_LEN || pkt->len > 0xffff - TAG_LEN)
        return false;
    memmove(pkt->data - TAG_LEN, pkt->data, ADDR_LEN);
    pkt->data -= TAG_LEN;
    pkt->len = (u16)(pkt->len + TAG_LEN);
    return true;
}

void set_tag(u8 *d, u8 type, u8 dest, u16 tci)
{
    d[12] = type;
    d[13] = dest;
    d[14] = (u8)(tci >> 8);
    d[15] = (u8)tci;
}

} // namespace

extern "C" {

void mediatek_tx_tag(struct switch_port *port, struct switch_packet *pkt, int lookup)
{
    struct switch_instance *sw = port->sw;
    const u32 h = port->hw_port;
    if (mediatek_priv_of(sw)->board_type != 1 && h == SFP_HW_PORT) {
        this_cpu_write(mediatek_per_cpu_cookie, 2);
        return;
    }
    const bool filtering = sw->vlan_config & VLAN_FILTERING;
    const bool to_port = !lookup;
    const u8 dest = to_port ? (u8)(0x40 | 1u << h) : 0;
    const u8 type = tag_type(pkt);

    if (type != TAG_UNTAGGED && (!filtering || !to_port)) {
        // The frame's tag protocol bytes become the special tag; its control information stays.
        pkt->data[12] = type;
        pkt->data[13] = dest;
    } else if (open_tag(pkt)) {
        if (type != TAG_UNTAGGED)
            set_tag(pkt->data, type, dest, 0x0fff);
        else if (filtering && to_port)
            set_tag(pkt->data, TAG_8021Q, dest, 0x0fff);
        else
            set_tag(pkt->data, TAG_UNTAGGED, dest, 0);
    }
    this_cpu_write(mediatek_per_cpu_cookie, lookup ? sw->cpu_port_count : port->cpu_selector);
}

int mediatek_rx_tag(void *, struct switch_packet *pkt)
{
    // Nothing to read in a frame that ends before its tag: no port, frame left alone.
    if (!pkt->data || pkt->len < ADDR_LEN + TAG_LEN)
        return -1;
    u8 *d = pkt->data;
    const u8 type = d[12] & 3;
    const int port = d[13] & 7;
    if (type == TAG_UNTAGGED) {
        memmove(d + TAG_LEN, d, ADDR_LEN);
        pkt->data += TAG_LEN;
        pkt->len = (u16)(pkt->len - TAG_LEN);
    } else if (type == TAG_8021Q) {
        d[12] = 0x81;
        d[13] = 0x00;
    } else {
        d[12] = 0x88;
        d[13] = 0xa8;
    }
    return port;
}
}
