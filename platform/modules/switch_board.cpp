// Switch framework stand-in: the board's switch made from the device tree, its port devices and
// the frame path between them and the host's Ethernet device.
#include "platform/modules/switch_board.h"

#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/jiffies.h"
#include "platform/kernel/of.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/string.h"
#include "platform/modules/socether.h"
#include "platform/modules/switch_packet.h"
#include "platform/net/rtnetlink_link.h"
#include "platform/net/byteorder.h"
#include "platform/net/dev_core.h"
#include "platform/net/etherdevice.h"
#include "platform/net/netdevice.h"
#include "platform/net/skbuff.h"
#include "platform/net/vlan_tag.h"

namespace {

// Ties one switch to the Ethernet device that carries its traffic. Creation needs a host device
// with its node, an available switch node and a registered type with the matching id; host_add and
// type_registered both attempt it, so either may come first. A frame sent on a port device is
// tagged in port_xmit and queued on the host, while host_rx takes the host's frames, finds the
// ingress port from the tag and passes them on as that port's. The host record, board_sw and the
// receive log are shared by all these paths.
const struct switch_board_chip chips[] = {
    {"ralink,mt7620a-gsw", 0x0e, 14},
};

struct {
    struct net_device *dev;
    struct device_node *eth_node;
    const kx_mdio_bus *mdio;
} host;
// Null while no switch exists. It is set only after switch_create returns, so the lookups by name
// and number find nothing during creation.
struct switch_instance *board_sw;

constexpr u32 RX_LOG = 32;
struct switch_board_rx rx_log[RX_LOG];
// Counts frames since the last clear, not log entries; its value modulo RX_LOG is the next slot to
// write.
u32 rx_total;

constexpr u32 TAG_LEN = 4;
constexpr u32 TAG_END = 16; // the tag ends at byte 16 of a frame from the switch

// Counter ids of the port counter objects that make the device statistics.
enum : u32 {
    C_RX_BCAST = 0, C_RX_MCAST = 2, C_RX_RUNT = 5, C_RX_OVERSIZE = 14, C_RX_BYTES = 16,
    C_TX_BCAST = 17, C_TX_MCAST = 19, C_TX_BYTES = 29, C_RX_UCAST = 44, C_TX_UCAST = 52,
};

// Looks at the first node found for each compatible text and passes over a disabled one. *np is
// written only when a chip is returned.
const struct switch_board_chip *chip_of(struct device_node **np)
{
    for (const struct switch_board_chip &c : chips) {
        struct device_node *n = of_find_compatible_node(nullptr, nullptr, c.compatible);
        if (n && of_device_is_available(n)) {
            *np = n;
            return &c;
        }
    }
    return nullptr;
}

// Takes ownership of skb on every path, so even a drop returns NETDEV_TX_OK; a busy answer would
// make the caller send a freed buffer again. The upper length limit leaves room for the tag in a
// 16-bit length: 65531 + 4 = 65535.
netdev_tx_t port_xmit(struct sk_buff *skb, struct net_device *dev)
{
    auto *p = (struct switch_port *)netdev_priv(dev);
    struct net_device *to = p->sw->host;
    // Without link (no partner, no SFP module) the frame has nowhere to go.
    if (!to || !netif_carrier_ok(dev) || skb->len < ETH_HLEN || skb->len > 0xffff - TAG_LEN) {
        dev->stats.tx_dropped++;
        kfree_skb(skb);
        return NETDEV_TX_OK;
    }
    // The tag goes in front of the payload, in the headroom of data that is ours alone (a tap's
    // clone must keep the frame as it was sent).
    if ((skb_headroom(skb) < TAG_LEN || skb_cloned(skb)) &&
        pskb_expand_head(skb, skb_headroom(skb) < TAG_LEN ? TAG_LEN : 0, 0, GFP_ATOMIC)) {
        dev->stats.tx_dropped++;
        kfree_skb(skb);
        return NETDEV_TX_OK;
    }
    struct switch_packet pkt = {skb->data, (u16)skb->len, skb->head};
    switch_tx_tag(p, &pkt, 0);
    // The tag operation moves only pkt.data, so the skb has to follow. A tag written 4 bytes in
    // front of the frame becomes skb_push(skb, 4).
    if (pkt.data < skb->data)
        skb_push(skb, (unsigned int)(skb->data - pkt.data));
    else if (pkt.data > skb->data)
        skb_pull(skb, (unsigned int)(pkt.data - skb->data));
    // dev_queue_xmit picks the queue from skb->dev, so the host must be set before the call.
    skb->dev = to;
    dev_queue_xmit(skb);
    return NETDEV_TX_OK;
}

// The id is used directly as an index, so it must be one of the C_ values. This reads the stored
// copy, not the hardware, so statistics are as old as the last counter update.
u64 c(const struct switch_port *p, u32 id) { return p->counters.counter[id]; }

void port_stats(struct net_device *dev, struct rtnl_link_stats64 *s)
{
    auto *p = (struct switch_port *)netdev_priv(dev);
    // Totals are summed by kind of address: 100 unicast, 5 multicast and 2 broadcast frames give
    // 107.
    s->rx_packets = c(p, C_RX_UCAST) + c(p, C_RX_MCAST) + c(p, C_RX_BCAST);
    s->tx_packets = c(p, C_TX_UCAST) + c(p, C_TX_MCAST) + c(p, C_TX_BCAST);
    s->rx_bytes = c(p, C_RX_BYTES);
    s->tx_bytes = c(p, C_TX_BYTES);
    s->multicast = c(p, C_RX_MCAST);
    s->rx_length_errors = c(p, C_RX_RUNT) + c(p, C_RX_OVERSIZE);
    s->rx_errors = s->rx_length_errors;
    // Frames dropped in port_xmit never reach the switch, so this number comes from the software
    // count.
    s->tx_dropped = dev->stats.tx_dropped;
}

const struct net_device_ops port_ops = {
    .ndo_start_xmit = port_xmit,
    .ndo_get_stats64 = port_stats,
};

} // namespace

void switch_board_note_rx(const struct net_device *dev, u32 len)
{
    // The name is copied, so an entry stays readable after its device is gone. Once 32 entries
    // exist, the oldest is overwritten.
    struct switch_board_rx &e = rx_log[rx_total % RX_LOG];
    strlcpy(e.dev, dev->name, sizeof(e.dev));
    e.len = len;
    rx_total++;
}

namespace {

// The host's receive handler: the type's receive-tag operation names the ingress port, and the
// frame goes on as received by that port's device.
rx_handler_result_t host_rx(struct sk_buff **pskb)
{
    struct sk_buff *skb = *pskb;
    auto *sw = (struct switch_instance *)skb->dev->rx_handler_data;
    u8 *mac = skb_mac_header(skb);
    // At this point skb->data is already behind the Ethernet header, but the tag operation needs
    // the frame from its first address byte. With 14 header bytes and skb->len 50, the whole frame
    // is 64 bytes.
    u32 head = (u32)(skb->data - mac);
    u32 len = skb->len + head;
    // The tag operation reads and moves the first 16 bytes: a shorter frame has no tag at all.
    if (len < TAG_END || len > 0xffff) {
        sw->rx_bad++;
        skb->dev->stats.rx_length_errors++;
        kfree_skb(skb);
        return RX_HANDLER_CONSUMED;
    }
    struct switch_packet pkt = {mac, (u16)len, skb->head};
    struct switch_port *p = switch_rx_port(sw, &pkt);
    // eth_type_trans reads a full Ethernet header, so what is left after the tag operation must
    // still hold 14 bytes.
    if (!p || !p->netdev || pkt.len < ETH_HLEN) {
        sw->rx_bad++;
        skb->dev->stats.rx_errors++;
        kfree_skb(skb);
        return RX_HANDLER_CONSUMED;
    }
    // First go back to the old frame start, then skip what the tag operation consumed: push 14 and
    // pull 4 when it moved the start by 4. eth_type_trans then sets the port as skb->dev and pulls
    // the header.
    skb_push(skb, head);
    skb_pull(skb, (unsigned int)(pkt.data - mac));
    skb->protocol = eth_type_trans(skb, p->netdev);
    // The next pass starts behind the port's own header, not where the tagged frame's began.
    skb_reset_network_header(skb);
    socether_rx_port(p->netdev);
    switch_board_note_rx(p->netdev, pkt.len);
    // Asks the stack to run reception again, now for the port's device.
    return RX_HANDLER_ANOTHER;
}

void create_board_switch(struct switch_type *type)
{
    // Also keeps a second matching registration from making another switch.
    if (board_sw || !host.dev || !host.eth_node)
        return;
    struct device_node *np = nullptr;
    const struct switch_board_chip *chip = chip_of(&np);
    if (!chip || chip->type_id != type->type_id)
        return;
    int len = 0;
    const void *cells = of_get_property(host.eth_node, "ports", &len);
    struct switch_port_fixture ports[SWITCH_HW_PORTS];
    // Static because the fixtures point into it, so the names outlast this call; the ports array
    // itself does not.
    static char names[SWITCH_HW_PORTS][16];
    u32 n = cells ? switch_board_parse_ports(cells, len, ports, names, SWITCH_HW_PORTS) : 0;
    if (!n) {
        printk("switch: %s has no ports\n", host.dev->name);
        return;
    }
    struct switch_fixture fx = {
        .name = "switch0",
        .type_id = chip->type_id,
        .model = chip->model,
        .of_node = np,
        .ports = ports,
        .port_count = n,
        .mdio = host.mdio,
        .host = host.dev,
    };
    board_sw = switch_create(&fx);
    if (!board_sw) {
        printk("switch: cannot make the switch of %s\n", host.dev->name);
        return;
    }
    printk("switch: switch0 with %u ports on %s\n", n, host.dev->name);
    switch_mib_poll_every(HZ);
}

} // namespace

u32 switch_board_parse_ports(const void *cells, int len, struct switch_port_fixture *out,
                             char (*names)[16], u32 max)
{
    const u8 *b = (const u8 *)cells;
    u32 n = 0, lan = 0, seen = 0;
    // A trailing piece shorter than 4 bytes is ignored, and a length of zero or less gives no
    // ports.
    for (int off = 0; off + 4 <= len && n < max; off += 4) {
        u32 v = (u32)b[off] << 24 | (u32)b[off + 1] << 16 | (u32)b[off + 2] << 8 | b[off + 3];
        u16 hw = (u16)(v & 0xffff), flags = (u16)(v >> 16);
        // The range test must come first, as it also bounds the shift. Cells for hardware ports 3,
        // 3 and 1 give lan1 on 3, one skipped cell and lan2 on 1: neither a skipped cell nor the
        // serdes port uses up a lan number.
        if (hw >= SWITCH_HW_PORTS || (seen & (1u << hw))) {
            printk("switch: ports cell 0x%08x skipped\n", v);
            continue;
        }
        seen |= 1u << hw;
        if (flags & SWITCH_PORT_SERDES)
            strlcpy(names[n], "sfp", sizeof(names[n]));
        else
            snprintf_k(names[n], sizeof(names[n]), "lan%u", ++lan);
        out[n] = switch_port_fixture{names[n], hw, flags};
        n++;
    }
    return n;
}

void switch_board_host_add(struct net_device *dev, struct device_node *eth_node,
                           const kx_mdio_bus *mdio)
{
    host.dev = dev;
    host.eth_node = eth_node;
    host.mdio = mdio;
    struct device_node *np = nullptr;
    const struct switch_board_chip *chip = chip_of(&np);
    // No type yet is normal: the host stays recorded and switch_board_type_registered makes the
    // switch later.
    struct switch_type *type = chip ? switch_find_type(chip->type_id) : nullptr;
    if (type)
        create_board_switch(type);
}

void switch_board_host_remove(struct net_device *dev)
{
    if (host.dev != dev)
        return;
    // Destroyed while the host record is still filled; clearing it afterwards keeps a later type
    // registration from making a switch on a removed device.
    if (board_sw)
        switch_destroy(board_sw);
    switch_mib_poll_every(0);
    host = {};
}

struct switch_instance *switch_board_instance(void) { return board_sw; }

struct switch_port *switch_board_port(const char *name)
{
    if (!board_sw)
        return nullptr;
    for (u32 i = 0; i < board_sw->port_count; i++)
        if (!strcmp(board_sw->ports[i]->netdev->name, name))
            return board_sw->ports[i];
    return nullptr;
}

struct switch_port *switch_board_port_hw(u32 hw_port)
{
    return board_sw && hw_port < SWITCH_HW_PORTS ? board_sw->port_by_hw[hw_port] : nullptr;
}

u32 switch_board_rx_count(void) { return rx_total < RX_LOG ? rx_total : RX_LOG; }

const struct switch_board_rx *switch_board_rx_entry(u32 index)
{
    u32 n = switch_board_rx_count();
    if (index >= n)
        return nullptr;
    // Maps 0 to the oldest entry. After 40 frames n is 32, so index 0 reads slot 8 and index 31
    // reads slot 39 % 32 = 7. The pointer leads into the live log, and later frames can overwrite
    // it.
    return &rx_log[(rx_total - n + index) % RX_LOG];
}

// Old entries stay in memory but can no longer be reached, and the next frame goes to slot 0.
void switch_board_rx_clear(void) { rx_total = 0; }

void switch_board_prepare_port(struct switch_port *p) { p->netdev->netdev_ops = &port_ops; }

void switch_board_type_registered(struct switch_type *type) { create_board_switch(type); }

void switch_board_attach(struct switch_instance *sw)
{
    if (!sw->host)
        return;
    for (u32 i = 0; i < sw->port_count; i++) {
        struct net_device *dev = sw->ports[i]->netdev;
        // The frame limit includes the Ethernet header and the MTU does not: a limit of 1536 gives
        // 1522.
        dev->l2mtu = sw->type->max_frame_size - ETH_HLEN;
        dev->max_mtu = dev->l2mtu;
        memcpy(dev->dev_addr, sw->host->dev_addr, ETH_ALEN);
        if (register_netdev(dev))
            printk("switch: cannot register %s\n", dev->name);
    }
    sw->netdevs_registered = true;
    switch_board_update_links(sw);
    // Comes last, so the port devices have been set up before host_rx can deliver a frame to them.
    if (netdev_rx_handler_register(sw->host, host_rx, sw))
        printk("switch: %s has a receive handler already\n", sw->host->name);
}

void switch_board_detach(struct switch_instance *sw)
{
    if (!sw->host)
        return;
    netdev_rx_handler_unregister(sw->host);
    // Other instances may be detached too; only the board's own clears the pointer, which lets
    // create_board_switch run again.
    if (sw == board_sw)
        board_sw = nullptr;
}

void switch_board_unregister_ports(struct switch_instance *sw)
{
    // The flag is set only by switch_board_attach, so an instance without a host, or a second
    // call, does nothing here.
    if (!sw->netdevs_registered)
        return;
    for (u32 i = 0; i < sw->port_count; i++)
        unregister_netdev(sw->ports[i]->netdev);
    sw->netdevs_registered = false;
}

// Link state from the PHYs: copper ports by their PHY's status register, the SFP port by the
// type's get-settings (which also sees a module change and asks for the restart).
void switch_board_update_links(struct switch_instance *sw)
{
    if (!sw->host)
        return;
    for (u32 i = 0; i < sw->port_count; i++) {
        struct switch_port *p = sw->ports[i];
        bool up;
        if (p->flags & SWITCH_PORT_SERDES) {
            const struct phyassist_ops *ops = p->phy.ops;
            // A driver record without its own get_settings inherits the one of its nearest parent.
            while (ops && !ops->get_settings)
                ops = ops->parent;
            // Preset to up, so without a get_settings operation the module bit alone decides.
            p->link.link = 1;
            if (ops)
                ops->get_settings(&p->phy, &p->link);
            up = p->link.link != 0 && (p->link.status & PHYASSIST_STATUS_MODULE);
        } else {
            // Register 1 is the standard MII status register and 0x0004 its link bit: 0x796d reads
            // as up, 0x7949 as down.
            up = (sw->host_phy_read(sw->netdev, p->hw_port, 1) & 0x0004) != 0;
            p->link.link = up;
        }
        if (up != switch_netdev_carrier_ok(p->netdev))
            switch_netdev_set_carrier(p->netdev, up);
    }
}
