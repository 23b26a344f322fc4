// The first program's "packet" command: packet sockets with a version-2 receive ring, read as
// user space reads the mapped ring.
//   packet ring DEV|any       opens a socket with a ring of 8 frames on DEV (or on every device)
//   packet show               prints the filled frames of every ring and hands them back
//   packet chain PORT UPPER   makes PORT a bridge port of UPPER, with PORT's port_next naming UPPER
//   packet close              closes the sockets
//   packet send DEV LEN [spkt] sends one broadcast test frame of LEN bytes on DEV from a raw
//                             packet socket (or a SOCK_PACKET one) and says what the send gave
#include <cstdio>
#include <cstring>

#include "platform/boot/init_commands.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/kstrtox.h"
#include "platform/kernel/slab.h"
#include "platform/modules/pktweave.h"
#include "platform/net/af_packet.h"
#include "platform/net/bridge.h"
#include "platform/net/etherdevice.h"
#include "platform/net/rtnetlink.h"

namespace {

typedef void (*out_fn)(const char *text);

constexpr int SOCKETS_MAX = 4;
constexpr u32 FRAME_SIZE = 2048;
constexpr u32 FRAMES = 8;

struct ring_socket {
    struct packet_sock *po;
    char name[IFNAMSIZ];
    u8 *ring;
};
struct ring_socket sockets[SOCKETS_MAX];

struct net_device *find(const char *name)
{
    rtnl_lock();
    struct net_device *dev = strlen(name) < IFNAMSIZ ? __dev_get_by_name(&init_net, name) : nullptr;
    rtnl_unlock();
    return dev;
}

int open_ring(const char *name)
{
    struct ring_socket *s = nullptr;
    for (struct ring_socket &r : sockets)
        if (!r.po && !s)
            s = &r;
    if (!s)
        return -ENFILE;
    struct net_device *dev = strcmp(name, "any") ? find(name) : nullptr;
    if (strcmp(name, "any") && !dev)
        return -ENODEV;
    struct packet_sock *po = packet_create(&init_net, SOCK_RAW, htons(ETH_P_ALL));
    if (IS_ERR(po))
        return (int)PTR_ERR(po);
    int version = TPACKET_V2;
    struct tpacket_req req = {FRAME_SIZE * FRAMES, 1, FRAME_SIZE, FRAMES};
    int err = packet_bind(po, dev ? dev->ifindex : 0, htons(ETH_P_ALL));
    if (!err)
        err = packet_setsockopt(po, SOL_PACKET, PACKET_VERSION, &version, sizeof(version));
    if (!err)
        err = packet_setsockopt(po, SOL_PACKET, PACKET_RX_RING, &req, sizeof(req));
    size_t len;
    void *ring = err ? nullptr : packet_mmap(po, &len);
    if (!ring) {
        packet_release(po);
        return err ? err : -ENOMEM;
    }
    s->po = po;
    s->ring = static_cast<u8 *>(ring);
    snprintf(s->name, sizeof(s->name), "%s", name);
    return 0;
}

void show(out_fn out)
{
    char line[160];
    for (struct ring_socket &s : sockets) {
        if (!s.po)
            continue;
        for (u32 i = 0; i < FRAMES; i++) {
            auto *h = reinterpret_cast<struct tpacket2_hdr *>(s.ring + i * FRAME_SIZE);
            if (!(READ_ONCE(h->tp_status) & TP_STATUS_USER))
                continue;
            snprintf(line, sizeof(line),
                     "%s frame %u: status 0x%x len %u snaplen %u mac %u net %u vlan %u cpu %u port %u\n", s.name, i,
                     h->tp_status, h->tp_len, h->tp_snaplen, h->tp_mac, h->tp_net, h->tp_vlan_tci, h->tp_cpu,
                     h->tp_port);
            out(line);
            WRITE_ONCE(h->tp_status, (u32)TP_STATUS_KERNEL);
        }
    }
}

void close_all(void)
{
    for (struct ring_socket &s : sockets) {
        if (!s.po)
            continue;
        packet_munmap(s.po);
        packet_release(s.po);
        s = {};
    }
}

int chain(const char *port_name, const char *upper_name)
{
    struct net_device *port = find(port_name), *upper = find(upper_name);
    if (!port || !upper)
        return -ENODEV;
    int err = pktweave_port_link(port, upper);
    if (err)
        return err;
    rtnl_lock();
    err = br_add_if(upper, port);
    rtnl_unlock();
    if (err)
        pktweave_port_unlink(port);
    return err;
}

constexpr u16 TEST_ETHERTYPE = 0x88b5; // local experimental

int send_one(const char *name, const char *len_text, bool spkt, out_fn out)
{
    u32 len;
    if (kstrtou32(len_text, 0, &len) || len > 65536)
        return -EINVAL;
    struct net_device *dev = find(name);
    if (!dev)
        return -ENODEV;
    u8 *frame = static_cast<u8 *>(kzalloc(len ? len : 1, GFP_KERNEL));
    if (!frame)
        return -ENOMEM;
    if (len >= ETH_HLEN) {
        memset(frame, 0xff, ETH_ALEN);
        memcpy(frame + ETH_ALEN, dev->dev_addr, ETH_ALEN);
        frame[12] = TEST_ETHERTYPE >> 8;
        frame[13] = TEST_ETHERTYPE & 0xff;
    }
    struct packet_sock *po = packet_create(&init_net, spkt ? SOCK_PACKET : SOCK_RAW, 0);
    int err = IS_ERR(po) ? (int)PTR_ERR(po) : 0;
    if (!err && spkt) {
        struct sockaddr_pkt addr = {};
        addr.spkt_family = AF_PACKET;
        memcpy(addr.spkt_device, name, strnlen(name, sizeof(addr.spkt_device)));
        addr.spkt_protocol = htons(TEST_ETHERTYPE);
        err = packet_sendmsg_spkt(po, frame, len, &addr, sizeof(addr));
    } else if (!err) {
        err = packet_bind(po, dev->ifindex, htons(TEST_ETHERTYPE));
        if (!err)
            err = packet_sendmsg(po, frame, len, nullptr);
    }
    if (!IS_ERR(po))
        packet_release(po);
    kfree(frame);
    if (err < 0)
        return err;
    char line[64];
    snprintf(line, sizeof(line), "packet: sent %d bytes on %s\n", err, name);
    out(line);
    return 0;
}

int cmd_packet(int argc, char **argv, out_fn out)
{
    int err;
    if (argc == 3 && !strcmp(argv[1], "ring")) {
        err = open_ring(argv[2]);
    } else if (argc == 2 && !strcmp(argv[1], "show")) {
        show(out);
        err = 0;
    } else if (argc == 4 && !strcmp(argv[1], "chain")) {
        err = chain(argv[2], argv[3]);
    } else if (argc == 2 && !strcmp(argv[1], "close")) {
        close_all();
        err = 0;
    } else if ((argc == 4 || (argc == 5 && !strcmp(argv[4], "spkt"))) && !strcmp(argv[1], "send")) {
        err = send_one(argv[2], argv[3], argc == 5, out);
    } else {
        out("Usage: packet ring DEV|any | packet show | packet chain PORT UPPER | packet close"
            " | packet send DEV LEN [spkt]\n");
        return 1;
    }
    if (err) {
        char line[64];
        snprintf(line, sizeof(line), "packet: error %d\n", err);
        out(line);
        return 1;
    }
    return 0;
}

} // namespace

KX_INIT_COMMAND("packet", cmd_packet)
