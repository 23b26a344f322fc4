// 802.1Q devices: the VLAN device's private record with the board kernel's added statistics
// pointer and flag, its per-CPU statistics, and the packet's out-of-band VLAN tag.
#pragma once

#include "platform/kernel/percpu.h"
#include "platform/kernel/types.h"
#include "platform/kernel/u64_stats.h"
#include "platform/net/etherdevice.h"

// Describes a VLAN tag both inside the frame and beside it in the packet's metadata, together with
// the private state of a VLAN device. Putting a tag fills the protocol, the TCI and the present
// flag; clearing resets only the flag, so readers must test skb_vlan_tag_present before they use
// the other two. In the same way is_vlan_dev has to hold before vlan_dev_priv is used, as that is
// a bare cast of the device's private area.
#define VLAN_HLEN 4
#define VLAN_ETH_HLEN 18
#define VLAN_VID_MASK 0x0fff
#define VLAN_PRIO_MASK 0xe000
#define VLAN_PRIO_SHIFT 13
#define VLAN_CFI_MASK 0x1000
// Shares its bit with VLAN_CFI_MASK. The helpers below track presence in vlan_present instead, so
// that TCI bit keeps its own meaning and a TCI of 0 can still be a present tag.
#define VLAN_TAG_PRESENT VLAN_CFI_MASK

enum vlan_flags {
    VLAN_FLAG_REORDER_HDR = 0x1,
    VLAN_FLAG_GVRP = 0x2,
    VLAN_FLAG_LOOSE_BINDING = 0x4,
    VLAN_FLAG_MVRP = 0x8,
    VLAN_FLAG_BRIDGE_BINDING = 0x10,
    // The board kernel's flag: count received packets in extra_pcpu_stats too.
    VLAN_FLAG_EXTRA_RX_STATS = 0x80,
};

struct vlan_hdr {
    __be16 h_vlan_TCI;
    __be16 h_vlan_encapsulated_proto;
};

struct vlan_ethhdr {
    unsigned char h_dest[ETH_ALEN];
    unsigned char h_source[ETH_ALEN];
    __be16 h_vlan_proto;
    __be16 h_vlan_TCI;
    __be16 h_vlan_encapsulated_proto;
} __packed;

struct vlan_pcpu_stats {
    u64 rx_packets;
    u64 rx_bytes;
    u64 rx_multicast;
    u64 tx_packets;
    u64 tx_bytes;
    // Lets readers on 32-bit CPUs detect a 64-bit counter that changed between its two halves; the
    // u32 counters after it load in one access.
    struct u64_stats_sync syncp;
    u32 rx_errors;
    u32 tx_dropped;
};

struct vlan_priority_tci_mapping;
struct proc_dir_entry;

struct vlan_dev_priv {
    unsigned int nr_ingress_mappings;
    u32 ingress_priority_map[8];
    unsigned int nr_egress_mappings;
    struct vlan_priority_tci_mapping *egress_priority_map[16];
    __be16 vlan_proto;
    u16 vlan_id;
    u16 flags;
    struct net_device *real_dev;
    unsigned char real_dev_addr[ETH_ALEN];
    struct proc_dir_entry *dent;
    struct vlan_pcpu_stats __percpu *vlan_pcpu_stats;
    // The board kernel's addition, set by the VLAN driver; the kernel only reads it.
    struct vlan_pcpu_stats __percpu *extra_pcpu_stats;
    void *netpoll;
};

#ifdef KX_MIPS
// Pointers are 4 bytes on this target, so the build stops if a field slips in between the two
// statistics pointers.
static_assert(offsetof(struct vlan_dev_priv, extra_pcpu_stats) ==
                  offsetof(struct vlan_dev_priv, vlan_pcpu_stats) + 4,
              "extra_pcpu_stats follows vlan_pcpu_stats");
static_assert(sizeof(((struct vlan_dev_priv *)nullptr)->flags) == 2, "flags is a u16");
#endif

static inline bool is_vlan_dev(const struct net_device *dev) { return dev->priv_flags & IFF_802_1Q_VLAN; }
static inline struct vlan_dev_priv *vlan_dev_priv(const struct net_device *dev)
{
    return (struct vlan_dev_priv *)netdev_priv(dev);
}

static inline bool skb_vlan_tag_present(const struct sk_buff *skb) { return skb->vlan_present; }
static inline u16 skb_vlan_tag_get(const struct sk_buff *skb) { return skb->vlan_tci; }
// Drops the priority and CFI bits: TCI 0x6064 has priority 3 and gives ID 100.
static inline u16 skb_vlan_tag_get_id(const struct sk_buff *skb) { return skb->vlan_tci & VLAN_VID_MASK; }
static inline void __vlan_hwaccel_put_tag(struct sk_buff *skb, __be16 vlan_proto, u16 vlan_tci)
{
    skb->vlan_proto = vlan_proto;
    skb->vlan_tci = vlan_tci;
    skb->vlan_present = 1;
}
static inline void __vlan_hwaccel_clear_tag(struct sk_buff *skb) { skb->vlan_present = 0; }
static inline bool eth_type_vlan(__be16 ethertype)
{
    return ethertype == htons(ETH_P_8021Q) || ethertype == htons(ETH_P_8021AD);
}
