// Routing netlink: message types and groups, the link records (interface header, attributes,
// statistics), handler registration by message type, link kinds, notifications, and the device
// statistics and flags that link messages report.
#pragma once

#include "platform/kernel/types.h"
#include "platform/net/netdevice.h"
#include "platform/net/netlink.h"

enum {
    RTM_NEWLINK = 16,
    RTM_DELLINK,
    RTM_GETLINK,
    RTM_SETLINK,
    RTM_MAX_LINK,
};
#define RTM_NR_MSGTYPES 96

#define RTNLGRP_LINK 1

// Bits of the extended-information mask (IFLA_EXT_MASK).
#define RTEXT_FILTER_VF (1u << 0)
#define RTEXT_FILTER_BRVLAN (1u << 1)
#define RTEXT_FILTER_SKIP_STATS (1u << 3)
// The board kernel's compact link record.
#define RTEXT_FILTER_COMPACT (1u << 31)

struct rtgenmsg {
    unsigned char rtgen_family;
};

struct ifinfomsg {
    unsigned char ifi_family;
    unsigned char __ifi_pad;
    unsigned short ifi_type;
    int ifi_index;
    unsigned int ifi_flags;
    unsigned int ifi_change;
};

enum {
    IFLA_UNSPEC,
    IFLA_ADDRESS,
    IFLA_BROADCAST,
    IFLA_IFNAME,
    IFLA_MTU,
    IFLA_LINK,
    IFLA_QDISC,
    IFLA_STATS,
    IFLA_COST,
    IFLA_PRIORITY,
    IFLA_MASTER,
    IFLA_WIRELESS,
    IFLA_PROTINFO,
    IFLA_TXQLEN,
    IFLA_MAP,
    IFLA_WEIGHT,
    IFLA_OPERSTATE,
    IFLA_LINKMODE,
    IFLA_LINKINFO,
    IFLA_NET_NS_PID,
    IFLA_IFALIAS,
    IFLA_NUM_VF,
    IFLA_VFINFO_LIST,
    IFLA_STATS64,
    IFLA_VF_PORTS,
    IFLA_PORT_SELF,
    IFLA_AF_SPEC,
    IFLA_GROUP,
    IFLA_NET_NS_FD,
    IFLA_EXT_MASK,
    IFLA_PROMISCUITY,
    IFLA_NUM_TX_QUEUES,
    IFLA_NUM_RX_QUEUES,
    IFLA_CARRIER,
    IFLA_PHYS_PORT_ID,
    IFLA_CARRIER_CHANGES,
    IFLA_PHYS_SWITCH_ID,
    IFLA_LINK_NETNSID,
    IFLA_PHYS_PORT_NAME,
    IFLA_PROTO_DOWN,
    IFLA_GSO_MAX_SEGS,
    IFLA_GSO_MAX_SIZE,
    IFLA_PAD,
    IFLA_XDP,
    IFLA_EVENT,
    IFLA_NEW_NETNSID,
    IFLA_TARGET_NETNSID,
    IFLA_CARRIER_UP_COUNT,
    IFLA_CARRIER_DOWN_COUNT,
    IFLA_NEW_IFINDEX,
    IFLA_MIN_MTU,
    IFLA_MAX_MTU,
    IFLA_PROP_LIST,
    IFLA_ALT_IFNAME,
    IFLA_PERM_ADDRESS,
    // The board kernel's attributes; 55 to 199 are unused.
    IFLA_L2MTU = 200,
    IFLA_MPLS_MTU = 201,
    IFLA_PRIV_FLAGS = 202,
    __IFLA_MAX,
};
#define IFLA_MAX (__IFLA_MAX - 1)
static_assert(IFLA_MAX == 202, "link attribute arrays hold 203 entries");
// The counter attribute of the compact link record.
#define IFLA_COMPACT_STATS 255

enum {
    IFLA_INFO_UNSPEC,
    IFLA_INFO_KIND,
    IFLA_INFO_DATA,
    IFLA_INFO_XSTATS,
    IFLA_INFO_SLAVE_KIND,
    IFLA_INFO_SLAVE_DATA,
    __IFLA_INFO_MAX,
};
#define IFLA_INFO_MAX (__IFLA_INFO_MAX - 1)

enum {
    IFLA_EVENT_NONE,
    IFLA_EVENT_REBOOT,
    IFLA_EVENT_FEATURES,
    IFLA_EVENT_BONDING_FAILOVER,
    IFLA_EVENT_NOTIFY_PEERS,
    IFLA_EVENT_IGMP_RESEND,
    IFLA_EVENT_BONDING_OPTIONS,
};

enum {
    IF_OPER_UNKNOWN,
    IF_OPER_NOTPRESENT,
    IF_OPER_DOWN,
    IF_OPER_LOWERLAYERDOWN,
    IF_OPER_TESTING,
    IF_OPER_DORMANT,
    IF_OPER_UP,
};

#define IFF_LOWER_UP (1u << 16)
#define IFF_DORMANT (1u << 17)
#define IFF_ECHO (1u << 18)

#define RTNL_LINK_INITIALIZED 0
#define RTNL_LINK_INITIALIZING 1

// IFLA_STATS as this kernel sends it: 32-bit counters except the two 64-bit byte counters.
struct rtnl_link_stats {
    u32 rx_packets;
    u32 tx_packets;
    u64 rx_bytes;
    u64 tx_bytes;
    u32 rx_errors;
    u32 tx_errors;
    u32 rx_dropped;
    u32 tx_dropped;
    u32 multicast;
    u32 collisions;
    u32 unfilled[6]; // never filled; always sent as zero
    u32 rx_length_errors;
    u32 rx_over_errors;
    u32 rx_crc_errors;
    u32 rx_frame_errors;
    u32 rx_fifo_errors;
    u32 rx_missed_errors;
    u32 tx_aborted_errors;
    u32 tx_carrier_errors;
    u32 tx_fifo_errors;
    u32 tx_heartbeat_errors;
    u32 tx_window_errors;
    u32 rx_compressed;
    u32 tx_compressed;
    u32 rx_nohandler;
};
static_assert(sizeof(struct rtnl_link_stats) == 128, "");
static_assert(offsetof(struct rtnl_link_stats, rx_bytes) == 8, "");
static_assert(offsetof(struct rtnl_link_stats, tx_bytes) == 16, "");
static_assert(offsetof(struct rtnl_link_stats, rx_errors) == 24, "");
static_assert(offsetof(struct rtnl_link_stats, collisions) == 44, "");
static_assert(offsetof(struct rtnl_link_stats, rx_length_errors) == 72, "");
static_assert(offsetof(struct rtnl_link_stats, tx_aborted_errors) == 96, "");
static_assert(offsetof(struct rtnl_link_stats, rx_nohandler) == 124, "");

struct rtnl_link_stats64 {
    u64 rx_packets;
    u64 tx_packets;
    u64 rx_bytes;
    u64 tx_bytes;
    u64 rx_errors;
    u64 tx_errors;
    u64 rx_dropped;
    u64 tx_dropped;
    u64 multicast;
    u64 collisions;
    u64 rx_length_errors;
    u64 rx_over_errors;
    u64 rx_crc_errors;
    u64 rx_frame_errors;
    u64 rx_fifo_errors;
    u64 rx_missed_errors;
    u64 tx_aborted_errors;
    u64 tx_carrier_errors;
    u64 tx_fifo_errors;
    u64 tx_heartbeat_errors;
    u64 tx_window_errors;
    u64 rx_compressed;
    u64 tx_compressed;
    u64 rx_nohandler;
};
static_assert(sizeof(struct rtnl_link_stats64) == 192, "");

struct rtnl_link_ifmap {
    u64 mem_start;
    u64 mem_end;
    u64 base_addr;
    u16 irq;
    u8 dma;
    u8 port;
};

// The compact link record: the netlink header and a 140-byte payload, 156 bytes in all, with
// its 64-bit counters unpadded (so it is laid out packed, on 4-byte alignment).
struct rtnl_compact_link {
    struct nlmsghdr nlh;
    struct ifinfomsg ifi;
    u16 addr_len;  // 10: the attribute claims 6 address bytes
    u16 addr_type; // IFLA_ADDRESS
    u8 addr[8];
    u16 name_len;  // 20
    u16 name_type; // IFLA_IFNAME
    char name[16];
    u16 stats_len;  // 92
    u16 stats_type; // IFLA_COMPACT_STATS
    u32 mtu;
    u16 l2mtu;
    u16 mpls_mtu;
    u32 priv_flags;
    u32 rx_packets;
    u32 tx_packets;
    u64 rx_bytes;
    u64 tx_bytes;
    u32 rx_dropped;
    u32 tx_dropped;
    u32 rx_errors;
    u32 tx_errors;
    u32 fp_stats0;
    u32 fp_stats1;
    u64 fp_stats2;
    u64 fp_stats3;
    u64 fp_stats4;
    u32 fp_stats5_qdisc_drops;
} __attribute__((packed, aligned(4)));
#define RTNL_COMPACT_LINK_SIZE 156
#define RTNL_COMPACT_LINK_PAYLOAD (RTNL_COMPACT_LINK_SIZE - 16)
static_assert(sizeof(struct rtnl_compact_link) == RTNL_COMPACT_LINK_SIZE, "");
#ifdef KX_MIPS
#define KX_CL_OFF(f) offsetof(struct rtnl_compact_link, f)
static_assert(KX_CL_OFF(ifi) == 16 && KX_CL_OFF(ifi.ifi_type) == 18 && KX_CL_OFF(ifi.ifi_index) == 20, "");
static_assert(KX_CL_OFF(ifi.ifi_flags) == 24 && KX_CL_OFF(ifi.ifi_change) == 28, "");
static_assert(KX_CL_OFF(addr_len) == 32 && KX_CL_OFF(addr) == 36 && KX_CL_OFF(name_len) == 44, "");
static_assert(KX_CL_OFF(name) == 48 && KX_CL_OFF(stats_len) == 64 && KX_CL_OFF(mtu) == 68, "");
static_assert(KX_CL_OFF(l2mtu) == 72 && KX_CL_OFF(mpls_mtu) == 74 && KX_CL_OFF(priv_flags) == 76, "");
static_assert(KX_CL_OFF(rx_packets) == 80 && KX_CL_OFF(rx_bytes) == 88 && KX_CL_OFF(tx_bytes) == 96, "");
static_assert(KX_CL_OFF(rx_dropped) == 104 && KX_CL_OFF(tx_errors) == 116 && KX_CL_OFF(fp_stats0) == 120, "");
static_assert(KX_CL_OFF(fp_stats2) == 128 && KX_CL_OFF(fp_stats4) == 144, "");
static_assert(KX_CL_OFF(fp_stats5_qdisc_drops) == 152, "");
static_assert(sizeof(struct ifinfomsg) == 16, "");
#undef KX_CL_OFF
#endif

// A link kind that RTM_NEWLINK can create (IFLA_LINKINFO / IFLA_INFO_KIND).
struct rtnl_link_ops {
    struct list_head list;
    const char *kind;
    size_t priv_size;
    void (*setup)(struct net_device *dev);
    unsigned int maxtype;
    int (*validate)(struct nlattr *tb[], struct nlattr *data[], struct netlink_ext_ack *extack);
    int (*newlink)(struct net *src_net, struct net_device *dev, struct nlattr *tb[],
                   struct nlattr *data[], struct netlink_ext_ack *extack);
    void (*dellink)(struct net_device *dev, struct list_head *head);
    unsigned int (*get_num_tx_queues)(void);
    unsigned int (*get_num_rx_queues)(void);
};

typedef int (*rtnl_doit_func)(struct sk_buff *, struct nlmsghdr *, struct netlink_ext_ack *);
typedef int (*rtnl_dumpit_func)(struct sk_buff *, struct netlink_callback *);

extern "C" {
// Handlers per (family, message type); family 0 (PF_UNSPEC) serves every family without its own.
int rtnl_register_module(void *owner, int protocol, int msgtype, rtnl_doit_func doit,
                         rtnl_dumpit_func dumpit, unsigned int flags);
void rtnl_register(int protocol, int msgtype, rtnl_doit_func doit, rtnl_dumpit_func dumpit,
                   unsigned int flags);
int rtnl_unregister(int protocol, int msgtype);
// The routing netlink input; rtnetlink_init_sockets hands it to the netlink sockets.
void rtnetlink_rcv(struct sk_buff *skb);
void rtnetlink_init_sockets(void);

int rtnl_unicast(struct sk_buff *skb, struct net *net, u32 pid);
void rtnl_notify(struct sk_buff *skb, struct net *net, u32 pid, u32 group, struct nlmsghdr *nlh, gfp_t flags);
void rtnl_set_sk_err(struct net *net, u32 group, int error);

int rtnl_link_register(struct rtnl_link_ops *ops);
void rtnl_link_unregister(struct rtnl_link_ops *ops);
const struct rtnl_link_ops *rtnl_link_ops_get(const char *kind);

// The device's counters: the driver's 64-bit or 32-bit statistics (or dev->stats), plus the
// core's own drop counters.
struct rtnl_link_stats64 *dev_get_stats(struct net_device *dev, struct rtnl_link_stats64 *storage);
unsigned int dev_get_flags(const struct net_device *dev);

// The link notification that device registration, opening, closing and unregistration send;
// the link-message code installs it (until then nothing is sent).
extern void (*rtmsg_ifinfo_hook)(int type, struct net_device *dev, unsigned int change, gfp_t flags);
// The same for a device that leaves its namespace: the target's id and the new index.
extern void (*rtmsg_ifinfo_newnet_hook)(int type, struct net_device *dev, unsigned int change, gfp_t flags,
                                        int *new_nsid, int new_ifindex);

// Moves a registered device into `net` under RTNL: RTM_DELLINK in the old namespace, a new
// index when its own is taken, RTM_NEWLINK in the new one. -EEXIST when the name is taken there.
int dev_change_net_namespace(struct net_device *dev, struct net *net, const char *pat);
}

static inline void kx_rtmsg_ifinfo(int type, struct net_device *dev, unsigned int change)
{
    if (rtmsg_ifinfo_hook)
        rtmsg_ifinfo_hook(type, dev, change, 0);
}
