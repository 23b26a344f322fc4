// The first program's `frame` command: frames sent on a port device, frames that a model port's
// link partner gives or has received, the partners' links and the SFP cage.
//   frame send DEV [LEN]        a broadcast test frame of LEN bytes (60) sent on DEV
//   frame give PORT [LEN] [vlan VID [prio P]]
//                               PORT's link partner sends one (PORT: lan1.., sfp, or 0-6), with
//                               an 802.1Q tag when asked; the VLAN device it reaches is named
//   frame give PORT badtag      the switch hands up a frame whose special tag names no port
//   frame give DEV ipfrag [LEN] DEV's link partner sends an IPv4 datagram of LEN bytes (3000) to
//                               DEV's address, in fragments
//   frame take PORT             prints and drops what PORT's partner received
//   frame seen                  prints the frames port devices received, oldest first
//   frame link PORT up|down     connects or disconnects PORT's partner
//   frame sfp insert|remove     puts a module into the SFP cage or takes it out
#include <cstring>

#include "platform/boot/init_commands.h"
#include "platform/hw/switch/board_net.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/kstrtox.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/string.h"
#include "platform/modules/switch_board.h"
#include "platform/net/ipv4/ip_frag_frames.h"
#include "platform/net/dev_core.h"
#include "platform/net/rtnetlink.h"
#include "platform/net/etherdevice.h"
#include "platform/net/if_vlan.h"
#include "platform/net/netdevice.h"
#include "platform/net/packet_type.h"
#include "platform/net/skbuff.h"

namespace {

typedef void (*out_fn)(const char *text);

constexpr u32 DEFAULT_LEN = 60;
constexpr u16 TEST_ETHERTYPE = 0x88b5; // local experimental

void test_frame(u8 *f, u32 len, const u8 *src, u8 seq)
{
    memset(f, 0xff, 6);
    memcpy(f + 6, src, 6);
    f[12] = TEST_ETHERTYPE >> 8;
    f[13] = TEST_ETHERTYPE & 0xff;
    for (u32 i = ETH_HLEN; i < len; i++)
        f[i] = (u8)(seq + i);
}

// A model port: a port device's name, "sfp" for the cage, or a hardware number.
int model_port(const char *name, u32 *port)
{
    struct switch_port *p = switch_board_port(name);
    if (p) {
        *port = (p->flags & SWITCH_PORT_SERDES) ? KX_NET_SFP : p->hw_port;
        return 0;
    }
    if (!strcmp(name, "sfp")) {
        *port = KX_NET_SFP;
        return 0;
    }
    if (!kstrtou32(name, 10, port) && *port < KX_NET_PORTS)
        return 0;
    return -ENODEV;
}

int get_len(int argc, char **argv, int at, u32 *len)
{
    *len = DEFAULT_LEN;
    if (argc > at && (kstrtou32(argv[at], 0, len) || *len < ETH_HLEN || *len > 4096))
        return -EINVAL;
    return 0;
}

int frame_send(const char *name, u32 len)
{
    rtnl_lock();
    struct net_device *dev = __dev_get_by_name(&init_net, name);
    if (dev)
        dev_hold(dev);
    rtnl_unlock();
    if (!dev)
        return -ENODEV;
    if (!(dev->flags & IFF_UP)) {
        dev_put(dev);
        return -ENETDOWN;
    }
    struct sk_buff *skb = netdev_alloc_skb(dev, len + 32);
    if (!skb) {
        dev_put(dev);
        return -ENOMEM;
    }
    skb_reserve(skb, 32);
    test_frame((u8 *)skb_put(skb, len), len, dev->dev_addr, 0);
    skb->dev = dev;
    skb->protocol = htons(TEST_ETHERTYPE);
    int err = dev_queue_xmit(skb);
    dev_put(dev);
    // A positive answer is a frame the discipline or the driver dropped: it did not leave.
    return err > 0 ? -ENOBUFS : err;
}

// Where a given frame ended up: the VLAN device that took it and the priority it got there.
struct vlan_seen {
    char dev[IFNAMSIZ];
    u32 priority;
    bool any;
} given_seen;

int given_tap(struct sk_buff *skb, struct net_device *dev, struct packet_type *, struct net_device *)
{
    if (is_vlan_dev(dev)) {
        strlcpy(given_seen.dev, dev->name, sizeof(given_seen.dev));
        given_seen.priority = skb->priority;
        given_seen.any = true;
    }
    kfree_skb(skb);
    return 0;
}

// A frame given: `vid` < 0 without a tag; `badtag` hands it up with a special tag naming no port.
int frame_give(u32 port, u32 len, int vid, u32 prio, bool badtag, out_fn out)
{
    static const u8 partner_mac[6] = {0x02, 0x50, 0x41, 0x52, 0x54, 0x00};
    u8 f[4096];
    u8 src[6];
    memcpy(src, partner_mac, 6);
    src[5] = (u8)port;
    test_frame(f, len, src, (u8)port);
    if (vid >= 0 || badtag) {
        // The tag goes behind the addresses; the frame keeps its length.
        memmove(f + 16, f + 12, len - 16);
        u16 tci = (u16)(prio << 13 | (u32)(vid & 0xfff));
        f[12] = badtag ? 0 : 0x81;
        f[13] = badtag ? 7 : 0x00; // hardware port 7: no port at all
        f[14] = (u8)(tci >> 8);
        f[15] = (u8)tci;
    }
    u32 before = switch_board_rx_count();
    const struct switch_board_rx *last_before =
        before ? switch_board_rx_entry(before - 1) : nullptr;
    struct packet_type tap = {};
    tap.type = htons(ETH_P_ALL);
    tap.func = given_tap;
    INIT_LIST_HEAD(&tap.list);
    given_seen = {};
    dev_add_pack(&tap);
    int err = badtag ? kx_board_net_switch_give(port, f, len) : kx_board_net_partner_send(port, f, len);
    dev_remove_pack(&tap);
    if (err)
        return err;
    u32 n = switch_board_rx_count();
    const struct switch_board_rx *e = n ? switch_board_rx_entry(n - 1) : nullptr;
    char line[96];
    if (e && (n != before || e != last_before))
        snprintf_k(line, sizeof(line), "frame: %u bytes arrived on %s\n", e->len, e->dev);
    else
        snprintf_k(line, sizeof(line), "frame: nothing arrived\n");
    out(line);
    if (given_seen.any) {
        snprintf_k(line, sizeof(line), "frame: %s took it with priority %u\n", given_seen.dev, given_seen.priority);
        out(line);
    }
    return 0;
}

int partner_send(void *ctx, const u8 *frame, u32 len) { return kx_board_net_partner_send(*(u32 *)ctx, frame, len); }

int frame_give_ipfrag(const char *name, const char *len_arg, out_fn out)
{
    static u16 id;
    u32 port, len = 3000;
    struct switch_port *p = switch_board_port(name);
    if (!p || !p->netdev || model_port(name, &port))
        return -ENODEV;
    if (len_arg && kstrtou32(len_arg, 0, &len))
        return -EINVAL;
    u8 src[6] = {0x02, 0x50, 0x41, 0x52, 0x54, (u8)port};
    const __be32 saddr = htonl(0xc0000200u | (10 + port)); // 192.0.2.0/24, set aside for examples
    int n = kx_ip_frag_give(p->netdev, src, saddr, ++id, len, partner_send, &port);
    if (n < 0)
        return n;
    char line[96];
    snprintf_k(line, sizeof(line), "frame: %d fragments of a %u-byte datagram sent to %s\n", n, len, name);
    out(line);
    return 0;
}

// "frame give PORT [LEN] [vlan VID [prio P]]" or "frame give PORT badtag".
int give_command(int argc, char **argv, out_fn out)
{
    u32 port, len = DEFAULT_LEN, vid = 0, prio = 0;
    bool tagged = false, badtag = false;
    int err = model_port(argv[2], &port);
    int at = 3;
    if (!err && argc == 4 && !strcmp(argv[3], "badtag")) {
        if (port == KX_NET_SFP)
            return -EINVAL;
        return frame_give(port, len, -1, 0, true, out);
    }
    if (!err && argc > at && strcmp(argv[at], "vlan")) {
        err = get_len(argc, argv, at, &len);
        at++;
    }
    if (!err && argc > at) {
        tagged = true;
        err = strcmp(argv[at], "vlan") || argc <= at + 1 || kstrtou32(argv[at + 1], 0, &vid) || vid >= 4095 ? -EINVAL : 0;
        at += 2;
        if (!err && argc > at)
            err = strcmp(argv[at], "prio") || argc != at + 2 || kstrtou32(argv[at + 1], 0, &prio) || prio > 7 ? -EINVAL : 0;
    }
    if (!err && tagged && len < ETH_HLEN + 4)
        err = -EINVAL;
    return err ? err : frame_give(port, len, tagged ? (int)vid : -1, prio, badtag, out);
}

int frame_take(u32 port, out_fn out)
{
    u8 f[4096];
    int len;
    char line[128];
    while ((len = kx_board_net_partner_recv(port, f, sizeof(f))) >= 0) {
        if (len >= ETH_HLEN)
            snprintf_k(line, sizeof(line), "frame: partner of port %u got %d bytes %pM < %pM type %02x%02x\n",
                       port, len, f, f + 6, f[12], f[13]);
        else
            snprintf_k(line, sizeof(line), "frame: partner of port %u got %d bytes\n", port, len);
        out(line);
    }
    return 0;
}

int cmd_frame(int argc, char **argv, out_fn out)
{
    int err = -EINVAL;
    u32 port, len;
    const char *sub = argc > 1 ? argv[1] : "";
    if (!strcmp(sub, "send") && argc >= 3 && argc <= 4) {
        err = get_len(argc, argv, 3, &len);
        if (!err)
            err = frame_send(argv[2], len);
    } else if (!strcmp(sub, "give") && argc >= 4 && argc <= 5 && !strcmp(argv[3], "ipfrag")) {
        err = frame_give_ipfrag(argv[2], argc == 5 ? argv[4] : nullptr, out);
    } else if (!strcmp(sub, "give") && argc >= 3 && argc <= 8) {
        err = give_command(argc, argv, out);
    } else if (!strcmp(sub, "take") && argc == 3) {
        err = model_port(argv[2], &port);
        if (!err)
            err = frame_take(port, out);
    } else if (!strcmp(sub, "seen") && argc == 2) {
        char line[64];
        for (u32 i = 0; i < switch_board_rx_count(); i++) {
            snprintf_k(line, sizeof(line), "frame: %s received %u bytes\n",
                       switch_board_rx_entry(i)->dev, switch_board_rx_entry(i)->len);
            out(line);
        }
        err = 0;
    } else if (!strcmp(sub, "link") && argc == 4 && (!strcmp(argv[3], "up") || !strcmp(argv[3], "down"))) {
        err = model_port(argv[2], &port);
        if (!err && port == KX_NET_SFP)
            err = -EINVAL;
        if (!err)
            kx_board_net_connect(port, !strcmp(argv[3], "up"));
    } else if (!strcmp(sub, "sfp") && argc == 3 &&
               (!strcmp(argv[2], "insert") || !strcmp(argv[2], "remove"))) {
        kx_board_net_sfp(!strcmp(argv[2], "insert"));
        err = 0;
    } else {
        out("Usage: frame send DEV [LEN] | give PORT [LEN] [vlan VID [prio P]] | give PORT badtag"
            " | give DEV ipfrag [LEN] | take PORT | seen | link PORT up|down | sfp insert|remove\n");
        return 1;
    }
    if (err) {
        char line[32];
        snprintf_k(line, sizeof(line), "frame: error %d\n", err);
        out(line);
        return 1;
    }
    return 0;
}

} // namespace

KX_INIT_COMMAND("frame", cmd_frame)
