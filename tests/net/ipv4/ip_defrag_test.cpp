// Reassembly on local delivery: fragments in any order reach the local-input hook as one datagram;
// duplicates, overlaps, bad lengths, the reassembly timer and the memory budget.
#include <gtest/gtest.h>

#include <vector>

#include "net/ipv4/ip_input.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/jiffies.h"
#include "platform/kernel/time.h"
#include "platform/net/etherdevice.h"
#include "platform/net/ip.h"
#include "platform/net/ipv4/ip_defrag.h"
#include "platform/net/netfilter.h"
#include "platform/net/route.h"
#include "tests/net/core/roads_fixture.h"
#include "tests/support/log_capture.h"

namespace {

// Hands hand-made IPv4 fragments to ip_local_deliver and inspects what arrives at the local-input
// hook. ip_frag fills each payload byte from its position in the whole datagram, so
// record_local_in can check the joined data without knowing how it was split. The hook appends to
// local_in_log, which the fixture empties before each test along with resetting the thresholds and
// counters. Afterwards the fixture lets the reassembly timers run out and expects no queue, no
// charged memory and no leaked buffer.
constexpr __be32 SRC = 0x0a000001, DST = 0x0a000002; // as stored; byte order does not matter here

// 7 is odd, so the pattern repeats only after 256 bytes and a piece put in the wrong place usually
// shows: positions 0, 1 and 37 give 3, 10 and 6 (262 cut to 8 bits).
u8 payload_byte(unsigned int i) { return (u8)(i * 7 + 3); }

struct delivered {
    unsigned int len;
    struct iphdr iph;
    bool payload_ok;
    bool csum_ok;
};
std::vector<delivered> local_in_log;

// Stores copies, because the buffer moves on through the stack after NF_ACCEPT and may be gone
// when the test looks.
unsigned int record_local_in(void *, struct sk_buff *skb, const struct nf_hook_state *)
{
    delivered d{};
    d.len = skb->len;
    memcpy(&d.iph, skb->data, sizeof(d.iph));
    unsigned int hl = d.iph.ihl * 4u;
    d.payload_ok = true;
    for (unsigned int i = hl; i < skb->len; i++)
        d.payload_ok = d.payload_ok && skb->data[i] == payload_byte(i - hl);
    // Summing a header together with its own checksum gives 0 when it is right, so this fails if
    // reassembly changes the length or the offset field without a new checksum.
    d.csum_ok = ip_fast_csum(skb->data, d.iph.ihl) == 0;
    local_in_log.push_back(d);
    return NF_ACCEPT;
}

struct frag {
    u32 offset; // payload bytes
    u32 len;
    bool more;
};

// A fragment of datagram `id` carrying payload bytes [offset, offset + len).
struct sk_buff *ip_frag(struct net_device *dev, const frag &f, u16 id = 1, u8 proto = 17,
                        __be32 saddr = SRC, u16 extra_flags = 0)
{
    // The 64 spare bytes at the end leave room for a test to append link-layer padding.
    struct sk_buff *skb = alloc_skb(64 + 20 + f.len + 64, GFP_KERNEL);
    skb_reserve(skb, 64);
    skb_reset_network_header(skb);
    auto *iph = static_cast<struct iphdr *>(skb_put(skb, 20));
    *iph = {};
    iph->version = 4;
    iph->ihl = 5;
    iph->tot_len = htons((u16)(20 + f.len));
    iph->id = htons(id);
    // The field counts in units of 8 bytes, so offsets must be multiples of 8: 1480 becomes 185,
    // and with IP_MF the field is 0x20b9.
    iph->frag_off = htons((u16)((f.offset >> 3) | (f.more ? IP_MF : 0) | extra_flags));
    iph->ttl = 64;
    iph->protocol = proto;
    iph->saddr = saddr;
    iph->daddr = DST;
    // Comes after the last header field is filled in, since the checksum covers them all.
    ip_send_check(iph);
    u8 *p = static_cast<u8 *>(skb_put(skb, f.len));
    for (u32 i = 0; i < f.len; i++)
        p[i] = payload_byte(f.offset + i);
    skb->dev = dev;
    skb->protocol = htons(ETH_P_IP);
    return skb;
}

class IpDefrag : public ::testing::Test {
protected:
    struct net_device *dev = alloc_etherdev(0);
    struct nf_hook_ops ops = {record_local_in, nullptr, nullptr, NFPROTO_IPV4, NF_INET_LOCAL_IN, 0};
    struct ipfrag_ns *ns = ipfrag_ns_get(&init_net);
    int live = 0;
    void SetUp() override
    {
        ASSERT_EQ(nf_register_net_hook(&init_net, &ops), 0);
        local_in_log.clear();
        *ns = {IPFRAG_HIGH_THRESH_DEFAULT, IPFRAG_LOW_THRESH_DEFAULT, IPFRAG_TIME_DEFAULT, 0, 0, 0, 0};
        // The baseline for the leak checks here and in the tests.
        live = kx_skb_live();
    }
    void TearDown() override
    {
        // Whatever a test left queued goes with its timers.
        kx_clock_advance_jiffies(ns->timeout + 1);
        EXPECT_EQ(ipfrag_queue_count(&init_net), 0u);
        EXPECT_EQ(ipfrag_mem(&init_net), 0u);
        EXPECT_EQ(kx_skb_live(), live);
        nf_unregister_net_hook(&init_net, &ops);
        // Freed only once the queues are empty, because ip_frag stores this device in each
        // fragment's skb->dev.
        free_netdev(dev);
    }
    // The 0 comes back whether the fragment was queued, dropped or completed a datagram; tests
    // tell these apart by the log and the counters.
    void give(const frag &f, u16 id = 1, u8 proto = 17, __be32 saddr = SRC)
    {
        EXPECT_EQ(ip_local_deliver(ip_frag(dev, f, id, proto, saddr)), 0);
    }
};

} // namespace

TEST_F(IpDefrag, DefaultsAreThoseOfThePlatform)
{
    // Written as plain numbers because SetUp fills ns from the default constants: 4 MiB, 3 MiB,
    // and 30 seconds counted in jiffies.
    EXPECT_EQ(ns->high_thresh, 4u << 20);
    EXPECT_EQ(ns->low_thresh, 3u << 20);
    EXPECT_EQ(ns->timeout, 30u * HZ);
}

TEST_F(IpDefrag, ReassemblesInAnyOrderAndDropsDuplicates)
{
    // Together 1480 + 1480 + 40 = 3000 payload bytes, delivered as 3020 with one header.
    const frag a = {0, 1480, true}, b = {1480, 1480, true}, c = {2960, 40, false};
    struct Case {
        const char *name;
        std::vector<frag> order;
    };
    // The piece {8, 16} lies wholly within the first fragment's bytes 0 to 1479, so it is dropped
    // as a duplicate and the datagram survives.
    const Case cases[] = {
        {"in order", {a, b, c}},
        {"reversed", {c, b, a}},
        {"middle first", {b, a, c}},
        {"duplicate of the first", {a, a, b, c}},
        {"duplicate inside a run", {a, {8, 16, true}, c, b}},
    };
    u32 oks = ns->reasm_oks;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        local_in_log.clear();
        for (size_t i = 0; i < k.order.size(); i++) {
            give(k.order[i]);
            // Nothing may come out before the last piece is given, whatever the order.
            EXPECT_EQ(local_in_log.size(), i + 1 == k.order.size() ? 1u : 0u);
        }
        ASSERT_EQ(local_in_log.size(), 1u);
        const delivered &d = local_in_log[0];
        EXPECT_EQ(d.len, 3020u);
        EXPECT_EQ(ntohs(d.iph.tot_len), 3020);
        EXPECT_EQ(d.iph.frag_off, 0);
        EXPECT_TRUE(d.payload_ok);
        EXPECT_TRUE(d.csum_ok);
        EXPECT_EQ(ipfrag_queue_count(&init_net), 0u);
        EXPECT_EQ(ipfrag_mem(&init_net), 0u);
        EXPECT_EQ(kx_skb_live(), live);
        EXPECT_EQ(ns->reasm_oks, ++oks);
    }
}

TEST_F(IpDefrag, QueuesAreKeyedBySourceDestinationIdAndProtocol)
{
    // Four datagrams share all but one key field with the first; interleaved, each completes alone.
    const frag first = {0, 800, true}, last = {800, 200, false};
    give(first, 7, 17, SRC);
    give(first, 8, 17, SRC);
    give(first, 7, 6, SRC);
    give(first, 7, 17, SRC + 1);
    EXPECT_EQ(ipfrag_queue_count(&init_net), 4u);
    // The log follows the order of these closing fragments, not of the opening ones: protocol 6
    // first, then the other source, then ID 8.
    give(last, 7, 6, SRC);
    give(last, 7, 17, SRC + 1);
    give(last, 8, 17, SRC);
    give(last, 7, 17, SRC);
    ASSERT_EQ(local_in_log.size(), 4u);
    for (const delivered &d : local_in_log) {
        EXPECT_EQ(d.len, 1020u);
        EXPECT_TRUE(d.payload_ok);
    }
    EXPECT_EQ(local_in_log[0].iph.protocol, 6);
    EXPECT_EQ(local_in_log[1].iph.saddr, SRC + 1);
    EXPECT_EQ(ntohs(local_in_log[2].iph.id), 8);
}

TEST_F(IpDefrag, OverlapsAndBadLengthsDiscardTheDatagram)
{
    struct Case {
        const char *name;
        std::vector<frag> given;
    };
    // Partial overlap: bytes 1472 to 1487 against data ending at 1479. The third case ends at 600
    // with data held up to 1600, the fourth moves the end from 600 to 700, and the fifth adds data
    // up to 1200 after an end at 800.
    const Case cases[] = {
        {"partial overlap", {{0, 1480, true}, {1472, 16, true}}},
        {"empty fragment", {{0, 800, true}, {800, 0, true}}},
        {"last fragment ends before data held", {{800, 800, true}, {400, 200, false}}},
        {"second last fragment moves the end", {{400, 200, false}, {400, 300, false}}},
        {"data beyond the last fragment", {{400, 400, false}, {800, 400, true}}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        u32 fails = ns->reasm_fails;
        for (const frag &f : k.given)
            give(f);
        EXPECT_EQ(ipfrag_queue_count(&init_net), 0u);
        // Counted once for the datagram, not once for each of its fragments.
        EXPECT_EQ(ns->reasm_fails, fails + 1);
        EXPECT_EQ(kx_skb_live(), live);
        // The rest of the datagram now starts a fresh queue and does not complete the old one.
        give({400, 400, false});
        EXPECT_EQ(local_in_log.size(), 0u);
        // Lets the fresh queue expire: the next case uses the same ID and would otherwise join it.
        kx_clock_advance_jiffies(ns->timeout + 1);
    }
}

TEST_F(IpDefrag, OversizedDatagramAndMalformedHeadersAreDropped)
{
    log_reset();
    u32 fails = ns->reasm_fails;
    give({0, 65000, true});
    // Ends at 65600, and 65620 with the header is more than the 65535 a total length can state.
    give({65000, 600, false});
    EXPECT_EQ(local_in_log.size(), 0u);
    EXPECT_TRUE(log_contains("Oversized IP packet from "));
    EXPECT_EQ(ns->reasm_fails, fails + 1);
    EXPECT_EQ(ipfrag_queue_count(&init_net), 0u);

    struct Case {
        const char *name;
        u8 ihl;
        u16 tot_len;
    };
    // The buffer holds 40 bytes. A header length of 4 means 16 bytes and 15 means 60; total
    // lengths of 200 and 12 miss the buffer and the 20-byte header.
    const Case cases[] = {
        {"header length below 20", 4, 100},
        {"header longer than the buffer", 15, 40},
        {"total length beyond the buffer", 5, 200},
        {"total length below the header", 5, 12},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        struct sk_buff *skb = ip_frag(dev, {0, 20, true});
        ip_hdr(skb)->ihl = k.ihl;
        ip_hdr(skb)->tot_len = htons(k.tot_len);
        // Called directly to see the error code. The buffer is consumed on failure too, as the
        // live count shows, so the caller must not free it.
        EXPECT_EQ(ip_defrag(&init_net, skb, IP_DEFRAG_LOCAL_DELIVER), -EINVAL);
        EXPECT_EQ(ipfrag_queue_count(&init_net), 0u);
        EXPECT_EQ(kx_skb_live(), live);
    }
}

TEST_F(IpDefrag, PaddingBeyondTheTotalLengthIsNotData)
{
    struct sk_buff *skb = ip_frag(dev, {0, 16, true});
    // The buffer is now 66 bytes long but its total length says 36. Were the padding taken as
    // data, it would run into the fragment at offset 16; the right result is 20 + 16 + 8 = 44.
    memset(skb_put(skb, 30), 0xee, 30); // link-layer padding after the datagram
    EXPECT_EQ(ip_local_deliver(skb), 0);
    give({16, 8, false});
    ASSERT_EQ(local_in_log.size(), 1u);
    EXPECT_EQ(local_in_log[0].len, 44u);
    EXPECT_TRUE(local_in_log[0].payload_ok);
}

TEST_F(IpDefrag, DontFragmentOfAFragmentStaysOnTheDatagram)
{
    EXPECT_EQ(ip_local_deliver(ip_frag(dev, {0, 64, true}, 1, 17, SRC, IP_DF)), 0);
    EXPECT_EQ(ip_local_deliver(ip_frag(dev, {64, 8, false}, 1, 17, SRC, IP_DF)), 0);
    ASSERT_EQ(local_in_log.size(), 1u);
    // An exact match: the don't-fragment bit stays, while the more-fragments bit and the offset
    // are gone.
    EXPECT_EQ(local_in_log[0].iph.frag_off, htons(IP_DF));
}

TEST_F(IpDefrag, TimerGivesTheDatagramUpAndReportsOnlyWithItsStart)
{
    struct Case {
        frag given;
        int icmps;
    };
    // Only the first case holds the fragment at offset 0, which an ICMP error needs to quote the
    // original header; the second expires silently.
    const Case cases[] = {{{0, 800, true}, 1}, {{800, 800, true}, 0}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.given.offset);
        int icmp_before = kx_icmp_last.count;
        u32 timeouts = ns->reasm_timeout;
        give(k.given);
        // One jiffy short of the timeout the queue must still be there; two more take it past.
        kx_clock_advance_jiffies(ns->timeout - 1);
        EXPECT_EQ(ipfrag_queue_count(&init_net), 1u);
        kx_clock_advance_jiffies(2);
        EXPECT_EQ(ipfrag_queue_count(&init_net), 0u);
        EXPECT_EQ(ipfrag_mem(&init_net), 0u);
        EXPECT_EQ(kx_skb_live(), live);
        EXPECT_EQ(ns->reasm_timeout, timeouts + 1);
        EXPECT_EQ(kx_icmp_last.count, icmp_before + k.icmps);
        if (k.icmps) {
            EXPECT_EQ(kx_icmp_last.type, ICMP_TIME_EXCEEDED);
            EXPECT_EQ(kx_icmp_last.code, 1);
        }
    }
}

TEST_F(IpDefrag, MemoryBudgetEvictsTheOldestQueuesDownToTheLowThreshold)
{
    give({0, 1000, true}, 1);
    // Measured rather than assumed, since the charge includes overhead beyond the 1000 payload
    // bytes.
    u32 per_queue = ipfrag_mem(&init_net);
    ASSERT_GT(per_queue, 1000u);
    ns->high_thresh = 4 * per_queue;
    ns->low_thresh = 2 * per_queue;
    for (u16 id = 2; id <= 5; id++)
        give({0, 1000, true}, id);
    EXPECT_EQ(ipfrag_queue_count(&init_net), 5u); // over the high threshold only now
    u32 fails = ns->reasm_fails;
    // Five queues exceed the limit of four, so this arrival evicts the oldest until two are left
    // and then adds its own.
    give({0, 1000, true}, 6);
    // 1, 2 and 3 went; 4, 5 and the new 6 stay.
    EXPECT_EQ(ipfrag_queue_count(&init_net), 3u);
    EXPECT_EQ(ns->reasm_fails, fails + 3);
    // For ID 1 the closing fragment opens a new queue without a start, so only three datagrams
    // complete; TearDown expires that queue.
    for (u16 id : {4, 5, 6, 1})
        give({1000, 8, false}, id);
    ASSERT_EQ(local_in_log.size(), 3u);
    EXPECT_EQ(ntohs(local_in_log[0].iph.id), 4);
    EXPECT_EQ(ntohs(local_in_log[2].iph.id), 6);
}

namespace {

// What a fast-path module's IPv4 handler does with a frame for the board.
int ip_to_local(struct sk_buff *skb, struct net_device *, struct packet_type *, struct net_device *)
{
    // The data pointer is at the IP header here, past the Ethernet header, and the IP code finds
    // its header through this offset.
    skb_reset_network_header(skb);
    return ip_local_deliver(skb);
}

} // namespace

TEST_F(IpDefrag, FramesFromTheReceivePathArriveWhole)
{
    struct net_device *eth = roads::make_dev("eth%d", false);
    struct packet_type pt = {};
    pt.type = htons(ETH_P_IP);
    pt.func = ip_to_local;
    dev_add_pack(&pt);
    // The last piece comes first; 600 + 600 + 300 bytes and a header make 1520.
    const frag parts[] = {{1200, 300, false}, {0, 600, true}, {600, 600, true}};
    for (const frag &f : parts) {
        struct sk_buff *ip = ip_frag(eth, f);
        struct sk_buff *skb = alloc_skb(64 + NET_IP_ALIGN + ETH_HLEN + ip->len, GFP_KERNEL);
        skb_reserve(skb, 64 + NET_IP_ALIGN);
        u8 *p = static_cast<u8 *>(skb_put(skb, ETH_HLEN + ip->len));
        // The device's own address as destination makes eth_type_trans class the frame as meant
        // for this host.
        memcpy(p, eth->dev_addr, ETH_ALEN);
        memset(p + ETH_ALEN, 0x0b, ETH_ALEN);
        *(__be16 *)(p + 12) = htons(ETH_P_IP);
        memcpy(p + ETH_HLEN, ip->data, ip->len);
        kfree_skb(ip);
        skb->protocol = eth_type_trans(skb, eth);
        EXPECT_EQ(netif_receive_skb(skb), 0);
    }
    ASSERT_EQ(local_in_log.size(), 1u);
    EXPECT_EQ(local_in_log[0].len, 1520u);
    EXPECT_TRUE(local_in_log[0].payload_ok);
    // The handler is on the stack, so it has to be unhooked before the test returns.
    dev_remove_pack(&pt);
    roads::free_dev(eth);
}
