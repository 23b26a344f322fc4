// Packet-socket sends without a transmit ring: raw frames on the bound device or the one an
// address names, datagrams with the header built for their destination, SOCK_PACKET sends to a
// device by name, each path's frame-size limits with and without an L2 MTU, and the errors of a
// socket whose device is missing, down or gone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/packet/af_packet_mtu.h"
#include "tests/net/capture_dev.h"
#include "platform/kernel/errno.h"
#include "platform/net/af_packet.h"
#include "platform/net/etherdevice.h"
#include "platform/net/if_vlan.h"
#include "platform/net/rtnetlink.h"

namespace {

std::vector<captured_frame> &sent = captured_frames();

struct net_device *add(const char *name) { return capture_dev(name); }

std::string eth_frame(size_t len, u16 type = 0x88b5)
{
    std::string f(len, 'x');
    const u8 hdr[14] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55,
                        (u8)(type >> 8), (u8)type};
    memcpy(&f[0], hdr, len < sizeof(hdr) ? len : sizeof(hdr));
    return f;
}

int send(struct packet_sock *po, const std::string &f, const struct sockaddr_ll *addr = nullptr)
{
    return packet_sendmsg(po, f.data(), f.size(), addr);
}

struct sockaddr_pkt spkt_addr(const char *dev, u16 proto)
{
    struct sockaddr_pkt a = {};
    a.spkt_family = AF_PACKET;
    memcpy(a.spkt_device, dev, strlen(dev));
    a.spkt_protocol = htons(proto);
    return a;
}

int send_spkt(struct packet_sock *po, const std::string &f, const char *dev, u16 proto = 0x88b5)
{
    struct sockaddr_pkt a = spkt_addr(dev, proto);
    return packet_sendmsg_spkt(po, f.data(), f.size(), &a, sizeof(a));
}

} // namespace

TEST(PacketSend, RawFramesLeaveByTheBoundDeviceOrTheAddressedOne)
{
    sent.clear();
    struct net_device *a = add("psa%d"), *b = add("psb%d");
    struct packet_sock *po = packet_create(&init_net, SOCK_RAW, 0);
    ASSERT_FALSE(IS_ERR(po));
    EXPECT_EQ(-ENXIO, send(po, eth_frame(60))); // bound to no device
    ASSERT_EQ(0, packet_bind(po, a->ifindex, htons(ETH_P_ALL)));
    EXPECT_EQ(60, send(po, eth_frame(60)));
    struct sockaddr_ll to = {};
    to.sll_family = AF_PACKET;
    to.sll_ifindex = b->ifindex;
    to.sll_protocol = htons(0x0800);
    EXPECT_EQ(64, send(po, eth_frame(64), &to));
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(a->name, sent[0].dev);
    EXPECT_EQ(eth_frame(60), sent[0].data);
    EXPECT_EQ(htons(0x88b5), sent[0].protocol); // bound to every protocol: the frame's own
    EXPECT_EQ(b->name, sent[1].dev);
    EXPECT_EQ(htons(0x0800), sent[1].protocol);

    rtnl_lock();
    dev_close(a);
    rtnl_unlock();
    EXPECT_EQ(-ENETDOWN, send(po, eth_frame(60)));
    packet_release(po);
    unregister_netdev(a);
    unregister_netdev(b);
}

TEST(PacketSend, DatagramsGetTheirHeaderOnlyWithADestination)
{
    sent.clear();
    struct net_device *dev = add("psd%d");
    struct packet_sock *po = packet_create(&init_net, SOCK_DGRAM, 0);
    ASSERT_EQ(0, packet_bind(po, dev->ifindex, htons(0x88b5)));
    EXPECT_EQ(-EINVAL, send(po, std::string(46, 'p')));
    struct sockaddr_ll to = {};
    to.sll_family = AF_PACKET;
    to.sll_ifindex = dev->ifindex;
    to.sll_protocol = htons(0x88b5);
    to.sll_halen = ETH_ALEN;
    const u8 dest[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xee};
    memcpy(to.sll_addr, dest, 6);
    EXPECT_EQ(46, send(po, std::string(46, 'p'), &to));
    ASSERT_EQ(1u, sent.size());
    ASSERT_EQ(60u, sent[0].data.size());
    EXPECT_EQ(0, memcmp(sent[0].data.data(), dest, 6));
    EXPECT_EQ(0, memcmp(sent[0].data.data() + 6, dev->dev_addr, 6));
    EXPECT_EQ(0x88, (u8)sent[0].data[12]);
    EXPECT_EQ(0xb5, (u8)sent[0].data[13]);
    EXPECT_EQ(std::string(46, 'p'), sent[0].data.substr(14));
    // A datagram's limit is the MTU itself: the header is not its to count.
    EXPECT_EQ(1500, send(po, std::string(1500, 'p'), &to));
    EXPECT_EQ(-EMSGSIZE, send(po, std::string(1501, 'p'), &to));
    packet_release(po);
    unregister_netdev(dev);
}

TEST(PacketSend, EachPathKeepsItsFrameSizeLimits)
{
    struct net_device *dev = add("psl%d");
    struct packet_sock *raw = packet_create(&init_net, SOCK_RAW, 0);
    struct packet_sock *spkt = packet_create(&init_net, SOCK_PACKET, 0);
    ASSERT_FALSE(IS_ERR(spkt));
    ASSERT_EQ(0, packet_bind(raw, dev->ifindex, htons(ETH_P_ALL)));
    struct Case {
        u32 l2mtu;
        size_t len;
        bool tagged;
        int raw_err;  // plain send
        int spkt_err; // SOCK_PACKET send
    };
    const Case cases[] = {
        {0, 1514, false, 0, 0},
        {0, 1515, false, -EMSGSIZE, -EMSGSIZE},
        {0, 1518, true, 0, 0}, // room for one 802.1Q tag
        {0, 1519, true, -EMSGSIZE, -EMSGSIZE},
        {0, 13, false, -EINVAL, -EINVAL}, // shorter than the link-layer header
        // With an L2 MTU the plain send keeps the tag's room but skips the tag test; the
        // SOCK_PACKET send allows exactly the L2 MTU and the header.
        {1600, 1614, false, 0, 0},
        {1600, 1615, false, 0, -EMSGSIZE},
        {1600, 1615, true, 0, -EMSGSIZE},
        {1600, 1618, false, 0, -EMSGSIZE},
        {1600, 1619, true, -EMSGSIZE, -EMSGSIZE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.l2mtu) + "/" + std::to_string(c.len) + (c.tagged ? " tagged" : ""));
        dev->l2mtu = c.l2mtu;
        std::string f = eth_frame(c.len, c.tagged ? ETH_P_8021Q : 0x88b5);
        sent.clear();
        EXPECT_EQ(c.raw_err ? c.raw_err : (int)c.len, send(raw, f));
        EXPECT_EQ(c.spkt_err ? c.spkt_err : (int)c.len, send_spkt(spkt, f, dev->name));
        EXPECT_EQ((c.raw_err ? 0u : 1u) + (c.spkt_err ? 0u : 1u), sent.size());
    }
    dev->l2mtu = 0;

    // A sender of its own check sequence needs a device that allows it.
    int on = 1;
    ASSERT_EQ(0, packet_setsockopt(raw, SOL_SOCKET, SO_NOFCS, &on, sizeof(on)));
    EXPECT_EQ(-EPROTONOSUPPORT, send(raw, eth_frame(60)));
    dev->priv_flags |= IFF_SUPP_NOFCS;
    EXPECT_EQ(1518, send(raw, eth_frame(1518)));
    dev->priv_flags &= ~IFF_SUPP_NOFCS;
    packet_release(raw);
    packet_release(spkt);
    unregister_netdev(dev);
}

TEST(PacketSend, SockPacketNamesItsDeviceAndProtocol)
{
    sent.clear();
    struct net_device *dev = add("psp%d");
    struct packet_sock *po = packet_create(&init_net, SOCK_PACKET, 0);
    EXPECT_EQ(-ENOTCONN, packet_sendmsg_spkt(po, "x", 1, nullptr, 0));
    struct sockaddr_pkt a = spkt_addr(dev->name, 0x0806);
    std::string f = eth_frame(60);
    EXPECT_EQ(-EINVAL, packet_sendmsg_spkt(po, f.data(), f.size(), &a, 8));
    EXPECT_EQ(-ENODEV, send_spkt(po, f, "nosuch0"));
    EXPECT_EQ(60, send_spkt(po, f, dev->name, 0x0806));
    // An address without its protocol field sends with none.
    EXPECT_EQ(60, packet_sendmsg_spkt(po, f.data(), f.size(), &a, 16));
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(htons(0x0806), sent[0].protocol);
    EXPECT_EQ(0, sent[1].protocol);
    // The plain send and the packet options are not this socket's.
    EXPECT_EQ(-EOPNOTSUPP, send(po, f));
    int v = TPACKET_V2;
    EXPECT_EQ(-ENOPROTOOPT, packet_setsockopt(po, SOL_PACKET, PACKET_VERSION, &v, sizeof(v)));
    rtnl_lock();
    dev_close(dev);
    rtnl_unlock();
    EXPECT_EQ(-ENETDOWN, send_spkt(po, f, dev->name));
    packet_release(po);
    unregister_netdev(dev);
}
