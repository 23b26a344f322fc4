// The fast-path word of packet buffers: zero in new buffers, carried by every clone, full copy and
// software segment, untouched by a reset of the connection-tracking reference.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/net/skbuff.h"

namespace {

// Builds one packet with a cookie, a mark, a priority and a counted tracking reference, then
// checks what the buffers made from it inherit. tracked_packet sets the use count to 1 and hands
// that one reference to the packet, so the count afterwards tells how many buffers hold the
// tracking entry. The entry lives on the test's stack, so each buffer has to be freed or reset
// before the test returns.
constexpr u32 kCookie = 0xc0ffee42;

// An Ethernet + IPv4 + TCP packet of `payload` bytes with data at the payload, the cookie set and
// a connection-tracking reference.
struct sk_buff *tracked_packet(unsigned int payload, struct nf_conntrack *ct)
{
    // 64 bytes of headroom, then 54 of headers: 14 Ethernet, 20 IPv4 and 20 TCP, which is why the
    // network header is at 14 and the transport header at 34.
    struct sk_buff *skb = alloc_skb(64 + 54 + payload, GFP_KERNEL);
    skb_reserve(skb, 64);
    skb_reset_mac_header(skb);
    skb_set_network_header(skb, 14);
    skb_set_transport_header(skb, 34);
    memset(skb_put(skb, 54 + payload), 0x5a, 54 + payload);
    skb_pull(skb, 54);
    skb->fp_cookie = kCookie;
    skb->mark = 7;
    skb->priority = 3;
    atomic_set(&ct->use, 1);
    nf_ct_set(skb, ct, IP_CT_ESTABLISHED);
    return skb;
}

} // namespace

TEST(FpCookie, CarriedByCloneAndCopyWithTheirTrackingReference)
{
    struct nf_conntrack ct = {};
    struct sk_buff *skb = tracked_packet(100, &ct);
    struct sk_buff *clone = skb_clone(skb, GFP_ATOMIC);
    struct sk_buff *copy = skb_copy(skb, GFP_ATOMIC);
    for (struct sk_buff *n : {clone, copy}) {
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->fp_cookie, kCookie);
        EXPECT_EQ(skb_nfct(n), &ct);
        EXPECT_EQ(n->mark, 7u);
    }
    // One reference each for the original, the clone and the copy.
    EXPECT_EQ(atomic_read(&ct.use), 3);
    kfree_skb(clone);
    kfree_skb(copy);
    kfree_skb(skb);
    EXPECT_EQ(atomic_read(&ct.use), 0);
}

TEST(FpCookie, CarriedByEverySegment)
{
    struct nf_conntrack ct = {};
    struct sk_buff *skb = tracked_packet(3000, &ct);
    skb_shinfo(skb)->gso_size = 1400;
    skb_shinfo(skb)->gso_segs = 3;
    skb_shinfo(skb)->gso_type = SKB_GSO_TCPV4;
    struct sk_buff *segs = skb_segment(skb, 0);
    ASSERT_FALSE(IS_ERR_OR_NULL(segs));
    unsigned int n = 0, payload = 0;
    struct sk_buff *seg, *next;
    // The safe walk fetches the next pointer first, because the body frees the segment.
    skb_list_walk_safe(segs, seg, next) {
        EXPECT_EQ(seg->fp_cookie, kCookie) << "segment " << n;
        EXPECT_EQ(skb_nfct(seg), &ct);
        EXPECT_EQ(seg->priority, 3u);
        EXPECT_EQ(skb_mac_header(seg), seg->data);
        EXPECT_EQ(skb_transport_header(seg) - seg->data, 34);
        // Each segment repeats the 54 header bytes; the payloads are 1400 + 1400 + 200 = 3000.
        payload += seg->len - 54;
        n++;
        kfree_skb(seg);
    }
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(payload, 3000u);
    kfree_skb(skb);
    EXPECT_EQ(atomic_read(&ct.use), 0);
}

TEST(FpCookie, TrackingResetLeavesItAndNewBuffersStartAtZero)
{
    struct nf_conntrack ct = {};
    struct sk_buff *skb = tracked_packet(10, &ct);
    nf_reset_ct(skb);
    EXPECT_EQ(skb_nfct(skb), nullptr);
    EXPECT_EQ(atomic_read(&ct.use), 0);
    EXPECT_EQ(skb->fp_cookie, kCookie);
    kfree_skb(skb);

    struct sk_buff *fresh = netdev_alloc_skb(nullptr, 128);
    EXPECT_EQ(fresh->fp_cookie, 0u);
    kfree_skb(fresh);
}
