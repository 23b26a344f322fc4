// Packet-socket rings: the header length option, the ring set-up's checks, the bytes of received
// version-1 and version-2 frames (the CPU and port fields over chained, unchained and absent
// port heads), snap length and reserve, and the transmit ring with and without a data offset.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "net/core/dev.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/percpu.h"
#include "platform/kernel/rcupdate.h"
#include "platform/kernel/smp.h"
#include "platform/kernel/time.h"
#include "platform/modules/pktweave.h"
#include "platform/net/af_packet.h"
#include "platform/net/bridge.h"
#include "platform/net/etherdevice.h"
#include "platform/net/if_vlan.h"
#include "platform/net/rtnetlink.h"
#include "platform/net/vlan_tag.h"
#include "tests/net/capture_dev.h"

namespace {

std::vector<captured_frame> &sent = captured_frames();

struct net_device *add(const char *name) { return capture_dev(name); }

void del(struct net_device *dev) { unregister_netdev(dev); }

std::string ether_frame(size_t len, u8 fill)
{
    std::string f(len, (char)fill);
    const u8 hdr[14] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x08, 0x00};
    memcpy(&f[0], hdr, sizeof(hdr));
    return f;
}

// What the Ethernet driver does: the packet goes up with the port it came in by noted for this CPU.
void receive(struct net_device *dev, const std::string &frame, struct net_device *port, int vlan_tci = -1)
{
    struct sk_buff *skb = netdev_alloc_skb(dev, (unsigned int)frame.size());
    memcpy(skb_put(skb, (unsigned int)frame.size()), frame.data(), frame.size());
    skb->protocol = eth_type_trans(skb, dev);
    if (vlan_tci >= 0)
        __vlan_hwaccel_put_tag(skb, htons(ETH_P_8021Q), (u16)vlan_tci);
    this_cpu_write(per_cpu_port, port);
    local_bh_disable();
    netif_receive_skb(skb);
    local_bh_enable();
    this_cpu_write(per_cpu_port, nullptr);
}

int setopt(struct packet_sock *po, int opt, int val) { return packet_setsockopt(po, SOL_PACKET, opt, &val, sizeof(val)); }

int ring(struct packet_sock *po, int opt, u32 block_size, u32 block_nr, u32 frame_size, u32 frame_nr)
{
    struct tpacket_req3 req = {block_size, block_nr, frame_size, frame_nr, 0, 0, 0};
    return packet_setsockopt(po, SOL_PACKET, opt, &req, po->tp_version == TPACKET_V3 ? sizeof(req) : sizeof(struct tpacket_req));
}

// A socket of the given version with a receive ring of `frames` frames of `frame_size` bytes.
struct packet_sock *rx_socket(int ifindex, int version, u32 frame_size = 2048, u32 frames = 4, int reserve = 0)
{
    struct packet_sock *po = packet_create(&init_net, SOCK_RAW, htons(ETH_P_ALL));
    EXPECT_FALSE(IS_ERR(po));
    EXPECT_EQ(0, packet_bind(po, ifindex, htons(ETH_P_ALL)));
    EXPECT_EQ(0, setopt(po, PACKET_VERSION, version));
    if (reserve) {
        EXPECT_EQ(0, setopt(po, PACKET_RESERVE, reserve));
    }
    EXPECT_EQ(0, ring(po, PACKET_RX_RING, 4096, frames * frame_size / 4096, frame_size, frames));
    return po;
}

// The mapped ring, read as user space reads it.
const u8 *frame_at(struct packet_sock *po, u32 i)
{
    size_t len;
    const u8 *base = static_cast<const u8 *>(packet_mmap(po, &len));
    packet_munmap(po);
    return base + (size_t)i * po->rx_ring.frame_size;
}

template <typename T> T at(const u8 *p, size_t off)
{
    T v;
    memcpy(&v, p + off, sizeof(v));
    return v;
}

} // namespace

TEST(PacketHdrlen, AnswersEachVersionAndRefusesTheRest)
{
    struct packet_sock *po = packet_create(&init_net, SOCK_RAW, htons(ETH_P_ALL));
    struct Case {
        int version;
        int optlen;
        int rc;
        int answer;
        int len_after;
    };
    const Case cases[] = {
        {TPACKET_V1, 4, 0, 24, 4}, {TPACKET_V2, 4, 0, 36, 4}, {TPACKET_V3, 4, 0, 48, 4},
        {TPACKET_V2, 8, 0, 36, 4}, {3, 4, -EINVAL, 0, 4},       {-1, 4, -EINVAL, 0, 4},
        {TPACKET_V2, 2, -EINVAL, 0, 2}, {TPACKET_V2, -1, -EINVAL, 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + "/" + std::to_string(c.optlen));
        int buf[2] = {c.version, 0};
        int len = c.optlen;
        EXPECT_EQ(c.rc, packet_getsockopt(po, SOL_PACKET, PACKET_HDRLEN, buf, &len));
        EXPECT_EQ(c.len_after, len);
        if (!c.rc) {
            EXPECT_EQ(c.answer, buf[0]);
        }
    }
    int buf = TPACKET_V2, len = 4;
    kx_uaccess_fault_range(&buf, sizeof(buf));
    EXPECT_EQ(-EFAULT, packet_getsockopt(po, SOL_PACKET, PACKET_HDRLEN, &buf, &len));
    kx_uaccess_reset();
    EXPECT_EQ(-ENOPROTOOPT, packet_getsockopt(po, 0, PACKET_HDRLEN, &buf, &len));
    packet_release(po);
}

TEST(PacketRing, SetUpTakesEachVersionsHeaderLengthAndRefusesBadGeometry)
{
    struct Case {
        const char *what;
        int version;
        int reserve;
        u32 block_size, block_nr, frame_size, frame_nr;
        int rc;
        u32 hdrlen;
    };
    const Case cases[] = {
        {"v1 smallest frame", TPACKET_V1, 0, 4096, 1, 64, 64, 0, 52},
        {"v2 smallest frame", TPACKET_V2, 0, 4096, 1, 80, 51, 0, 68},
        {"v2 frame below 68", TPACKET_V2, 0, 4096, 1, 64, 64, -EINVAL, 68},
        {"v2 frame below 68 + reserve", TPACKET_V2, 16, 4096, 1, 80, 51, -EINVAL, 68},
        {"v2 frame of 68 + reserve, aligned", TPACKET_V2, 12, 4096, 1, 80, 51, 0, 68},
        {"v3 frame", TPACKET_V3, 0, 4096, 2, 2048, 4, 0, 68},
        {"frame not aligned", TPACKET_V2, 0, 4096, 1, 72, 56, -EINVAL, 68},
        {"block not page aligned", TPACKET_V2, 0, 4000, 1, 80, 50, -EINVAL, 68},
        {"block size zero", TPACKET_V2, 0, 0, 1, 80, 1, -EINVAL, 68},
        {"block size negative", TPACKET_V2, 0, 0x80000000u, 1, 2048, 1u << 20, -EINVAL, 68},
        {"frame bigger than a block", TPACKET_V2, 0, 4096, 1, 8192, 1, -EINVAL, 68},
        {"frame count wrong", TPACKET_V2, 0, 4096, 2, 2048, 3, -EINVAL, 68},
        {"frames per block times blocks overflows", TPACKET_V2, 0, 1u << 20, 0x100001, 16 * 5, 0, -EINVAL, 68},
        {"more memory than a ring gets", TPACKET_V2, 0, 1u << 20, 4096, 1u << 20, 4096, -ENOMEM, 68},
        {"frames without blocks", TPACKET_V2, 0, 4096, 0, 2048, 2, -EINVAL, 0},
        {"reserve beyond any frame", TPACKET_V2, 0x7fffff00, 4096, 1, 2048, 2, -EINVAL, 68},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        struct packet_sock *po = packet_create(&init_net, SOCK_RAW, htons(ETH_P_ALL));
        ASSERT_EQ(0, setopt(po, PACKET_VERSION, c.version));
        ASSERT_EQ(0, setopt(po, PACKET_RESERVE, c.reserve));
        EXPECT_EQ(c.rc, ring(po, PACKET_RX_RING, c.block_size, c.block_nr, c.frame_size, c.frame_nr));
        if (c.hdrlen) {
            EXPECT_EQ(c.hdrlen, po->tp_hdrlen);
        }
        EXPECT_EQ(c.rc == 0, po->rx_ring.area != nullptr);
        packet_release(po);
    }

    // With a ring the version, the reserve and a second ring are refused; a mapped ring stays.
    struct packet_sock *po = packet_create(&init_net, SOCK_RAW, htons(ETH_P_ALL));
    ASSERT_EQ(0, ring(po, PACKET_RX_RING, 4096, 2, 2048, 4));
    EXPECT_EQ(-EBUSY, setopt(po, PACKET_VERSION, TPACKET_V2));
    EXPECT_EQ(-EBUSY, setopt(po, PACKET_RESERVE, 4));
    EXPECT_EQ(-EBUSY, ring(po, PACKET_RX_RING, 4096, 2, 2048, 4));
    struct tpacket_req short_req = {};
    EXPECT_EQ(-EINVAL, packet_setsockopt(po, SOL_PACKET, PACKET_TX_RING, &short_req, 8));
    size_t len;
    ASSERT_NE(nullptr, packet_mmap(po, &len));
    EXPECT_EQ(8192u, len);
    EXPECT_EQ(-EBUSY, ring(po, PACKET_RX_RING, 0, 0, 0, 0));
    packet_munmap(po);
    EXPECT_EQ(0, ring(po, PACKET_RX_RING, 0, 0, 0, 0));
    EXPECT_EQ(nullptr, po->rx_ring.area);
    packet_release(po);
}

TEST(PacketRing, Version2HeaderCarriesTheCpuAndThePortItCameInBy)
{
    struct net_device *port = add("lan1"), *bridge = add("br0"), *other = add("lan2");
    // A bridge port: its packets go on to the bridge device for another pass.
    rtnl_lock();
    ASSERT_EQ(0, br_add_if(bridge, port));
    rtnl_unlock();
    struct packet_sock *on_bridge = rx_socket(bridge->ifindex, TPACKET_V2);
    struct packet_sock *on_port = rx_socket(port->ifindex, TPACKET_V2);
    kx_set_real_time_ns((KX_REAL_TIME_BASE + 1000) * 1000000000ll + 123456789);
    kx_set_current_cpu(3);

    struct Case {
        const char *what;
        bool chained;
        struct net_device *head;
        u32 bridge_port, port_port;
    };
    const Case cases[] = {
        {"chained port device", true, port, (u32)port->ifindex, 0},
        {"unchained port device", false, port, 0, 0},
        {"no head", true, nullptr, 0, 0},
        // The head's own index for any device down its chain, the port device included.
        {"head further up the chain", true, other, (u32)other->ifindex, (u32)other->ifindex},
    };
    u32 slot = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.chained) {
            ASSERT_EQ(0, pktweave_port_link(port, bridge));
            ASSERT_EQ(0, pktweave_port_link(other, port));
        } else {
            pktweave_port_unlink(port);
            pktweave_port_unlink(other);
        }
        receive(port, ether_frame(100, 0x5a), c.head);
        for (struct packet_sock *po : {on_bridge, on_port}) {
            const u8 *f = frame_at(po, slot);
            EXPECT_EQ(TP_STATUS_USER, at<u32>(f, 0) & ~TP_STATUS_LOSING);
            EXPECT_EQ(100u, at<u32>(f, 4));                    // tp_len
            EXPECT_EQ(100u, at<u32>(f, 8));                    // tp_snaplen
            EXPECT_EQ(96u - 14, at<u16>(f, 12));               // tp_mac: behind 68 + 16, rounded
            EXPECT_EQ(96u, at<u16>(f, 14));                    // tp_net
            EXPECT_EQ((u32)(KX_REAL_TIME_BASE + 1000), at<u32>(f, 16));
            EXPECT_EQ(123456789u, at<u32>(f, 20));
            EXPECT_EQ(0u, at<u32>(f, 24));                     // no tag
            EXPECT_EQ(3u, at<u16>(f, 28));                     // tp_cpu
            EXPECT_EQ(0u, at<u16>(f, 30));                     // tp_padding
            EXPECT_EQ(po == on_bridge ? c.bridge_port : c.port_port, at<u32>(f, 32));
            EXPECT_EQ(AF_PACKET, at<u16>(f, 48));              // the address record at 48
            EXPECT_EQ(po == on_bridge ? bridge->ifindex : port->ifindex, at<int>(f, 52));
            EXPECT_EQ(6u, f[59]);
            EXPECT_EQ(0, memcmp(f + 60, "\x02\x11\x22\x33\x44\x55", 6));
            EXPECT_EQ(0, memcmp(f + 82, ether_frame(100, 0x5a).data(), 100));
        }
        slot++;
    }

    // A tagged packet shows its tag and its protocol, with both valid bits (in frame 0 again,
    // once user space has handed it back).
    u8 *first = const_cast<u8 *>(frame_at(on_port, 0));
    memset(first, 0, 4);
    receive(port, ether_frame(60, 1), port, 0x2005);
    const u8 *f = frame_at(on_port, 0);
    EXPECT_EQ(TP_STATUS_USER | TP_STATUS_VLAN_VALID | TP_STATUS_VLAN_TPID_VALID, at<u32>(f, 0));
    EXPECT_EQ(0x2005u, at<u16>(f, 24));
    EXPECT_EQ(0x8100u, at<u16>(f, 26));

    packet_release(on_bridge);
    packet_release(on_port);
    rtnl_lock();
    br_del_if(bridge, port);
    rtnl_unlock();
    del(other);
    del(port);
    del(bridge);
    kx_rcu_run_grace_period();
}

TEST(PacketRing, Version1FramesKeepThePlatformsLayout)
{
    struct net_device *dev = add("lan1");
    struct packet_sock *po = rx_socket(dev->ifindex, TPACKET_V1);
    kx_set_real_time_ns((KX_REAL_TIME_BASE + 5) * 1000000000ll + 7654321);
    receive(dev, ether_frame(64, 9), dev);
    const u8 *f = frame_at(po, 0);
    EXPECT_EQ(TP_STATUS_USER, at<u32>(f, 0));
    EXPECT_EQ(64u, at<u32>(f, 4));
    EXPECT_EQ(64u, at<u32>(f, 8));
    EXPECT_EQ(80u - 14, at<u16>(f, 12)); // behind 52 + 16, rounded
    EXPECT_EQ(80u, at<u16>(f, 14));
    EXPECT_EQ((u32)(KX_REAL_TIME_BASE + 5), at<u32>(f, 16));
    EXPECT_EQ(7654u, at<u32>(f, 20)); // microseconds
    EXPECT_EQ(AF_PACKET, at<u16>(f, 32));
    EXPECT_EQ(dev->ifindex, at<int>(f, 36));
    packet_release(po);
    del(dev);
}

TEST(PacketRing, SnapLengthReserveAndAFullRingStayInsideTheirFrames)
{
    struct net_device *dev = add("lan1");
    // 128-byte frames with a 20-byte reserve: the packet starts at 96 + 20 - 14 = 102.
    struct packet_sock *po = rx_socket(dev->ifindex, TPACKET_V2, 128, 32, 20);
    size_t len;
    u8 *base = static_cast<u8 *>(packet_mmap(po, &len));
    packet_munmap(po);
    receive(dev, ether_frame(300, 0x77), dev);
    const u8 *f = base;
    EXPECT_EQ(300u, at<u32>(f, 4));
    EXPECT_EQ(128u - 102, at<u32>(f, 8)) << "cut at the frame's end";
    EXPECT_EQ(102u, at<u16>(f, 12));
    EXPECT_EQ(116u, at<u16>(f, 14));
    for (size_t i = 128; i < len; i++)
        ASSERT_EQ(0, base[i]) << "byte " << i << " beyond the frame was written";

    // Every frame in use: the next packet is dropped and the one after it says so.
    for (int i = 1; i < 32; i++)
        receive(dev, ether_frame(60, (u8)i), dev);
    receive(dev, ether_frame(60, 0xee), dev);
    struct tpacket_stats st;
    int sl = sizeof(st);
    ASSERT_EQ(0, packet_getsockopt(po, SOL_PACKET, PACKET_STATISTICS, &st, &sl));
    EXPECT_EQ(1u, st.tp_drops);
    at<u32>(base, 0);
    u32 kernel = TP_STATUS_KERNEL;
    memcpy(base, &kernel, 4); // user space hands frame 0 back
    receive(dev, ether_frame(60, 0xdd), dev);
    EXPECT_EQ(0xdd, base[102 + 20]);
    packet_release(po);
    del(dev);
}

TEST(PacketRing, ChainsLosingADeviceAreCutBeforeItGoes)
{
    struct net_device *port = add("lan1"), *bridge = add("br0"), *vlan = add("br0.5");
    ASSERT_EQ(0, pktweave_port_link(port, bridge));
    ASSERT_EQ(0, pktweave_port_link(bridge, vlan));
    EXPECT_EQ(-ELOOP, pktweave_port_link(vlan, port));
    EXPECT_EQ(-EINVAL, pktweave_port_link(port, port));
    struct packet_sock *po = rx_socket(0, TPACKET_V2);
    del(bridge); // freed once unregistered: no chain may still lead through it
    EXPECT_EQ(nullptr, port->port_next);
    receive(port, ether_frame(60, 1), port);
    const u8 *f = frame_at(po, 0);
    EXPECT_EQ(TP_STATUS_USER, at<u32>(f, 0));
    EXPECT_EQ(0u, at<u32>(f, 32));
    packet_release(po);
    del(vlan);
    del(port);
}

TEST(PacketTxRing, SendsFramesFromBehindTheHeaderOrFromTheirOwnOffset)
{
    struct net_device *dev = add("lan1");
    for (bool has_off : {false, true}) {
        SCOPED_TRACE(has_off ? "with offset" : "without offset");
        sent.clear();
        struct packet_sock *po = packet_create(&init_net, SOCK_RAW, 0);
        ASSERT_EQ(0, packet_bind(po, dev->ifindex, 0));
        ASSERT_EQ(0, setopt(po, PACKET_VERSION, TPACKET_V2));
        ASSERT_EQ(0, setopt(po, PACKET_TX_HAS_OFF, has_off));
        ASSERT_EQ(0, ring(po, PACKET_TX_RING, 4096, 1, 1024, 4));
        size_t len;
        u8 *base = static_cast<u8 *>(packet_mmap(po, &len));
        const u16 offsets[] = {48, 200, 1024 - 60};
        for (int i = 0; i < 3; i++) {
            u8 *fr = base + i * 1024;
            std::string data = ether_frame(60, (u8)(0x10 + i));
            u16 off = has_off ? offsets[i] : 48;
            memcpy(fr + off, data.data(), data.size());
            u32 tp_len = 60, status = TP_STATUS_SEND_REQUEST;
            memcpy(fr + 4, &tp_len, 4);
            memcpy(fr + 12, &off, 2);
            memcpy(fr, &status, 4);
        }
        EXPECT_EQ(180, packet_sendmsg(po, nullptr, 0, nullptr));
        ASSERT_EQ(3u, sent.size());
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(ether_frame(60, (u8)(0x10 + i)), sent[i].data);
            EXPECT_EQ(TP_STATUS_AVAILABLE, at<u32>(base + i * 1024, 0));
        }

        // A frame whose data would not lie inside it is refused, and marked so.
        u8 *fr = base + 3 * 1024;
        u32 tp_len = has_off ? 60 : 1000, status = TP_STATUS_SEND_REQUEST;
        u16 off = 1024 - 59;
        memcpy(fr + 4, &tp_len, 4);
        memcpy(fr + 12, &off, 2);
        memcpy(fr, &status, 4);
        sent.clear();
        EXPECT_EQ(has_off ? -EINVAL : -EMSGSIZE, packet_sendmsg(po, nullptr, 0, nullptr));
        EXPECT_TRUE(sent.empty());
        EXPECT_EQ(TP_STATUS_WRONG_FORMAT, at<u32>(fr, 0));
        packet_munmap(po);
        packet_release(po);
    }
    del(dev);
}

TEST(PacketRing, AChainCutMidWalkFreesTheDeviceOnlyAfterTheWalk)
{
    struct net_device *port = add("lan1"), *upper = add("br0");
    ASSERT_EQ(0, pktweave_port_link(port, upper));
    std::atomic<int> step{0};
    std::atomic<int> seen_index{0};
    // A receive on CPU 1 stands on the link to br0 when br0 is deleted.
    std::thread cpu1([&] {
        kx_set_current_cpu(1);
        rcu_read_lock();
        struct net_device *d = READ_ONCE(port->port_next);
        step = 1;
        while (step < 2)
            std::this_thread::yield();
        for (int i = 0; i < 100000; i++)
            std::this_thread::yield();
        seen_index = d->ifindex; // still the device, not freed memory
        rcu_read_unlock();
    });
    while (step < 1)
        std::this_thread::yield();
    int upper_index = upper->ifindex;
    step = 2;
    del(upper);
    cpu1.join();
    EXPECT_EQ(upper_index, seen_index.load());
    EXPECT_EQ(nullptr, port->port_next);
    del(port);
}
