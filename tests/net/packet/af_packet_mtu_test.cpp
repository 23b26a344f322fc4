// Frame-size limits of packet-socket sends with and without an L2 MTU.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "net/packet/af_packet_mtu.h"
#include "platform/kernel/errno.h"
#include "platform/net/etherdevice.h"

namespace {

std::vector<u8> frame(size_t len, bool tagged)
{
    std::vector<u8> f(len, 0);
    u16 proto = htons(tagged ? ETH_P_8021Q : ETH_P_IP);
    memcpy(f.data() + 12, &proto, 2);
    return f;
}

struct net_device *eth(u32 l2mtu)
{
    struct net_device *dev = alloc_etherdev(0);
    dev->l2mtu = l2mtu;
    dev->priv_flags |= IFF_SUPP_NOFCS;
    return dev;
}

TEST(PacketSendLimits, SockPacket)
{
    const packet_tx_sock plain = {SOCK_PACKET, false, false, 0};
    const packet_tx_sock nofcs = {SOCK_PACKET, true, false, 0};
    struct Case {
        u32 l2mtu;
        const packet_tx_sock *po;
        size_t len;
        bool tagged;
        int err;
    };
    const Case cases[] = {
        {0, &plain, 1514, false, 0},
        {0, &plain, 1515, false, -EMSGSIZE},
        {0, &plain, 1518, true, 0},            // room for one tag
        {0, &plain, 1519, true, -EMSGSIZE},
        {0, &nofcs, 1518, false, 0},           // the sender's check sequence
        {1600, &plain, 1614, false, 0},        // exactly l2mtu + header
        {1600, &plain, 1615, false, -EMSGSIZE},
        {1600, &plain, 1615, true, -EMSGSIZE}, // no tag allowance
        {1600, &nofcs, 1615, false, -EMSGSIZE},
        {1600, &plain, 1600, true, 0},         // the second test is skipped
        {0xfffffff8u, &plain, 1 << 16, false, 0}, // a huge l2mtu does not wrap into a tiny limit
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.l2mtu) + "/" + std::to_string(c.len));
        struct net_device *dev = eth(c.l2mtu);
        std::vector<u8> f = frame(c.len, c.tagged);
        EXPECT_EQ(packet_spkt_len_check(c.po, dev, f.data(), f.size()), c.err);
        free_netdev(dev);
    }
}

TEST(PacketSendLimits, PlainSend)
{
    const packet_tx_sock raw = {SOCK_RAW, false, false, 0};
    const packet_tx_sock dgram = {SOCK_DGRAM, false, false, 0};
    const packet_tx_sock gso = {SOCK_RAW, false, true, 1};
    struct Case {
        u32 l2mtu;
        const packet_tx_sock *po;
        size_t len;
        bool tagged;
        int err;
    };
    const Case cases[] = {
        {0, &raw, 1514, false, 0},
        {0, &raw, 1515, false, -EMSGSIZE},
        {0, &raw, 1518, true, 0},
        {0, &dgram, 1500, false, 0},
        {0, &dgram, 1501, false, -EMSGSIZE},
        {0, &gso, 9000, false, 0}, // a GSO send is not measured
        {1600, &raw, 1618, false, 0}, // l2mtu in place of mtu, the tag allowance stays
        {1600, &raw, 1619, true, -EMSGSIZE},
        {1600, &dgram, 1604, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.l2mtu) + "/" + std::to_string(c.len));
        struct net_device *dev = eth(c.l2mtu);
        std::vector<u8> f = frame(c.len, c.tagged);
        EXPECT_EQ(packet_snd_len_check(c.po, dev, f.data(), f.size()), c.err);
        free_netdev(dev);
    }
    struct net_device *dev = eth(0);
    dev->priv_flags &= ~IFF_SUPP_NOFCS;
    const packet_tx_sock nofcs = {SOCK_RAW, true, false, 0};
    std::vector<u8> f = frame(60, false);
    EXPECT_EQ(packet_snd_len_check(&nofcs, dev, f.data(), f.size()), -EPROTONOSUPPORT);
    free_netdev(dev);
}

TEST(PacketSendLimits, TransmitRing)
{
    const packet_tx_sock raw = {SOCK_RAW, false, false, 0};
    const packet_tx_sock vnet = {SOCK_RAW, false, true, 0};
    // A 4096-byte slot with a 32-byte header leaves 4084 bytes.
    struct net_device *dev = eth(0);
    EXPECT_EQ(tpacket_size_max(&raw, dev, 4096, 32), 1518u);
    EXPECT_EQ(tpacket_size_max(&vnet, dev, 4096, 32), 4084u);
    dev->l2mtu = 1600;
    EXPECT_EQ(tpacket_size_max(&raw, dev, 4096, 32), 1618u);
    // The per-frame test still measures against the MTU.
    std::vector<u8> plain = frame(1515, false), tagged = frame(1518, true);
    EXPECT_EQ(tpacket_frame_len_check(&raw, dev, 4096, 32, plain.data(), plain.size()), -EMSGSIZE);
    EXPECT_EQ(tpacket_frame_len_check(&raw, dev, 4096, 32, tagged.data(), tagged.size()), 0);
    std::vector<u8> over = frame(1619, true);
    EXPECT_EQ(tpacket_frame_len_check(&raw, dev, 4096, 32, over.data(), over.size()), -EMSGSIZE);
    free_netdev(dev);
}

} // namespace
