// The SoC Ethernet driver stand-in as a platform driver: it binds to the board's Ethernet node,
// makes eth0 on the frame engine model, announces it to the switch framework, sends each frame by
// the MAC the switch module's per-CPU cookie names and hands received frames up eth0's path.
// Frames pass through transmit and receive rings that the driver takes from the DMA mapping, as
// the frame engine reads and writes its buffers there: the CPU reaches them uncached.
#include <cstring>

#include "board/machine.h"
#include "platform/hw/switch/board_net.h"
#include "platform/kernel/dma_mapping.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/init.h"
#include "platform/kernel/percpu.h"
#include "platform/kernel/platform_device.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/smp.h"
#include "platform/modules/socether.h"
#include "platform/modules/switch_board.h"
#include "platform/net/dev_core.h"
#include "platform/net/etherdevice.h"
#include "platform/net/netdevice.h"
#include "platform/net/skbuff.h"
#include "platform/net/vlan_tag.h"

namespace {

struct net_device *eth;

// The largest frame the MACs take: the switch's frame size with its tag.
constexpr u32 MAX_FRAME = KX_NET_MAX_FRAME + 4;

// A ring of frame buffers, one frame a slot, taken in turn.
constexpr u32 RING_SLOTS = 16;
constexpr u32 SLOT_BYTES = 2048;
static_assert(MAX_FRAME <= SLOT_BYTES, "a slot holds the largest frame");
constexpr size_t RING_BYTES = RING_SLOTS * SLOT_BYTES;

struct frame_ring {
    u8 *buf;
    dma_addr_t bus;
    u32 next;
};
struct frame_ring tx_ring, rx_ring;

u8 *ring_slot(struct frame_ring *r)
{
    return r->buf + (__atomic_fetch_add(&r->next, 1, __ATOMIC_RELAXED) % RING_SLOTS) * SLOT_BYTES;
}

int ring_alloc(struct device *dev, struct frame_ring *r)
{
    r->next = 0;
    r->buf = (u8 *)dma_alloc_coherent(dev, RING_BYTES, &r->bus, GFP_KERNEL);
    return r->buf ? 0 : -ENOMEM;
}

void ring_free(struct device *dev, struct frame_ring *r)
{
    dma_free_coherent(dev, RING_BYTES, r->buf, r->bus);
    r->buf = nullptr;
}

// 2 names the second MAC; anything else (no switch module loaded, or a CPU index of 1) the first.
int gmac_for_frame(void)
{
    const u32 *cookie = (const u32 *)__symbol_get("mediatek_per_cpu_cookie");
    if (!cookie)
        return 1;
    u32 v = *per_cpu_ptr(cookie, smp_processor_id());
    __symbol_put("mediatek_per_cpu_cookie");
    return v == 2 ? 2 : 1;
}

netdev_tx_t eth_xmit(struct sk_buff *skb, struct net_device *dev)
{
    if (skb->len > MAX_FRAME) {
        dev->stats.tx_dropped++;
        kfree_skb(skb);
        return NETDEV_TX_OK;
    }
    dev->stats.tx_packets++;
    dev->stats.tx_bytes += skb->len;
    u8 *slot = ring_slot(&tx_ring);
    memcpy(slot, skb->data, skb->len);
    kx_board_net_gmac_tx(gmac_for_frame(), slot, skb->len);
    consume_skb(skb);
    return NETDEV_TX_OK;
}

const struct net_device_ops eth_ops = {
    .ndo_start_xmit = eth_xmit,
};

// With an SFP module in the cage the second MAC talks to the module itself, untagged: the switch
// then runs one CPU port.
struct net_device *sfp_direct(int gmac)
{
    struct switch_instance *sw = switch_board_instance();
    if (gmac != 2 || !sw || sw->cpu_port_count != 1)
        return nullptr;
    struct switch_port *p = switch_board_port_hw(5);
    return p && (p->flags & SWITCH_PORT_SERDES) ? p->netdev : nullptr;
}

void eth_rx(void *, int gmac, const u8 *frame, u32 len)
{
    if (!eth || !(eth->flags & IFF_UP))
        return;
    if (len < ETH_HLEN || len > MAX_FRAME) {
        eth->stats.rx_length_errors++;
        eth->stats.rx_errors++;
        return;
    }
    struct sk_buff *skb = netdev_alloc_skb(eth, len + NET_IP_ALIGN);
    if (!skb) {
        eth->stats.rx_dropped++;
        return;
    }
    skb_reserve(skb, NET_IP_ALIGN);
    u8 *slot = ring_slot(&rx_ring);
    memcpy(slot, frame, len);
    memcpy(skb_put(skb, len), slot, len);
    eth->stats.rx_packets++;
    eth->stats.rx_bytes += len;
    struct net_device *port = sfp_direct(gmac);
    if (port) {
        socether_rx_port(port);
        switch_board_note_rx(port, len);
    }
    skb->protocol = eth_type_trans(skb, port ? port : eth);
    local_bh_disable();
    netif_receive_skb(skb);
    local_bh_enable();
    this_cpu_write(per_cpu_port, nullptr);
}

int socether_probe(struct platform_device *pdev)
{
    if (eth)
        return -EBUSY;
    if (ring_alloc(&pdev->dev, &tx_ring))
        return -ENOMEM;
    if (ring_alloc(&pdev->dev, &rx_ring)) {
        ring_free(&pdev->dev, &tx_ring);
        return -ENOMEM;
    }
    struct net_device *dev = alloc_etherdev(0);
    if (!dev) {
        ring_free(&pdev->dev, &rx_ring);
        ring_free(&pdev->dev, &tx_ring);
        return -ENOMEM;
    }
    dev->netdev_ops = &eth_ops;
    static const u8 fallback_mac[ETH_ALEN] = {0x02, 0x4b, 0x58, 0x00, 0x00, 0x01};
    bool have_mac = false;
    for (u8 b : mips_mac_address)
        have_mac |= b != 0;
    memcpy(dev->dev_addr, have_mac ? mips_mac_address : fallback_mac, ETH_ALEN);
    dev->max_mtu = MAX_FRAME - ETH_HLEN;
    int err = register_netdev(dev);
    if (err) {
        free_netdev(dev);
        ring_free(&pdev->dev, &rx_ring);
        ring_free(&pdev->dev, &tx_ring);
        return err;
    }
    eth = dev;
    platform_set_drvdata(pdev, dev);
    kx_board_net_set_cpu_rx(eth_rx, nullptr);
    printk("socether: %s on the frame engine, switch on the MDIO bus\n", dev->name);
    switch_board_host_add(dev, pdev->dev.of_node, kx_board_net_mdio());
    return 0;
}

int socether_remove(struct platform_device *pdev)
{
    struct net_device *dev = (struct net_device *)platform_get_drvdata(pdev);
    if (!dev)
        return 0;
    switch_board_host_remove(dev);
    kx_board_net_set_cpu_rx(nullptr, nullptr);
    unregister_netdev(dev);
    free_netdev(dev);
    eth = nullptr;
    ring_free(&pdev->dev, &rx_ring);
    ring_free(&pdev->dev, &tx_ring);
    return 0;
}

const struct of_device_id socether_match[] = {
    {"", "", "ralink,mt7621-eth", nullptr},
    {},
};

struct platform_driver socether_driver = {
    .probe = socether_probe,
    .remove = socether_remove,
    .shutdown = nullptr,
    .driver = {.name = "socether", .bus = nullptr, .owner = nullptr,
               .of_match_table = socether_match, .probe = nullptr, .remove = nullptr,
               .kx_node = {}},
    .id_table = nullptr,
};

int socether_init(void) { return platform_driver_register(&socether_driver); }
device_initcall(socether_init);

} // namespace

const u8 *socether_ring(bool tx, dma_addr_t *bus)
{
    const struct frame_ring *r = tx ? &tx_ring : &rx_ring;
    *bus = r->bus;
    return r->buf;
}

struct net_device *socether_netdev(void) { return eth; }

extern "C" {
void socether_rx_port(struct net_device *port) { this_cpu_write(per_cpu_port, port); }
EXPORT_SYMBOL(socether_rx_port);
}
