// The switch-chip module: its switch type records, per-switch private state, register access and
// the operations the switch framework calls through the records.
#pragma once

#include <cstddef>

#include "platform/kernel/io.h"
#include "platform/kernel/leds.h"
#include "platform/kernel/module.h"
#include "platform/kernel/mutex.h"
#include "platform/kernel/percpu.h"
#include "platform/modules/phyassist.h"
#include "platform/modules/switch.h"
#include "platform/net/netdevice.h"

// One entry of an MDIO batch, shared with the Ethernet driver's batch executor.
struct mediatek_mdio_frame {
    u16 control;
    u16 reg;
    u16 value;
};
static_assert(sizeof(struct mediatek_mdio_frame) == 6);
static_assert(sizeof(struct mediatek_mdio_frame) == sizeof(struct socether_mdio_frame));
static_assert(offsetof(struct mediatek_mdio_frame, value) == offsetof(struct socether_mdio_frame, value));

#define MEDIATEK_MDIO_BATCH 250
// Three frames per register access and one end marker must fit.
#define MEDIATEK_MDIO_APPEND_LIMIT (MEDIATEK_MDIO_BATCH - 3)
#define MEDIATEK_MDIO_KEEP 0xe000u   // control bits kept as found
#define MEDIATEK_MDIO_WRITE31 0x00f8u // write to PHY 31
#define MEDIATEK_MDIO_READ31 0x00fcu  // read from PHY 31
#define MEDIATEK_MDIO_END 0x0001u

// MIB descriptor: flags (0xffff ends the list), counter id (-1: never read), name.
struct mediatek_mib_desc {
    u16 flags;
    s16 id;
    const char *name;
};
static_assert(sizeof(struct mediatek_mib_desc) == sizeof(struct switch_mib_desc));
static_assert(offsetof(struct mediatek_mib_desc, name) == offsetof(struct switch_mib_desc, name));

#define MEDIATEK_MIB_COUNT 47
#define MEDIATEK_GMAC_MIB_COUNT 16

// One port LED. The name holds "<interface name>-led0" for the longest interface name, so that
// the two names of a port never get cut to the same text.
#define MEDIATEK_LED_NAME_SIZE (IFNAMSIZ + 8)
#define MEDIATEK_LED_RECORDS 6 // two per user port, three user ports
struct mediatek_led {
    struct switch_instance *sw;
    u32 hw_port;
    u32 led;
    char name[MEDIATEK_LED_NAME_SIZE];
    struct led_classdev cdev;
    bool registered; // set-up registered it: clean-up unregisters only then
};

// SFP cage lines (numbers of the platform's GPIO space).
#define MEDIATEK_GPIO_SFP_TX_DISABLE 10 // output, 1 = transmitter off
#define MEDIATEK_GPIO_SFP_DETECT 8      // input, 0 = module present
#define MEDIATEK_GPIO_SFP_RX_LOSE 6     // input, nonzero = receive signal lost

// Per-switch private state, allocated zero-filled by the framework.
struct mediatek_priv {
    ulong32 last_mib_poll;
    u32 mib_snapshot[7][48];
    struct mediatek_led leds[MEDIATEK_LED_RECORDS];
    struct mediatek_mdio_frame mdio[MEDIATEK_MDIO_BATCH];
    u32 mdio_count;
    struct i2c_sfp sfp;
    struct mutex mdio_mutex;
    u32 tagged_only_mask;
    u32 pvid[8];
    u8 tagged_only[8];
    u32 board_type;
    // The SFP port device's operations record that mediatek_sfp_netdev_ops replaced, which the
    // clean-up puts back so that the device never points into an unloaded module's memory.
    const struct net_device_ops *sfp_prev_ops;
    struct net_device *sfp_dev;
    u8 sfp_gpio_held; // one bit per SFP line that the set-up requested
};

// The register accessor pair through which all module code reaches switch registers.
struct mediatek_reg_pair {
    void (*write)(struct switch_instance *sw, u32 reg, u32 value);
    u32 (*read)(struct switch_instance *sw, u32 reg);
};

#define MEDIATEK_EN7523_SWITCH_PHYS 0x1fb58000u
#define MEDIATEK_EN7523_SCU_PHYS 0x1fb00834u
#define MEDIATEK_PHY_IAC 0x701cu
#define MEDIATEK_PHY_IAC_BUSY 0x80000000u
#define MEDIATEK_PHY_IAC_POLLS 10001
#define MEDIATEK_MODEL_EN7523_MDIO 34

#define MEDIATEK_MT7531_ATTEMPTS 100
// Reset pulses within one MT7531 attempt (each holds reset_lock for 600 ms).
#define MEDIATEK_MT7531_PULSES 10

// Indirect PHY operations.
#define MEDIATEK_PHY_OP_ADDR 0
#define MEDIATEK_PHY_OP_WRITE 1
#define MEDIATEK_PHY_OP_READ 2
#define MEDIATEK_PHY_OP_READ45 3

extern "C" {
extern struct switch_type mediatek_mt7531_type;
// The SFP port device's operations: a copy of its own record with the MII ioctl in place.
extern struct net_device_ops mediatek_sfp_netdev_ops;
extern struct switch_type mediatek_mt7621_type;
extern struct mediatek_reg_pair mediatek_reg_ops;
extern struct mutex reset_lock;
extern void __iomem *mediatek_en7523_base;
extern char mediatek_portmap_buf[20];
extern const struct mediatek_mib_desc mediatek_mib_list[MEDIATEK_MIB_COUNT + 1];
extern const struct mediatek_mib_desc mediatek_gmac_mib_list[MEDIATEK_GMAC_MIB_COUNT + 1];
extern const struct phyassist_ops mediatek_phy_ops;
extern const struct phyassist_ops mediatek_sgmii_phy_ops;
DECLARE_PER_CPU(u32, mediatek_per_cpu_cookie);

extern struct module __this_module;
int init_module(void);
void cleanup_module(void);

// Register and PHY access.
void mediatek_reg_write(struct switch_instance *sw, u32 reg, u32 value);
u32 mediatek_reg_read(struct switch_instance *sw, u32 reg);
void mediatek_mdio_queue_read(struct mediatek_priv *priv, u32 reg);
void mediatek_reg_write_en7523(struct switch_instance *sw, u32 reg, u32 value);
u32 mediatek_reg_read_en7523(struct switch_instance *sw, u32 reg);
void mediatek_en7523_scu_rmw(u32 set, u32 clear);
void mediatek_io_sync(void);
void mediatek_reg_rmw(struct switch_instance *sw, u32 reg, u32 clear, u32 set);
void mediatek_host_phy_write(struct switch_instance *sw, u32 phy, u32 reg, u32 value);
u32 mediatek_phy_indirect(struct switch_instance *sw, u32 phy, u32 reg, u32 data, u32 op, u32 clause);
u16 mediatek_phy_read(struct switch_instance *sw, u32 phy, u32 reg);
int mediatek_mii_read(struct net_device *dev, int phy, int reg);
void mediatek_mii_write(struct net_device *dev, int phy, int reg, int value);
void mediatek_core_write(struct switch_instance *sw, u32 reg, u32 value);
bool mediatek_is_mt7621_style(u32 model);
int mediatek_gpio_out(unsigned int gpio, int value);
int mediatek_gpio_in(unsigned int gpio);

// Probe.
int mediatek_probe(struct switch_instance *sw);
int mediatek_probe_en7523(struct switch_instance *sw);

// CPU-port table, user ports and the common set-up that ends every reset.
bool mediatek_has_sfp_port(struct switch_instance *sw);
u32 mediatek_user_port_count(struct switch_instance *sw);
u32 mediatek_user_port_mask(struct switch_instance *sw);
void mediatek_cpu_ports_set(struct switch_instance *sw, u32 count);
void mediatek_setup_common(struct switch_instance *sw);
// MMD register write through the clause-22 control and data pair of a PHY, by host writes.
void mediatek_host_mmd_write(struct switch_instance *sw, u32 phy, u32 dev, u32 reg, u32 value);

// Table wait, ACL pattern and rule writes and the link-local trap.
void mediatek_vtcr_wait(struct switch_instance *sw);
void mediatek_acl_pattern_write(struct switch_instance *sw, u32 index, u32 mask, u32 data, u32 enable,
                                u32 src_ports, u32 offset);
void mediatek_acl_rule_write(struct switch_instance *sw, u32 index, u32 pattern_mask, u32 high_mask,
                             u32 vlan_port_en, u32 port_map, u32 port_en, u32 port_fw);
void mediatek_acl_rule_forward(struct switch_instance *sw, u32 rule, u32 pattern, u32 hw_port);
void mediatek_trap_link_local(struct switch_instance *sw);

// MIB counters: adds one delta per list entry into a counter object.
void mediatek_mib_accumulate(struct switch_counters *counters, const struct mediatek_mib_desc *list,
                             const u32 *deltas);

// Operations of the type records built elsewhere in the module.
void mediatek_port_set_rate(struct switch_port *port, u32 egress, u32 ingress);
void mediatek_set_port_matrix(struct switch_port *port, u32 unused, const u32 *mask);
void mediatek_port_mac_off(struct switch_instance *sw, struct switch_port *port, int keep);
void mediatek_tx_tag(struct switch_port *port, struct switch_packet *pkt, int lookup);
void mediatek_port_mac_update(struct switch_port *port);
void mediatek_port_serdes_caps(struct switch_port *port, void *buf);
void mediatek_port_stp_set(struct switch_port *port, u32 msti, u32 state);
void mediatek_vlan_config(struct switch_instance *sw, u32 *config);
void mediatek_set_ageing(struct switch_instance *sw, u32 seconds);
void mediatek_port_set_flood(struct switch_port *port, u32 learning, u32 ucast, u32 mcast, u32 bcast);
void mediatek_fdb_flush_port(struct switch_port *port, u32 vid);
void mediatek_vlan_add(struct switch_instance *sw, struct switch_port *port, u32 vid, u32 flags);
void mediatek_vlan_del(struct switch_instance *sw, struct switch_port *port, u32 vid);
void mediatek_port_vlan_mode(struct switch_port *port, u32 mode, u32 secure);
void mediatek_msti_set(struct switch_instance *sw, u32 msti, u32 vid);
void mediatek_fdb_set(struct switch_instance *sw, u32 port, u32 unused,
                      const struct switch_fdb_entry *entry);
void mediatek_reset(struct switch_instance *sw);
void mediatek_reset_en7523(struct switch_instance *sw);
void mediatek_reset_mt7531(struct switch_instance *sw);
int mediatek_ports_init(struct switch_instance *sw);
int mediatek_ports_init_mt7531(struct switch_instance *sw);
int mediatek_ports_init_en7523(struct switch_instance *sw);
void mediatek_ports_cleanup(struct switch_instance *sw);
void mediatek_mib_snapshots_clear(struct switch_instance *sw);
void mediatek_led_brightness_set(struct led_classdev *cdev, enum led_brightness brightness);
// Port LEDs of machine type 101 and the SFP port, set up and cleaned up by the ports operations.
void mediatek_port_leds_init(struct switch_instance *sw);
void mediatek_port_leds_cleanup(struct switch_instance *sw);
void mediatek_sfp_port_init(struct switch_instance *sw);
void mediatek_sfp_port_cleanup(struct switch_instance *sw);
int mediatek_sfp_ioctl(struct net_device *dev, struct ifreq *ifr, int cmd);
int mediatek_sfp_wants_sgmii(const u8 *eeprom);

// PHY operations of the two records.
int mediatek_phy_init(struct phyassist_phy *phy);
int mediatek_phy_enable(struct phyassist_phy *phy);
int mediatek_phy_disable(struct phyassist_phy *phy);
int mediatek_phy_set_settings(struct phyassist_phy *phy, struct phyassist_link *settings);
int mediatek_sfp_get_settings(struct phyassist_phy *phy, struct phyassist_link *settings);
int mediatek_sfp_try_get(struct phyassist_phy *phy, u32 a, u32 b, u32 c);
int mediatek_sfp_set(struct phyassist_phy *phy, u32 a, u32 b, u32 c);
int mediatek_sgmii_init(struct phyassist_phy *phy);
int mediatek_sgmii_disable(struct phyassist_phy *phy);
int mediatek_sgmii_set_settings(struct phyassist_phy *phy, struct phyassist_link *settings);
int mediatek_sgmii_get_settings(struct phyassist_phy *phy, struct phyassist_link *settings);
int mediatek_rx_tag(void *unused, struct switch_packet *pkt);
void mediatek_op_nop(void);
void mediatek_set_mirror(struct switch_instance *sw, int source, int target);
void mediatek_mib_poll(struct switch_instance *sw);
void mediatek_mib_poll_en7523(struct switch_instance *sw);
// Register read or change (flag 0x10) and the full configuration dump (flag 0x08) to the log.
void mediatek_dump(struct switch_instance *sw, u32 flags, u32 reg, u32 value, u32 mask);
// The port map as seven digits, port 6 first, in mediatek_portmap_buf (overwritten by each call).
char *mediatek_portmap_str(u32 map);
}

static inline struct mediatek_priv *mediatek_priv_of(struct switch_instance *sw)
{
    return (struct mediatek_priv *)sw->priv;
}

// The port that embeds a PHY object.
static inline struct switch_port *mediatek_port_of_phy(struct phyassist_phy *phy)
{
    return container_of(phy, struct switch_port, phy);
}

static inline bool mediatek_port_is_serdes(const struct switch_port *port)
{
    return (port->flags & SWITCH_PORT_SERDES) != 0;
}

// The nearest ancestor of `ops` in which `slot` is filled (NULL: none): where a slot of the
// module's records chains, it goes on from the record's own parent, never from the PHY object's
// record, which may be one that names the module's record as its parent.
template <typename Slot>
static inline const struct phyassist_ops *mediatek_phy_ancestor(const struct phyassist_ops *ops,
                                                                Slot phyassist_ops::*slot)
{
    for (const struct phyassist_ops *o = ops->parent; o; o = o->parent)
        if (o->*slot)
            return o;
    return nullptr;
}
