// Local delivery of IPv4 packets, exported for the outside packet modules: reassembly, then the
// local-input netfilter hook, then the transport protocol.
// Partial: no transport protocol takes the packet after the hook: it is consumed there.
#include "net/ipv4/ip_input.h"
#include "platform/kernel/export.h"
#include "platform/net/ip.h"
#include "platform/net/ipv4/ip_defrag.h"
#include "platform/net/ipv4/ip_rcv.h"
#include "platform/net/netdevice.h"
#include "platform/net/netfilter.h"

namespace {

int ip_local_deliver_finish(struct net *net, struct sock *sk, struct sk_buff *skb)
{
    (void)sk;
    kx_ip_inc_stats(net, IPSTATS_MIB_INDELIVERS);
    consume_skb(skb);
    return 0;
}

bool ip_is_fragment(const struct iphdr *iph) { return (iph->frag_off & htons(IP_MF | IP_OFFSET)) != 0; }

} // namespace

extern "C" int ip_local_deliver(struct sk_buff *skb)
{
    struct net *net = dev_net(skb->dev);
    // A fragment waits in its queue; the fragment that completes the datagram goes on whole.
    if (ip_is_fragment(ip_hdr(skb))) {
        if (ip_defrag(net, skb, IP_DEFRAG_LOCAL_DELIVER))
            return 0;
    }
    return NF_HOOK(NFPROTO_IPV4, NF_INET_LOCAL_IN, net, nullptr, skb, skb->dev, nullptr, ip_local_deliver_finish);
}

EXPORT_SYMBOL(ip_local_deliver);
