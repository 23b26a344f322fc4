// Network devices: the net_device record with the board kernel's added words, its operations,
// transmit queues and their state bits, allocation, registration, look-up and the netdevice
// notifier chain. The record keeps the platform's field order around every added word; fields
// that nothing here uses are left out.
#pragma once

#include "platform/kernel/atomic.h"
#include "platform/kernel/bitops.h"
#include "platform/kernel/jiffies.h"
#include "platform/kernel/list.h"
#include "platform/kernel/notifier.h"
#include "platform/kernel/percpu.h"
#include "platform/kernel/rwlock.h"
#include "platform/kernel/smp.h"
#include "platform/kernel/spinlock.h"
#include "platform/kernel/types.h"
#include "platform/net/net_namespace.h"
#include "platform/net/skbuff.h"

// Defines the record that stands for a network device, and the inline helpers with which drivers
// and the stack test and change its state. Control passes through function pointers in
// net_device_ops; netdev_start_xmit is where a packet is handed to the driver. Flow control is
// kept in the state bits of each netdev_queue, and transmission is serialised by its _xmit_lock
// unless the device has NETIF_F_LLTX. RTNL guards registration, and dev_hold and dev_put count
// users of a record. Outside modules depend on the order of fields and slots, which static_asserts
// check on MIPS builds.
#define IFNAMSIZ 16
// Sizes the perm_addr and broadcast arrays in net_device; an Ethernet address fills only 6 of the
// 32 bytes.
#define MAX_ADDR_LEN 32
#define NETDEV_ALIGN 32
// 65536 is one more than 16 bits can hold, so gso_max_size is an unsigned int, while 65535
// segments just fit the u16 gso_max_segs.
#define GSO_MAX_SIZE 65536
#define GSO_MAX_SEGS 65535

// Interface flags (dev->flags).
#define IFF_UP 0x1
// The values in this group are shared with user space through the interface ioctls and netlink, so
// they cannot be renumbered.
#define IFF_BROADCAST 0x2
#define IFF_DEBUG 0x4
#define IFF_LOOPBACK 0x8
#define IFF_POINTOPOINT 0x10
#define IFF_NOTRAILERS 0x20
#define IFF_RUNNING 0x40
#define IFF_NOARP 0x80
#define IFF_PROMISC 0x100
#define IFF_ALLMULTI 0x200
#define IFF_MASTER 0x400
#define IFF_SLAVE 0x800
#define IFF_MULTICAST 0x1000

// Private flags (dev->priv_flags).
#define IFF_802_1Q_VLAN (1u << 0)
// These bits belong to another word than the flags above, yet values coincide: IFF_EBRIDGE and
// IFF_BROADCAST are both 2. Testing the wrong word compiles without complaint and gives a wrong
// answer.
#define IFF_EBRIDGE (1u << 1)
#define IFF_XMIT_DST_RELEASE (1u << 5)
#define IFF_DONT_BRIDGE (1u << 6)
#define IFF_BRIDGE_PORT (1u << 9)
#define IFF_TX_SKB_SHARING (1u << 11)
#define IFF_LIVE_ADDR_CHANGE (1u << 15)
#define IFF_NO_QUEUE (1u << 19)
#define IFF_NO_RX_HANDLER (1u << 26)

// The ull suffix keeps the complement 64 bits wide; clearing a feature with a 32-bit unsigned mask
// would also clear the upper half of the feature word.
#define NETIF_F_LLTX (1ull << 12)
#define NETIF_F_HW_VLAN_CTAG_TX (1ull << 23)
#define NETIF_F_GSO_SOFTWARE (1ull << 16)

#define NET_NAME_UNKNOWN 0
#define NET_NAME_ENUM 1
#define NET_NAME_USER 3

// Transmit results of drivers and disciplines.
#define NET_XMIT_SUCCESS 0x00
#define NET_XMIT_DROP 0x01
#define NET_XMIT_CN 0x02
#define NET_XMIT_MASK 0x0f
#define NET_RX_SUCCESS 0
#define NET_RX_DROP 1

enum netdev_tx {
    // The smallest int as an enumerator makes the type signed and wide enough for a negative errno
    // to travel through the same return value.
    __NETDEV_TX_MIN = -0x7fffffff - 1,
    NETDEV_TX_OK = 0x00,
    NETDEV_TX_BUSY = 0x10,
};
typedef enum netdev_tx netdev_tx_t;

// True when the packet needs no retry by the caller. Success (0), NET_XMIT_CN (2) and negative
// errors all lie below 15; NETDEV_TX_BUSY is 16, so it gives false and the caller still owns the
// packet.
static inline bool dev_xmit_complete(int rc) { return rc < NET_XMIT_MASK; }

// Device state bits (dev->state).
enum netdev_state_t {
    // Bit numbers for test_bit and its relatives, not masks: __LINK_STATE_NOCARRIER is 2 and so
    // stands for the value 4 in dev->state.
    __LINK_STATE_START,
    __LINK_STATE_PRESENT,
    __LINK_STATE_NOCARRIER,
    __LINK_STATE_LINKWATCH_PENDING,
    __LINK_STATE_DORMANT,
};

// Transmit queue state bits (txq->state).
enum netdev_queue_state_t {
    // Also bit numbers; the QUEUE_STATE_ macros below turn them into masks for testing several at
    // once.
    __QUEUE_STATE_DRV_XOFF,
    __QUEUE_STATE_STACK_XOFF,
    __QUEUE_STATE_FROZEN,
};
#define QUEUE_STATE_DRV_XOFF (1u << __QUEUE_STATE_DRV_XOFF)
#define QUEUE_STATE_STACK_XOFF (1u << __QUEUE_STATE_STACK_XOFF)
#define QUEUE_STATE_FROZEN (1u << __QUEUE_STATE_FROZEN)
// The single masks are 1, 2 and 4, which makes this one 3, the next 7 and the last 5. The last
// leaves out the stack's own stop bit.
#define QUEUE_STATE_ANY_XOFF (QUEUE_STATE_DRV_XOFF | QUEUE_STATE_STACK_XOFF)
#define QUEUE_STATE_ANY_XOFF_OR_FROZEN (QUEUE_STATE_ANY_XOFF | QUEUE_STATE_FROZEN)
#define QUEUE_STATE_DRV_XOFF_OR_FROZEN (QUEUE_STATE_DRV_XOFF | QUEUE_STATE_FROZEN)

struct net_device;
struct Qdisc;
struct ifreq;
struct neigh_parms;
struct netlink_ext_ack;
struct rtnl_link_stats64;
struct ethtool_ops;
struct header_ops;
struct rtnl_link_ops;
struct netdev_sysfs;

struct netdev_queue {
    struct net_device *dev;
    struct Qdisc *qdisc;
    struct Qdisc *qdisc_sleeping;
    u32 tx_maxrate;
    u32 trans_timeout;
    struct net_device *sb_dev;
    // Starts a new cache line, so that CPUs fighting over the lock do not keep evicting the fields
    // above it.
    spinlock_t _xmit_lock __aligned(SMP_CACHE_BYTES);
    int xmit_lock_owner; // CPU holding _xmit_lock, -1 when free
    u32 trans_start;
    // Changed with atomic bit operations because several contexts may stop and start a queue at
    // once; a plain read of the word is enough to test several bits together.
    u32 state;
} __aligned(SMP_CACHE_BYTES);

// Slot order is binary interface: a module built against this table finds each function by its
// offset. A new slot in the middle would shift the later ones and make such a module fill or call
// the wrong function.
struct net_device_ops {
    int (*ndo_init)(struct net_device *dev);
    void (*ndo_uninit)(struct net_device *dev);
    int (*ndo_open)(struct net_device *dev);
    int (*ndo_stop)(struct net_device *dev);
    netdev_tx_t (*ndo_start_xmit)(struct sk_buff *skb, struct net_device *dev);
    // The board kernel's slots for the fast-path modules; the kernel never calls them.
    void *ndo_fp_op1;
    void *ndo_fp_op2;
    netdev_features_t (*ndo_features_check)(struct sk_buff *skb, struct net_device *dev,
                                            netdev_features_t features);
    u16 (*ndo_select_queue)(struct net_device *dev, struct sk_buff *skb, struct net_device *sb_dev);
    void (*ndo_change_rx_flags)(struct net_device *dev, int flags);
    void (*ndo_set_rx_mode)(struct net_device *dev);
    int (*ndo_set_mac_address)(struct net_device *dev, void *addr);
    int (*ndo_validate_addr)(struct net_device *dev);
    int (*ndo_do_ioctl)(struct net_device *dev, struct ifreq *ifr, int cmd);
    int (*ndo_set_config)(struct net_device *dev, void *map);
    int (*ndo_change_mtu)(struct net_device *dev, int new_mtu);
    // The board kernel's slot: called only by the L2-MTU ioctl.
    int (*ndo_change_l2mtu)(struct net_device *dev, int l2mtu);
    int (*ndo_neigh_setup)(struct net_device *dev, struct neigh_parms *parms);
    void (*ndo_tx_timeout)(struct net_device *dev);
    // Fills storage that the caller owns, whereas ndo_get_stats returns a pointer to the driver's
    // counters, which must stay valid after the call.
    void (*ndo_get_stats64)(struct net_device *dev, struct rtnl_link_stats64 *storage);
    bool (*ndo_has_offload_stats)(const struct net_device *dev, int attr_id);
    int (*ndo_get_offload_stats)(int attr_id, const struct net_device *dev, void *attr_data);
    struct net_device_stats *(*ndo_get_stats)(struct net_device *dev);
    int (*ndo_vlan_rx_add_vid)(struct net_device *dev, __be16 proto, u16 vid);
    int (*ndo_vlan_rx_kill_vid)(struct net_device *dev, __be16 proto, u16 vid);
    int (*ndo_setup_tc)(struct net_device *dev, int type, void *type_data);
    netdev_features_t (*ndo_fix_features)(struct net_device *dev, netdev_features_t features);
    int (*ndo_set_features)(struct net_device *dev, netdev_features_t features);
    int (*ndo_get_iflink)(const struct net_device *dev);
};

// Embedded in net_device as stats, and also the type that ndo_get_stats returns. The counters are
// plain integers, so an increment from two CPUs at once can lose a count.
struct net_device_stats {
    ulong32 rx_packets;
    ulong32 tx_packets;
    ulong32 rx_bytes;
    ulong32 tx_bytes;
    ulong32 rx_errors;
    ulong32 tx_errors;
    ulong32 rx_dropped;
    ulong32 tx_dropped;
    ulong32 multicast;
    ulong32 collisions;
    ulong32 rx_length_errors;
    ulong32 rx_over_errors;
    ulong32 rx_crc_errors;
    ulong32 rx_frame_errors;
    ulong32 rx_fifo_errors;
    ulong32 rx_missed_errors;
    ulong32 tx_aborted_errors;
    ulong32 tx_carrier_errors;
    ulong32 tx_fifo_errors;
    ulong32 tx_heartbeat_errors;
    ulong32 tx_window_errors;
    ulong32 rx_compressed;
    ulong32 tx_compressed;
};

// The start of the fast-path modules' per-CPU counter block behind fp_pcpu_stats: the kernel knows
// only the tenth 32-bit word; the rest is theirs.
struct fp_pcpu_stats {
    // Nine words of 4 bytes put fp_port_drops at byte 36, as the assertion below requires.
    u32 fp_reserved[9];
    u32 fp_port_drops;
};
#ifdef KX_MIPS
static_assert(offsetof(struct fp_pcpu_stats, fp_port_drops) == 36, "fp_port_drops is word 10");
#endif

enum rx_handler_result {
    RX_HANDLER_CONSUMED,
    RX_HANDLER_ANOTHER,
    RX_HANDLER_EXACT,
    RX_HANDLER_PASS,
};
typedef enum rx_handler_result rx_handler_result_t;
// The handler gets the address of the caller's packet pointer and may replace the packet, so the
// caller must read the pointer again afterwards.
typedef rx_handler_result_t rx_handler_func_t(struct sk_buff **pskb);

enum netdev_reg_state {
    // Zero on purpose: a freshly zeroed record is in this state without being written.
    NETREG_UNINITIALIZED = 0,
    NETREG_REGISTERED,
    NETREG_UNREGISTERING,
    NETREG_UNREGISTERED,
    NETREG_RELEASED,
    NETREG_DUMMY,
};

#define TC_MAX_QUEUE 16
#define TC_BITMASK 15
// A range of transmit queues for one traffic class: count 4 with offset 8 means queues 8 to 11.
struct netdev_tc_txq {
    u16 count;
    u16 offset;
};

// Allocated zeroed by alloc_netdev_mqs with the driver's private area behind it, so it must not be
// embedded or copied where netdev_priv is used. Fields up to the fast-path block and beyond are
// found by offset in outside modules; insert nothing without checking the assertions that follow.
struct net_device {
    // The 16 bytes include the terminating zero, leaving 15 characters for a name.
    char name[IFNAMSIZ];
    void *name_node;
    void *ifalias;
    ulong32 mem_end;
    ulong32 mem_start;
    ulong32 base_addr;
    int irq;
    u32 state;

    struct list_head dev_list;
    struct list_head napi_list;
    struct list_head unreg_list;
    struct list_head close_list;
    struct list_head ptype_all;
    struct list_head ptype_specific;
    struct {
        struct list_head upper;
        struct list_head lower;
    } adj_list;

    netdev_features_t features;
    netdev_features_t hw_features;
    netdev_features_t wanted_features;
    netdev_features_t vlan_features;
    netdev_features_t hw_enc_features;
    netdev_features_t mpls_features;
    netdev_features_t gso_partial_features;

    int ifindex;
    int group;

    struct net_device_stats stats;
    // Atomic, unlike the counters in stats, so that several CPUs can count drops without a common
    // lock.
    atomic_long_t rx_dropped;
    atomic_long_t tx_dropped;
    atomic_long_t rx_nohandler;
    atomic_t carrier_up_count;
    atomic_t carrier_down_count;

    const struct net_device_ops *netdev_ops;
    const struct ethtool_ops *ethtool_ops;
    const struct header_ops *header_ops;

    unsigned int flags;
    unsigned int priv_flags;
    unsigned short gflags;
    unsigned short padded;
    unsigned char operstate;
    unsigned char link_mode;
    unsigned char if_port;
    unsigned char dma;

    unsigned int mtu;
    // The board kernel's link-layer and MPLS MTU; 0 = unset.
    u32 l2mtu;
    // mtu, l2mtu, mpls_mtu and min_mtu must stay four adjacent words; the assertions below check
    // each step.
    u32 mpls_mtu;
    unsigned int min_mtu;
    unsigned int max_mtu;
    unsigned short type;
    unsigned short hard_header_len;
    unsigned char min_header_len;
    unsigned short needed_headroom;
    unsigned short needed_tailroom;

    unsigned char perm_addr[MAX_ADDR_LEN];
    unsigned char addr_assign_type;
    unsigned char addr_len;
    unsigned char upper_level;
    unsigned char lower_level;
    unsigned short neigh_priv_len;
    unsigned short dev_id;
    unsigned short dev_port;
    spinlock_t addr_list_lock;
    unsigned char name_assign_type;
    bool uc_promisc;
    unsigned int promiscuity;
    unsigned int allmulti;

    void *ip_ptr;
    void *ip6_ptr;

    // A pointer, not an array: it must refer to at least six readable bytes before the device
    // appears in sysfs, because address_show reads that many.
    unsigned char *dev_addr;
    void *_rx;
    unsigned int num_rx_queues;
    unsigned int real_num_rx_queues;
    void *xdp_prog;
    ulong32 gro_flush_timeout;
    rx_handler_func_t *rx_handler;
    void *rx_handler_data;
    struct netdev_queue *ingress_queue;
    unsigned char broadcast[MAX_ADDR_LEN];
    struct hlist_node index_hlist;

    // Opens the transmit part of the record on its own cache line, apart from the receive fields
    // above.
    struct netdev_queue *_tx __aligned(SMP_CACHE_BYTES);
    // The number of entries allocated in _tx and therefore the bound for an index. The loops here
    // and in net_sysfs.cpp run to this count, not to real_num_tx_queues.
    unsigned int num_tx_queues;
    unsigned int real_num_tx_queues;
    struct Qdisc *qdisc;
    unsigned int tx_queue_len;
    spinlock_t tx_global_lock;
    int watchdog_timeo;

    atomic_t refcnt; // the platform keeps it per CPU; one counter does here
    struct list_head todo_list;
    struct list_head link_watch_list;
    u8 reg_state; // enum netdev_reg_state
    bool dismantle;
    u16 rtnl_link_state;
    bool needs_free_netdev;
    void (*priv_destructor)(struct net_device *dev);

    struct net *nd_net;
    // One pointer under four names. A driver can use only one of them, since writing any of them
    // replaces the others.
    union {
        void *ml_priv;
        void *lstats;
        void *tstats;
        void *dstats;
    };
    void *dev_parent; // the platform embeds a struct device; only its parent is kept
    // Null until kx_netdev_sysfs_init has run and again once the NETDEV_UNREGISTER handler has let
    // go of the record, so users test it first.
    struct netdev_sysfs *sysfs_dev; // the platform embeds it: the class device under /sys/class/net
    const void *sysfs_groups[4];
    const struct rtnl_link_ops *rtnl_link_ops;

    unsigned int gso_max_size;
    u16 gso_max_segs;

    // The board kernel's fast-path block: storage for outside modules. The kernel writes only
    // fp_port_drops in the current CPU's block behind fp_pcpu_stats, and fp_conf by ioctl.
    u32 fp_conf;
    u32 fp_reserved_a[7];
    // A per-CPU pointer, which must be turned into a CPU's own address with the per-CPU accessors
    // before it is dereferenced.
    struct fp_pcpu_stats __percpu *fp_pcpu_stats;
    u32 fp_reserved_b[11];
    u64 fp_link_stats[6] __aligned(8);
    u32 fp_reserved_c[10];
    struct net_device *port_next;

    s16 num_tc;
    struct netdev_tc_txq tc_to_txq[TC_MAX_QUEUE];
    // Indexed by priority masked with TC_BITMASK, giving 16 entries for the values 0 to 15.
    u8 prio_tc_map[TC_BITMASK + 1];
    void *phydev;
    void *sfp_bus;
    void *qdisc_tx_busylock;
    void *qdisc_running_key;
    bool proto_down;
    unsigned wol_enabled : 1;
} __aligned(NETDEV_ALIGN);

#ifdef KX_MIPS
// The checks are limited to MIPS builds because they assume 4-byte pointers; where pointers have 8
// bytes, the size and distance tests would fail.
#define KX_NETDEV_OFF(f) offsetof(struct net_device, f)
static_assert(KX_NETDEV_OFF(l2mtu) == KX_NETDEV_OFF(mtu) + 4, "l2mtu follows mtu");
static_assert(KX_NETDEV_OFF(mpls_mtu) == KX_NETDEV_OFF(l2mtu) + 4, "mpls_mtu follows l2mtu");
static_assert(KX_NETDEV_OFF(min_mtu) == KX_NETDEV_OFF(mpls_mtu) + 4, "min_mtu follows mpls_mtu");
// The u16 gso_max_segs is followed by padding up to a word: with it at offset 1000, 1002 rounds up
// to 1004 for fp_conf.
static_assert(KX_NETDEV_OFF(fp_conf) == ALIGN(KX_NETDEV_OFF(gso_max_segs) + 2, 4u),
              "the fast-path block starts at the word after gso_max_segs");
static_assert(KX_NETDEV_OFF(fp_reserved_a) == KX_NETDEV_OFF(fp_conf) + 4, "");
static_assert(sizeof(((struct net_device *)nullptr)->fp_reserved_a) == 7 * 4, "");
// One word for fp_conf and seven reserved ones come first: 4 + 28 = 32.
static_assert(KX_NETDEV_OFF(fp_pcpu_stats) == KX_NETDEV_OFF(fp_conf) + 32, "");
static_assert(sizeof(((struct net_device *)nullptr)->fp_pcpu_stats) == 4, "");
static_assert(KX_NETDEV_OFF(fp_reserved_b) == KX_NETDEV_OFF(fp_conf) + 36, "");
static_assert(sizeof(((struct net_device *)nullptr)->fp_reserved_b) == 11 * 4, "");
// Up to here the block takes 36 + 44 = 80 bytes. With fp_conf at 1004 that ends at 1084, and the
// 64-bit counters start at 1088 after 4 bytes of padding.
static_assert(KX_NETDEV_OFF(fp_link_stats) == ALIGN(KX_NETDEV_OFF(fp_conf) + 80, 8u),
              "fp_link_stats follows fp_reserved_b at the next 8-byte boundary");
static_assert(KX_NETDEV_OFF(fp_link_stats) % 8 == 0, "");
static_assert(sizeof(((struct net_device *)nullptr)->fp_link_stats) == 6 * 8, "");
static_assert(KX_NETDEV_OFF(fp_reserved_c) == KX_NETDEV_OFF(fp_link_stats) + 48, "");
static_assert(sizeof(((struct net_device *)nullptr)->fp_reserved_c) == 10 * 4, "");
static_assert(KX_NETDEV_OFF(port_next) == KX_NETDEV_OFF(fp_reserved_c) + 40, "");
static_assert(KX_NETDEV_OFF(num_tc) == KX_NETDEV_OFF(port_next) + 4, "num_tc follows the block");
#define KX_NDO_OFF(f) offsetof(struct net_device_ops, f)
// Proves that the two added slots sit directly between ndo_start_xmit and ndo_features_check, each
// one pointer wide.
static_assert(KX_NDO_OFF(ndo_fp_op1) == KX_NDO_OFF(ndo_start_xmit) + 4, "");
static_assert(KX_NDO_OFF(ndo_fp_op2) == KX_NDO_OFF(ndo_fp_op1) + 4, "");
static_assert(KX_NDO_OFF(ndo_features_check) == KX_NDO_OFF(ndo_fp_op2) + 4, "");
static_assert(KX_NDO_OFF(ndo_change_l2mtu) == KX_NDO_OFF(ndo_change_mtu) + 4, "");
static_assert(KX_NDO_OFF(ndo_neigh_setup) == KX_NDO_OFF(ndo_change_l2mtu) + 4, "");
#undef KX_NETDEV_OFF
#undef KX_NDO_OFF
#endif

// The board kernel's per-CPU words for outside drivers (defined in net/core/dev.cpp): the port
// device of the packet this CPU is receiving, and storage the kernel never touches.
extern "C" {
// C linkage keeps the symbol names unmangled, so that drivers written in C can link to them.
DECLARE_PER_CPU(struct net_device *, per_cpu_port);
DECLARE_PER_CPU(int, per_cpu_netif_receive_depth);
}

// Netdevice notifier events.
enum netdev_cmd {
    // Numbering starts at 1 and follows the order of the list, so a new event may only go at the
    // end; one inserted earlier would renumber what modules compare against.
    NETDEV_UP = 1,
    NETDEV_DOWN,
    NETDEV_REBOOT,
    NETDEV_CHANGE,
    NETDEV_REGISTER,
    NETDEV_UNREGISTER,
    NETDEV_CHANGEMTU,
    NETDEV_CHANGEADDR,
    NETDEV_PRE_CHANGEADDR,
    NETDEV_GOING_DOWN,
    NETDEV_CHANGENAME,
    NETDEV_FEAT_CHANGE,
    NETDEV_BONDING_FAILOVER,
    NETDEV_PRE_UP,
    NETDEV_PRE_TYPE_CHANGE,
    NETDEV_POST_TYPE_CHANGE,
    NETDEV_POST_INIT,
    NETDEV_RELEASE,
    NETDEV_NOTIFY_PEERS,
    NETDEV_JOIN,
    NETDEV_CHANGEUPPER,
    NETDEV_RESEND_IGMP,
    NETDEV_PRECHANGEMTU,
    NETDEV_CHANGEINFODATA,
    NETDEV_BONDING_INFO,
    NETDEV_PRECHANGEUPPER,
    NETDEV_CHANGELOWERSTATE,
    NETDEV_UDP_TUNNEL_PUSH_INFO,
    NETDEV_UDP_TUNNEL_DROP_INFO,
    NETDEV_CHANGE_TX_QUEUE_LEN,
    NETDEV_CVLAN_FILTER_PUSH_INFO,
    NETDEV_CVLAN_FILTER_DROP_INFO,
    NETDEV_SVLAN_FILTER_PUSH_INFO,
    NETDEV_SVLAN_FILTER_DROP_INFO,
    // The board kernel's events: a device's L2 MTU or MPLS MTU changed.
    NETDEV_CHANGEL2MTU,
    NETDEV_CHANGEMPLSMTU,
};
// Catches an event added or removed above, which would move the last two values.
static_assert(NETDEV_CHANGEL2MTU == 35 && NETDEV_CHANGEMPLSMTU == 36, "");

// What the void pointer of a netdevice notifier points to. Handlers get at the device through
// netdev_notifier_info_to_dev and must not cast the pointer to net_device itself.
struct netdev_notifier_info {
    struct net_device *dev;
    struct netlink_ext_ack *extack;
};

static inline struct net_device *netdev_notifier_info_to_dev(const struct netdev_notifier_info *info)
{
    return info->dev;
}

extern "C" {
// A zeroed record with `sizeof_priv` bytes of private area behind it (netdev_priv), `txqs`
// transmit queues, named `name` (a "%d" is filled in at registration), then setup(dev).
struct net_device *alloc_netdev_mqs(int sizeof_priv, const char *name,
                                    unsigned char name_assign_type,
                                    void (*setup)(struct net_device *), unsigned int txqs,
                                    unsigned int rxqs);
// Frees a record never registered or already unregistered (the latter after the teardown).
void free_netdev(struct net_device *dev);

int register_netdevice(struct net_device *dev);   // under RTNL
int register_netdev(struct net_device *dev);      // takes RTNL
void unregister_netdevice_queue(struct net_device *dev, struct list_head *head); // under RTNL
void unregister_netdev(struct net_device *dev);   // takes RTNL
// Devices unregistered under RTNL and waiting for their release; changed under RTNL.
extern struct list_head net_todo_list;
// With RTNL held: takes over net_todo_list, releases RTNL, waits until each device is no longer
// held, runs its destructor and frees it as asked.
void netdev_run_todo(void);
// Devices freed so far (for tests: a freed record can no longer be looked at).
u32 kx_netdevs_freed(void);

int dev_open(struct net_device *dev, struct netlink_ext_ack *extack);
void dev_close(struct net_device *dev);

struct net_device *__dev_get_by_name(struct net *net, const char *name);
struct net_device *dev_get_by_name(struct net *net, const char *name);
struct net_device *__dev_get_by_index(struct net *net, int ifindex);
struct net_device *dev_get_by_index(struct net *net, int ifindex);
struct net_device *dev_get_by_index_rcu(struct net *net, int ifindex);
bool dev_valid_name(const char *name);
int dev_alloc_name(struct net_device *dev, const char *name);

int register_netdevice_notifier(struct notifier_block *nb);
// The same for a caller that holds RTNL already.
int register_netdevice_notifier_locked(struct notifier_block *nb);
int unregister_netdevice_notifier(struct notifier_block *nb);
int call_netdevice_notifiers(unsigned long val, struct net_device *dev);
int call_netdevice_notifiers_info(unsigned long val, struct netdev_notifier_info *info);

void netif_tx_wake_queue(struct netdev_queue *dev_queue);
void netif_carrier_on(struct net_device *dev);
void netif_carrier_off(struct net_device *dev);
}

// Passes no list, for a caller with a single device to take down. RTNL must be held, as for the
// function behind it.
#define unregister_netdevice(dev) unregister_netdevice_queue((dev), nullptr)

// The private area begins at the record's size rounded up to 32 bytes, so this is pure arithmetic
// and valid only for a record from alloc_netdev_mqs or its wrapper. With a private size of 0 the
// result must not be dereferenced.
static inline void *netdev_priv(const struct net_device *dev)
{
    return (char *)dev + ALIGN(sizeof(struct net_device), (size_t)NETDEV_ALIGN);
}

static inline struct net_device *alloc_netdev(int sizeof_priv, const char *name,
                                              unsigned char name_assign_type,
                                              void (*setup)(struct net_device *))
{
    // One transmit and one receive queue; a driver with more calls alloc_netdev_mqs itself.
    return alloc_netdev_mqs(sizeof_priv, name, name_assign_type, setup, 1, 1);
}

static inline struct net *dev_net(const struct net_device *dev) { return dev->nd_net; }
static inline void dev_net_set(struct net_device *dev, struct net *net) { dev->nd_net = net; }
// Keeps the record from being released while a pointer to it is stored. Each hold needs its own
// dev_put, or netdev_run_todo goes on waiting for the device.
static inline void dev_hold(struct net_device *dev) { atomic_inc(&dev->refcnt); }
// Only counts down and frees nothing at zero; the release is done by netdev_run_todo. The pointer
// must not be used after this call.
static inline void dev_put(struct net_device *dev) { atomic_dec(&dev->refcnt); }
// Stores the bare pointer and takes no reference, so the parent has to outlive the device.
#define SET_NETDEV_DEV(net, pdev) ((net)->dev_parent = (pdev))

static inline bool netif_running(const struct net_device *dev)
{
    return test_bit(__LINK_STATE_START, &dev->state);
}
// The bit means that the carrier is missing, hence the negation: a zeroed record counts as having
// a carrier until netif_carrier_off is called.
static inline bool netif_carrier_ok(const struct net_device *dev)
{
    return !test_bit(__LINK_STATE_NOCARRIER, &dev->state);
}
static inline bool netif_device_present(struct net_device *dev)
{
    return test_bit(__LINK_STATE_PRESENT, &dev->state);
}

extern "C" rwlock_t dev_base_lock;
// The list must not change during the walk, so hold RTNL or dev_base_lock around it.
#define for_each_netdev(net, d) list_for_each_entry(d, &(net)->dev_base_head, dev_list)
// Fetches the next entry in advance into n, so the loop body may remove the current device from
// the list.
#define for_each_netdev_safe(net, d, n) list_for_each_entry_safe(d, n, &(net)->dev_base_head, dev_list)
#define for_each_netdev_rcu(net, d) for_each_netdev(net, d)

// Transmit queues.
static inline struct netdev_queue *netdev_get_tx_queue(const struct net_device *dev, unsigned int index)
{
    return &dev->_tx[index];
}
static inline struct netdev_queue *skb_get_tx_queue(const struct net_device *dev, const struct sk_buff *skb)
{
    return netdev_get_tx_queue(dev, skb_get_queue_mapping(skb));
}
#define netdev_for_each_tx_queue_idx(dev, i) for ((i) = 0; (i) < (dev)->num_tx_queues; (i)++)

// Only clears the driver's stop bit and schedules nothing. Packets already waiting need
// netif_tx_wake_queue to get moving again.
static inline void netif_tx_start_queue(struct netdev_queue *q) { clear_bit(__QUEUE_STATE_DRV_XOFF, &q->state); }
static inline void netif_tx_stop_queue(struct netdev_queue *q) { set_bit(__QUEUE_STATE_DRV_XOFF, &q->state); }
static inline bool netif_tx_queue_stopped(const struct netdev_queue *q)
{
    return test_bit(__QUEUE_STATE_DRV_XOFF, &q->state);
}
// True if either the driver or the stack has stopped the queue; a frozen queue alone gives false,
// because state 4 masked with 3 is 0.
static inline bool netif_xmit_stopped(const struct netdev_queue *q) { return q->state & QUEUE_STATE_ANY_XOFF; }
static inline bool netif_xmit_frozen_or_stopped(const struct netdev_queue *q)
{
    return q->state & QUEUE_STATE_ANY_XOFF_OR_FROZEN;
}
// Ignores a stop by the stack: state 2 gives false here but true in netif_xmit_frozen_or_stopped.
static inline bool netif_xmit_frozen_or_drv_stopped(const struct netdev_queue *q)
{
    return q->state & QUEUE_STATE_DRV_XOFF_OR_FROZEN;
}
// This and the next three helpers act on queue 0 alone, which suits a device with a single queue.
// A driver with several has to name the queue it means.
static inline void netif_start_queue(struct net_device *dev) { netif_tx_start_queue(netdev_get_tx_queue(dev, 0)); }
static inline void netif_stop_queue(struct net_device *dev) { netif_tx_stop_queue(netdev_get_tx_queue(dev, 0)); }
static inline void netif_wake_queue(struct net_device *dev) { netif_tx_wake_queue(netdev_get_tx_queue(dev, 0)); }
static inline bool netif_queue_stopped(const struct net_device *dev)
{
    return netif_tx_queue_stopped(netdev_get_tx_queue(dev, 0));
}
// Covers each allocated queue, including those beyond real_num_tx_queues.
static inline void netif_tx_start_all_queues(struct net_device *dev)
{
    for (unsigned int i = 0; i < dev->num_tx_queues; i++)
        netif_tx_start_queue(netdev_get_tx_queue(dev, i));
}

// cpu must be the current CPU, and bottom halves must be off already, since the plain lock leaves
// them as they are. The owner is written after the lock is won, so a waiting CPU does not
// overwrite the holder's number.
static inline void __netif_tx_lock(struct netdev_queue *txq, int cpu)
{
    spin_lock(&txq->_xmit_lock);
    txq->xmit_lock_owner = cpu;
}
static inline void __netif_tx_unlock(struct netdev_queue *txq)
{
    // The owner is reset while the lock is still held. Done after the unlock, it could wipe out
    // the number that the next holder has just written.
    txq->xmit_lock_owner = -1;
    spin_unlock(&txq->_xmit_lock);
}
static inline void __netif_tx_lock_bh(struct netdev_queue *txq)
{
    spin_lock_bh(&txq->_xmit_lock);
    // Read under the lock, when bottom halves and preemption are off, so the number cannot go
    // stale through migration to another CPU.
    txq->xmit_lock_owner = smp_processor_id();
}
static inline void __netif_tx_unlock_bh(struct netdev_queue *txq)
{
    // Same order as in __netif_tx_unlock: owner first, then the lock.
    txq->xmit_lock_owner = -1;
    spin_unlock_bh(&txq->_xmit_lock);
}
// A device with NETIF_F_LLTX does its own locking, so its queue lock is not taken; the owner is
// recorded all the same, letting code that compares it with the current CPU work for both kinds.
// Bottom halves must be off.
#define HARD_TX_LOCK(dev, txq, cpu)                                                            \
    do {                                                                                       \
        if (((dev)->features & NETIF_F_LLTX) == 0)                                             \
            __netif_tx_lock(txq, cpu);                                                         \
        else                                                                                   \
            (txq)->xmit_lock_owner = (cpu);                                                    \
    } while (0)
// Tests the same feature bit as HARD_TX_LOCK, so the bit must not change between the two, or a
// lock would stay held or be released without being taken.
#define HARD_TX_UNLOCK(dev, txq)                                                               \
    do {                                                                                       \
        if (((dev)->features & NETIF_F_LLTX) == 0)                                             \
            __netif_tx_unlock(txq);                                                            \
        else                                                                                   \
            (txq)->xmit_lock_owner = -1;                                                       \
    } while (0)

// Per-CPU state of the receive and transmit paths (defined in the network core): the packets this
// CPU has received, its transmit recursion depth and the more-to-follow flag of the packet that
// the driver is being handed.
struct softnet_data {
    unsigned int processed;
    // Belongs to the running CPU, so it needs no lock, but it must be used where the task cannot
    // migrate.
    struct {
        u16 recursion;
        u8 more;
    } xmit;
};
extern "C" {
DECLARE_PER_CPU(struct softnet_data, softnet_data);
}

// True while the driver's transmit is handed a packet that more packets follow.
static inline bool netdev_xmit_more(void) { return this_cpu_read(softnet_data.xmit.more); }

// Hands one packet to the driver and passes its result on unchanged. The caller must have taken
// the queue with HARD_TX_LOCK or an equivalent, and keeps the packet when NETDEV_TX_BUSY comes
// back.
static inline netdev_tx_t netdev_start_xmit(struct sk_buff *skb, struct net_device *dev,
                                            struct netdev_queue *txq, bool more)
{
    // Written for each packet before the driver runs, so netdev_xmit_more never sees a value left
    // by an earlier one. A driver may put off notifying its hardware while this is true.
    this_cpu_write(softnet_data.xmit.more, more);
    netdev_tx_t rc = dev->netdev_ops->ndo_start_xmit(skb, dev);
    // Only an accepted packet refreshes the time stamp, so a queue that keeps answering busy grows
    // old and can be recognised as stuck. The stamp is cut to 32 bits; ages must be computed in
    // 32-bit arithmetic to survive wrap-around.
    if (rc == NETDEV_TX_OK)
        txq->trans_start = (u32)jiffies;
    return rc;
}
