// Stand-in of the switch framework module: switch type records and their registration, switch
// instances and ports made from a fixture (the board's own switch from the device tree:
// switch_board.h), the lifecycle calls of a type's operations, the per-switch restart work on
// system_wq and MIB polling from process context.
#pragma once

#include "platform/kernel/of.h"
#include "platform/kernel/types.h"
#include "platform/kernel/workqueue.h"
#include "platform/modules/phyassist.h"
#include "platform/modules/socether.h"
#include "platform/net/mii.h"

struct net_device;
struct kx_mdio_bus;


struct switch_instance;
struct switch_port;

#define SWITCH_HW_PORTS 7
#define SWITCH_MAX_CPU_PORTS 2
#define SWITCH_COUNTERS 128

// Counter object: which counters the port supports, then one 64-bit counter per id.
struct switch_counters {
    u64 supported[SWITCH_COUNTERS / 64];
    u64 counter[SWITCH_COUNTERS];
};

// The framework's view of a frame handed to the tag operations. `head` is the start of the buffer
// the frame lies in (data - head is the headroom), NULL when the caller does not say.
struct switch_packet {
    u8 *data;
    u16 len;
    u8 *head;
};

// Address entry of a static address-table operation.
struct switch_fdb_entry {
    u16 vid;
    u8 mac[6];
    u8 add; // 0 = delete
};

// MIB descriptor: flags (0xffff ends a list), counter id (-1: not read), name.
struct switch_mib_desc {
    u16 flags;
    s16 id;
    const char *name;
};
#define SWITCH_MIB_END 0xffffu

// Switch type record. Slot numbers in the comments count from 1 after the PHY operations record.
struct switch_type {
    struct switch_type *next; // framework list linkage
    struct switch_type *prev;
    u32 type_id;
    u32 fw_const1;
    u32 fw_const2;
    u32 fw_const3;
    u32 max_frame_size;
    u32 priv_size;
    u32 fw_const4;
    u32 fw_const5;
    u32 fw_const6;
    const struct switch_mib_desc *mib_list;
    const struct phyassist_ops *phy_ops;

    void (*port_set_rate)(struct switch_port *port, u32 egress, u32 ingress);          // 1
    void (*set_port_matrix)(struct switch_port *port, u32 unused, const u32 *mask);    // 2
    void (*slot3)(void);
    void (*port_mac_off)(struct switch_instance *sw, struct switch_port *port, int keep); // 4
    void (*slot5)(void);
    void (*slot6)(void);
    void (*tx_tag)(struct switch_port *port, struct switch_packet *pkt, int lookup);   // 7
    void (*port_mac_update)(struct switch_port *port);                                 // 8
    void (*port_serdes_caps)(struct switch_port *port, void *buf);                     // 9
    void (*port_stp_set)(struct switch_port *port, u32 msti, u32 state);               // 10
    void (*vlan_config)(struct switch_instance *sw, u32 *config);                      // 11
    void (*set_ageing)(struct switch_instance *sw, u32 seconds);                       // 12
    void (*port_set_flood)(struct switch_port *port, u32 learning, u32 ucast, u32 mcast,
                           u32 bcast);                                                 // 13
    void (*fdb_flush_port)(struct switch_port *port, u32 vid);                         // 14
    void (*vlan_add)(struct switch_instance *sw, struct switch_port *port, u32 vid,
                     u32 flags);                                                       // 15
    void (*vlan_del)(struct switch_instance *sw, struct switch_port *port, u32 vid);   // 16
    void (*port_vlan_mode)(struct switch_port *port, u32 mode, u32 secure);            // 17
    void (*msti_set)(struct switch_instance *sw, u32 msti, u32 vid);                   // 18
    void (*slot19)(void);
    void (*slot20)(void);
    void (*slot21)(void);
    void (*slot22)(void);
    void (*slot23)(void);
    void (*slot24)(void);
    void (*fdb_set)(struct switch_instance *sw, u32 port, u32 unused,
                    const struct switch_fdb_entry *entry);                             // 25
    void (*slot26)(void);
    int (*probe)(struct switch_instance *sw);                                          // 27
    void (*slot28)(void);
    void (*reset)(struct switch_instance *sw);                                         // 29
    int (*ports_init)(struct switch_instance *sw);                                     // 30
    void (*ports_cleanup)(struct switch_instance *sw);                                 // 31
    void (*slot32)(void);
    int (*rx_tag)(void *unused, struct switch_packet *pkt);                            // 33
    void (*nop)(void);                                                                 // 34
    void (*set_mirror)(struct switch_instance *sw, int source, int target);            // 35
    void (*slot36)(void);
    u32 (*reg_read)(struct switch_instance *sw, u32 reg);                              // 37
    void (*reg_write)(struct switch_instance *sw, u32 reg, u32 value);                 // 38
    void (*mib_poll)(struct switch_instance *sw);                                      // 39
    void (*slot40)(void);
    void (*slot41)(void);
    void (*dump)(struct switch_instance *sw, u32 flags, u32 reg, u32 value, u32 mask); // 42
    void (*slot43)(void);
    void (*slot44)(void);
    void (*slot45)(void);
};

#define SWITCH_PORT_SERDES 0x2u // flags: serdes/SFP port

struct switch_port {
    struct net_device *netdev;
    struct phyassist_phy phy;
    struct mii_if_info mii;
    struct phyassist_link link;
    struct switch_counters counters;
    u16 flags;
    u16 hw_port;
    struct switch_instance *sw;
    u32 bridge;       // port VLAN mode acts only when nonzero
    u32 allowed_mask;
    u8 cpu_selector;  // 1-based CPU index for transmit
    u32 vlan;         // bits 5-6 acceptance mode, bit 7 secure
};

#define SWITCH_CPU_NONE 0xffffffffu

struct switch_instance {
    struct net_device *netdev;
    u32 model; // 14, 45 MT7621-style; 34 EN7523 over MDIO; 39 MT7531 with soft reset
    int (*host_phy_read)(struct net_device *dev, int phy, int reg);
    void (*host_phy_write)(struct net_device *dev, int phy, int reg, int value);
    struct mii_if_info mii;
    void (*mdio_batch)(struct net_device *dev, struct socether_mdio_frame *frames);
    struct device_node *of_node;
    u32 cpu_port_count;
    u32 cpu_port_mask;                       // one-word bitmap of hardware ports
    u32 cpu_port_hw[SWITCH_MAX_CPU_PORTS];   // SWITCH_CPU_NONE for none
    u32 cpu_index[SWITCH_HW_PORTS];
    void *priv;
    u32 port_count;
    u32 port_mask;
    struct switch_port *port_by_hw[SWITCH_HW_PORTS];
    struct switch_port *ports[SWITCH_HW_PORTS]; // in order, user ports first
    u32 cpu_count_configured;
    struct switch_counters cpu_counters[SWITCH_MAX_CPU_PORTS];
    struct work_struct restart_work;
    u32 vlan_config; // bits 0-15 TPID, 17, 18 VLAN filtering, 21 GVRP trap, 22

    // The framework's own.
    struct switch_type *type;
    struct switch_instance *next;
    u32 restarts;
    struct net_device *host; // the CPU-facing Ethernet device (board switches only)
    bool netdevs_registered; // port devices are on the device list
    u32 rx_bad;              // frames from the host without a tag naming a port of ours
};

extern "C" {
// Enters a type in the framework. -EINVAL without a record, -EEXIST when a type of that id is
// registered already.
int register_switch_type(struct switch_type *type);
// Removes the type; its instances are torn down first (ports clean-up, private area freed), so
// that no call comes through the record once this returns.
void unregister_switch_type(struct switch_type *type);
}

// A switch as the board describes it to the framework.
struct switch_port_fixture {
    const char *name;
    u16 hw_port;
    u16 flags;
};

struct switch_fixture {
    const char *name;           // the switch device's name ("switch0")
    u32 type_id;                // which registered type drives it
    u32 model;
    struct device_node *of_node;
    const struct switch_port_fixture *ports;
    u32 port_count;
    const kx_mdio_bus *mdio;    // the MDIO bus that the host's MAC drives (NULL: none)
    struct net_device *host;    // the board's Ethernet device: port devices are registered
                                // and frames flow through it (NULL: a bare instance)
};

// Makes an instance: its device, ports and their devices, the private area (zero-filled, of the
// type's size), then probe, reset and ports set-up. NULL when no type has the id or allocation
// fails (or probe fails: the instance is dropped again).
struct switch_instance *switch_create(const struct switch_fixture *fx);
// Ports clean-up, then everything of the instance is freed.
void switch_destroy(struct switch_instance *sw);
// Instances alive (of any type), for tests.
u32 switch_instance_count(void);
// The type registered with that id, or NULL.
struct switch_type *switch_find_type(u32 type_id);

// Type ids in the order they were unregistered (tests).
u32 switch_unregistered_count(void);
u32 switch_unregistered_id(u32 index);

// Runs the type's MIB poll slot (in the caller's process context).
void switch_mib_poll(struct switch_instance *sw);
// Periodic MIB polling of every instance on system_wq, every `period` ticks (0 stops it).
void switch_mib_poll_every(u32 period);

// The network devices that carry each instance and port as their private areas (a module
// reaches them by name).
extern "C" {
struct switch_instance *switch_alloc_instance(const char *name);
struct switch_port *switch_alloc_port(const char *name);
void switch_free_netdev(struct net_device *dev);
void *switch_netdev_priv(struct net_device *dev);
const char *switch_netdev_name(const struct net_device *dev);
bool switch_netdev_carrier_ok(const struct net_device *dev);
void switch_netdev_set_carrier(struct net_device *dev, bool on);
}

#ifdef KX_MIPS
static_assert(sizeof(void *) == 4);
static_assert(offsetof(struct switch_type, type_id) == 8);
static_assert(offsetof(struct switch_type, mib_list) == 44);
static_assert(offsetof(struct switch_type, port_set_rate) == 52);
static_assert(offsetof(struct switch_type, probe) == 52 + 26 * 4);
static_assert(offsetof(struct switch_type, reg_read) == 52 + 36 * 4);
static_assert(offsetof(struct switch_type, slot45) == 52 + 44 * 4);
static_assert(sizeof(struct switch_type) == 52 + 45 * 4);
static_assert(sizeof(struct phyassist_ops) == 40);
#endif
