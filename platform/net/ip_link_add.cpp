// The first program's "ip link add" and "ip link del": a link of a kind that routing netlink
// creates ("ip link add NAME type dummy"), or a VLAN device of the VLAN driver over a device
// ("ip link add link DEV [name NAME] type vlan id N [extra_stats on]"); deleting goes through
// routing netlink for the former and the VLAN driver for the latter.
#include "platform/net/ip_link_add.h"

#include <cstdio>
#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/kstrtox.h"
#include "platform/net/byteorder.h"
#include "platform/net/etherdevice.h"
#include "platform/net/ip_command.h"
#include "platform/net/rtnetlink.h"
#include "platform/net/rtnetlink_link.h"
#include "platform/net/vlan_dev.h"

namespace {

// Creates and deletes links in two ways. VLAN devices go straight to the VLAN driver under the
// rtnl lock, while other kinds become a netlink request sent by kx_ip_request, which returns the
// acknowledged error. Both ways end in one negative error number, printed by the command function
// that parsed the words. For deletion the device itself decides: one with rtnl_link_ops goes
// through netlink, a VLAN device without them through the driver.
typedef void (*out_fn)(const char *text);

struct request {
    struct nlmsghdr nlh;
    struct ifinfomsg ifm;
    u8 attrs[128];
};

void start_request(struct request *req, u16 type, u16 flags)
{
    memset(req, 0, sizeof(*req));
    req->nlh.nlmsg_len = NLMSG_LENGTH(sizeof(struct ifinfomsg));
    req->nlh.nlmsg_type = type;
    // The acknowledgement is always asked for, because kx_ip_request takes its result from it.
    req->nlh.nlmsg_flags = (u16)(NLM_F_REQUEST | NLM_F_ACK | flags);
    req->nlh.nlmsg_seq = 1;
}


int add_kind_link(const char *name, const char *kind)
{
    struct request req;
    // With both flags an existing link of that name is an error, not a change to that link.
    start_request(&req, RTM_NEWLINK, NLM_F_CREATE | NLM_F_EXCL);
    kx_ip_put_attr(&req.nlh, IFLA_IFNAME, name, strlen(name) + 1);
    struct nlattr *info = kx_ip_put_attr(&req.nlh, IFLA_LINKINFO | NLA_F_NESTED, nullptr, 0);
    struct nlattr *k = kx_ip_put_attr(&req.nlh, IFLA_INFO_KIND, kind, strlen(kind) + 1);
    // Stretches the nest over the attribute just appended. For "dummy" the inner length is 10,
    // padded to 12, so the nest grows from 4 to 16.
    info->nla_len = (u16)(info->nla_len + NLA_ALIGN(k->nla_len));
    return kx_ip_request(&req.nlh);
}

int add_vlan(const char *link, const char *name, u32 id, bool extra_stats)
{
    // Accepts 1 to 4094; 0 and 4095 are reserved by 802.1Q.
    if (id == 0 || id >= VLAN_VID_MASK)
        return -ERANGE;
    // Held from the look-up to the creation, so neither the lower device nor the free name can
    // change in between.
    rtnl_lock();
    struct net_device *real = __dev_get_by_name(&init_net, link);
    int err = -ENODEV;
    if (real) {
        // A taken name is reported before the driver's own check. Without a name that test is
        // skipped, and null goes on to vlan_dev_create_named.
        err = name && __dev_get_by_name(&init_net, name) ? -EEXIST : vlan_check_real_dev(real, htons(ETH_P_8021Q), (u16)id);
        struct net_device *dev = err ? nullptr : vlan_dev_create_named(real, htons(ETH_P_8021Q), (u16)id, name);
        if (!err && !dev)
            err = -ENOMEM;
        if (dev && extra_stats)
            err = vlan_dev_set_extra_stats(dev, true);
    }
    rtnl_unlock();
    return err;
}

bool valid_name(const char *name) { return strlen(name) < IFNAMSIZ && dev_valid_name(name); }

// "ip link add NAME type KIND" or "ip link add link DEV [name NAME] type vlan id N [extra_stats on]".
int cmd_link_add(int argc, char **argv, out_fn out)
{
    const char *link = nullptr, *name = nullptr, *kind = nullptr, *id = nullptr;
    bool extra = false, bad = false;
    for (int i = 3; i < argc; i++) {
        // Null for the last word, so a keyword without a value is not taken as a keyword and falls
        // to the last two branches.
        const char *next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!strcmp(argv[i], "link") && next)
            link = argv[++i];
        else if (!strcmp(argv[i], "name") && next)
            name = argv[++i];
        else if (!strcmp(argv[i], "type") && next)
            kind = argv[++i];
        else if (!strcmp(argv[i], "id") && next)
            id = argv[++i];
        else if (!strcmp(argv[i], "extra_stats") && next)
            extra = !strcmp(argv[++i], "on");
        else if (!name && !link && i == 3)
            name = argv[i];
        else
            bad = true;
    }
    int err;
    u32 vid = 0;
    if (bad || !kind || (name && !valid_name(name)) || (link && !valid_name(link))) {
        err = -EINVAL;
    } else if (!strcmp(kind, "vlan")) {
        // The order matters: id is tested for null before it is parsed, and vid is used only after
        // parsing succeeded.
        err = !link || !id || kstrtou32(id, 0, &vid) ? -EINVAL : add_vlan(link, name, vid, extra);
    } else {
        // Other kinds need a name and reject a lower device or an ID, rather than ignoring them.
        err = !name || link || id ? -EINVAL : add_kind_link(name, kind);
    }
    if (err) {
        char line[64];
        snprintf(line, sizeof(line), "ip: error %d\n", err);
        out(line);
        out("Usage: ip link add NAME type dummy | ip link add link DEV [name NAME] type vlan id N "
            "[extra_stats on]\n");
        return 1;
    }
    return 0;
}

// "ip link del NAME".
int cmd_link_del(int argc, char **argv, out_fn out)
{
    int err = -EINVAL;
    if (argc == 4 && valid_name(argv[3])) {
        rtnl_lock();
        struct net_device *dev = __dev_get_by_name(&init_net, argv[3]);
        // Kept as a flag because dev must not be touched once the lock is released; the request
        // then finds the device again by name.
        bool by_netlink = dev && dev->rtnl_link_ops;
        err = dev ? 0 : -ENODEV;
        if (dev && !by_netlink) {
            if (is_vlan_dev(dev))
                vlan_dev_destroy(dev);
            else
                err = -EOPNOTSUPP;
        }
        rtnl_unlock();
        if (by_netlink) {
            struct request req;
            start_request(&req, RTM_DELLINK, 0);
            kx_ip_put_attr(&req.nlh, IFLA_IFNAME, argv[3], strlen(argv[3]) + 1);
            err = kx_ip_request(&req.nlh);
        }
    }
    if (err) {
        char line[64];
        snprintf(line, sizeof(line), "ip: error %d\n", err);
        out(line);
        return 1;
    }
    return 0;
}

} // namespace

extern "C" int kx_ip_link_add_del(int argc, char **argv, void (*out)(const char *text))
{
    // Any word but "add" means delete. argv[2] must exist; cmd_ip calls this only for "add" or
    // "del".
    return !strcmp(argv[2], "add") ? cmd_link_add(argc, argv, out) : cmd_link_del(argc, argv, out);
}
