// IPv4 receive. A packet for the board is one whose destination is an address of a device of its
// namespace, or the limited broadcast; the others are dropped and counted, since received
// packets are not forwarded here. Frames for another station's MAC address never count.
#include "platform/net/ipv4/ip_rcv.h"

#include <cstring>

#include "net/ipv4/ip_input.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/init.h"
#include "platform/kernel/list.h"
#include "platform/kernel/slab.h"
#include "platform/kernel/spinlock.h"
#include "platform/net/etherdevice.h"
#include "platform/net/ip.h"
#include "platform/net/ipv4/devinet.h"
#include "platform/net/net_namespace.h"
#include "platform/net/netdevice.h"
#include "platform/net/netfilter.h"
#include "platform/net/packet_type.h"

namespace {

struct ip_mib {
    struct list_head list;
    struct net *net;
    u64 v[IPSTATS_MIB_MAX];
};

LIST_HEAD(ip_mibs);
DEFINE_SPINLOCK(ip_mibs_lock);

// Under ip_mibs_lock.
struct ip_mib *mib_find(struct net *net)
{
    struct ip_mib *m;
    list_for_each_entry(m, &ip_mibs, list) {
        if (m->net == net)
            return m;
    }
    return nullptr;
}

int ip_mib_net_init(struct net *net)
{
    auto *m = static_cast<struct ip_mib *>(kzalloc(sizeof(struct ip_mib), GFP_KERNEL));
    if (!m)
        return -ENOMEM;
    m->net = net;
    spin_lock_bh(&ip_mibs_lock);
    list_add_tail(&m->list, &ip_mibs);
    spin_unlock_bh(&ip_mibs_lock);
    int err = kx_proc_snmp_init(net);
    if (err) {
        spin_lock_bh(&ip_mibs_lock);
        list_del(&m->list);
        spin_unlock_bh(&ip_mibs_lock);
        kfree(m);
    }
    return err;
}

void ip_mib_net_exit(struct net *net)
{
    kx_proc_snmp_exit(net);
    spin_lock_bh(&ip_mibs_lock);
    struct ip_mib *m = mib_find(net);
    if (m)
        list_del(&m->list);
    spin_unlock_bh(&ip_mibs_lock);
    kfree(m);
}

struct pernet_operations ip_mib_net_ops = {
    .list = LIST_HEAD_INIT(ip_mib_net_ops.list),
    .init = ip_mib_net_init,
    .exit = ip_mib_net_exit,
};

bool ip_is_for_board(struct net *net, __be32 daddr)
{
    return daddr == htonl(INADDR_BROADCAST) || kx_inet_addr_is_local(net, daddr);
}

// The route-input decision: the board's own packets go to local delivery; there is no
// forwarding of received packets, so every other one is an address error.
int ip_rcv_finish(struct net *net, struct sock *, struct sk_buff *skb)
{
    if (ip_is_for_board(net, ip_hdr(skb)->daddr)) {
        int err = ip_local_deliver(skb);
        return err ? NET_RX_DROP : NET_RX_SUCCESS;
    }
    kx_ip_inc_stats(net, IPSTATS_MIB_INADDRERRORS);
    kfree_skb(skb);
    return NET_RX_DROP;
}

// The header checks; the packet's data starts at its header. NULL when it was dropped.
struct sk_buff *ip_rcv_core(struct sk_buff *skb, struct net *net)
{
    if (skb->pkt_type == PACKET_OTHERHOST)
        goto drop;
    kx_ip_inc_stats(net, IPSTATS_MIB_INRECEIVES);
    // Others (taps) hold the same buffer: the trim and the reassembly below write to it.
    if (skb_shared(skb)) {
        struct sk_buff *nskb = skb_clone(skb, GFP_ATOMIC);
        kfree_skb(skb);
        skb = nskb;
        if (!skb) {
            kx_ip_inc_stats(net, IPSTATS_MIB_INDISCARDS);
            return nullptr;
        }
    }
    {
        if (skb->len < sizeof(struct iphdr))
            goto inhdr_error;
        skb_reset_network_header(skb);
        const struct iphdr *iph = ip_hdr(skb);
        const unsigned int ihl = iph->ihl * 4u;
        if (iph->ihl < 5 || iph->version != 4 || ihl > skb->len)
            goto inhdr_error;
        if (ip_fast_csum(iph, iph->ihl))
            goto inhdr_error;
        const unsigned int len = ntohs(iph->tot_len);
        if (skb->len < len) {
            kx_ip_inc_stats(net, IPSTATS_MIB_INTRUNCATEDPKTS);
            goto drop;
        }
        if (len < ihl)
            goto inhdr_error;
        // Whatever the link layer padded behind the datagram goes.
        skb_trim(skb, len);
        skb_set_transport_header(skb, (int)ihl);
        memset(IPCB(skb), 0, sizeof(struct inet_skb_parm));
        IPCB(skb)->iif = skb->skb_iif ? skb->skb_iif : skb->dev->ifindex;
        return skb;
    }
inhdr_error:
    kx_ip_inc_stats(net, IPSTATS_MIB_INHDRERRORS);
drop:
    kfree_skb(skb);
    return nullptr;
}

struct packet_type ip_packet_type = {
    .type = htons(ETH_P_IP),
    .func = ip_rcv,
};

bool inet_ready;

} // namespace

extern "C" int ip_rcv(struct sk_buff *skb, struct net_device *dev, struct packet_type *, struct net_device *)
{
    struct net *net = dev_net(dev);
    skb = ip_rcv_core(skb, net);
    if (!skb)
        return NET_RX_DROP;
    int ret = NF_HOOK(NFPROTO_IPV4, NF_INET_PRE_ROUTING, net, nullptr, skb, dev, nullptr, ip_rcv_finish);
    return ret < 0 ? NET_RX_DROP : ret;
}

extern "C" int inet_init(void)
{
    if (inet_ready)
        return 0;
    inet_ready = true;
    int err = devinet_init();
    if (!err)
        err = register_pernet_subsys(&ip_mib_net_ops);
    if (err)
        return err;
    dev_add_pack(&ip_packet_type);
    return 0;
}
fs_initcall(inet_init);

extern "C" void kx_ip_inc_stats(struct net *net, enum ipstats_mib_field field)
{
    spin_lock_bh(&ip_mibs_lock);
    struct ip_mib *m = mib_find(net);
    if (m)
        m->v[field]++;
    spin_unlock_bh(&ip_mibs_lock);
}

extern "C" u64 kx_ip_get_stats(struct net *net, enum ipstats_mib_field field)
{
    spin_lock_bh(&ip_mibs_lock);
    struct ip_mib *m = mib_find(net);
    u64 v = m ? m->v[field] : 0;
    spin_unlock_bh(&ip_mibs_lock);
    return v;
}
