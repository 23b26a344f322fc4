// Switch framework stand-in: the board's switch. The Ethernet driver announces its device (the
// host); when a type for the board's switch node registers, the framework makes the instance from
// the device tree (the switch node and the Ethernet node's "ports" cells), registers the port
// devices and carries frames between them and the host through the type's tag operations.
#pragma once

#include "platform/modules/switch.h"

struct device_node;
struct sk_buff;

// The board's switch nodes the framework knows: compatible text, type id and model number.
struct switch_board_chip {
    const char *compatible;
    u32 type_id;
    u32 model;
};

// The Ethernet driver's device and its device-tree node; the switch is made at once when its type
// is registered already. Removing the host destroys the board's switch first.
void switch_board_host_add(struct net_device *host, struct device_node *eth_node,
                           const kx_mdio_bus *mdio);
void switch_board_host_remove(struct net_device *host);
// The board's switch, or NULL.
struct switch_instance *switch_board_instance(void);
// The port device with that name on the board's switch, or NULL.
struct switch_port *switch_board_port(const char *name);
// The port at a hardware number on the board's switch, or NULL.
struct switch_port *switch_board_port_hw(u32 hw_port);

// Parses "ports" cells (big-endian; bits 0-15 hardware port, bits 16-31 flags) into fixture ports
// named lan1..lanN and "sfp" for the serdes port. Returns the count; cells naming a hardware port
// beyond the switch, or a port twice, are skipped with a message.
u32 switch_board_parse_ports(const void *cells, int len, struct switch_port_fixture *out,
                             char (*names)[16], u32 max);

// Frames the port devices received (after the receive-tag demultiplexing), newest last, for the
// first program and tests: device name and length.
struct switch_board_rx {
    char dev[16];
    u32 len;
};
void switch_board_note_rx(const struct net_device *dev, u32 len);
u32 switch_board_rx_count(void);
const struct switch_board_rx *switch_board_rx_entry(u32 index);
void switch_board_rx_clear(void);

// Framework internals (switch.cpp).
void switch_board_type_registered(struct switch_type *type);
// Before the type's ports set-up, which copies the port device's operations record.
void switch_board_prepare_port(struct switch_port *p);
void switch_board_attach(struct switch_instance *sw);
void switch_board_detach(struct switch_instance *sw);
void switch_board_unregister_ports(struct switch_instance *sw);
void switch_board_update_links(struct switch_instance *sw);
