// The network core's receive side with the fast-path hooks: the hook variables and keys, the
// per-CPU words for outside drivers, the receive core's pass loop (taps, VLAN step, receive
// handler, protocol delivery) and NAPI's list of received packets.
#include "net/core/dev.h"

#include "net/8021q/vlan_core.h"
#include "platform/kernel/export.h"
#include "platform/kernel/percpu.h"
#include "platform/kernel/rculist.h"
#include "platform/kernel/rcupdate.h"
#include "platform/net/etherdevice.h"
#include "platform/net/vlan_tag.h"

extern "C" {
// The port device of the packet each CPU is receiving (written by the drivers, read by the
// packet-ring receive) and a receive depth that only outside modules use.
DEFINE_PER_CPU(struct net_device *, per_cpu_port);
DEFINE_PER_CPU(int, per_cpu_netif_receive_depth);
DEFINE_PER_CPU(struct softnet_data, softnet_data);

DEFINE_STATIC_KEY_FALSE(rx_handler_jump);
int (*rx_handler_hook)(struct sk_buff *skb);
DEFINE_STATIC_KEY_FALSE(tx_handler_jump);
int (*tx_handler_hook)(struct sk_buff *skb);
void (*dev_lockless_classify)(struct sk_buff *skb, void *classify_data, u32 *cls);
}

EXPORT_PER_CPU_SYMBOL(per_cpu_port);
EXPORT_PER_CPU_SYMBOL(per_cpu_netif_receive_depth);
EXPORT_PER_CPU_SYMBOL(softnet_data);
EXPORT_SYMBOL(rx_handler_jump);
EXPORT_SYMBOL(rx_handler_hook);
EXPORT_SYMBOL(tx_handler_jump);
EXPORT_SYMBOL(tx_handler_hook);
EXPORT_SYMBOL(dev_lockless_classify);

namespace {

inline int deliver_skb(struct sk_buff *skb, struct packet_type *pt_prev, struct net_device *orig_dev)
{
    refcount_inc(&skb->users);
    return pt_prev->func(skb, skb->dev, pt_prev, orig_dev);
}

void deliver_ptype_list_skb(struct sk_buff *skb, struct packet_type **pt, struct net_device *orig_dev,
                            __be16 type, struct list_head *ptype_list)
{
    struct packet_type *ptype, *pt_prev = *pt;
    list_for_each_entry_rcu(ptype, ptype_list, list) {
        if (ptype->type != type)
            continue;
        if (pt_prev)
            deliver_skb(skb, pt_prev, orig_dev);
        pt_prev = ptype;
    }
    *pt = pt_prev;
}

// The protocols that may still use emergency memory.
bool skb_pfmemalloc_protocol(const struct sk_buff *skb)
{
    switch (skb->protocol) {
    case htons(ETH_P_ARP):
    case htons(ETH_P_IP):
    case htons(ETH_P_IPV6):
    case htons(ETH_P_8021Q):
    case htons(ETH_P_8021AD):
        return true;
    default:
        return false;
    }
}

int __netif_receive_skb_one_core(struct sk_buff *skb, bool pfmemalloc)
{
    struct net_device *orig_dev = skb->dev;
    struct packet_type *pt_prev = nullptr;
    int ret = __netif_receive_skb_core(&skb, pfmemalloc, &pt_prev);
    if (pt_prev)
        ret = pt_prev->func(skb, skb->dev, pt_prev, orig_dev);
    return ret;
}

int __netif_receive_skb(struct sk_buff *skb)
{
    return __netif_receive_skb_one_core(
        skb, static_branch_unlikely(&memalloc_socks_key) && skb->pfmemalloc);
}

} // namespace

extern "C" int __netif_receive_skb_core(struct sk_buff **pskb, bool pfmemalloc,
                                        struct packet_type **ppt_prev)
{
    struct packet_type *ptype, *pt_prev = nullptr;
    rx_handler_func_t *rx_handler;
    struct sk_buff *skb = *pskb;
    struct net_device *orig_dev = skb->dev;
    bool deliver_exact = false;
    int ret = NET_RX_DROP;
    __be16 type;

    skb_reset_network_header(skb);
    if (skb->transport_header == (u16)~0u)
        skb_reset_transport_header(skb);
    skb_reset_mac_len(skb);

another_round:
    skb->skb_iif = skb->dev->ifindex;
    __this_cpu_inc(softnet_data.processed);
    // Generic XDP is not modelled: no program is ever attached here.
    if (eth_type_vlan(skb->protocol)) {
        skb = skb_vlan_untag(skb);
        if (unlikely(!skb))
            goto out;
    }

    // Every earlier delivery is done by now, so the hook may take the packet outright.
    if (KX_NET_FP_HOOKS && fp_hook_key_on(&rx_handler_jump)) [[unlikely]] {
        if (rx_handler_hook(skb)) {
            skb = nullptr;
            goto out;
        }
    }

    if (pfmemalloc)
        goto skip_taps;
    list_for_each_entry_rcu(ptype, &ptype_all, list) {
        if (pt_prev)
            ret = deliver_skb(skb, pt_prev, orig_dev);
        pt_prev = ptype;
    }
    list_for_each_entry_rcu(ptype, &skb->dev->ptype_all, list) {
        if (pt_prev)
            ret = deliver_skb(skb, pt_prev, orig_dev);
        pt_prev = ptype;
    }

skip_taps:
    if (pfmemalloc && !skb_pfmemalloc_protocol(skb))
        goto drop;

    // Also for a frame whose protocol is still a tag type (an inner tag behind the out-of-band one).
    if (unlikely(skb_vlan_tag_present(skb) || eth_type_vlan(skb->protocol))) {
        if (pt_prev) {
            ret = deliver_skb(skb, pt_prev, orig_dev);
            pt_prev = nullptr;
        }
        if (vlan_do_receive(&skb))
            goto another_round;
        else if (unlikely(!skb))
            goto out;
    }

    rx_handler = rcu_dereference(skb->dev->rx_handler);
    if (rx_handler) {
        if (pt_prev) {
            ret = deliver_skb(skb, pt_prev, orig_dev);
            pt_prev = nullptr;
        }
        switch (rx_handler(&skb)) {
        case RX_HANDLER_CONSUMED:
            ret = NET_RX_SUCCESS;
            goto out;
        case RX_HANDLER_ANOTHER:
            goto another_round;
        case RX_HANDLER_EXACT:
            deliver_exact = true;
            [[fallthrough]];
        case RX_HANDLER_PASS:
            break;
        }
    }

    if (unlikely(skb_vlan_tag_present(skb))) {
    check_vlan_id:
        if (skb_vlan_tag_get_id(skb)) {
            // A tag for no VLAN device here: for another host.
            skb->pkt_type = PACKET_OTHERHOST;
        } else if (eth_type_vlan(skb->protocol)) {
            // A priority tag over an inner tag: the inner one decides.
            __vlan_hwaccel_clear_tag(skb);
            skb = skb_vlan_untag(skb);
            if (unlikely(!skb))
                goto out;
            if (vlan_do_receive(&skb))
                goto another_round;
            else if (unlikely(!skb))
                goto out;
            else
                goto check_vlan_id;
        }
        // The tag stays: the protocol handlers see it.
    }

    type = skb->protocol;
    if (likely(!deliver_exact))
        deliver_ptype_list_skb(skb, &pt_prev, orig_dev, type,
                               &ptype_base[ntohs(type) & PTYPE_HASH_MASK]);
    deliver_ptype_list_skb(skb, &pt_prev, orig_dev, type, &orig_dev->ptype_specific);
    if (unlikely(skb->dev != orig_dev))
        deliver_ptype_list_skb(skb, &pt_prev, orig_dev, type, &skb->dev->ptype_specific);

    if (pt_prev) {
        // Page fragments are not modelled, so they never need to be made private.
        *ppt_prev = pt_prev;
    } else {
    drop:
        // Nobody took it: freed without counting it against the device.
        kfree_skb(skb);
        ret = NET_RX_DROP;
    }

out:
    *pskb = skb;
    return ret;
}

extern "C" int netif_receive_skb(struct sk_buff *skb)
{
    rcu_read_lock();
    int ret = __netif_receive_skb(skb);
    rcu_read_unlock();
    return ret;
}

extern "C" void netif_receive_skb_list_internal(struct list_head *head)
{
    struct sk_buff *skb, *next;
    rcu_read_lock();
    list_for_each_entry_safe(skb, next, head, list) {
        list_del(&skb->list);
        skb->next = nullptr;
        skb->prev = nullptr;
        __netif_receive_skb(skb);
    }
    rcu_read_unlock();
    INIT_LIST_HEAD(head);
}

extern "C" void netif_receive_skb_list(struct list_head *head)
{
    if (!list_empty(head))
        netif_receive_skb_list_internal(head);
}

extern "C" void gro_normal_list(struct napi_struct *napi)
{
    if (!napi->rx_count)
        return;
    netif_receive_skb_list_internal(&napi->rx_list);
    INIT_LIST_HEAD(&napi->rx_list);
    napi->rx_count = 0;
}

extern "C" int napi_gro_receive(struct napi_struct *napi, struct sk_buff *skb)
{
    // Partial: packets are never merged; each joins the list as it is.
    list_add_tail(&skb->list, &napi->rx_list);
    if (++napi->rx_count >= GRO_NORMAL_BATCH)
        gro_normal_list(napi);
    return GRO_NORMAL;
}

EXPORT_SYMBOL(netif_receive_skb);
EXPORT_SYMBOL(netif_receive_skb_list);
EXPORT_SYMBOL(gro_normal_list);
EXPORT_SYMBOL(napi_gro_receive);
