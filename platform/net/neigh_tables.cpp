// The ARP table (IPv4) and the neighbour-discovery table (IPv6): keys, hashes, entry set-up by
// device kind, and the flush of a device's entries when it goes down.
// Partial: solicitations and error reports send nothing (no ARP or ICMP frames are built); the
// error report only frees the packet.
#include <cstring>

#include "platform/kernel/export.h"
#include "platform/kernel/notifier.h"
#include "platform/net/etherdevice.h"
#include "platform/net/neigh_tables.h"

namespace {

// Supplies what differs between the IPv4 and IPv6 neighbour tables and brings both into service.
// Each table gets a hash and a constructor; the constructor picks an entry's operations, initial
// state and output function from its device. Setup fills in a table's fields and defaults before
// handing it to neigh_table_init, and registers the device notifier last, so that an event finds
// both tables ready. The two tables share the constructor logic, the default parameters and the
// flush on device shutdown.
u32 arp_hash(const void *pkey, const struct net_device *dev)
{
    u32 key;
    memcpy(&key, pkey, 4);
    return key * 0x9e3779b1u ^ (u32)dev->ifindex;
}

// Seeds the hash with the interface index, so one address on two devices usually lands in
// different chains. With index 2 and a first byte of 254 the first round gives 2 * 31 + 254 = 316;
// overflow simply wraps.
u32 nd_hash(const void *pkey, const struct net_device *dev)
{
    const u8 *k = static_cast<const u8 *>(pkey);
    u32 h = (u32)dev->ifindex;
    for (int i = 0; i < 16; i++)
        h = h * 31 + k[i];
    return h;
}

// Leaves the packet untouched, so its ownership stays with the caller, unlike neigh_error_report,
// which consumes it.
void neigh_solicit(struct neighbour *neigh, struct sk_buff *skb)
{
    (void)neigh;
    (void)skb;
}

void neigh_error_report(struct neighbour *neigh, struct sk_buff *skb)
{
    (void)neigh;
    kfree_skb(skb);
}

const struct neigh_ops arp_generic_ops = {
    .family = 2,
    .solicit = neigh_solicit,
    .error_report = neigh_error_report,
    .output = neigh_resolve_output,
    .connected_output = neigh_resolve_output,
};

const struct neigh_ops arp_direct_ops = {
    .family = 2,
    .solicit = nullptr,
    .error_report = nullptr,
    .output = neigh_direct_output,
    .connected_output = neigh_direct_output,
};

const struct neigh_ops nd_generic_ops = {
    .family = 10,
    .solicit = neigh_solicit,
    .error_report = neigh_error_report,
    .output = neigh_resolve_output,
    .connected_output = neigh_resolve_output,
};

// A device without ARP (or without a link-layer address) needs no resolution.
int neigh_constructor(struct neighbour *neigh, const struct neigh_ops *generic)
{
    struct net_device *dev = neigh->dev;
    // Both conditions must hold: no header operations and a zero address length. Such entries
    // count as valid at once and bypass the generic operations.
    if (!dev->header_ops && !dev->addr_len) {
        neigh->nud_state = NUD_NOARP;
        neigh->ops = &arp_direct_ops;
        neigh->output = neigh_direct_output;
        return 0;
    }
    neigh->ops = generic;
    // No lookup is needed here, so the link-layer address is filled in now: the device's own for
    // NOARP and loopback devices, the broadcast address for point-to-point ones. The first test
    // wins when a device has both kinds of flag.
    if (dev->flags & (IFF_NOARP | IFF_LOOPBACK)) {
        neigh->nud_state = NUD_NOARP;
        memcpy(neigh->ha, dev->dev_addr, dev->addr_len);
    } else if (dev->flags & IFF_POINTOPOINT) {
        neigh->nud_state = NUD_NOARP;
        memcpy(neigh->ha, dev->broadcast, dev->addr_len);
    }
    // An entry that matched neither branch still has the state it came with, NUD_NONE from
    // neigh_alloc, which is not in NUD_VALID and so selects the plain output.
    neigh->output = (neigh->nud_state & NUD_VALID) ? generic->connected_output : generic->output;
    return 0;
}

int arp_constructor(struct neighbour *neigh) { return neigh_constructor(neigh, &arp_generic_ops); }
int nd_constructor(struct neighbour *neigh) { return neigh_constructor(neigh, &nd_generic_ops); }

// Times are in jiffies. Parameters not set here, such as APP_PROBES, stay zero because the tables
// have static storage.
void default_parms(struct neigh_parms *p)
{
    NEIGH_VAR_SET(p, MCAST_PROBES, 3);
    NEIGH_VAR_SET(p, UCAST_PROBES, 3);
    NEIGH_VAR_SET(p, RETRANS_TIME, 1 * HZ);
    NEIGH_VAR_SET(p, BASE_REACHABLE_TIME, 30 * HZ);
    NEIGH_VAR_SET(p, DELAY_PROBE_TIME, 5 * HZ);
    NEIGH_VAR_SET(p, GC_STALETIME, 60 * HZ);
    NEIGH_VAR_SET(p, QUEUE_LEN_BYTES, 212992); // the platform's default socket send buffer
    NEIGH_VAR_SET(p, PROXY_QLEN, 64);
    NEIGH_VAR_SET(p, ANYCAST_DELAY, 1 * HZ);
    // Multiplies before dividing: with HZ at 100 this gives 80, whereas 8 / 10 in integers would
    // be 0.
    NEIGH_VAR_SET(p, PROXY_DELAY, (8 * HZ) / 10);
    NEIGH_VAR_SET(p, LOCKTIME, 1 * HZ);
}

int neigh_netdev_event(struct notifier_block *nb, unsigned long event, void *ptr)
{
    (void)nb;
    struct net_device *dev = netdev_notifier_info_to_dev(static_cast<struct netdev_notifier_info *>(ptr));
    if (event == NETDEV_DOWN || event == NETDEV_UNREGISTER) {
        neigh_ifdown(&arp_tbl, dev);
        neigh_ifdown(&nd_tbl, dev);
    }
    // Returned for every event, so the other notifiers on the chain still run.
    return NOTIFY_DONE;
}

struct notifier_block neigh_netdev_notifier = {neigh_netdev_event, nullptr, 0};
bool set_up;

} // namespace

extern "C" {
struct neigh_table arp_tbl;
struct neigh_table nd_tbl;
}

extern "C" void neigh_tables_setup(void)
{
    // A repeated call must not reinitialise tables in use or register the same notifier block
    // twice.
    if (set_up)
        return;
    set_up = true;
    arp_tbl.family = 2;
    arp_tbl.key_len = 4;
    arp_tbl.protocol = htons(ETH_P_IP);
    arp_tbl.hash = arp_hash;
    arp_tbl.constructor = arp_constructor;
    arp_tbl.id = "arp_cache";
    // Has to precede neigh_table_init, which copies the base reachable time out of these
    // parameters.
    default_parms(&arp_tbl.parms);
    neigh_table_init(NEIGH_ARP_TABLE, &arp_tbl);
    nd_tbl.family = 10;
    nd_tbl.key_len = 16;
    nd_tbl.protocol = htons(ETH_P_IPV6);
    nd_tbl.hash = nd_hash;
    nd_tbl.constructor = nd_constructor;
    nd_tbl.id = "ndisc_cache";
    default_parms(&nd_tbl.parms);
    NEIGH_VAR_SET(&nd_tbl.parms, MCAST_PROBES, 3);
    neigh_table_init(NEIGH_ND_TABLE, &nd_tbl);
    register_netdevice_notifier(&neigh_netdev_notifier);
}

EXPORT_SYMBOL(arp_tbl);
EXPORT_SYMBOL(nd_tbl);
