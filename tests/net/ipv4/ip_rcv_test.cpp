// IPv4 receive from the device up: frames through netif_receive_skb to the local-input hook,
// whole and in fragments; header errors; packets for other addresses; /proc/net/snmp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/errno.h"
#include "platform/net/ip.h"
#include "platform/net/ipv4/devinet.h"
#include "platform/net/ipv4/ip_defrag.h"
#include "platform/net/ipv4/ip_frag_frames.h"
#include "platform/net/ipv4/ip_rcv.h"
#include "platform/net/netfilter.h"
#include "platform/net/packet_type.h"
#include "tests/net/core/roads_fixture.h"
#include "tests/platform/kernel/fs/fs_test_util.h"

extern "C" int ipfrag_init(void);

namespace {

// These are kept in network byte order, as in the header, and can be written to or compared with
// header fields directly. The peer and ELSEWHERE both lie in the board's /24.
const __be32 BOARD = htonl(0xc0a80101);   // 192.168.1.1
const __be32 SECOND = htonl(0x0a000001);  // 10.0.0.1, on the second device
const __be32 PEER = htonl(0xc0a80102);    // 192.168.1.2
const __be32 ELSEWHERE = htonl(0xc0a80109);
const u8 PEER_MAC[ETH_ALEN] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

// What the two hooks saw, plus the verdict that pre-routing is to give. It belongs to one test's
// fixture, so it starts empty for each test.
struct hook_log {
    std::vector<unsigned int> pre_routing_lens;
    std::vector<std::vector<u8>> local_in; // the packets from their IPv4 header on
    unsigned int pre_routing_verdict = NF_ACCEPT;
};
// The hooks are registered without a private pointer and find the running test's log here. It must
// be set before they are registered and stay valid until they are unregistered.
hook_log *hooks;

// Logs the length before answering, so a packet that the verdict drops is still on record.
unsigned int pre_routing(void *, struct sk_buff *skb, const struct nf_hook_state *)
{
    hooks->pre_routing_lens.push_back(skb->len);
    return hooks->pre_routing_verdict;
}

// Copies the bytes, since the packet does not outlive its delivery. The copy runs straight from
// skb->data for skb->len bytes, so even a reassembled datagram has to be linear here.
unsigned int local_in(void *, struct sk_buff *skb, const struct nf_hook_state *)
{
    hooks->local_in.emplace_back(skb->data, skb->data + skb->len);
    return NF_ACCEPT;
}

// Two registered devices with one address each, and hooks at both ends of the receive path. The
// counters keep their values between tests, so checks compare with a snapshot taken in SetUp.
class IpRcv : public ::testing::Test {
protected:
    hook_log log;
    struct nf_hook_ops ops[2] = {
        {pre_routing, nullptr, nullptr, NFPROTO_IPV4, NF_INET_PRE_ROUTING, 0},
        {local_in, nullptr, nullptr, NFPROTO_IPV4, NF_INET_LOCAL_IN, 0},
    };
    struct net_device *dev = nullptr, *dev2 = nullptr;
    int live = 0;
    u64 before[IPSTATS_MIB_MAX];
    struct ipfrag_ns frag_before {};

    // The order matters: the log pointer is set before the hooks can fire, and the addresses are
    // added under the rtnl lock. The snapshots come last, so nothing done during setup is counted
    // as the test's work.
    void SetUp() override
    {
        ASSERT_EQ(ipfrag_init(), 0);
        ASSERT_EQ(inet_init(), 0);
        hooks = &log;
        dev = roads::make_dev("eth%d", false);
        dev2 = roads::make_dev("eth%d", false);
        rtnl_lock();
        EXPECT_EQ(kx_inet_addr_add(dev, BOARD, 24), 0);
        EXPECT_EQ(kx_inet_addr_add(dev2, SECOND, 8), 0);
        rtnl_unlock();
        ASSERT_EQ(nf_register_net_hooks(&init_net, ops, 2), 0);
        for (int i = 0; i < IPSTATS_MIB_MAX; i++)
            before[i] = kx_ip_get_stats(&init_net, (enum ipstats_mib_field)i);
        frag_before = *ipfrag_ns_get(&init_net);
        live = kx_skb_live();
    }
    // The leak check comes first, so a test must have freed any packet it held on to. The log
    // pointer is cleared after the hooks that use it are gone.
    void TearDown() override
    {
        EXPECT_EQ(kx_skb_live(), live);
        nf_unregister_net_hooks(&init_net, ops, 2);
        roads::free_dev(dev2);
        roads::free_dev(dev);
        hooks = nullptr;
    }
    // Growth of one counter since SetUp.
    u64 delta(enum ipstats_mib_field f) { return kx_ip_get_stats(&init_net, f) - before[f]; }
};

// The receive road a driver takes: eth_type_trans, then the receive core. The IPv4 header lands
// on a 4-byte boundary, as drivers arrange.
int receive(struct net_device *dev, const u8 *frame, u32 len)
{
    // With a NET_IP_ALIGN of 2, the reserved 34 bytes and the 14-byte Ethernet header put the IPv4
    // header at offset 48, a multiple of 4. The same amount is added to the allocation, so the
    // frame still fits behind it.
    struct sk_buff *skb = netdev_alloc_skb(dev, len + 32 + NET_IP_ALIGN);
    skb_reserve(skb, 32 + NET_IP_ALIGN);
    skb_put_data(skb, frame, len);
    // This has to run before the receive core: it pulls the Ethernet header, so that data starts
    // at the IPv4 header, and sets the packet type by comparing the destination MAC address with
    // the device's.
    skb->protocol = eth_type_trans(skb, dev);
    return netif_receive_skb(skb);
}

// Fits receive() to the fragment generator's callback; the context pointer is the receiving
// device.
int receive_cb(void *ctx, const u8 *frame, u32 len) { return receive(static_cast<struct net_device *>(ctx), frame, len); }

// An unfragmented datagram of `payload` bytes in an Ethernet frame padded to 60 bytes, addressed
// to dev's MAC address; `edit` spoils the header (after the checksum, unless it fixes it again).
std::vector<u8> frame(struct net_device *dev, __be32 daddr, u32 payload, void (*edit)(struct iphdr *) = nullptr,
                      bool recheck = false)
{
    const size_t len = ETH_HLEN + sizeof(struct iphdr) + payload;
    // A payload of 10 makes 14 + 20 + 10 = 44 bytes, so 16 bytes of 0xee follow the datagram. They
    // are easy to tell from payload if trimming fails.
    std::vector<u8> f(len < 60 ? 60 : len, 0xee); // what lies behind the datagram is padding
    memcpy(f.data(), dev->dev_addr, ETH_ALEN);
    memcpy(f.data() + ETH_ALEN, PEER_MAC, ETH_ALEN);
    f[12] = 0x08;
    f[13] = 0x00;
    struct iphdr iph = {};
    iph.version = 4;
    iph.ihl = 5;
    iph.tot_len = htons((u16)(sizeof(iph) + payload));
    iph.id = htons(7);
    iph.ttl = 64;
    iph.protocol = 17;
    iph.saddr = PEER;
    iph.daddr = daddr;
    ip_send_check(&iph);
    // Without a recheck the edit also breaks the checksum. With one the checksum is right again,
    // and the edited field alone must cause the drop.
    if (edit) {
        edit(&iph);
        if (recheck)
            ip_send_check(&iph);
    }
    memcpy(f.data() + ETH_HLEN, &iph, sizeof(iph));
    // Payload bytes count up from 1, so the last byte of a 10-byte payload is 10.
    for (u32 i = 0; i < payload; i++)
        f[ETH_HLEN + sizeof(iph) + i] = (u8)(i + 1);
    return f;
}

} // namespace

TEST_F(IpRcv, DeliversTheBoardsOwnPacketsTrimmedAndDropsOthers)
{
    struct Case {
        const char *name;
        __be32 daddr;
        bool delivered;
    };
    // The second device's address is accepted on the first device, so the test for local addresses
    // is not tied to the receiving one. The subnet's broadcast is treated like a foreign host.
    const Case cases[] = {
        {"the receiving device's address", BOARD, true},
        {"another device's address", SECOND, true},
        {"the limited broadcast", htonl(INADDR_BROADCAST), true},
        {"another host", ELSEWHERE, false},
        {"the subnet's broadcast", htonl(0xc0a801ff), false},
    };
    u64 delivered = 0, dropped = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log.local_in.clear();
        std::vector<u8> f = frame(dev, c.daddr, 10);
        EXPECT_EQ(receive(dev, f.data(), (u32)f.size()), c.delivered ? NET_RX_SUCCESS : NET_RX_DROP);
        ASSERT_EQ(log.local_in.size(), c.delivered ? 1u : 0u);
        if (c.delivered) {
            // The frame's padding is gone: the packet is its header's total length.
            EXPECT_EQ(log.local_in[0].size(), 30u);
            // Index 29 is 20 header bytes plus the tenth payload byte, so the trim did not cut
            // into the data.
            EXPECT_EQ(log.local_in[0][29], 10);
        }
        delivered += c.delivered;
        dropped += !c.delivered;
    }
    // Packets for other hosts pass pre-routing and count as received too: the address is judged
    // after the hook.
    EXPECT_EQ(log.pre_routing_lens.size(), std::size(cases));
    EXPECT_EQ(delta(IPSTATS_MIB_INRECEIVES), std::size(cases));
    EXPECT_EQ(delta(IPSTATS_MIB_INDELIVERS), delivered);
    EXPECT_EQ(delta(IPSTATS_MIB_INADDRERRORS), dropped);
    EXPECT_EQ(delta(IPSTATS_MIB_INHDRERRORS), 0u);
}

TEST_F(IpRcv, FragmentsInAnyOrderReachLocalInputWhole)
{
    // The list runs from the shortest length the generator accepts to 65535, the largest a 16-bit
    // total length can hold. 1500 and 1501 lie on both sides of the usual Ethernet MTU.
    const u32 lens[] = {KX_IPFRAG_LEN_MIN, 1500, 1501, 4000, 65535};
    // Raised before each use, so every datagram has its own id and its fragments cannot join those
    // of another.
    u16 id = 100;
    for (u32 len : lens) {
        SCOPED_TRACE(len);
        log.local_in.clear();
        log.pre_routing_lens.clear();
        // The counter runs on across the lengths, so it is read again before each datagram.
        const u32 reqds = ipfrag_ns_get(&init_net)->reasm_reqds;
        int n = kx_ip_frag_give(dev, PEER_MAC, PEER, ++id, len, receive_cb, dev);
        ASSERT_GE(n, 2);
        // Every fragment passes pre-routing on its own; local input sees the datagram once.
        EXPECT_EQ(log.pre_routing_lens.size(), (size_t)n);
        EXPECT_EQ(ipfrag_ns_get(&init_net)->reasm_reqds - reqds, (u32)n);
        ASSERT_EQ(log.local_in.size(), 1u);
        const std::vector<u8> &p = log.local_in[0];
        ASSERT_EQ(p.size(), len);
        const auto *iph = reinterpret_cast<const struct iphdr *>(p.data());
        EXPECT_EQ(ntohs(iph->tot_len), len);
        // Reassembly must clear the offset and flags, set the full length and recompute the
        // checksum; the zero sum below covers the rewritten header.
        EXPECT_EQ(iph->frag_off, 0);
        EXPECT_EQ(iph->protocol, KX_IPFRAG_PROTO);
        EXPECT_EQ(ip_fast_csum(p.data(), 5), 0);
        // Collected in one flag, so that a damaged datagram gives one failure and not up to 65515.
        // The generator's payload starts with 3 and rises by 7, modulo 256.
        bool pattern = true;
        for (u32 i = 20; i < len; i++)
            pattern = pattern && p[i] == (u8)((i - 20) * 7 + 3);
        EXPECT_TRUE(pattern);
    }
    const struct ipfrag_ns *ns = ipfrag_ns_get(&init_net);
    // One success per datagram, however many fragments it took. The empty queue count below shows
    // that finished datagrams leave nothing waiting for a timeout.
    EXPECT_EQ(ns->reasm_oks - frag_before.reasm_oks, std::size(lens));
    EXPECT_EQ(ns->reasm_fails - frag_before.reasm_fails, 0u);
    EXPECT_EQ(delta(IPSTATS_MIB_INDELIVERS), std::size(lens));
    EXPECT_EQ(ipfrag_queue_count(&init_net), 0u);
}

TEST_F(IpRcv, FragmentsNeedAnAddressAndALengthThatFragments)
{
    // Registered but without an address, so the generator has no local destination to send to.
    struct net_device *bare = roads::make_dev("eth%d", false);
    EXPECT_EQ(kx_ip_frag_give(bare, PEER_MAC, PEER, 1, 3000, receive_cb, bare), -EADDRNOTAVAIL);
    EXPECT_EQ(kx_ip_frag_give(dev, PEER_MAC, PEER, 1, KX_IPFRAG_LEN_MIN - 1, receive_cb, dev), -EINVAL);
    EXPECT_EQ(kx_ip_frag_give(dev, PEER_MAC, PEER, 1, 65536, receive_cb, dev), -EINVAL);
    // The generator refuses before it hands over a first fragment, so the receive path has seen
    // nothing.
    EXPECT_EQ(delta(IPSTATS_MIB_INRECEIVES), 0u);
    roads::free_dev(bare);
}

TEST_F(IpRcv, HeaderErrorsAreCountedAndGoNoFurther)
{
    struct Case {
        const char *name;
        void (*edit)(struct iphdr *);
        bool recheck; // the checksum made right again after the edit
        bool truncated;
    };
    // The payload of 12 is padded, so 46 bytes follow the Ethernet header: too few for the 60-byte
    // header that ihl 15 claims, or for a total length of 200. The ihl 15 case is not rechecked,
    // because the checksum would then run over 60 bytes of a 20-byte struct.
    const Case cases[] = {
        {"version 6", [](struct iphdr *h) { h->version = 6; }, true, false},
        {"header of 16 bytes", [](struct iphdr *h) { h->ihl = 4; }, true, false},
        {"header longer than the frame", [](struct iphdr *h) { h->ihl = 15; }, false, false},
        {"bad checksum", [](struct iphdr *h) { h->ttl = 1; }, false, false},
        {"total length below the header's", [](struct iphdr *h) { h->tot_len = htons(19); }, true, false},
        {"total length beyond the frame", [](struct iphdr *h) { h->tot_len = htons(200); }, true, true},
    };
    // Running totals, as the counters are not reset between cases. A total length beyond the frame
    // counts as truncated, the other cases as header errors.
    u64 hdr = 0, trunc = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<u8> f = frame(dev, BOARD, 12, c.edit, c.recheck);
        EXPECT_EQ(receive(dev, f.data(), (u32)f.size()), NET_RX_DROP);
        hdr += !c.truncated;
        trunc += c.truncated;
        EXPECT_EQ(delta(IPSTATS_MIB_INHDRERRORS), hdr);
        EXPECT_EQ(delta(IPSTATS_MIB_INTRUNCATEDPKTS), trunc);
    }
    // Shorter than a header: only the Ethernet header and 10 bytes.
    std::vector<u8> f = frame(dev, BOARD, 0);
    // The frame itself is 60 bytes long, but receive() copies just the 24 it is told of, which
    // leaves 10 of the 20 header bytes.
    EXPECT_EQ(receive(dev, f.data(), ETH_HLEN + 10), NET_RX_DROP);
    EXPECT_EQ(delta(IPSTATS_MIB_INHDRERRORS), hdr + 1);
    EXPECT_TRUE(log.pre_routing_lens.empty());
    EXPECT_TRUE(log.local_in.empty());
    // Broken packets still count as received: the six cases and the short frame make 7, though
    // none of them reached a hook.
    EXPECT_EQ(delta(IPSTATS_MIB_INRECEIVES), std::size(cases) + 1);
}

TEST_F(IpRcv, FramesForAnotherStationAndPreRoutingDropsGoUncounted)
{
    std::vector<u8> f = frame(dev, BOARD, 10);
    // Changes the last byte of the destination MAC address. The multicast bit sits in the first
    // byte, so the frame stays unicast, just not for this device.
    f[5] ^= 0x40; // another station's MAC address
    EXPECT_EQ(receive(dev, f.data(), (u32)f.size()), NET_RX_DROP);
    EXPECT_EQ(delta(IPSTATS_MIB_INRECEIVES), 0u);
    EXPECT_TRUE(log.pre_routing_lens.empty());

    log.pre_routing_verdict = NF_DROP;
    f = frame(dev, BOARD, 10);
    EXPECT_EQ(receive(dev, f.data(), (u32)f.size()), NET_RX_DROP);
    EXPECT_EQ(log.pre_routing_lens.size(), 1u);
    EXPECT_TRUE(log.local_in.empty());
    // The packet is counted before pre-routing sees it, and the hook's drop adds to neither the
    // delivery nor the address error counter.
    EXPECT_EQ(delta(IPSTATS_MIB_INRECEIVES), 1u);
    EXPECT_EQ(delta(IPSTATS_MIB_INDELIVERS), 0u);
    EXPECT_EQ(delta(IPSTATS_MIB_INADDRERRORS), 0u);
}

namespace {
struct sk_buff *tapped;
// Keeps the packet it is given without freeing it, so its reference passes to the test through the
// global.
int tap_rcv(struct sk_buff *skb, struct net_device *, struct packet_type *, struct net_device *)
{
    tapped = skb;
    return NET_RX_SUCCESS;
}
} // namespace

TEST_F(IpRcv, APacketATapHoldsIsLeftAsTheTapSawIt)
{
    struct packet_type tap = {};
    // ETH_P_ALL makes the tap see the frame besides the IPv4 handler, so both hold the same packet
    // when IPv4 wants to trim it.
    tap.type = htons(ETH_P_ALL);
    tap.func = tap_rcv;
    dev_add_pack(&tap);
    std::vector<u8> f = frame(dev, BOARD, 10);
    EXPECT_EQ(receive(dev, f.data(), (u32)f.size()), NET_RX_SUCCESS);
    ASSERT_NE(tapped, nullptr);
    // The IPv4 side trimmed its own copy, not the tap's buffer.
    EXPECT_EQ(tapped->len, 60u - ETH_HLEN);
    ASSERT_EQ(log.local_in.size(), 1u);
    EXPECT_EQ(log.local_in[0].size(), 30u);
    // The tap's reference must go before TearDown compares the number of live packets.
    kfree_skb(tapped);
    tapped = nullptr;
    // The tap is a local variable and has to be off the list before the test returns.
    dev_remove_pack(&tap);
}

TEST_F(IpRcv, SnmpShowsTheIpCountersInTwoLines)
{
    std::vector<u8> f = frame(dev, BOARD, 10);
    receive(dev, f.data(), (u32)f.size());
    f = frame(dev, ELSEWHERE, 10);
    receive(dev, f.data(), (u32)f.size());
    f = frame(dev, BOARD, 10, [](struct iphdr *h) { h->version = 5; }, true);
    receive(dev, f.data(), (u32)f.size());
    // The three frames above and these three fragments make InReceives 6. InDelivers is 2: the
    // first frame and the reassembled datagram. The foreign address and version 5 give one error
    // each, and the fragments give ReasmReqds 3 and ReasmOKs 1.
    ASSERT_EQ(kx_ip_frag_give(dev, PEER_MAC, PEER, 9, 3000, receive_cb, dev), 3);
    // The text holds totals and not growth since SetUp, so the expected numbers need counters that
    // started at zero.
    EXPECT_EQ(read_text("/proc/net/snmp"),
              "Ip: Forwarding DefaultTTL InReceives InHdrErrors InAddrErrors InDiscards InDelivers"
              " ReasmTimeout ReasmReqds ReasmOKs ReasmFails\n"
              "Ip: 2 64 6 1 1 0 2 0 3 1 0\n");
}

TEST(InetAddr, AddsRefusesAndRemovesAddresses)
{
    ASSERT_EQ(inet_init(), 0);
    struct net_device *dev = roads::make_dev("eth%d", false);
    rtnl_lock();
    struct Case {
        const char *name;
        __be32 addr;
        unsigned int prefixlen;
        int result;
    };
    // The cases build on one another: the second is refused because the first was added. An
    // address is identified together with its prefix length, so the /32 becomes a second entry
    // beside the /24.
    const Case cases[] = {
        {"first", BOARD, 24, 0},
        {"again", BOARD, 24, -EEXIST},
        {"the same with another prefix", BOARD, 32, 0},
        {"prefix 33", PEER, 33, -EINVAL},
        {"0.0.0.0", 0, 8, -EINVAL},
        {"multicast", htonl(0xe0000001), 32, -EINVAL},
        {"limited broadcast", htonl(INADDR_BROADCAST), 32, -EINVAL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kx_inet_addr_add(dev, c.addr, c.prefixlen), c.result);
    }
    EXPECT_EQ(kx_inet_dev_first_addr(dev), BOARD);
    EXPECT_TRUE(kx_inet_addr_is_local(&init_net, BOARD));
    EXPECT_FALSE(kx_inet_addr_is_local(&init_net, PEER));
    EXPECT_EQ(kx_inet_addr_del(dev, BOARD, 24), 0);
    // Removing the same entry twice reports that it is no longer there and leaves the /32 alone.
    EXPECT_EQ(kx_inet_addr_del(dev, BOARD, 24), -EADDRNOTAVAIL);
    EXPECT_TRUE(kx_inet_addr_is_local(&init_net, BOARD)); // the /32 is still there
    EXPECT_EQ(kx_inet_addr_del(dev, BOARD, 32), 0);
    EXPECT_FALSE(kx_inet_addr_is_local(&init_net, BOARD));
    // Left in place on purpose for the last check, which expects freeing the device to remove it.
    EXPECT_EQ(kx_inet_addr_add(dev, PEER, 24), 0);
    // Allocated but not registered, which is what makes adding an address fail with -ENODEV.
    struct net_device *unregistered = alloc_etherdev(0);
    EXPECT_EQ(kx_inet_addr_add(unregistered, SECOND, 8), -ENODEV);
    rtnl_unlock();
    free_netdev(unregistered);
    // The device takes its addresses with it.
    roads::free_dev(dev);
    EXPECT_FALSE(kx_inet_addr_is_local(&init_net, PEER));
}
