// The first program's "ip neigh": entries of the ARP table added, deleted, listed and flushed
// by an administrator, proxy entries, and "ip neigh send" to hand packets to a neighbour as the
// IPv4 output would, so that they wait in its queue until it resolves.
#include <cstdio>
#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/kstrtox.h"
#include "platform/net/etherdevice.h"
#include "platform/net/ip_command.h"
#include "platform/net/neigh_tables.h"
#include "platform/net/rtnetlink.h"

namespace {

// Turns a command line into one operation on arp_tbl: parse_args fills an args record, cmd_neigh
// checks that the verb has the arguments it needs, finds the device and calls the helper for the
// verb. Lookup and operation share one RTNL section, so the device cannot unregister between them.
// Helpers that can fail return a negative errno, which cmd_neigh prints with the usage. A helper
// that gets a neighbour owns a reference to it and drops it before returning.
typedef void (*out_fn)(const char *text);

// Takes at most three digits per part, so a fourth is left to fail the separator or end check: in
// "1234.0.0.1" the '4' stands where '.' must be. On failure out may be partly written.
bool parse_ipv4(const char *s, u8 out[4])
{
    for (int i = 0; i < 4; i++) {
        char part[4];
        int n = 0;
        while (*s >= '0' && *s <= '9' && n < 3)
            part[n++] = *s++;
        part[n] = '\0';
        u32 v;
        if (!n || kstrtou32(part, 10, &v) || v > 255)
            return false;
        out[i] = (u8)v;
        if (i < 3 && *s++ != '.')
            return false;
    }
    return *s == '\0';
}

bool parse_mac(const char *s, u8 out[ETH_ALEN])
{
    unsigned int b[ETH_ALEN];
    char tail;
    // The trailing %c catches leftovers: exactly six conversions means that nothing followed the
    // sixth byte.
    if (strlen(s) != 17 || sscanf(s, "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &tail) != 6)
        return false;
    for (int i = 0; i < ETH_ALEN; i++)
        out[i] = (u8)b[i];
    return true;
}

struct state_name {
    u8 state;
    const char *name;
};
const state_name state_names[] = {
    {NUD_PERMANENT, "permanent"}, {NUD_REACHABLE, "reachable"}, {NUD_STALE, "stale"},
    {NUD_NOARP, "noarp"},         {NUD_INCOMPLETE, "incomplete"}, {NUD_DELAY, "delay"},
    {NUD_PROBE, "probe"},         {NUD_FAILED, "failed"},         {NUD_NONE, "none"},
};

struct args {
    u8 addr[4];
    bool have_addr = false;
    u8 lladdr[ETH_ALEN];
    bool have_lladdr = false;
    const char *dev = nullptr;
    // -1 means that no nud was given; 0 cannot serve, since NUD_NONE is 0 and can be asked for by
    // name.
    int state = -1;
    u32 count = 1;
    bool proxy = false;
};

bool parse_args(int argc, char **argv, args *a)
{
    for (int i = 3; i < argc; i++) {
        // A keyword that ends the command has no value, so its own branch is skipped and it is
        // refused further down, as it is no address either.
        const char *next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!strcmp(argv[i], "lladdr") && next) {
            if (!parse_mac(argv[++i], a->lladdr))
                return false;
            a->have_lladdr = true;
        } else if (!strcmp(argv[i], "dev") && next) {
            a->dev = argv[++i];
            if (strlen(a->dev) >= IFNAMSIZ)
                return false;
        } else if (!strcmp(argv[i], "nud") && next) {
            ++i;
            for (const state_name &s : state_names)
                if (!strcmp(argv[i], s.name))
                    a->state = s.state;
            if (a->state < 0)
                return false;
        } else if (!strcmp(argv[i], "count") && next) {
            if (kstrtou32(argv[++i], 0, &a->count) || a->count > 10000)
                return false;
        } else if (!strcmp(argv[i], "proxy") && next) {
            a->proxy = true;
            if (!parse_ipv4(argv[++i], a->addr))
                return false;
            a->have_addr = true;
        } else if (!a->have_addr && parse_ipv4(argv[i], a->addr)) {
            a->have_addr = true;
        } else {
            return false;
        }
    }
    return true;
}

int neigh_add(const args &a, struct net_device *dev)
{
    // The last argument asks pneigh_lookup to create the entry when it is missing. A proxy entry
    // uses neither lladdr nor nud.
    if (a.proxy)
        return pneigh_lookup(&arp_tbl, dev_net(dev), a.addr, dev, 1) ? 0 : -ENOBUFS;
    u8 state = a.state < 0 ? (u8)NUD_PERMANENT : (u8)a.state;
    // A valid state claims a known MAC, so one must be given unless the state is noarp. The
    // default is permanent, so a plain "add ADDR dev DEV" ends here with -EINVAL, while incomplete
    // and failed pass without a MAC.
    if ((state & NUD_VALID) && !(state & NUD_NOARP) && !a.have_lladdr)
        return -EINVAL;
    struct neighbour *n = __neigh_create(&arp_tbl, a.addr, dev, true);
    if (IS_ERR(n))
        return (int)PTR_ERR(n);
    // Incomplete is not set directly: an event with no packet starts resolution as traffic would.
    // The comma makes err 0 whatever that call returns.
    int err = state == NUD_INCOMPLETE
                  ? (__neigh_event_send(n, nullptr), 0)
                  : neigh_update(n, a.have_lladdr ? a.lladdr : nullptr, state,
                                 NEIGH_UPDATE_F_OVERRIDE | NEIGH_UPDATE_F_ADMIN, 0);
    neigh_release(n);
    return err;
}

int neigh_del(const args &a, struct net_device *dev)
{
    if (a.proxy)
        return pneigh_delete(&arp_tbl, dev_net(dev), a.addr, dev);
    struct neighbour *n = neigh_lookup(&arp_tbl, a.addr, dev);
    if (!n)
        return -ENOENT;
    // The entry is invalidated first and unlinked only if that succeeded; the reference from
    // neigh_lookup keeps n valid across both calls.
    int err = neigh_update(n, nullptr, NUD_FAILED, NEIGH_UPDATE_F_OVERRIDE | NEIGH_UPDATE_F_ADMIN, 0);
    if (!err)
        err = neigh_remove_one(n, &arp_tbl);
    neigh_release(n);
    return err;
}

// Hands `count` small IPv4 packets to the neighbour, made when missing.
int neigh_send(const args &a, struct net_device *dev)
{
    struct neighbour *n = __neigh_create(&arp_tbl, a.addr, dev, true);
    if (IS_ERR(n))
        return (int)PTR_ERR(n);
    int err = 0;
    for (u32 i = 0; i < a.count && !err; i++) {
        struct sk_buff *skb = alloc_skb(128, GFP_KERNEL);
        if (!skb) {
            err = -ENOMEM;
            break;
        }
        // Leaves 32 bytes of headroom for a link-layer header; with the 64 zero bytes of data, 96
        // of the 128 are used.
        skb_reserve(skb, 32);
        memset(skb_put(skb, 64), 0, 64);
        skb->protocol = htons(ETH_P_IP);
        skb->dev = dev;
        n->output(n, skb);
    }
    neigh_release(n);
    return err;
}

void neigh_show(out_fn out)
{
    // The lock covers the whole walk, so out is called with it held and bottom halves off, and
    // must not sleep.
    read_lock_bh(&arp_tbl.lock);
    for (struct neighbour *bucket : arp_tbl.hash_buckets) {
        for (struct neighbour *n = bucket; n; n = n->next) {
            const char *state = "?";
            for (const state_name &s : state_names)
                if (s.state == n->nud_state)
                    state = s.name;
            char line[128];
            scnprintf(line, sizeof(line), "%pI4 dev %s lladdr %02x:%02x:%02x:%02x:%02x:%02x %s queued %u\n",
                     n->primary_key, n->dev->name, n->ha[0], n->ha[1], n->ha[2], n->ha[3], n->ha[4], n->ha[5],
                     state, n->arp_queue_len_bytes);
            out(line);
        }
    }
    read_unlock_bh(&arp_tbl.lock);
}

int cmd_neigh(int argc, char **argv, out_fn out)
{
    const char *verb = argc >= 3 ? argv[2] : "show";
    args a;
    int err = parse_args(argc, argv, &a) ? 0 : -EINVAL;
    bool show = !strcmp(verb, "show");
    bool flush = !strcmp(verb, "flush");
    // show needs nothing, flush a device, and the rest a device and an address. An unknown verb
    // that has both is refused by the last else below.
    if (!err && !show && (!a.dev || (!flush && !a.have_addr)))
        err = -EINVAL;
    if (!err) {
        rtnl_lock();
        struct net_device *dev = a.dev ? __dev_get_by_name(&init_net, a.dev) : nullptr;
        if (a.dev && !dev)
            err = -ENODEV;
        else if (show)
            neigh_show(out);
        else if (flush)
            err = neigh_ifdown(&arp_tbl, dev);
        else if (!strcmp(verb, "add"))
            err = neigh_add(a, dev);
        else if (!strcmp(verb, "del"))
            err = neigh_del(a, dev);
        else if (!strcmp(verb, "send"))
            err = neigh_send(a, dev);
        else
            err = -EINVAL;
        rtnl_unlock();
    }
    if (err) {
        char line[64];
        snprintf(line, sizeof(line), "ip: error %d\n", err);
        out(line);
        out("Usage: ip neigh { add | del } { ADDR | proxy ADDR } [lladdr MAC] dev DEV [nud STATE] | "
            "ip neigh send ADDR dev DEV [count N] | ip neigh flush dev DEV | ip neigh show\n");
        return 1;
    }
    return 0;
}

} // namespace

KX_IP_SUBCOMMAND("neigh", nullptr, cmd_neigh)
