// Recycling a received buffer: the header and shared information reset, headroom 64, the data
// area, size and users kept; buffers that others still see or that are too small are refused.
#include <gtest/gtest.h>

#include <cstring>

#include "net/core/dev.h"
#include "platform/kernel/export.h"

namespace {

int destructor_calls;
void count_destructor(struct sk_buff *) { destructor_calls++; }

} // namespace

TEST(SkbRecycle, ResetsTheBufferForReceiving)
{
    struct sk_buff *skb = alloc_skb(1600, GFP_KERNEL);
    skb_reserve(skb, 2);
    memset(skb_put(skb, 700), 0x77, 700);
    skb->fp_cookie = 0xabcd;
    skb->mark = 9;
    skb->protocol = 0x0008;
    struct nf_conntrack ct = {};
    atomic_set(&ct.use, 1);
    nf_ct_set(skb, &ct, IP_CT_ESTABLISHED);
    skb->destructor = count_destructor;
    skb_shinfo(skb)->gso_size = 1400;
    skb_shinfo(skb)->frag_list = alloc_skb(100, GFP_KERNEL);
    unsigned char *head = skb->head, *end = skb->end;
    unsigned int truesize = skb->truesize;
    int live = kx_skb_live();

    ASSERT_TRUE(skb_recycle(skb));
    EXPECT_EQ(kx_skb_live(), live - 1); // the frag list went with the old contents
    EXPECT_EQ(destructor_calls, 1);
    EXPECT_EQ(atomic_read(&ct.use), 0);
    EXPECT_EQ(skb->fp_cookie, 0u);
    EXPECT_EQ(skb->mark, 0u);
    EXPECT_EQ(skb->len, 0u);
    EXPECT_EQ(skb->protocol, 0);
    EXPECT_EQ(skb->head, head);
    EXPECT_EQ(skb->end, end);
    EXPECT_EQ(skb->data, head + 64);
    EXPECT_EQ(skb->tail, skb->data);
    EXPECT_EQ(skb->truesize, truesize);
    EXPECT_EQ(refcount_read(&skb->users), 1);
    EXPECT_EQ(skb_shinfo(skb)->gso_size, 0);
    EXPECT_EQ(skb_shinfo(skb)->frag_list, nullptr);
    EXPECT_EQ(atomic_read(&skb_shinfo(skb)->dataref), 1);
    EXPECT_EQ(skb->data[0], 0x77); // the data area is not wiped
    // Usable again for a received frame.
    memset(skb_put(skb, 1500), 0, 1500);
    kfree_skb(skb);
    EXPECT_NE(find_symbol("skb_recycle", nullptr, nullptr), nullptr);
}

TEST(SkbRecycle, RefusesBuffersOthersStillSee)
{
    struct Case { const char *what; int kind; };
    const Case cases[] = {{"cloned", 0}, {"shared", 1}, {"too small for the headroom", 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        struct sk_buff *skb = alloc_skb(c.kind == 2 ? 16 : 512, GFP_KERNEL);
        memset(skb_put(skb, 16), 0x42, 16);
        skb->fp_cookie = 5;
        struct sk_buff *other = nullptr;
        if (c.kind == 0)
            other = skb_clone(skb, GFP_ATOMIC);
        if (c.kind == 1)
            other = skb_get(skb);
        EXPECT_FALSE(skb_recycle(skb));
        EXPECT_EQ(skb->fp_cookie, 5u);
        EXPECT_EQ(skb->len, 16u);
        if (other) {
            EXPECT_EQ(other->data[0], 0x42);
            kfree_skb(other);
        }
        kfree_skb(skb);
    }
}
