// The first program's "ip addr": IPv4 addresses added to and removed from a device, and listed.
//   ip addr add|del A.B.C.D/N dev DEV
//   ip addr [show [[dev] DEV]]
#include <cstdio>
#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/kstrtox.h"
#include "platform/kernel/printk.h"
#include "platform/net/byteorder.h"
#include "platform/net/ip_command.h"
#include "platform/net/ipv4/devinet.h"
#include "platform/net/net_namespace.h"
#include "platform/net/netdevice.h"
#include "platform/net/rtnetlink.h"

namespace {

// Serves one command per call: cmd_addr takes RTNL, picks a listing or a change by verb and
// argument count, and prints an error after the unlock. A listing goes from addr_show through
// show_dev to show_addr, which kx_inet_dev_for_each_addr calls for each address with the output
// function carried in a show_ctx. A change goes through parse_prefix to the address functions,
// whose error codes come back unchanged. Devices are looked up in init_net.
typedef void (*out_fn)(const char *text);

// "A.B.C.D/N" (N from 0 to 32; without it, /32), each part a plain decimal number.
bool parse_prefix(const char *s, __be32 *addr, unsigned int *prefixlen)
{
    u32 host = 0;
    for (int i = 0; i < 4; i++) {
        char part[4];
        size_t n = strspn(s, "0123456789");
        u32 v;
        // At most three digits leave room in part for the terminator.
        if (n == 0 || n > 3)
            return false;
        memcpy(part, s, n);
        part[n] = '\0';
        if (kstrtou32(part, 10, &v) || v > 255)
            return false;
        host = host << 8 | v;
        s += n;
        if (i < 3 && *s++ != '.')
            return false;
    }
    *addr = htonl(host);
    *prefixlen = 32;
    if (*s == '\0')
        return true;
    u32 len;
    // At most two characters may follow the slash, so "/032" is refused as well as "/33".
    if (*s != '/' || s[1] == '\0' || strlen(s + 1) > 2 || kstrtou32(s + 1, 10, &len) || len > 32)
        return false;
    *prefixlen = len;
    return true;
}

struct show_ctx {
    struct net_device *dev;
    out_fn out;
};

void show_addr(const struct in_ifaddr *ifa, void *p)
{
    const auto *ctx = static_cast<const show_ctx *>(p);
    char line[128];
    // Zero marks a /31 or /32, which has no broadcast address to print.
    if (ifa->ifa_broadcast)
        scnprintf(line, sizeof(line), "    inet %pI4/%u brd %pI4 scope global %s\n", &ifa->ifa_local,
                  ifa->ifa_prefixlen, &ifa->ifa_broadcast, ctx->dev->name);
    else
        scnprintf(line, sizeof(line), "    inet %pI4/%u scope global %s\n", &ifa->ifa_local, ifa->ifa_prefixlen,
                  ctx->dev->name);
    ctx->out(line);
}

void show_dev(struct net_device *dev, out_fn out)
{
    char line[64];
    scnprintf(line, sizeof(line), "%d: %s\n", dev->ifindex, dev->name);
    out(line);
    show_ctx ctx = {dev, out};
    // ctx can live on this stack because the callbacks all run before the call returns.
    kx_inet_dev_for_each_addr(dev, show_addr, &ctx);
}

// Under RTNL.
int addr_show(const char *name, out_fn out)
{
    if (name) {
        struct net_device *dev = __dev_get_by_name(&init_net, name);
        if (!dev)
            return -ENODEV;
        show_dev(dev, out);
        return 0;
    }
    struct net_device *dev;
    for_each_netdev(&init_net, dev)
        show_dev(dev, out);
    return 0;
}

int cmd_addr(int argc, char **argv, out_fn out)
{
    const char *verb = argc >= 3 ? argv[2] : "show";
    // A command that matches no form below keeps this value and so gets the usage.
    int err = -EINVAL;
    rtnl_lock();
    if (!strcmp(verb, "show") && argc <= 5) {
        // "show DEV" and "show dev DEV" both name the device.
        const char *name = argc == 4 ? argv[3] : nullptr;
        if (argc == 5 && !strcmp(argv[3], "dev"))
            name = argv[4];
        // Five arguments without the word dev leave name null; that must not become a listing of
        // every device, so err stays -EINVAL.
        if (argc != 5 || name)
            err = addr_show(name, out);
    } else if ((!strcmp(verb, "add") || !strcmp(verb, "del")) && argc == 6 && !strcmp(argv[4], "dev")) {
        __be32 addr;
        unsigned int prefixlen;
        struct net_device *dev = __dev_get_by_name(&init_net, argv[5]);
        // A malformed prefix is reported ahead of an unknown device.
        if (!parse_prefix(argv[3], &addr, &prefixlen))
            err = -EINVAL;
        else if (!dev)
            err = -ENODEV;
        else if (!strcmp(verb, "add"))
            err = kx_inet_addr_add(dev, addr, prefixlen);
        else
            err = kx_inet_addr_del(dev, addr, prefixlen);
    }
    rtnl_unlock();
    if (err) {
        char line[32];
        snprintf(line, sizeof(line), "ip: error %d\n", err);
        out(line);
        if (err == -EINVAL)
            out("Usage: ip addr { add | del } A.B.C.D/N dev DEV | ip addr show [[dev] DEV]\n");
        return 1;
    }
    return 0;
}

} // namespace

KX_IP_SUBCOMMAND("addr", nullptr, cmd_addr)
