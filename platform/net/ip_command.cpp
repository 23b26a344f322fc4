// The first program's `ip` command: "ip link show [DEV]" over routing netlink, "ip link set DEV
// mtu N" over routing netlink, and "ip link set DEV l2mtu N" / "mpls_mtu N" over the device
// ioctls, so that /init can change and show the MTUs of a device.
#include <cstdio>
#include <cstring>

#include "net/core/dev_ioctl.h"
#include "platform/boot/init_commands.h"
#include "platform/net/ip_command.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/kstrtox.h"
#include "platform/net/ip_link_add.h"
#include "platform/net/netdevice.h"
#include "platform/net/rtnetlink.h"
#include "platform/net/rtnetlink_link.h"

namespace {

// Parses the words of an `ip` command and carries it out by a routing netlink request, a device
// ioctl or a direct device call. cmd_ip tries the registered subcommands first, then the built-in
// link forms. Netlink forms build a link_request, and rtnl_talk sends it and prints each link that
// comes back. Errors travel up as negative numbers and become one printed line and exit status 1.
// The statistics switch and the receive buffers are static, so commands must not run at the same
// time.
typedef void (*out_fn)(const char *text);

struct flag_name {
    unsigned int bit;
    const char *name;
};
// The order here is the order of printing: a loopback device that is up shows as <LOOPBACK,UP>.
const flag_name flag_names[] = {
    {IFF_LOOPBACK, "LOOPBACK"}, {IFF_BROADCAST, "BROADCAST"}, {IFF_POINTOPOINT, "POINTOPOINT"},
    {IFF_MULTICAST, "MULTICAST"}, {IFF_NOARP, "NOARP"},         {IFF_PROMISC, "PROMISC"},
    {IFF_UP, "UP"},               {IFF_LOWER_UP, "LOWER_UP"},
};

// Returns the first attribute of that type, or null. The walk starts behind the ifinfomsg, so it
// suits link messages only.
const struct nlattr *find(const struct nlmsghdr *nlh, int type)
{
    const struct nlattr *nla;
    int rem;
    nla_for_each_attr(nla, nlmsg_attrdata(nlh, sizeof(struct ifinfomsg)),
                      nlmsg_attrlen(nlh, sizeof(struct ifinfomsg)), rem)
        if (nla_type(nla) == type)
            return nla;
    return nullptr;
}

u32 get_u32(const struct nlmsghdr *nlh, int type)
{
    const struct nlattr *nla = find(nlh, type);
    // A missing or short attribute reads as 0; callers that must tell absent from zero call find
    // first, as print_link does for the L2 and MPLS MTUs.
    return nla && nla_len(nla) >= 4 ? nla_get_u32(nla) : 0;
}

// "ip -s link": each link's 64-bit counters follow it.
bool show_stats;

void print_stats(const struct nlmsghdr *nlh, out_fn out)
{
    const struct nlattr *nla = find(nlh, IFLA_STATS64);
    // A shorter record would be read past its end, so no counters are printed for it. A longer one
    // passes, and only the part known here is copied.
    if (!nla || nla_len(nla) < (int)sizeof(struct rtnl_link_stats64))
        return;
    struct rtnl_link_stats64 st;
    // Copied out because netlink aligns attributes to 4 bytes only, while the counters are 64 bits
    // wide.
    memcpy(&st, nla_data(nla), sizeof(st));
    char line[160];
    snprintf(line, sizeof(line), "    RX: bytes %llu packets %llu errors %llu dropped %llu missed %llu mcast %llu\n",
             (unsigned long long)st.rx_bytes, (unsigned long long)st.rx_packets, (unsigned long long)st.rx_errors,
             (unsigned long long)st.rx_dropped, (unsigned long long)st.rx_missed_errors,
             (unsigned long long)st.multicast);
    out(line);
    snprintf(line, sizeof(line), "    TX: bytes %llu packets %llu errors %llu dropped %llu carrier %llu collsns %llu\n",
             (unsigned long long)st.tx_bytes, (unsigned long long)st.tx_packets, (unsigned long long)st.tx_errors,
             (unsigned long long)st.tx_dropped, (unsigned long long)st.tx_carrier_errors,
             (unsigned long long)st.collisions);
    out(line);
}

void print_link(const struct nlmsghdr *nlh, out_fn out)
{
    const auto *ifm = static_cast<const struct ifinfomsg *>(nlmsg_data(nlh));
    char line[512];
    int n = 0;
    const struct nlattr *name = find(nlh, IFLA_IFNAME);
    // n is the text length so far, so each further piece overwrites the previous terminator.
    n += snprintf(line + n, sizeof(line) - (size_t)n, "%d: %s: <", ifm->ifi_index,
                  name ? static_cast<const char *>(nla_data(name)) : "?");
    bool first = true;
    for (const flag_name &f : flag_names) {
        if (ifm->ifi_flags & f.bit) {
            n += snprintf(line + n, sizeof(line) - (size_t)n, "%s%s", first ? "" : ",", f.name);
            first = false;
        }
    }
    n += snprintf(line + n, sizeof(line) - (size_t)n, "> mtu %u", get_u32(nlh, IFLA_MTU));
    if (find(nlh, IFLA_L2MTU))
        n += snprintf(line + n, sizeof(line) - (size_t)n, " l2mtu %u", get_u32(nlh, IFLA_L2MTU));
    if (find(nlh, IFLA_MPLS_MTU))
        n += snprintf(line + n, sizeof(line) - (size_t)n, " mpls_mtu %u", get_u32(nlh, IFLA_MPLS_MTU));
    const struct nlattr *qdisc = find(nlh, IFLA_QDISC);
    if (qdisc)
        n += snprintf(line + n, sizeof(line) - (size_t)n, " qdisc %s", static_cast<const char *>(nla_data(qdisc)));
    n += snprintf(line + n, sizeof(line) - (size_t)n, " qlen %u\n", get_u32(nlh, IFLA_TXQLEN));
    out(line);
    const struct nlattr *addr = find(nlh, IFLA_ADDRESS);
    // Other address lengths, and links without an address, get no link/ether line.
    if (addr && nla_len(addr) == 6) {
        const u8 *a = static_cast<const u8 *>(nla_data(addr));
        snprintf(line, sizeof(line), "    link/ether %02x:%02x:%02x:%02x:%02x:%02x\n", a[0], a[1], a[2], a[3],
                 a[4], a[5]);
        out(line);
    }
    if (show_stats)
        print_stats(nlh, out);
}

void print_error(out_fn out, const char *what, int err)
{
    char line[96];
    snprintf(line, sizeof(line), "%s: error %d\n", what, err);
    out(line);
}

// Sends one request and walks the replies: links are printed, an error or the end stops.
int rtnl_talk(struct netlink_sock *nl, const void *req, size_t len, out_fn out)
{
    int err = kx_netlink_send(nl, req, len);
    if (err < 0)
        return err;
    // Static to keep 16 KiB off the stack; print_link reads straight from it, so out must not
    // start another request.
    static u8 buf[16384];
    for (;;) {
        int n = kx_netlink_recv(nl, buf, sizeof(buf));
        // An empty queue counts as success. A request for a single link asks for neither a dump
        // nor an acknowledgement, so this is its normal end.
        if (n == -EAGAIN)
            return 0;
        if (n < 0)
            return n;
        // The reported length may exceed the buffer; the walk below must stay within the bytes
        // actually stored.
        if (n > (int)sizeof(buf))
            n = (int)sizeof(buf);
        for (int off = 0; off + NLMSG_HDRLEN <= n;) {
            auto *nlh = reinterpret_cast<struct nlmsghdr *>(buf + off);
            // A length below the header size could keep off from advancing, and one beyond n would
            // run past the received data. Either drops the rest of this buffer and receives again.
            if (nlh->nlmsg_len < (u32)NLMSG_HDRLEN || off + (int)nlh->nlmsg_len > n)
                break;
            if (nlh->nlmsg_type == NLMSG_DONE)
                return 0;
            // An acknowledgement is an error message with error 0, so success and failure both end
            // here.
            if (nlh->nlmsg_type == NLMSG_ERROR)
                return static_cast<struct nlmsgerr *>(nlmsg_data(nlh))->error;
            if (nlh->nlmsg_type == RTM_NEWLINK)
                print_link(nlh, out);
            // Messages start on 4-byte boundaries: one of 30 bytes moves off by 32.
            off += (int)NLMSG_ALIGN(nlh->nlmsg_len);
        }
    }
}

// Sent as one contiguous message, so the member order is the wire order. add_attr does not check
// the room in attrs: the largest request here holds a 15-character name (20 bytes) and an MTU (8
// bytes).
struct link_request {
    struct nlmsghdr nlh;
    struct ifinfomsg ifm;
    u8 attrs[64];
};

void add_attr(struct link_request *req, int type, const void *data, size_t len)
{
    auto *nla = reinterpret_cast<struct nlattr *>(reinterpret_cast<u8 *>(req) + NLMSG_ALIGN(req->nlh.nlmsg_len));
    nla->nla_type = (u16)type;
    nla->nla_len = (u16)(NLA_HDRLEN + len);
    memcpy(nla_data(nla), data, len);
    // nla_len excludes the padding, while the message length includes it. For "eth0" with its
    // terminator nla_len is 9, and the message grows from 32 to 44 bytes.
    req->nlh.nlmsg_len = NLMSG_ALIGN(req->nlh.nlmsg_len) + NLA_ALIGN(nla->nla_len);
}

void init_request(struct link_request *req, u16 type, u16 flags)
{
    // Also zeroes the padding between attributes and leaves ifi_index at 0, so the device is
    // chosen by IFLA_IFNAME unless the caller sets an index.
    memset(req, 0, sizeof(*req));
    req->nlh.nlmsg_len = NLMSG_LENGTH(sizeof(struct ifinfomsg));
    req->nlh.nlmsg_type = type;
    req->nlh.nlmsg_flags = (u16)(NLM_F_REQUEST | flags);
    req->nlh.nlmsg_seq = 1;
}

// Strictly less leaves room for the terminator in an IFNAMSIZ array.
bool valid_name(const char *name) { return strlen(name) < IFNAMSIZ; }

int link_show(struct netlink_sock *nl, const char *dev, out_fn out)
{
    struct link_request req;
    if (dev) {
        if (!valid_name(dev))
            return -EINVAL;
        init_request(&req, RTM_GETLINK, 0);
        add_attr(&req, IFLA_IFNAME, dev, strlen(dev) + 1);
    } else {
        init_request(&req, RTM_GETLINK, NLM_F_DUMP);
    }
    return rtnl_talk(nl, &req, req.nlh.nlmsg_len, out);
}

int set_by_ioctl(unsigned int cmd, const char *dev, u32 value)
{
    struct ifreq ifr;
    memset(&ifr, 0, sizeof(ifr));
    // The terminator comes from the memset, so the name must have passed valid_name, as link_set
    // makes sure.
    memcpy(ifr.ifr_name, dev, strlen(dev));
    ifr.ifr_ifru.ifru_ivalue = (int)value;
    bool copyout;
    return dev_ioctl(&init_net, cmd, &ifr, &copyout);
}

// "ip link set DEV name NEW": the request names the device by its index and carries the new name.
int link_rename(struct netlink_sock *nl, const char *dev, const char *name, out_fn out)
{
    if (!valid_name(dev) || !valid_name(name))
        return -EINVAL;
    rtnl_lock();
    struct net_device *d = __dev_get_by_name(&init_net, dev);
    // Only the index outlives the lock, not the device pointer. Index 0 stands for "not found".
    int ifindex = d ? d->ifindex : 0;
    rtnl_unlock();
    if (!ifindex)
        return -ENODEV;
    struct link_request req;
    init_request(&req, RTM_SETLINK, NLM_F_ACK);
    // IFLA_IFNAME carries the new name in this request, so the index has to pick the device.
    req.ifm.ifi_index = ifindex;
    add_attr(&req, IFLA_IFNAME, name, strlen(name) + 1);
    return rtnl_talk(nl, &req, req.nlh.nlmsg_len, out);
}

int link_set(struct netlink_sock *nl, const char *dev, const char *what, const char *value, out_fn out)
{
    u32 v;
    // Comes before the number is parsed, as a new name is not numeric.
    if (!strcmp(what, "name"))
        return link_rename(nl, dev, value, out);
    // Base 0 takes the base from the prefix: 1500 and 0x5dc are the same MTU.
    if (!valid_name(dev) || kstrtou32(value, 0, &v))
        return -EINVAL;
    if (!strcmp(what, "mtu")) {
        struct link_request req;
        init_request(&req, RTM_SETLINK, NLM_F_ACK);
        add_attr(&req, IFLA_IFNAME, dev, strlen(dev) + 1);
        add_attr(&req, IFLA_MTU, &v, sizeof(v));
        return rtnl_talk(nl, &req, req.nlh.nlmsg_len, out);
    }
    if (!strcmp(what, "l2mtu"))
        return set_by_ioctl(SIOCSIFL2MTU, dev, v);
    if (!strcmp(what, "mpls_mtu"))
        return set_by_ioctl(SIOCSIFMPLSMTU, dev, v);
    return -EINVAL;
}

// "ip link set DEV up|down".
int link_updown(const char *name, bool up)
{
    if (!valid_name(name))
        return -EINVAL;
    rtnl_lock();
    struct net_device *dev = __dev_get_by_name(&init_net, name);
    int err = dev ? 0 : -ENODEV;
    if (dev && up)
        err = dev_open(dev, nullptr);
    else if (dev)
        dev_close(dev);
    rtnl_unlock();
    return err;
}

// Head of the registered forms. It is zero before any constructor runs, which lets
// KX_IP_SUBCOMMAND register from constructors in whatever order they come.
struct kx_ip_subcommand *subcommands;

int link_list(const char *dev, out_fn out)
{
    struct netlink_sock *nl = kx_netlink_open(&init_net, NETLINK_ROUTE, 0);
    if (!nl) {
        print_error(out, "ip", -ENOMEM);
        return 1;
    }
    int err = link_show(nl, dev, out);
    kx_netlink_close(nl);
    if (err) {
        print_error(out, "ip", err);
        return 1;
    }
    return 0;
}

constexpr const char USAGE[] = "Usage: ip [-s] link show [DEV] | ip link set DEV { up | down | mtu N | l2mtu N | "
                               "mpls_mtu N | name NEW }\n";

int cmd_ip(int argc, char **argv, void (*out)(const char *text))
{
    // The switch outlives a command, so a plain listing after "ip -s link" must reset it.
    show_stats = false;
    if (argc >= 2 && !strcmp(argv[1], "-s")) {
        // "ip -s link [show [DEV]]" lists like "ip link show", with each link's counters.
        show_stats = true;
        // Drops "-s" so the code below sees the usual positions: "ip -s link show eth0" goes from
        // 5 words to 4, with "link" at argv[1].
        argv++;
        argc--;
        bool listing = argc >= 2 && !strcmp(argv[1], "link") && (argc == 2 || !strcmp(argv[2], "show"));
        if (!listing || argc > 4) {
            out(USAGE);
            return 1;
        }
        // "ip -s link" has no argv[2] left and would end in the usage text below, so it is served
        // here.
        if (argc == 2)
            return link_list(nullptr, out);
    }
    // Registered forms win over the built-in ones. One without a verb matches on its object alone,
    // even when no further word follows.
    for (const struct kx_ip_subcommand *sc = subcommands; sc; sc = sc->next)
        if (argc >= 2 && !strcmp(argv[1], sc->object) && (!sc->verb || (argc >= 3 && !strcmp(argv[2], sc->verb))))
            return sc->fn(argc, argv, out);
    if (argc < 3 || strcmp(argv[1], "link")) {
        out(USAGE);
        return 1;
    }
    // Handled before the socket is opened, since this path sends its requests through
    // kx_ip_request, which opens its own.
    if (!strcmp(argv[2], "add") || !strcmp(argv[2], "del"))
        return kx_ip_link_add_del(argc, argv, out);
    struct netlink_sock *nl = kx_netlink_open(&init_net, NETLINK_ROUTE, 0);
    if (!nl) {
        print_error(out, "ip", -ENOMEM);
        return 1;
    }
    int err;
    if (!strcmp(argv[2], "show") && argc <= 4) {
        err = link_show(nl, argc == 4 ? argv[3] : nullptr, out);
    } else if (!strcmp(argv[2], "set") && argc == 5 &&
               (!strcmp(argv[4], "up") || !strcmp(argv[4], "down"))) {
        err = link_updown(argv[3], !strcmp(argv[4], "up"));
    } else if (!strcmp(argv[2], "set") && argc == 6) {
        err = link_set(nl, argv[3], argv[4], argv[5], out);
    } else {
        out(USAGE);
        kx_netlink_close(nl);
        return 1;
    }
    kx_netlink_close(nl);
    if (err) {
        print_error(out, "ip", err);
        return 1;
    }
    return 0;
}

} // namespace

void kx_ip_register_subcommand(struct kx_ip_subcommand *sc)
{
    // Pushed at the front, so of two forms that match the same words the one registered last is
    // chosen. The entry is linked, not copied, and must stay alive.
    sc->next = subcommands;
    subcommands = sc;
}

struct nlattr *kx_ip_put_attr(struct nlmsghdr *nlh, int type, const void *data, size_t len)
{
    auto *nla = reinterpret_cast<struct nlattr *>(reinterpret_cast<u8 *>(nlh) + NLMSG_ALIGN(nlh->nlmsg_len));
    nla->nla_type = (u16)type;
    nla->nla_len = (u16)(NLA_HDRLEN + len);
    // A nested attribute starts empty, with null data; the caller lengthens it as it appends the
    // inner ones.
    if (len)
        memcpy(nla_data(nla), data, len);
    nlh->nlmsg_len = NLMSG_ALIGN(nlh->nlmsg_len) + NLA_ALIGN(nla->nla_len);
    return nla;
}

int kx_ip_request(struct nlmsghdr *nlh)
{
    struct netlink_sock *nl = kx_netlink_open(&init_net, NETLINK_ROUTE, 0);
    if (!nl)
        return -ENOMEM;
    int err = kx_netlink_send(nl, nlh, nlh->nlmsg_len);
    static u8 buf[4096];
    // A failed send skips the loop and is returned as it is. A result of 0 or more only starts the
    // loop, and each way out of it replaces err.
    while (err >= 0) {
        int n = kx_netlink_recv(nl, buf, sizeof(buf));
        if (n < 0) {
            err = n == -EAGAIN ? 0 : n;
            break;
        }
        auto *ack = reinterpret_cast<struct nlmsghdr *>(buf);
        // Other messages are passed over until the acknowledgement arrives; its error is 0 on
        // success.
        if (n >= (int)NLMSG_HDRLEN && ack->nlmsg_type == NLMSG_ERROR) {
            err = static_cast<struct nlmsgerr *>(nlmsg_data(ack))->error;
            break;
        }
    }
    kx_netlink_close(nl);
    return err;
}

KX_INIT_COMMAND("ip", cmd_ip)
