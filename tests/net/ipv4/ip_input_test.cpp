// Local delivery through the local-input hook of the packet's namespace (fragments: ip_defrag_test).
#include <gtest/gtest.h>

#include "net/ipv4/ip_input.h"
#include "platform/kernel/errno.h"
#include "platform/net/etherdevice.h"
#include "platform/net/ip.h"
#include "platform/net/netfilter.h"

namespace {

// The hook is registered without a private pointer, so the test and the hook share state through
// these two globals. The case loop must clear the counter and set the verdict before it hands over
// a packet.
int hook_calls;
unsigned int verdict;
unsigned int local_in(void *, struct sk_buff *, const struct nf_hook_state *state)
{
    hook_calls++;
    EXPECT_EQ(state->hook, (unsigned)NF_INET_LOCAL_IN);
    return verdict;
}

struct sk_buff *ip_packet(struct net_device *dev, u16 frag_off)
{
    struct sk_buff *skb = alloc_skb(64, GFP_KERNEL);
    skb_reset_network_header(skb);
    auto *iph = static_cast<struct iphdr *>(skb_put(skb, 20));
    *iph = {};
    iph->version = 4;
    iph->ihl = 5;
    // Takes host-order flags and offset; IP_DF sets a flag bit and leaves both the offset and the
    // more-fragments bit zero.
    iph->frag_off = htons(frag_off);
    skb->dev = dev;
    return skb;
}

} // namespace

TEST(IpLocalDeliver, PassesTheLocalInputHook)
{
    struct net_device *dev = alloc_etherdev(0);
    struct nf_hook_ops ops = {local_in, nullptr, nullptr, NFPROTO_IPV4, NF_INET_LOCAL_IN, 0};
    ASSERT_EQ(nf_register_net_hook(&init_net, &ops), 0);
    // The baseline is read before the first packet exists. ip_local_deliver takes over the packet
    // on accept and on drop alike, so the count must be back at this value after either verdict.
    int live = kx_skb_live();
    struct Case {
        unsigned int verdict;
        u16 frag_off;
        int result;
        int calls;
    };
    const Case cases[] = {
        {NF_ACCEPT, 0, 0, 1},
        {NF_DROP, 0, -EPERM, 1},
        {NF_ACCEPT, IP_DF, 0, 1}, // not a fragment
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.frag_off);
        hook_calls = 0;
        verdict = c.verdict;
        EXPECT_EQ(ip_local_deliver(ip_packet(dev, c.frag_off)), c.result);
        EXPECT_EQ(hook_calls, c.calls);
        EXPECT_EQ(kx_skb_live(), live);
    }
    nf_unregister_net_hook(&init_net, &ops);
    free_netdev(dev);
}
