// Packet buffers: allocation state, data sharing between clones, private copies, head expansion
// and the freeing paths.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/net/skbuff.h"

namespace {

struct sk_buff *filled_skb(unsigned int headroom, unsigned int len)
{
    struct sk_buff *skb = alloc_skb(headroom + len, GFP_KERNEL);
    skb_reserve(skb, (int)headroom);
    auto *p = static_cast<u8 *>(skb_put(skb, len));
    for (unsigned int i = 0; i < len; i++)
        p[i] = (u8)i;
    return skb;
}

} // namespace

TEST(SkbAlloc, HeaderZeroedUpToTailAndSharedInfoFresh)
{
    // Leave garbage behind in freed buffers so that a missing zeroing shows.
    for (int i = 0; i < 4; i++) {
        struct sk_buff *skb = alloc_skb(200, GFP_KERNEL);
        memset(skb, 0xa5, offsetof(struct sk_buff, tail));
        memset(skb_shinfo(skb), 0xa5, sizeof(struct skb_shared_info));
        skb->_nfct = 0;
        skb->_skb_refdst = 0;
        skb->destructor = nullptr;
        skb->active_extensions = 0;
        skb->cloned = 0;
        skb_shinfo(skb)->frag_list = nullptr;
        kfree_skb(skb);
    }
    struct sk_buff *skb = alloc_skb(200, GFP_KERNEL);
    ASSERT_NE(skb, nullptr);
    // Zero up to tail, apart from the two header offsets that start unset.
    EXPECT_FALSE(skb_mac_header_was_set(skb));
    EXPECT_EQ(skb->transport_header, (u16)~0u);
    struct sk_buff h = *skb;
    h.mac_header = h.transport_header = 0;
    const u8 *b = reinterpret_cast<const u8 *>(&h);
    for (size_t i = 0; i < offsetof(struct sk_buff, tail); i++)
        ASSERT_EQ(b[i], 0) << "byte " << i;
    EXPECT_EQ(skb->fp_cookie, 0u);
    EXPECT_EQ(skb->data, skb->head);
    EXPECT_EQ(skb->tail, skb->data);
    EXPECT_GE(skb_end_offset(skb), 200u);
    EXPECT_EQ(refcount_read(&skb->users), 1u);
    EXPECT_EQ(atomic_read(&skb_shinfo(skb)->dataref), 1);
    EXPECT_EQ(skb_shinfo(skb)->gso_size, 0);
    EXPECT_EQ(skb_shinfo(skb)->frag_list, nullptr);
    kfree_skb(skb);
    EXPECT_EQ(kx_skb_live(), 0);
}

TEST(SkbClone, SharesDataUntilTheLastUserGoes)
{
    struct sk_buff *skb = filled_skb(32, 100);
    struct sk_buff *clone = skb_clone(skb, GFP_ATOMIC);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->data, skb->data);
    EXPECT_EQ(clone->len, 100u);
    EXPECT_TRUE(skb_cloned(skb));
    EXPECT_TRUE(skb_cloned(clone));
    EXPECT_EQ(atomic_read(&skb_shinfo(skb)->dataref), 2);
    kfree_skb(skb);
    // The clone still reads the shared data (a freed head would show under the sanitizer).
    EXPECT_EQ(clone->data[99], 99);
    EXPECT_EQ(atomic_read(&skb_shinfo(clone)->dataref), 1);
    kfree_skb(clone);
    EXPECT_EQ(kx_skb_live(), 0);
}

TEST(SkbCopy, PrivateDataWithHeadroomAndHeaderOffsets)
{
    struct sk_buff *skb = filled_skb(40, 64);
    skb_reset_network_header(skb);
    skb_set_transport_header(skb, 20);
    skb->data[-1] = 0x77; // in the headroom
    struct sk_buff *copy = skb_copy(skb, GFP_ATOMIC);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->data, skb->data);
    EXPECT_EQ(skb_headroom(copy), 40u);
    EXPECT_EQ(copy->len, 64u);
    EXPECT_EQ(0, memcmp(copy->data - 40, skb->data - 40, 104));
    EXPECT_FALSE(skb_cloned(copy));
    EXPECT_EQ(skb_transport_header(copy) - copy->data, 20);
    copy->data[0] = 0xff;
    EXPECT_EQ(skb->data[0], 0);
    kfree_skb(skb);
    kfree_skb(copy);
}

TEST(SkbExpandHead, CloneKeepsOldDataAndOffsetsFollow)
{
    struct sk_buff *skb = filled_skb(16, 50);
    skb_reset_mac_header(skb);
    skb_set_network_header(skb, 14);
    struct sk_buff *clone = skb_clone(skb, GFP_ATOMIC);
    ASSERT_EQ(pskb_expand_head(skb, 64, 0, GFP_ATOMIC), 0);
    EXPECT_EQ(skb_headroom(skb), 80u);
    EXPECT_EQ(skb->len, 50u);
    EXPECT_EQ(skb->data[49], 49);
    EXPECT_EQ(skb_mac_header(skb), skb->data);
    EXPECT_EQ(skb_network_header(skb) - skb->data, 14);
    EXPECT_FALSE(skb_cloned(skb));
    EXPECT_EQ(atomic_read(&skb_shinfo(clone)->dataref), 1);
    EXPECT_EQ(clone->data[49], 49);
    kfree_skb(clone);
    kfree_skb(skb);
}

TEST(SkbFree, ReleasesRouteTrackingAndExtensionsOnce)
{
    static int destroyed;
    destroyed = 0;
    struct dst_entry dst = {};
    atomic_set(&dst.__refcnt, 1);
    dst.destroy = [](struct dst_entry *) { destroyed |= 1; };
    struct nf_conntrack ct = {};
    atomic_set(&ct.use, 1);
    ct.destroy = [](struct nf_conntrack *) { destroyed |= 2; };

    struct sk_buff *skb = filled_skb(0, 10);
    skb_dst_set(skb, &dst);
    nf_ct_set(skb, &ct, IP_CT_NEW);
    ASSERT_NE(skb_ext_add(skb, SKB_EXT_SEC_PATH), nullptr);
    struct sk_buff *clone = skb_clone(skb, GFP_ATOMIC);
    EXPECT_EQ(atomic_read(&dst.__refcnt), 2);
    EXPECT_EQ(atomic_read(&ct.use), 2);
    EXPECT_EQ(refcount_read(&skb->extensions->refcnt), 2u);

    skb_get(skb); // a second user: the first free only drops it
    kfree_skb(skb);
    EXPECT_EQ(atomic_read(&ct.use), 2);
    kfree_skb(skb);
    EXPECT_EQ(destroyed, 0);
    consume_skb(clone);
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(kx_skb_live(), 0);
}
