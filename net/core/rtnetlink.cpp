// Link messages of routing netlink: the normal form with the board's MTU and private-flags
// attributes, the 64-bit-byte IFLA_STATS, the 156-byte compact record used for every link
// notification of an initial-namespace device, get, dump, create and change requests, and the
// netdevice events that raise link notifications.
#include "net/core/rtnetlink.h"

#include <cstdio>
#include <cstring>

#include "net/core/dev_l2mtu.h"
#include "platform/kernel/errno.h"
#include "platform/net/dev_rename.h"
#include "platform/kernel/export.h"
#include "platform/kernel/init.h"
#include "platform/kernel/printk.h"
#include "platform/net/rtnetlink.h"
#include "platform/net/sch_generic.h"

// These two sizes include the terminating zero, so the policy below allows one character less.
#define IFALIASZ 256
#define ALTIFNAMSIZ 128
#define MAX_PHYS_ITEM_ID_LEN 32
#define IFLA_XDP_ATTACHED 2
#define XDP_ATTACHED_NONE 0
#define NET_ADDR_SET 3

namespace {

// Wraps the array in a structure, since a function can't return a bare array and the table is
// built by a constexpr function. It has a slot for every type up to IFLA_MAX, so a parsed type
// indexes it directly.
struct ifla_policy_table {
    struct nla_policy p[IFLA_MAX + 1];
};

// Types 55 to 199 have no policy and no meaning.
constexpr ifla_policy_table make_ifla_policy()
{
    ifla_policy_table t{};
    // Entries not assigned here stay zero, which means no policy. For strings the last value is
    // the longest text without its terminator, for binary data the largest length. NLA_REJECT
    // marks values that only the kernel reports: a request carrying one is refused by the parser.
    struct nla_policy *p = t.p;
    p[IFLA_ADDRESS] = {NLA_BINARY, 0, MAX_ADDR_LEN};
    p[IFLA_BROADCAST] = {NLA_BINARY, 0, MAX_ADDR_LEN};
    p[IFLA_IFNAME] = {NLA_STRING, 0, IFNAMSIZ - 1};
    p[IFLA_MTU] = {NLA_U32, 0, 0};
    p[IFLA_LINK] = {NLA_U32, 0, 0};
    p[IFLA_MASTER] = {NLA_U32, 0, 0};
    p[IFLA_TXQLEN] = {NLA_U32, 0, 0};
    p[IFLA_MAP] = {NLA_UNSPEC, 0, sizeof(struct rtnl_link_ifmap)};
    p[IFLA_WEIGHT] = {NLA_U32, 0, 0};
    p[IFLA_OPERSTATE] = {NLA_U8, 0, 0};
    p[IFLA_LINKMODE] = {NLA_U8, 0, 0};
    p[IFLA_LINKINFO] = {NLA_NESTED, 0, 0};
    p[IFLA_NET_NS_PID] = {NLA_U32, 0, 0};
    p[IFLA_IFALIAS] = {NLA_STRING, 0, IFALIASZ - 1};
    p[IFLA_VFINFO_LIST] = {NLA_NESTED, 0, 0};
    p[IFLA_VF_PORTS] = {NLA_NESTED, 0, 0};
    p[IFLA_PORT_SELF] = {NLA_NESTED, 0, 0};
    p[IFLA_AF_SPEC] = {NLA_NESTED, 0, 0};
    p[IFLA_GROUP] = {NLA_U32, 0, 0};
    p[IFLA_NET_NS_FD] = {NLA_U32, 0, 0};
    p[IFLA_EXT_MASK] = {NLA_U32, 0, 0};
    p[IFLA_PROMISCUITY] = {NLA_U32, 0, 0};
    p[IFLA_NUM_TX_QUEUES] = {NLA_U32, 0, 0};
    p[IFLA_NUM_RX_QUEUES] = {NLA_U32, 0, 0};
    p[IFLA_CARRIER] = {NLA_U8, 0, 0};
    p[IFLA_PHYS_PORT_ID] = {NLA_BINARY, 0, MAX_PHYS_ITEM_ID_LEN};
    p[IFLA_CARRIER_CHANGES] = {NLA_U32, 0, 0};
    p[IFLA_PHYS_SWITCH_ID] = {NLA_BINARY, 0, MAX_PHYS_ITEM_ID_LEN};
    p[IFLA_LINK_NETNSID] = {NLA_S32, 0, 0};
    p[IFLA_PROTO_DOWN] = {NLA_U8, 0, 0};
    p[IFLA_GSO_MAX_SEGS] = {NLA_U32, 0, 0};
    p[IFLA_GSO_MAX_SIZE] = {NLA_U32, 0, 0};
    p[IFLA_XDP] = {NLA_NESTED, 0, 0};
    p[IFLA_EVENT] = {NLA_U32, 0, 0};
    p[IFLA_TARGET_NETNSID] = {NLA_S32, 0, 0};
    p[IFLA_CARRIER_UP_COUNT] = {NLA_REJECT, 0, 0};
    p[IFLA_CARRIER_DOWN_COUNT] = {NLA_REJECT, 0, 0};
    p[IFLA_MIN_MTU] = {NLA_REJECT, 0, 0};
    p[IFLA_MAX_MTU] = {NLA_REJECT, 0, 0};
    p[IFLA_PROP_LIST] = {NLA_NESTED, 0, 0};
    p[IFLA_ALT_IFNAME] = {NLA_STRING, 0, ALTIFNAMSIZ - 1};
    p[IFLA_PERM_ADDRESS] = {NLA_REJECT, 0, 0};
    p[IFLA_L2MTU] = {NLA_U32, 0, 0};
    p[IFLA_MPLS_MTU] = {NLA_U32, 0, 0};
    return t;
}

constexpr ifla_policy_table ifla_policy_tbl = make_ifla_policy();
const struct nla_policy *const ifla_policy = ifla_policy_tbl.p;

// Checks the attributes nested in IFLA_LINKINFO. Only the kind is read by rtnl_newlink itself; the
// parsed data and slave attributes are not passed on from there.
const struct nla_policy ifla_info_policy[IFLA_INFO_MAX + 1] = {
    [IFLA_INFO_UNSPEC] = {},
    [IFLA_INFO_KIND] = {NLA_STRING, 0, 0},
    [IFLA_INFO_DATA] = {NLA_NESTED, 0, 0},
    [IFLA_INFO_XSTATS] = {},
    [IFLA_INFO_SLAVE_KIND] = {NLA_STRING, 0, 0},
    [IFLA_INFO_SLAVE_DATA] = {NLA_NESTED, 0, 0},
};

// Maps a notifier event to the value sent as IFLA_EVENT. Events without a value of their own, such
// as a changed MTU or name, give IFLA_EVENT_NONE, and rtnl_fill_normal then leaves the attribute
// out.
u32 rtnl_get_event(unsigned long event)
{
    switch (event) {
    case NETDEV_REBOOT:
        return IFLA_EVENT_REBOOT;
    case NETDEV_FEAT_CHANGE:
        return IFLA_EVENT_FEATURES;
    case NETDEV_BONDING_FAILOVER:
        return IFLA_EVENT_BONDING_FAILOVER;
    case NETDEV_NOTIFY_PEERS:
        return IFLA_EVENT_NOTIFY_PEERS;
    case NETDEV_RESEND_IGMP:
        return IFLA_EVENT_IGMP_RESEND;
    case NETDEV_CHANGEINFODATA:
        return IFLA_EVENT_BONDING_OPTIONS;
    default:
        return IFLA_EVENT_NONE;
    }
}

// A device may have no root qdisc yet, which counts as no drops.
u32 root_qdisc_drops(const struct net_device *dev)
{
    const struct Qdisc *q = dev->qdisc;
    return q ? q->qstats.drops : 0;
}

// The compact record: fixed offsets, no optional attributes, 64-bit values without padding.
int rtnl_fill_compact(struct sk_buff *skb, struct net_device *dev, int type, u32 pid, u32 seq,
                      u32 change, unsigned int flags)
{
    // The only step that can fail. It reserves the whole record at once, so nothing has to be
    // cancelled later.
    struct nlmsghdr *nlh = nlmsg_put(skb, pid, seq, type, RTNL_COMPACT_LINK_PAYLOAD, (int)flags);
    if (!nlh)
        return -EMSGSIZE;
    // Built whole in a zeroed local record, so no byte of the message is left unwritten.
    struct rtnl_compact_link r;
    memset(&r, 0, sizeof(r));
    // The header that nlmsg_put has just written is taken over first, because the memcpy at the
    // end overwrites the message from its header on.
    r.nlh = *nlh;
    r.ifi.ifi_family = 0; // AF_UNSPEC
    r.ifi.ifi_type = dev->type;
    r.ifi.ifi_index = dev->ifindex;
    r.ifi.ifi_flags = dev_get_flags(dev);
    r.ifi.ifi_change = change;

    // Attribute lengths include the 4-byte attribute header but not the padding: 10 is 4 plus a
    // 6-byte address, after which two bytes of padding bring the next attribute to a multiple of
    // 4. In the same way 20 is 4 plus 16 bytes of name, and 92 is 4 plus 88 bytes of values. With
    // the two 16-byte headers this makes 16 + 16 + 12 + 20 + 92 = 156.
    r.addr_len = 10;
    r.addr_type = IFLA_ADDRESS;
    memcpy(r.addr, dev->dev_addr, sizeof(r.addr));
    r.name_len = 20;
    r.name_type = IFLA_IFNAME;
    // The name is copied up to its terminator; the rest of the 16 bytes stays zero, so stale
    // bytes of an earlier, longer name never leave the kernel.
    memcpy(r.name, dev->name, strnlen(dev->name, IFNAMSIZ));

    r.stats_len = 92;
    r.stats_type = IFLA_COMPACT_STATS;
    r.mtu = dev->mtu;
    r.l2mtu = (u16)dev->l2mtu;
    r.mpls_mtu = (u16)dev->mpls_mtu;
    r.priv_flags = dev->priv_flags;

    // One snapshot serves all the counters below. Packet, drop and error counts keep their low 32
    // bits, so 4294967301 packets are reported as 5; the byte counts keep all 64 bits.
    struct rtnl_link_stats64 st;
    dev_get_stats(dev, &st);
    r.rx_packets = (u32)st.rx_packets;
    r.tx_packets = (u32)st.tx_packets;
    r.rx_bytes = st.rx_bytes;
    r.tx_bytes = st.tx_bytes;
    r.rx_dropped = (u32)st.rx_dropped;
    r.tx_dropped = (u32)st.tx_dropped;
    r.rx_errors = (u32)st.rx_errors;
    r.tx_errors = (u32)st.tx_errors;

    // Plain loads: an outside module may be updating these counters meanwhile.
    r.fp_stats0 = (u32)dev->fp_link_stats[0];
    r.fp_stats1 = (u32)dev->fp_link_stats[1];
    r.fp_stats2 = dev->fp_link_stats[2];
    r.fp_stats3 = dev->fp_link_stats[3];
    r.fp_stats4 = dev->fp_link_stats[4];
    // The sum is made in 32 bits and wraps like the other narrow counters.
    r.fp_stats5_qdisc_drops = (u32)dev->fp_link_stats[5] + root_qdisc_drops(dev);
    // Copies header, link data and attributes in one go into the space reserved above.
    memcpy(nlh, &r, sizeof(r));

    nlmsg_end(skb, nlh);
    return 0;
}

// IFLA_STATS64 as on the platform, then IFLA_STATS from the same record with 64-bit bytes.
int rtnl_fill_stats(struct sk_buff *skb, struct net_device *dev)
{
    // The 64-bit reserve puts an IFLA_PAD attribute in front where the platform needs it to align
    // the data.
    struct nlattr *attr = nla_reserve_64bit(skb, IFLA_STATS64, sizeof(struct rtnl_link_stats64), IFLA_PAD);
    if (!attr)
        return -EMSGSIZE;
    struct rtnl_link_stats64 st;
    dev_get_stats(dev, &st);
    memcpy(nla_data(attr), &st, sizeof(st));

    attr = nla_reserve_64bit(skb, IFLA_STATS, sizeof(struct rtnl_link_stats), IFLA_PAD);
    if (!attr)
        return -EMSGSIZE;
    struct rtnl_link_stats a;
    // Cleared first so that fields or padding not assigned below go out as zero instead of old
    // stack contents. The narrowed counts wrap at 32 bits as in the compact record, but rx_bytes
    // and tx_bytes are copied at full width.
    memset(&a, 0, sizeof(a));
    a.rx_packets = (u32)st.rx_packets;
    a.tx_packets = (u32)st.tx_packets;
    a.rx_bytes = st.rx_bytes;
    a.tx_bytes = st.tx_bytes;
    a.rx_errors = (u32)st.rx_errors;
    a.tx_errors = (u32)st.tx_errors;
    a.rx_dropped = (u32)st.rx_dropped;
    a.tx_dropped = (u32)st.tx_dropped;
    a.multicast = (u32)st.multicast;
    a.collisions = (u32)st.collisions;
    a.rx_length_errors = (u32)st.rx_length_errors;
    a.rx_over_errors = (u32)st.rx_over_errors;
    a.rx_crc_errors = (u32)st.rx_crc_errors;
    a.rx_frame_errors = (u32)st.rx_frame_errors;
    a.rx_fifo_errors = (u32)st.rx_fifo_errors;
    a.rx_missed_errors = (u32)st.rx_missed_errors;
    a.tx_aborted_errors = (u32)st.tx_aborted_errors;
    a.tx_carrier_errors = (u32)st.tx_carrier_errors;
    a.tx_fifo_errors = (u32)st.tx_fifo_errors;
    a.tx_heartbeat_errors = (u32)st.tx_heartbeat_errors;
    a.tx_window_errors = (u32)st.tx_window_errors;
    a.rx_compressed = (u32)st.rx_compressed;
    a.tx_compressed = (u32)st.tx_compressed;
    a.rx_nohandler = (u32)st.rx_nohandler;
    memcpy(nla_data(attr), &a, sizeof(a));
    return 0;
}

int rtnl_fill_link_ifmap(struct sk_buff *skb, const struct net_device *dev)
{
    struct rtnl_link_ifmap map;
    // The structure ends in padding after the port, and the whole of it is copied into the
    // message, so it is cleared first.
    memset(&map, 0, sizeof(map));
    map.mem_start = dev->mem_start;
    map.mem_end = dev->mem_end;
    map.base_addr = dev->base_addr;
    map.irq = (u16)dev->irq;
    map.dma = dev->dma;
    map.port = dev->if_port;
    return nla_put_64bit(skb, IFLA_MAP, sizeof(map), &map, IFLA_PAD);
}

// Reports that no XDP program is attached: a nest with a single attribute, 4 + 8 = 12 bytes.
int rtnl_xdp_fill(struct sk_buff *skb)
{
    struct nlattr *xdp = nla_nest_start_noflag(skb, IFLA_XDP);
    if (!xdp)
        return -EMSGSIZE;
    if (nla_put_u8(skb, IFLA_XDP_ATTACHED, XDP_ATTACHED_NONE)) {
        // Removes the half-built nest. The caller then cancels the whole message, since any
        // failure here means the buffer is too small.
        nla_nest_cancel(skb, xdp);
        return -EMSGSIZE;
    }
    nla_nest_end(skb, xdp);
    return 0;
}

// Nests only the kind's name. The caller must have checked that rtnl_link_ops is set.
int rtnl_link_fill(struct sk_buff *skb, const struct net_device *dev)
{
    struct nlattr *linkinfo = nla_nest_start_noflag(skb, IFLA_LINKINFO);
    if (!linkinfo)
        return -EMSGSIZE;
    if (nla_put_string(skb, IFLA_INFO_KIND, dev->rtnl_link_ops->kind)) {
        nla_nest_cancel(skb, linkinfo);
        return -EMSGSIZE;
    }
    nla_nest_end(skb, linkinfo);
    return 0;
}

// True for a length of 0 as well, so a device without hardware addresses also gets no
// IFLA_PERM_ADDRESS.
bool all_zero(const unsigned char *p, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (p[i])
            return false;
    return true;
}

// Partial: no upper devices, aliases, physical port ids, VFs, ports, link-net ids, address
// families or alternative names exist here, so their attributes never appear (the empty
// IFLA_AF_SPEC nest does, as on the platform).
int rtnl_fill_normal(struct sk_buff *skb, struct net_device *dev, int type, u32 pid, u32 seq,
                     u32 change, unsigned int flags, u32 event, int *new_nsid, int new_ifindex,
                     int tgt_netnsid)
{
    // From here on a failure must go through nla_put_failure, which takes the started message out
    // again.
    struct nlmsghdr *nlh = nlmsg_put(skb, pid, seq, type, sizeof(struct ifinfomsg), (int)flags);
    if (!nlh)
        return -EMSGSIZE;
    auto *ifm = static_cast<struct ifinfomsg *>(nlmsg_data(nlh));
    ifm->ifi_family = 0;
    ifm->__ifi_pad = 0;
    ifm->ifi_type = dev->type;
    ifm->ifi_index = dev->ifindex;
    ifm->ifi_flags = dev_get_flags(dev);
    ifm->ifi_change = change;

    // Read once, so that the test and the use of its ops further down see the same qdisc. Both
    // variables are declared before the first goto because C++ does not allow a jump past an
    // initialised declaration.
    const struct Qdisc *qdisc = dev->qdisc;
    struct nlattr *af;
    // A negative id means that the request named no other namespace; the callers here pass -1.
    if (tgt_netnsid >= 0 && nla_put_s32(skb, IFLA_TARGET_NETNSID, tgt_netnsid))
        goto nla_put_failure;
    // The chain stops at the first attribute that does not fit. L2MTU and MPLS MTU appear only
    // when set, so a reader must take their absence as 0. A device that is not running is reported
    // as down whatever its stored operstate is. The carrier changes are the sum of both counters:
    // 3 times up and 2 times down give 5.
    if (nla_put_string(skb, IFLA_IFNAME, dev->name) ||
        nla_put_u32(skb, IFLA_TXQLEN, dev->tx_queue_len) ||
        nla_put_u8(skb, IFLA_OPERSTATE, netif_running(dev) ? dev->operstate : (u8)IF_OPER_DOWN) ||
        nla_put_u8(skb, IFLA_LINKMODE, dev->link_mode) ||
        nla_put_u32(skb, IFLA_MTU, dev->mtu) ||
        nla_put_u32(skb, IFLA_MIN_MTU, dev->min_mtu) ||
        nla_put_u32(skb, IFLA_MAX_MTU, dev->max_mtu) ||
        nla_put_u32(skb, IFLA_GROUP, (u32)dev->group) ||
        nla_put_u32(skb, IFLA_PROMISCUITY, dev->promiscuity) ||
        nla_put_u32(skb, IFLA_NUM_TX_QUEUES, dev->num_tx_queues) ||
        nla_put_u32(skb, IFLA_GSO_MAX_SEGS, dev->gso_max_segs) ||
        nla_put_u32(skb, IFLA_GSO_MAX_SIZE, dev->gso_max_size) ||
        (dev->l2mtu && nla_put_u32(skb, IFLA_L2MTU, dev->l2mtu)) ||
        (dev->mpls_mtu && nla_put_u32(skb, IFLA_MPLS_MTU, dev->mpls_mtu)) ||
        nla_put_u32(skb, IFLA_PRIV_FLAGS, dev->priv_flags) ||
        nla_put_u32(skb, IFLA_NUM_RX_QUEUES, dev->num_rx_queues) ||
        nla_put_u8(skb, IFLA_CARRIER, netif_carrier_ok(dev)) ||
        (qdisc && nla_put_string(skb, IFLA_QDISC, qdisc->ops->id)) ||
        nla_put_u32(skb, IFLA_CARRIER_CHANGES,
                    (u32)(atomic_read(&dev->carrier_up_count) + atomic_read(&dev->carrier_down_count))) ||
        nla_put_u8(skb, IFLA_PROTO_DOWN, dev->proto_down) ||
        nla_put_u32(skb, IFLA_CARRIER_UP_COUNT, (u32)atomic_read(&dev->carrier_up_count)) ||
        nla_put_u32(skb, IFLA_CARRIER_DOWN_COUNT, (u32)atomic_read(&dev->carrier_down_count)))
        goto nla_put_failure;

    if (event != IFLA_EVENT_NONE && nla_put_u32(skb, IFLA_EVENT, event))
        goto nla_put_failure;
    if (rtnl_fill_link_ifmap(skb, dev))
        goto nla_put_failure;
    // A device with no hardware address length gets neither address attribute, rather than two
    // empty ones.
    if (dev->addr_len) {
        if (nla_put(skb, IFLA_ADDRESS, dev->addr_len, dev->dev_addr) ||
            nla_put(skb, IFLA_BROADCAST, dev->addr_len, dev->broadcast))
            goto nla_put_failure;
    }
    if (rtnl_fill_stats(skb, dev))
        goto nla_put_failure;
    if (rtnl_xdp_fill(skb))
        goto nla_put_failure;
    if (dev->rtnl_link_ops && rtnl_link_fill(skb, dev) < 0)
        goto nla_put_failure;
    // Both describe where a device went when it moved to another namespace. A null pointer and an
    // index of 0 mean that there is nothing to tell.
    if (new_nsid && nla_put_s32(skb, IFLA_NEW_NETNSID, *new_nsid))
        goto nla_put_failure;
    if (new_ifindex && nla_put_s32(skb, IFLA_NEW_IFINDEX, new_ifindex))
        goto nla_put_failure;
    if (!all_zero(dev->perm_addr, dev->addr_len) &&
        nla_put(skb, IFLA_PERM_ADDRESS, dev->addr_len, dev->perm_addr))
        goto nla_put_failure;
    af = nla_nest_start_noflag(skb, IFLA_AF_SPEC);
    if (!af)
        goto nla_put_failure;
    nla_nest_end(skb, af);

    // Writes the final length into the header, which is known only now that the optional
    // attributes are in place.
    nlmsg_end(skb, nlh);
    return 0;

nla_put_failure:
    // Trims the buffer back to where this message began. rtnl_dump_ifinfo depends on this: the
    // messages already in its batch stay whole, and the device that did not fit starts the next
    // batch.
    nlmsg_cancel(skb, nlh);
    return -EMSGSIZE;
}

} // namespace

// Picks one of the two forms by the filter mask. The compact form has no place for the event, the
// new namespace or index, or the target namespace, so those arguments are ignored with it. Returns
// 0 or -EMSGSIZE, with nothing of the message left behind on failure.
extern "C" int rtnl_fill_ifinfo(struct sk_buff *skb, struct net_device *dev, struct net *src_net, int type,
                                u32 pid, u32 seq, u32 change, unsigned int flags, u32 ext_filter_mask,
                                u32 event, int *new_nsid, int new_ifindex, int tgt_netnsid, gfp_t gfp)
{
    (void)src_net;
    (void)gfp;
    // The device's fields are read one after another, so the caller must hold the RTNL lock to
    // keep them from changing in between.
    ASSERT_RTNL();
    if (ext_filter_mask & RTEXT_FILTER_COMPACT)
        return rtnl_fill_compact(skb, dev, type, pid, seq, change, flags);
    return rtnl_fill_normal(skb, dev, type, pid, seq, change, flags, event, new_nsid, new_ifindex, tgt_netnsid);
}

// An upper bound for the message in its normal form, used for the compact form as well. An
// attribute added to rtnl_fill_normal needs its term here, otherwise the fill can fail with
// -EMSGSIZE and the callers warn.
extern "C" size_t if_nlmsg_size(const struct net_device *dev, u32 ext_filter_mask)
{
    (void)ext_filter_mask;
    size_t link_info = 0;
    // The nest is counted as 8 bytes and the kind with its terminator. For "vlan" that is 4 + 5 =
    // 9, rounded up to 12, so 20 bytes in all.
    if (dev->rtnl_link_ops)
        link_info = (size_t)nla_total_size(sizeof(struct nlattr)) +
                    (size_t)nla_total_size((int)strlen(dev->rtnl_link_ops->kind) + 1);
    // 4 for the nest, 8 for the attached mode and 4 times 8 for program ids, 44 bytes.
    // rtnl_xdp_fill uses 12 of them.
    size_t xdp = (size_t)(nla_total_size(0) + nla_total_size(1) + 4 * nla_total_size(4));
    return NLMSG_ALIGN(sizeof(struct ifinfomsg))
           + nla_total_size(IFNAMSIZ)                                  // IFLA_IFNAME
           + nla_total_size(IFALIASZ)                                  // IFLA_IFALIAS
           + nla_total_size(IFNAMSIZ)                                  // IFLA_QDISC
           + nla_total_size_64bit(sizeof(struct rtnl_link_ifmap))      // IFLA_MAP
           + nla_total_size(sizeof(struct rtnl_link_stats))            // IFLA_STATS: 132
           + nla_total_size_64bit(sizeof(struct rtnl_link_stats64))    // IFLA_STATS64
           + nla_total_size(MAX_ADDR_LEN)                              // IFLA_ADDRESS
           + nla_total_size(MAX_ADDR_LEN)                              // IFLA_BROADCAST
           + nla_total_size(4)                                         // IFLA_TXQLEN
           + nla_total_size(4)                                         // IFLA_WEIGHT
           + nla_total_size(4)                                         // IFLA_MTU
           + nla_total_size(4)                                         // IFLA_LINK
           + nla_total_size(4)                                         // IFLA_MASTER
           + nla_total_size(1)                                         // IFLA_CARRIER
           + nla_total_size(4)                                         // IFLA_PROMISCUITY
           + nla_total_size(4)                                         // IFLA_NUM_TX_QUEUES
           + nla_total_size(4)                                         // IFLA_NUM_RX_QUEUES
           + nla_total_size(4)                                         // IFLA_GSO_MAX_SEGS
           + nla_total_size(4)                                         // IFLA_GSO_MAX_SIZE
           + nla_total_size(4)                                         // IFLA_L2MTU
           + nla_total_size(4)                                         // IFLA_MPLS_MTU
           + nla_total_size(4)                                         // IFLA_PRIV_FLAGS
           + nla_total_size(1)                                         // IFLA_OPERSTATE
           + nla_total_size(1)                                         // IFLA_LINKMODE
           + nla_total_size(4)                                         // IFLA_CARRIER_CHANGES
           + nla_total_size(4)                                         // IFLA_LINK_NETNSID
           + nla_total_size(4)                                         // IFLA_GROUP
           + link_info                                                 // IFLA_LINKINFO
           + nla_total_size(sizeof(struct nlattr))                     // IFLA_AF_SPEC
           + nla_total_size(MAX_PHYS_ITEM_ID_LEN)                      // IFLA_PHYS_PORT_ID
           + nla_total_size(MAX_PHYS_ITEM_ID_LEN)                      // IFLA_PHYS_SWITCH_ID
           + nla_total_size(IFNAMSIZ)                                  // IFLA_PHYS_PORT_NAME
           + xdp                                                       // IFLA_XDP
           + nla_total_size(4)                                         // IFLA_EVENT
           + nla_total_size(4)                                         // IFLA_NEW_NETNSID
           + nla_total_size(4)                                         // IFLA_NEW_IFINDEX
           + nla_total_size(1)                                         // IFLA_PROTO_DOWN
           + nla_total_size(4)                                         // IFLA_TARGET_NETNSID
           + nla_total_size(4)                                         // IFLA_CARRIER_UP_COUNT
           + nla_total_size(4)                                         // IFLA_CARRIER_DOWN_COUNT
           + nla_total_size(4)                                         // IFLA_MIN_MTU
           + nla_total_size(4)                                         // IFLA_MAX_MTU
           + nla_total_size(MAX_ADDR_LEN);                             // IFLA_PERM_ADDRESS
}

// Returns a filled buffer that the caller must send or free, or null. On failure there is nobody
// to return an error to, so it is recorded on the group's listening sockets.
extern "C" struct sk_buff *rtmsg_ifinfo_build_skb(int type, struct net_device *dev, unsigned int change,
                                                  u32 event, gfp_t flags, int *new_nsid, int new_ifindex)
{
    struct net *net = dev_net(dev);
    // Devices of the initial namespace are announced in the compact form; the buffer still has
    // the normal form's size, so the record always fits.
    u32 mask = net_eq(net, &init_net) ? RTEXT_FILTER_COMPACT : 0;
    int err = -ENOBUFS;
    struct sk_buff *skb = nlmsg_new(if_nlmsg_size(dev, 0), flags);
    if (skb) {
        err = rtnl_fill_ifinfo(skb, dev, net, type, 0, 0, change, 0, mask, event, new_nsid,
                               new_ifindex, -1, flags);
        if (err >= 0)
            return skb;
        // -EMSGSIZE means the size estimate is wrong.
        WARN_ON(err == -EMSGSIZE);
        kfree_skb(skb);
    }
    // Tells the listeners of the link group that a notification was lost, so that they can read
    // the state again instead of trusting what they have.
    rtnl_set_sk_err(net, RTNLGRP_LINK, err);
    return nullptr;
}

// Sends to the link multicast group of the device's namespace and gives the buffer away; the
// caller must not use it afterwards.
extern "C" void rtmsg_ifinfo_send(struct sk_buff *skb, struct net_device *dev, gfp_t flags)
{
    rtnl_notify(skb, dev_net(dev), 0, RTNLGRP_LINK, nullptr, flags);
}

namespace {

void rtmsg_ifinfo_event(int type, struct net_device *dev, unsigned int change, u32 event, gfp_t flags)
{
    // Events can also fire before registration is complete or during unregistration. Such a device
    // is not announced here, so that listeners don't learn of a link that is not there.
    if (dev->reg_state != NETREG_REGISTERED)
        return;
    struct sk_buff *skb = rtmsg_ifinfo_build_skb(type, dev, change, event, flags, nullptr, 0);
    if (skb)
        rtmsg_ifinfo_send(skb, dev, flags);
}

// What the device core's registration, open, close and unregistration call; the RTM_DELLINK of
// an unregistering device is sent although it is no longer registered.
void link_notify(int type, struct net_device *dev, unsigned int change, gfp_t flags)
{
    // Skips the registration check of rtmsg_ifinfo_event, which would suppress the message for a
    // device on its way out. Other types go the usual way and are checked.
    if (type == RTM_DELLINK) {
        struct sk_buff *skb = rtmsg_ifinfo_build_skb(type, dev, change, 0, flags, nullptr, 0);
        if (skb)
            rtmsg_ifinfo_send(skb, dev, flags);
        return;
    }
    rtmsg_ifinfo(type, dev, change, flags);
}

// Like rtmsg_ifinfo_event, but carries the new namespace id and index for a device that moves.
// These reach the reader only in the normal form.
void rtmsg_ifinfo_newnet(int type, struct net_device *dev, unsigned int change, gfp_t flags, int *new_nsid,
                         int new_ifindex)
{
    if (dev->reg_state != NETREG_REGISTERED)
        return;
    struct sk_buff *skb = rtmsg_ifinfo_build_skb(type, dev, change, IFLA_EVENT_NONE, flags, new_nsid, new_ifindex);
    if (skb)
        rtmsg_ifinfo_send(skb, dev, flags);
}

// Turns device events into RTM_NEWLINK messages with a change mask of 0. Events that are not
// listed are passed over in silence. The result is NOTIFY_DONE in every case, so other notifiers
// still run and no event can be vetoed here.
int rtnetlink_event(struct notifier_block *, unsigned long event, void *ptr)
{
    struct net_device *dev = netdev_notifier_info_to_dev(static_cast<struct netdev_notifier_info *>(ptr));
    switch (event) {
    case NETDEV_REBOOT:
    case NETDEV_CHANGEMTU:
    case NETDEV_CHANGEADDR:
    case NETDEV_CHANGENAME:
    case NETDEV_FEAT_CHANGE:
    case NETDEV_BONDING_FAILOVER:
    case NETDEV_POST_TYPE_CHANGE:
    case NETDEV_NOTIFY_PEERS:
    case NETDEV_CHANGEUPPER:
    case NETDEV_RESEND_IGMP:
    case NETDEV_CHANGEINFODATA:
    case NETDEV_CHANGELOWERSTATE:
    case NETDEV_CHANGE_TX_QUEUE_LEN:
    case NETDEV_CHANGEL2MTU: // answered like NETDEV_CHANGEMTU; NETDEV_CHANGEMPLSMTU is not
        rtmsg_ifinfo_event(RTM_NEWLINK, dev, 0, rtnl_get_event(event), GFP_KERNEL);
        break;
    default:
        break;
    }
    return NOTIFY_DONE;
}

struct notifier_block rtnetlink_dev_notifier = {rtnetlink_event, nullptr, 0};

// A request acts on the namespace of the socket it was sent from.
struct net *request_net(const struct sk_buff *skb) { return sock_net(NETLINK_CB(skb).sk); }

// An index above 0 wins over a name. The caller sets *err to -ENODEV beforehand; it is replaced by
// -EINVAL only when the request names no device at all, so a device that is named but not found
// gives -ENODEV.
struct net_device *find_request_dev(struct net *net, const struct ifinfomsg *ifm, struct nlattr **tb, int *err)
{
    if (ifm->ifi_index > 0)
        return __dev_get_by_index(net, ifm->ifi_index);
    if (tb[IFLA_IFNAME]) {
        char ifname[IFNAMSIZ];
        // Cuts the name to the buffer and always terminates it, which the attribute itself need
        // not be.
        nla_strlcpy(ifname, tb[IFLA_IFNAME], IFNAMSIZ);
        return __dev_get_by_name(net, ifname);
    }
    *err = -EINVAL;
    return nullptr;
}

// Answers a request for one link with a single RTM_NEWLINK message to the sender. The sender's
// filter mask is passed on, so a request with the compact flag gets the compact record from any
// namespace.
int rtnl_getlink(struct sk_buff *skb, struct nlmsghdr *nlh, struct netlink_ext_ack *extack)
{
    struct net *net = request_net(skb);
    struct nlattr *tb[IFLA_MAX + 1];
    int err = nlmsg_parse_deprecated(nlh, sizeof(struct ifinfomsg), tb, IFLA_MAX, ifla_policy, extack);
    if (err < 0)
        return err;
    u32 ext_filter_mask = tb[IFLA_EXT_MASK] ? nla_get_u32(tb[IFLA_EXT_MASK]) : 0;
    err = -ENODEV;
    struct net_device *dev = find_request_dev(net, static_cast<struct ifinfomsg *>(nlmsg_data(nlh)), tb, &err);
    if (!dev)
        return err;
    struct sk_buff *nskb = nlmsg_new(if_nlmsg_size(dev, ext_filter_mask), GFP_KERNEL);
    if (!nskb)
        return -ENOBUFS;
    // The reply carries the request's sequence number and port id, by which the sender matches it
    // to its question.
    err = rtnl_fill_ifinfo(nskb, dev, net, RTM_NEWLINK, NETLINK_CB(skb).portid, nlh->nlmsg_seq, 0, 0,
                           ext_filter_mask, 0, nullptr, 0, -1, GFP_KERNEL);
    if (err < 0) {
        WARN_ON(err == -EMSGSIZE);
        kfree_skb(nskb);
        return err;
    }
    return rtnl_unicast(nskb, net, NETLINK_CB(skb).portid);
}

// Called again and again until it adds nothing. cb->args[0] holds the position of the first device
// not yet sent. With five devices and room for three, the calls store 3, then 5, and the third
// finds nothing left and returns 0, which ends the dump.
int rtnl_dump_ifinfo(struct sk_buff *skb, struct netlink_callback *cb)
{
    struct net *net = request_net(cb->skb);
    const struct nlmsghdr *nlh = cb->nlh;
    u32 ext_filter_mask = 0;
    // Some callers send only the short one-byte rtgenmsg instead of a full ifinfomsg. The
    // attributes start after whichever header is there, so its size must be chosen before parsing.
    int hdrlen = nlmsg_len(nlh) < (int)sizeof(struct ifinfomsg) ? (int)sizeof(struct rtgenmsg)
                                                                 : (int)sizeof(struct ifinfomsg);
    struct nlattr *tb[IFLA_MAX + 1];
    // As on the platform without strict checking: a request that does not parse dumps unfiltered.
    if (nlmsg_parse_deprecated(nlh, hdrlen, tb, IFLA_MAX, ifla_policy, cb->extack) >= 0 && tb[IFLA_EXT_MASK])
        ext_filter_mask = nla_get_u32(tb[IFLA_EXT_MASK]);

    long s_idx = cb->args[0];
    long idx = 0;
    int err = 0;
    struct net_device *dev;
    // Positions count the devices from the head of the list, so the ones already sent are walked
    // over again without being filled.
    for_each_netdev(net, dev) {
        if (idx >= s_idx) {
            err = rtnl_fill_ifinfo(skb, dev, net, RTM_NEWLINK, NETLINK_CB(cb->skb).portid, nlh->nlmsg_seq,
                                   0, NLM_F_MULTI, ext_filter_mask, 0, nullptr, 0, -1, GFP_KERNEL);
            if (err < 0) {
                if (skb->len)
                    break; // this batch is full; the next one starts here
                // Not even one message fits into an empty buffer, so another round would not help
                // and the error is returned.
                cb->args[0] = idx;
                return err;
            }
        }
        idx++;
    }
    // After a break idx is still the device that did not fit; after a full walk it is the number
    // of devices.
    cb->args[0] = idx;
    return (int)skb->len;
}

// Partial: of the changes a request can ask for, the name, the MTU, the transmit queue length and
// the up bit of the flags are made. IFLA_L2MTU, IFLA_MPLS_MTU and IFLA_PRIV_FLAGS are never read
// here.
int do_setlink(struct net_device *dev, const struct ifinfomsg *ifm, struct netlink_ext_ack *extack,
               struct nlattr **tb)
{
    // Tested before anything is changed, so a hardware address that is too short refuses the
    // request as a whole.
    if (tb[IFLA_ADDRESS] && nla_len(tb[IFLA_ADDRESS]) < dev->addr_len)
        return -EINVAL;
    // A device found by its name keeps it; one found by its index takes the name asked for.
    if (tb[IFLA_IFNAME]) {
        // The steps run in a fixed order and the first failure returns at once. What was changed
        // before it stays changed: a request with a valid name and a refused MTU leaves the device
        // renamed.
        char ifname[IFNAMSIZ];
        nla_strlcpy(ifname, tb[IFLA_IFNAME], IFNAMSIZ);
        int err = dev_change_name(dev, ifname);
        if (err < 0)
            return err;
    }
    if (tb[IFLA_MTU]) {
        int err = dev_set_mtu_ext(dev, (int)nla_get_u32(tb[IFLA_MTU]), extack);
        if (err < 0)
            return err;
    }
    if (tb[IFLA_TXQLEN]) {
        u32 q = nla_get_u32(tb[IFLA_TXQLEN]);
        // The event is raised only for a real change. It comes back through rtnetlink_event and
        // announces the link.
        if (dev->tx_queue_len != q) {
            dev->tx_queue_len = q;
            call_netdevice_notifiers(NETDEV_CHANGE_TX_QUEUE_LEN, dev);
        }
    }
    // Both fields at 0 mean that the request says nothing about flags, so the device is neither
    // opened nor closed.
    if (ifm->ifi_flags || ifm->ifi_change) {
        unsigned int flags = ifm->ifi_flags;
        // Only the bits set in ifi_change are taken from the request, the others keep their
        // present value. With flags 0, change 0x1 and a device at 0x1003 the result is 0x1002: the
        // up bit is clear and the device is closed. Without a change mask the flags are taken as
        // they are.
        if (ifm->ifi_change)
            flags = (flags & ifm->ifi_change) | (dev_get_flags(dev) & ~ifm->ifi_change);
        bool up = flags & IFF_UP;
        // Opens or closes only when the state really differs, so repeating a request has no
        // effect.
        if (up && !(dev->flags & IFF_UP)) {
            int err = dev_open(dev, extack);
            if (err)
                return err;
        } else if (!up && (dev->flags & IFF_UP)) {
            dev_close(dev);
        }
    }
    return 0;
}

// Changes an existing link only; unlike rtnl_newlink it never creates one.
int rtnl_setlink(struct sk_buff *skb, struct nlmsghdr *nlh, struct netlink_ext_ack *extack)
{
    struct net *net = request_net(skb);
    struct nlattr *tb[IFLA_MAX + 1];
    int err = nlmsg_parse_deprecated(nlh, sizeof(struct ifinfomsg), tb, IFLA_MAX, ifla_policy, extack);
    if (err < 0)
        return err;
    const auto *ifm = static_cast<const struct ifinfomsg *>(nlmsg_data(nlh));
    err = -ENODEV;
    struct net_device *dev = find_request_dev(net, ifm, tb, &err);
    if (!dev)
        return err;
    return do_setlink(dev, ifm, extack, tb);
}

// Changes a link that exists, or creates one when the request allows it. The kind is looked up and
// validated before that choice, so bad link attributes refuse a change as well as a creation.
int rtnl_newlink(struct sk_buff *skb, struct nlmsghdr *nlh, struct netlink_ext_ack *extack)
{
    struct net *net = request_net(skb);
    struct nlattr *tb[IFLA_MAX + 1];
    int err = nlmsg_parse_deprecated(nlh, sizeof(struct ifinfomsg), tb, IFLA_MAX, ifla_policy, extack);
    if (err < 0)
        return err;
    // Zeroed, so an empty first character stands for "no name given" in the tests below.
    char ifname[IFNAMSIZ] = {};
    if (tb[IFLA_IFNAME])
        nla_strlcpy(ifname, tb[IFLA_IFNAME], IFNAMSIZ);
    const auto *ifm = static_cast<const struct ifinfomsg *>(nlmsg_data(nlh));
    struct net_device *dev = nullptr;
    if (ifm->ifi_index > 0)
        dev = __dev_get_by_index(net, ifm->ifi_index);
    else if (ifname[0])
        dev = __dev_get_by_name(net, ifname);

    struct nlattr *linkinfo[IFLA_INFO_MAX + 1] = {};
    if (tb[IFLA_LINKINFO]) {
        err = nla_parse_nested_deprecated(linkinfo, IFLA_INFO_MAX, tb[IFLA_LINKINFO], ifla_info_policy, nullptr);
        if (err < 0)
            return err;
    }
    // Stays null when the request names no kind. That is accepted for an existing device, but
    // creation needs ops with a setup function.
    const struct rtnl_link_ops *ops = nullptr;
    if (linkinfo[IFLA_INFO_KIND]) {
        char kind[32];
        nla_strlcpy(kind, linkinfo[IFLA_INFO_KIND], sizeof(kind));
        ops = rtnl_link_ops_get(kind);
    }
    if (ops && ops->validate) {
        err = ops->validate(tb, nullptr, extack);
        if (err < 0)
            return err;
    }

    if (dev) {
        // With NLM_F_EXCL the sender wants a new link or nothing, so an existing one is an error.
        if (nlh->nlmsg_flags & NLM_F_EXCL)
            return -EEXIST;
        if (nlh->nlmsg_flags & NLM_F_REPLACE)
            return -EOPNOTSUPP;
        return do_setlink(dev, ifm, extack, tb);
    }
    // The device was not found and the sender did not ask for one to be made.
    if (!(nlh->nlmsg_flags & NLM_F_CREATE))
        return -ENODEV;
    if (tb[IFLA_MAP] || tb[IFLA_PROTINFO])
        return -EOPNOTSUPP;
    if (!ops || !ops->setup)
        return -EOPNOTSUPP;

    unsigned char name_assign_type = NET_NAME_USER;
    if (!ifname[0]) {
        // Makes a pattern from the kind: "dummy" becomes "dummy%d", and the number is filled in
        // when the device gets its name. The assign type records that the kernel, not the user,
        // chose it.
        snprintf(ifname, IFNAMSIZ, "%s%%d", ops->kind);
        name_assign_type = NET_NAME_ENUM;
    }
    dev = rtnl_create_link(net, ifname, name_assign_type, ops, tb, extack);
    if (IS_ERR(dev))
        return (int)PTR_ERR(dev);
    // A requested index is kept; 0 leaves the choice to registration. Set before newlink, because
    // registration reads it.
    dev->ifindex = ifm->ifi_index;
    err = ops->newlink ? ops->newlink(net, dev, tb, nullptr, extack) : register_netdevice(dev);
    if (err < 0) {
        // Only a device that never got as far as registration may be freed directly. In any other
        // state the unregistration path owns the memory, and freeing it here would free it twice.
        if (dev->reg_state == NETREG_UNINITIALIZED)
            free_netdev(dev);
        return err;
    }
    // Partial: configuring the new link makes it initialised, announces it and brings it up
    // when the request asks for the up bit.
    dev->rtnl_link_state = RTNL_LINK_INITIALIZED;
    // A mask of all ones tells listeners to take every flag as new.
    rtmsg_ifinfo(RTM_NEWLINK, dev, ~0U, GFP_KERNEL);
    if (ifm->ifi_flags & IFF_UP) {
        err = dev_open(dev, extack);
        if (err) {
            // A link that was asked for as up but can't be opened is taken away again, so the
            // request does not leave a half-configured link.
            unregister_netdevice(dev);
            return err;
        }
    }
    return 0;
}

// Deletes a link through its kind's own function. Devices without one, such as those made by a
// hardware driver, can't be deleted by request.
int rtnl_dellink(struct sk_buff *skb, struct nlmsghdr *nlh, struct netlink_ext_ack *extack)
{
    struct net *net = request_net(skb);
    struct nlattr *tb[IFLA_MAX + 1];
    int err = nlmsg_parse_deprecated(nlh, sizeof(struct ifinfomsg), tb, IFLA_MAX, ifla_policy, extack);
    if (err < 0)
        return err;
    err = -ENODEV;
    struct net_device *dev = find_request_dev(net, static_cast<struct ifinfomsg *>(nlmsg_data(nlh)), tb, &err);
    if (!dev)
        return err;
    const struct rtnl_link_ops *ops = dev->rtnl_link_ops;
    if (!ops || !ops->dellink)
        return -EOPNOTSUPP;
    ops->dellink(dev, nullptr);
    return 0;
}

// Set by the first rtnetlink_init, so that a second call does not register the notifier again.
bool rtnetlink_ready;

} // namespace

extern "C" void rtmsg_ifinfo(int type, struct net_device *dev, unsigned int change, gfp_t flags)
{
    rtmsg_ifinfo_event(type, dev, change, IFLA_EVENT_NONE, flags);
}

// Allocates a device and fills in what the request asks for, but does not register it. Returns an
// error pointer on failure, never null. Until registration the caller owns the device and frees it
// with free_netdev.
extern "C" struct net_device *rtnl_create_link(struct net *net, const char *ifname, unsigned char name_assign_type,
                                               const struct rtnl_link_ops *ops, struct nlattr *tb[],
                                               struct netlink_ext_ack *extack)
{
    unsigned int num_tx_queues = 1;
    unsigned int num_rx_queues = 1;
    // An explicit count in the request wins over the kind's default, which wins over 1.
    if (tb[IFLA_NUM_TX_QUEUES])
        num_tx_queues = nla_get_u32(tb[IFLA_NUM_TX_QUEUES]);
    else if (ops->get_num_tx_queues)
        num_tx_queues = ops->get_num_tx_queues();
    if (tb[IFLA_NUM_RX_QUEUES])
        num_rx_queues = nla_get_u32(tb[IFLA_NUM_RX_QUEUES]);
    else if (ops->get_num_rx_queues)
        num_rx_queues = ops->get_num_rx_queues();
    // The counts are unsigned, so a negative number from the sender arrives as a huge one and is
    // refused by the upper bound.
    if (num_tx_queues < 1 || num_tx_queues > 4096) {
        NL_SET_ERR_MSG(extack, "Invalid number of transmit queues");
        return static_cast<struct net_device *>(ERR_PTR(-EINVAL));
    }
    if (num_rx_queues < 1 || num_rx_queues > 4096) {
        NL_SET_ERR_MSG(extack, "Invalid number of receive queues");
        return static_cast<struct net_device *>(ERR_PTR(-EINVAL));
    }
    // The kind's setup function runs inside the allocation. The attributes are applied after it,
    // so the request overrides the defaults and not the other way round.
    struct net_device *dev = alloc_netdev_mqs((int)ops->priv_size, ifname, name_assign_type, ops->setup,
                                              num_tx_queues, num_rx_queues);
    if (!dev)
        return static_cast<struct net_device *>(ERR_PTR(-ENOMEM));
    dev_net_set(dev, net);
    dev->rtnl_link_ops = ops;
    // Marks the link as unfinished until rtnl_newlink has configured it and sets
    // RTNL_LINK_INITIALIZED.
    dev->rtnl_link_state = RTNL_LINK_INITIALIZING;

    if (tb[IFLA_MTU]) {
        u32 mtu = nla_get_u32(tb[IFLA_MTU]);
        // Checked against the limits that setup has just stored in the device. The device was
        // never registered, so it can simply be freed on failure.
        int err = dev_validate_mtu(dev, (int)mtu, extack);
        if (err) {
            free_netdev(dev);
            return static_cast<struct net_device *>(ERR_PTR(err));
        }
        dev->mtu = mtu;
    }
    // Stored as asked, without a check and without the driver.
    if (tb[IFLA_L2MTU])
        dev->l2mtu = nla_get_u32(tb[IFLA_L2MTU]);
    if (tb[IFLA_ADDRESS]) {
        // The attribute's own length is copied; the parser's policy has already limited it to
        // MAX_ADDR_LEN.
        memcpy(dev->dev_addr, nla_data(tb[IFLA_ADDRESS]), (size_t)nla_len(tb[IFLA_ADDRESS]));
        dev->addr_assign_type = NET_ADDR_SET;
    }
    if (tb[IFLA_BROADCAST])
        memcpy(dev->broadcast, nla_data(tb[IFLA_BROADCAST]), (size_t)nla_len(tb[IFLA_BROADCAST]));
    if (tb[IFLA_TXQLEN])
        dev->tx_queue_len = nla_get_u32(tb[IFLA_TXQLEN]);
    if (tb[IFLA_OPERSTATE])
        dev->operstate = nla_get_u8(tb[IFLA_OPERSTATE]);
    if (tb[IFLA_LINKMODE])
        dev->link_mode = nla_get_u8(tb[IFLA_LINKMODE]);
    if (tb[IFLA_GROUP])
        dev->group = (int)nla_get_u32(tb[IFLA_GROUP]);
    if (tb[IFLA_GSO_MAX_SIZE])
        dev->gso_max_size = nla_get_u32(tb[IFLA_GSO_MAX_SIZE]);
    if (tb[IFLA_GSO_MAX_SEGS])
        dev->gso_max_segs = (u16)nla_get_u32(tb[IFLA_GSO_MAX_SEGS]);
    return dev;
}

// Connects the parts: request handlers for the four link messages, the hooks through which the
// device core announces links, and the notifier for later changes. Only RTM_GETLINK has a dump
// function. Family 0 makes the handlers the general ones, not tied to an address family.
extern "C" int rtnetlink_init(void)
{
    if (rtnetlink_ready)
        return 0;
    rtnetlink_ready = true;
    rtnetlink_init_sockets();
    rtnl_register(0, RTM_GETLINK, rtnl_getlink, rtnl_dump_ifinfo, 0);
    rtnl_register(0, RTM_SETLINK, rtnl_setlink, nullptr, 0);
    rtnl_register(0, RTM_NEWLINK, rtnl_newlink, nullptr, 0);
    rtnl_register(0, RTM_DELLINK, rtnl_dellink, nullptr, 0);
    // From here on link_notify and rtmsg_ifinfo_newnet receive the device core's announcements.
    rtmsg_ifinfo_hook = link_notify;
    rtmsg_ifinfo_newnet_hook = rtmsg_ifinfo_newnet;
    return register_netdevice_notifier(&rtnetlink_dev_notifier);
}
core_initcall(rtnetlink_init);

EXPORT_SYMBOL(rtnl_create_link);
EXPORT_SYMBOL(rtmsg_ifinfo);
EXPORT_SYMBOL(if_nlmsg_size);
