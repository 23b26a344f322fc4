// Test devices and packets for the receive and transmit roads: a recording Ethernet driver with
// scripted results, frames to receive, a recording protocol handler, and discipline set-up.
// Header-only so that the core and scheduler tests and the benchmark share it.
#pragma once

#include <cstring>
#include <vector>

#include "net/core/dev.h"
#include "net/sched/sch_generic.h"
#include "platform/kernel/smp.h"
#include "platform/kernel/rcupdate.h"
#include "platform/net/etherdevice.h"
#include "platform/net/rtnetlink.h"
#include "platform/net/sch_generic.h"
#include "platform/net/vlan_tag.h"

namespace roads {

// What the driver saw of one packet.
struct sent {
    unsigned int len;
    bool more;
    __be16 proto_in_frame; // the Ethernet type word at offset 12 of the frame
    bool tag_present;      // still carrying the out-of-band tag
    u16 tci;               // the tag, in the frame or out of band
};

struct driver {
    std::vector<sent> log;
    std::vector<int> results;  // scripted results, one per call; NETDEV_TX_OK when exhausted
    size_t next_result = 0;
    int stop_after = -1;       // stops its queue after this many accepted packets
    int accepted = 0;
    void (*on_xmit)(struct sk_buff *skb, struct net_device *dev) = nullptr;
};

inline driver *drv(struct net_device *dev) { return *static_cast<driver **>(netdev_priv(dev)); }

inline netdev_tx_t test_xmit(struct sk_buff *skb, struct net_device *dev)
{
    driver *d = drv(dev);
    sent s{};
    s.len = skb->len;
    s.more = netdev_xmit_more();
    memcpy(&s.proto_in_frame, skb->data + 12, 2);
    s.tag_present = skb_vlan_tag_present(skb);
    if (s.tag_present)
        s.tci = skb_vlan_tag_get(skb);
    else if (s.proto_in_frame == htons(ETH_P_8021Q))
        s.tci = (u16)(skb->data[14] << 8 | skb->data[15]);
    d->log.push_back(s);
    if (d->on_xmit)
        d->on_xmit(skb, dev);
    int rc = d->next_result < d->results.size() ? d->results[d->next_result++] : NETDEV_TX_OK;
    if (!dev_xmit_complete(rc))
        return (netdev_tx_t)rc; // refused: the packet stays the caller's
    struct netdev_queue *txq = skb_get_tx_queue(dev, skb);
    kfree_skb(skb);
    if (++d->accepted == d->stop_after)
        netif_tx_stop_queue(txq);
    return (netdev_tx_t)rc;
}

inline const struct net_device_ops test_ops = {
    .ndo_start_xmit = test_xmit,
};

inline void test_setup(struct net_device *dev)
{
    ether_setup(dev);
    dev->netdev_ops = &test_ops;
}

// A registered, open Ethernet device; without a queue (noqueue) unless `queued`.
inline struct net_device *make_dev(const char *name, bool queued, unsigned int txqs = 1)
{
    struct net_device *dev =
        alloc_netdev_mqs(sizeof(driver *), name, NET_NAME_USER, test_setup, txqs, txqs);
    *static_cast<driver **>(netdev_priv(dev)) = new driver;
    if (!queued) {
        dev->tx_queue_len = 0;
        dev->priv_flags |= IFF_NO_QUEUE;
    }
    static const u8 addr[ETH_ALEN] = {0x02, 0, 0, 0, 0, 0x01};
    memcpy(dev->dev_addr, addr, ETH_ALEN);
    rtnl_lock();
    register_netdevice(dev);
    dev_open(dev, nullptr);
    rtnl_unlock();
    return dev;
}

inline void free_dev(struct net_device *dev)
{
    // Nothing here runs the transmit softirq: do its work on every CPU before the device goes, or
    // a discipline left scheduled (a queue stopped and started again) would be run after it was
    // freed, by whichever test calls net_tx_action next.
    int cpu = smp_processor_id();
    for (int c = 0; c < NR_CPUS; c++) {
        kx_set_current_cpu(c);
        net_tx_action();
    }
    kx_set_current_cpu(cpu);
    delete drv(dev);
    rtnl_lock();
    unregister_netdevice(dev);
    rtnl_unlock();
    free_netdev(dev);
}

// Puts a default discipline of `ops` on every transmit queue in place of the one that opening
// attached.
inline struct Qdisc *attach_qdisc(struct net_device *dev, const struct Qdisc_ops *ops)
{
    struct Qdisc *first = nullptr;
    for (unsigned int i = 0; i < dev->num_tx_queues; i++) {
        struct netdev_queue *txq = netdev_get_tx_queue(dev, i);
        struct Qdisc *old = txq->qdisc_sleeping;
        struct Qdisc *q = qdisc_create_dflt(txq, ops, TC_H_ROOT, nullptr);
        if (dev->num_tx_queues == 1)
            q->flags |= TCQ_F_ONETXQUEUE | TCQ_F_NOPARENT;
        txq->qdisc = txq->qdisc_sleeping = q;
        qdisc_put(old);
        if (!first)
            first = q;
    }
    dev->qdisc = first;
    return first;
}

// An Ethernet frame of `payload` bytes ready for transmission on dev (data at the MAC header).
inline struct sk_buff *tx_packet(struct net_device *dev, unsigned int payload = 100,
                                 __be16 proto = htons(ETH_P_IP))
{
    struct sk_buff *skb = alloc_skb(64 + ETH_HLEN + payload, GFP_KERNEL);
    skb_reserve(skb, 64);
    struct ethhdr *eth = static_cast<struct ethhdr *>(skb_put(skb, ETH_HLEN));
    memset(eth->h_dest, 0x0a, ETH_ALEN);
    memcpy(eth->h_source, dev->dev_addr, ETH_ALEN);
    eth->h_proto = proto;
    memset(skb_put(skb, payload), 0x5a, payload);
    skb_reset_mac_header(skb);
    skb_set_network_header(skb, ETH_HLEN);
    skb->protocol = proto;
    skb->dev = dev;
    return skb;
}

// A frame as a driver receives it on dev: through eth_type_trans, optionally with an 802.1Q tag
// in the frame (tci >= 0), addressed to dev unless `other_host`.
inline struct sk_buff *rx_frame(struct net_device *dev, int tci = -1, bool other_host = false,
                                __be16 proto = htons(ETH_P_IP), unsigned int payload = 60)
{
    struct sk_buff *skb = alloc_skb(64 + VLAN_ETH_HLEN + payload, GFP_KERNEL);
    skb_reserve(skb, 64);
    unsigned char *p = static_cast<unsigned char *>(skb_put(skb, ETH_HLEN));
    memcpy(p, dev->dev_addr, ETH_ALEN);
    if (other_host)
        p[5] ^= 0x40;
    memset(p + ETH_ALEN, 0x0b, ETH_ALEN);
    if (tci >= 0) {
        *(__be16 *)(p + 12) = htons(ETH_P_8021Q);
        unsigned char *v = static_cast<unsigned char *>(skb_put(skb, VLAN_HLEN));
        *(__be16 *)v = htons((u16)tci);
        *(__be16 *)(v + 2) = proto;
    } else {
        *(__be16 *)(p + 12) = proto;
    }
    memset(skb_put(skb, payload), 0x33, payload);
    skb->protocol = eth_type_trans(skb, dev);
    return skb;
}

// A protocol handler (or tap) that records what it is handed and frees it.
struct seen {
    struct net_device *dev;
    struct net_device *orig_dev;
    u8 pkt_type;
    bool tag_present;
    u16 tci;
    __be16 protocol;
};

struct recorder {
    struct packet_type pt{};
    std::vector<seen> log;
    int result = NET_RX_SUCCESS;
};

inline int recorder_rcv(struct sk_buff *skb, struct net_device *dev, struct packet_type *pt,
                        struct net_device *orig_dev)
{
    recorder *r = static_cast<recorder *>(pt->af_packet_priv);
    r->log.push_back({dev, orig_dev, skb->pkt_type, skb_vlan_tag_present(skb),
                      skb_vlan_tag_get(skb), skb->protocol});
    kfree_skb(skb);
    return r->result;
}

inline void add_recorder(recorder *r, u16 type, struct net_device *dev = nullptr)
{
    r->pt.type = htons(type);
    r->pt.dev = dev;
    r->pt.func = recorder_rcv;
    r->pt.af_packet_priv = r;
    dev_add_pack(&r->pt);
}

} // namespace roads
