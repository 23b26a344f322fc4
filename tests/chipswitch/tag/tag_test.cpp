// The special tag on transmit and receive: a table of frames and their bytes, the per-CPU cookie,
// frames without headroom or too short for a tag, and ports the tag names that do not exist.
#include <gtest/gtest.h>

#include <vector>

#include "chipswitch/mediatek.h"
#include "platform/kernel/smp.h"
#include "platform/modules/switch_packet.h"

namespace {

using bytes = std::vector<u8>;

// Destination and source address, 12 bytes. The special tag sits directly behind them.
const bytes ADDRS = {0xd0, 0xd1, 0xd2, 0xd3, 0xd4, 0xd5, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55};

bytes frame(const bytes &after_addrs)
{
    bytes f = ADDRS;
    f.insert(f.end(), after_addrs.begin(), after_addrs.end());
    return f;
}

// A switch with a single port, built without probing or registers. Everything not set here is
// zero, so the other entries of port_by_hw are null. The members point at each other, so a copied
// bench would still refer to the original.
struct tag_bench {
    struct switch_instance sw {};
    struct mediatek_priv priv {};
    struct switch_port port {};
    struct switch_type type {};

    tag_bench(u32 hw, u32 board_type, bool filtering, u32 cpu_ports, u8 selector)
    {
        sw.priv = &priv;
        sw.type = &type;
        type.tx_tag = mediatek_tx_tag;
        type.rx_tag = mediatek_rx_tag;
        priv.board_type = board_type;
        sw.vlan_config = 0x8100 | (filtering ? 1u << 18 : 0);
        sw.cpu_port_count = cpu_ports;
        port.sw = &sw;
        port.hw_port = (u16)hw;
        port.cpu_selector = selector;
        sw.port_by_hw[hw] = &port;
    }
};

// Copies the frame from its current start, so a tag inserted in front or removed shows up in both
// content and length.
bytes view(const struct switch_packet &p) { return bytes(p.data, p.data + p.len); }

} // namespace

// Without filtering, or on a lookup, a VLAN tag is folded: its two type bytes become the first
// half of the special tag and the length stays the same. Otherwise four bytes are inserted, and
// the original VLAN tag stays in the frame.
TEST(ChipswitchTag, TransmitTable)
{
    const bytes untagged = {0x08, 0x00, 0x45, 0x00};
    const bytes q = {0x81, 0x00, 0x20, 0x64, 0x08, 0x00};
    const bytes ad = {0x88, 0xa8, 0x30, 0x0a, 0x81, 0x00};
    struct Case {
        const char *what;
        u32 hw, board_type;
        bool filtering;
        int lookup;
        bytes in, out;
        u32 cookie;
    };
    // Byte 0 tells the kind: 0 untagged, 1 for 802.1Q, 2 for 802.1ad. Byte 1 is 0x40 with the
    // port's bit, so port 2 gives 0x44, and it is 0 on a lookup. Bytes 2-3 carry the VLAN tag's
    // value, or 0x0fff when filtering sends the frame to a port. Port 5 on board type 0 gets no
    // tag at all.
    const Case cases[] = {
        {"untagged", 2, 0, false, 0, frame(untagged), frame({0, 0x44, 0, 0, 0x08, 0x00, 0x45, 0x00}), 2},
        {"untagged filtering", 2, 0, true, 0, frame(untagged),
         frame({1, 0x44, 0x0f, 0xff, 0x08, 0x00, 0x45, 0x00}), 2},
        {"untagged filtering lookup", 2, 0, true, 1, frame(untagged),
         frame({0, 0, 0, 0, 0x08, 0x00, 0x45, 0x00}), 1},
        {"untagged lookup", 2, 0, false, 1, frame(untagged), frame({0, 0, 0, 0, 0x08, 0x00, 0x45, 0x00}), 1},
        {"802.1Q folded", 1, 0, false, 0, frame(q), frame({1, 0x42, 0x20, 0x64, 0x08, 0x00}), 2},
        {"802.1Q filtering lookup folded", 1, 0, true, 1, frame(q), frame({1, 0, 0x20, 0x64, 0x08, 0x00}), 1},
        {"802.1Q filtering to port", 1, 0, true, 0, frame(q),
         frame({1, 0x42, 0x0f, 0xff, 0x81, 0x00, 0x20, 0x64, 0x08, 0x00}), 2},
        {"802.1ad folded", 0, 0, false, 0, frame(ad), frame({2, 0x41, 0x30, 0x0a, 0x81, 0x00}), 2},
        {"802.1ad filtering to port", 0, 0, true, 0, frame(ad),
         frame({2, 0x41, 0x0f, 0xff, 0x88, 0xa8, 0x30, 0x0a, 0x81, 0x00}), 2},
        {"SFP port", 5, 0, true, 0, frame(q), frame(q), 2},
        {"SFP port lookup", 5, 0, false, 1, frame(untagged), frame(untagged), 2},
        {"port 5 on board type 1", 5, 1, false, 0, frame(untagged),
         frame({0, 0x60, 0, 0, 0x08, 0x00, 0x45, 0x00}), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Cookie 2 for the SFP port whatever the CPU-port count: one CPU port here.
        tag_bench b(c.hw, c.board_type, c.filtering, 1, 2);
        struct switch_packet_buf pb;
        // The headroom of 4 is just enough for one inserted tag.
        ASSERT_EQ(0, switch_packet_alloc(&pb, 4, c.in.data(), (u16)c.in.size()));
        // Cleared before each frame, so that a cookie left by the previous case cannot pass for
        // this one.
        this_cpu_write(mediatek_per_cpu_cookie, 0);
        switch_tx_tag(&b.port, &pb.pkt, c.lookup);
        EXPECT_EQ(c.out, view(pb.pkt));
        EXPECT_EQ(c.cookie, this_cpu_read(mediatek_per_cpu_cookie));
        switch_packet_free(&pb);
    }
}

TEST(ChipswitchTag, CookieIsPerCpuAndLookupGivesTheCpuPortCount)
{
    // Two CPU ports and selector 1 keep the two sources of the cookie apart.
    tag_bench b(3, 0, false, 2, 1);
    const bytes f = frame({0x08, 0x00});
    for (int cpu : {1, 3}) {
        kx_set_current_cpu(cpu);
        struct switch_packet_buf pb;
        ASSERT_EQ(0, switch_packet_alloc(&pb, 4, f.data(), (u16)f.size()));
        mediatek_tx_tag(&b.port, &pb.pkt, cpu == 3);
        switch_packet_free(&pb);
    }
    // The current CPU outlives this test, so it is set back to 0.
    kx_set_current_cpu(0);
    EXPECT_EQ(0u, per_cpu(mediatek_per_cpu_cookie, 0));
    EXPECT_EQ(1u, per_cpu(mediatek_per_cpu_cookie, 1)); // the port's selector
    EXPECT_EQ(2u, per_cpu(mediatek_per_cpu_cookie, 3)); // lookup: CPU-port count
}

TEST(ChipswitchTag, TransmitWithoutHeadroomLeavesTheFrameAlone)
{
    // The buffer holds the frame only: the insertion must not write in front of it (ASan would
    // see it); a folded tag needs no room and still works.
    // A frame shorter than its addresses is not tagged either, room or not.
    struct Case { u32 headroom; bytes in, out; };
    // The first frame would need four new bytes and stays untagged. In the second the tag replaces
    // 0x81 0x00 by 1 and 0x40 | 1 << 3 = 0x48 in place. The third has room but only 8 of the 12
    // address bytes.
    const Case cases[] = {
        {0, frame({0x08, 0x00}), frame({0x08, 0x00})},
        {0, frame({0x81, 0x00, 0x00, 0x05}), frame({1, 0x48, 0x00, 0x05})},
        {4, bytes(ADDRS.begin(), ADDRS.begin() + 8), bytes(ADDRS.begin(), ADDRS.begin() + 8)},
    };
    tag_bench b(3, 0, false, 1, 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in.size());
        struct switch_packet_buf pb;
        ASSERT_EQ(0, switch_packet_alloc(&pb, c.headroom, c.in.data(), (u16)c.in.size()));
        this_cpu_write(mediatek_per_cpu_cookie, 0);
        mediatek_tx_tag(&b.port, &pb.pkt, 0);
        EXPECT_EQ(c.out, view(pb.pkt));
        // No case here may move the start of the frame, not even the one with headroom.
        EXPECT_EQ(pb.buf + c.headroom, pb.pkt.data);
        // The cookie is set even when the frame goes out without a tag.
        EXPECT_EQ(1u, this_cpu_read(mediatek_per_cpu_cookie));
        switch_packet_free(&pb);
    }
}

// The low two bits of byte 0 give the kind and the low three bits of byte 1 the port. Kind 0
// removes the four bytes; the others put a VLAN type back over the first two and keep the length.
TEST(ChipswitchTag, ReceiveTable)
{
    const bytes payload = {0x08, 0x00, 0x45};
    struct Case { bytes tag; int port; bytes out; };
    // The bits around the fields must be ignored: 0xff 0xf8 reads as kind 3, port 0, and 0xfc 0x06
    // as kind 0, port 6. Kind 3 is restored as 0x88a8, like kind 2.
    const Case cases[] = {
        {{0x00, 0x03, 0x00, 0x00}, 3, frame(payload)},
        {{0x01, 0x04, 0x20, 0x64}, 4, frame({0x81, 0x00, 0x20, 0x64, 0x08, 0x00, 0x45})},
        {{0x02, 0x01, 0x30, 0x0a}, 1, frame({0x88, 0xa8, 0x30, 0x0a, 0x08, 0x00, 0x45})},
        {{0xff, 0xf8, 0x00, 0x07}, 0, frame({0x88, 0xa8, 0x00, 0x07, 0x08, 0x00, 0x45})},
        {{0xfc, 0x06, 0x00, 0x00}, 6, frame(payload)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.port);
        bytes in = frame(c.tag);
        in.insert(in.end(), payload.begin(), payload.end());
        struct switch_packet_buf pb;
        ASSERT_EQ(0, switch_packet_alloc(&pb, 0, in.data(), (u16)in.size()));
        EXPECT_EQ(c.port, mediatek_rx_tag(nullptr, &pb.pkt));
        EXPECT_EQ(c.out, view(pb.pkt));
        switch_packet_free(&pb);
    }
}

TEST(ChipswitchTag, ReceiveOfShortFramesAndPortsThatDoNotExist)
{
    tag_bench b(3, 0, false, 1, 1);
    struct Case { bytes in; bool short_frame; struct switch_port *port; };
    // A tagged frame needs 12 + 4 = 16 bytes. The first case has 15, and the third is the shortest
    // that is accepted.
    const Case cases[] = {
        {frame({0x00, 0x03, 0x00}), true, nullptr},           // ends inside the tag
        {bytes(ADDRS.begin(), ADDRS.begin() + 5), true, nullptr},
        {frame({0x00, 0x03, 0x00, 0x00}), false, &b.port},
        {frame({0x00, 0x07, 0x00, 0x00}), false, nullptr},    // port 7: no such hardware port
        {frame({0x01, 0x02, 0x00, 0x01}), false, nullptr},    // port 2: not on this switch
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in.size() * 10 + c.in.back());
        struct switch_packet_buf pb;
        ASSERT_EQ(0, switch_packet_alloc(&pb, 0, c.in.data(), (u16)c.in.size()));
        if (c.short_frame) {
            // A refused frame must come back unchanged, with no bytes removed.
            EXPECT_EQ(-1, mediatek_rx_tag(nullptr, &pb.pkt));
            EXPECT_EQ(c.in, view(pb.pkt));
        } else {
            // Here the port number is turned into a port of this switch, and a number with no port
            // behind it gives null.
            EXPECT_EQ(c.port, switch_rx_port(&b.sw, &pb.pkt));
        }
        switch_packet_free(&pb);
    }
}
