// IPv6 address configuration's settings: a device's IPv6 state made at registration (for devices
// that can carry IPv6) and dropped at unregistration, its sysctl directories re-made after a
// rename, the neighbour-discovery directory, and the "all" and "default" settings per namespace.
#include "platform/net/addrconf.h"

#include <cstdio>
#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/init.h"
#include "platform/kernel/notifier.h"
#include "platform/kernel/slab.h"
#include "platform/net/rtnetlink.h"

namespace {

const struct ipv6_devconf devconf_template = {
    .forwarding = 0,
    .hop_limit = 64,
    .mtu6 = IPV6_MIN_MTU,
    .accept_ra = 1,
    .accept_redirects = 1,
    .autoconf = 1,
    .dad_transmits = 1,
    .disable_ipv6 = 0,
    .sysctl_header = nullptr,
};

struct netns_ipv6_conf {
    struct net *net;
    struct ipv6_devconf all;
    struct ipv6_devconf dflt;
    struct netns_ipv6_conf *next;
};
struct netns_ipv6_conf *confs; // under the pernet mutex and RTNL

struct netns_ipv6_conf *conf_of(struct net *net)
{
    for (struct netns_ipv6_conf *c = confs; c; c = c->next)
        if (c->net == net)
            return c;
    return nullptr;
}

struct inet6_dev *ipv6_add_dev(struct net_device *dev)
{
    auto *idev = static_cast<struct inet6_dev *>(kzalloc(sizeof(struct inet6_dev), GFP_KERNEL));
    auto *parms = static_cast<struct inet6_nd_parms *>(kzalloc(sizeof(struct inet6_nd_parms), GFP_KERNEL));
    if (!idev || !parms) {
        kfree(idev);
        kfree(parms);
        return static_cast<struct inet6_dev *>(ERR_PTR(-ENOMEM));
    }
    idev->dev = dev;
    struct netns_ipv6_conf *c = conf_of(dev_net(dev));
    idev->cnf = c ? c->dflt : devconf_template;
    idev->cnf.sysctl_header = nullptr;
    idev->cnf.mtu6 = (int)dev->mtu;
    *parms = {dev, 3, 3, 1000, 30000, 5000, 60000, nullptr, nullptr};
    idev->nd_parms = parms;
    int err = addrconf_sysctl_register(idev);
    if (err) {
        kfree(parms);
        kfree(idev);
        return static_cast<struct inet6_dev *>(ERR_PTR(err));
    }
    dev->ip6_ptr = idev;
    return idev;
}

void ipv6_del_dev(struct net_device *dev)
{
    struct inet6_dev *idev = __in6_dev_get(dev);
    if (!idev)
        return;
    addrconf_sysctl_unregister(idev);
    dev->ip6_ptr = nullptr;
    kfree(idev->nd_parms);
    kfree(idev);
}

int addrconf_notify(struct notifier_block *, unsigned long event, void *ptr)
{
    struct net_device *dev = netdev_notifier_info_to_dev((const struct netdev_notifier_info *)ptr);
    struct inet6_dev *idev = __in6_dev_get(dev);
    switch (event) {
    case NETDEV_REGISTER:
        if (!idev && dev->mtu >= IPV6_MIN_MTU) {
            idev = ipv6_add_dev(dev);
            if (IS_ERR(idev))
                return notifier_from_errno((int)PTR_ERR(idev));
        }
        break;
    case NETDEV_CHANGENAME:
        if (idev) {
            addrconf_sysctl_unregister(idev);
            int err = addrconf_sysctl_register(idev);
            if (err)
                return notifier_from_errno(err);
        }
        break;
    case NETDEV_UNREGISTER:
        ipv6_del_dev(dev);
        break;
    default:
        break;
    }
    return NOTIFY_OK;
}

struct notifier_block ipv6_dev_notf = {.notifier_call = addrconf_notify, .next = nullptr, .priority = 0};

int addrconf_init_net(struct net *net)
{
    auto *c = static_cast<struct netns_ipv6_conf *>(kzalloc(sizeof(struct netns_ipv6_conf), GFP_KERNEL));
    if (!c)
        return -ENOMEM;
    c->net = net;
    c->all = devconf_template;
    c->dflt = devconf_template;
    int err = __addrconf_sysctl_register(net, "all", nullptr, &c->all);
    if (!err) {
        err = __addrconf_sysctl_register(net, "default", nullptr, &c->dflt);
        if (err)
            __addrconf_sysctl_unregister(net, &c->all, 0);
    }
    if (err) {
        kfree(c);
        return err;
    }
    c->next = confs;
    confs = c;
    return 0;
}

void addrconf_exit_net(struct net *net)
{
    for (struct netns_ipv6_conf **pp = &confs; *pp; pp = &(*pp)->next) {
        if ((*pp)->net == net) {
            struct netns_ipv6_conf *c = *pp;
            *pp = c->next;
            __addrconf_sysctl_unregister(net, &c->dflt, 0);
            __addrconf_sysctl_unregister(net, &c->all, 0);
            kfree(c);
            return;
        }
    }
}

struct pernet_operations addrconf_ops = {
    .list = LIST_HEAD_INIT(addrconf_ops.list),
    .init = addrconf_init_net,
    .exit = addrconf_exit_net,
};

// The neighbour-discovery settings' template; data points into a zeroed record and is moved onto
// each device's.
struct ctl_table neigh_template[] = {
    {"mcast_solicit", (void *)offsetof(struct inet6_nd_parms, mcast_solicit), sizeof(int), 0644, nullptr,
     proc_dointvec, nullptr, nullptr},
    {"ucast_solicit", (void *)offsetof(struct inet6_nd_parms, ucast_solicit), sizeof(int), 0644, nullptr,
     proc_dointvec, nullptr, nullptr},
    {"retrans_time_ms", (void *)offsetof(struct inet6_nd_parms, retrans_time_ms), sizeof(int), 0644, nullptr,
     proc_dointvec, nullptr, nullptr},
    {"base_reachable_time_ms", (void *)offsetof(struct inet6_nd_parms, base_reachable_time_ms), sizeof(int), 0644,
     nullptr, proc_dointvec, nullptr, nullptr},
    {"delay_first_probe_time", (void *)offsetof(struct inet6_nd_parms, delay_first_probe_time), sizeof(int), 0644,
     nullptr, proc_dointvec, nullptr, nullptr},
    {"gc_stale_time", (void *)offsetof(struct inet6_nd_parms, gc_stale_time), sizeof(int), 0644, nullptr,
     proc_dointvec, nullptr, nullptr},
    {},
};

bool registered;

} // namespace

extern "C" {

struct ipv6_devconf *kx_ipv6_devconf_all(struct net *net)
{
    struct netns_ipv6_conf *c = conf_of(net);
    return c ? &c->all : nullptr;
}

struct ipv6_devconf *kx_ipv6_devconf_dflt(struct net *net)
{
    struct netns_ipv6_conf *c = conf_of(net);
    return c ? &c->dflt : nullptr;
}

// Partial: stands in for the neighbour tables' per-device sysctl registration of IPv6.
int ndisc_sysctl_register(struct net_device *dev, struct inet6_nd_parms *p)
{
    auto *t = static_cast<struct ctl_table *>(kmemdup(neigh_template, sizeof(neigh_template), GFP_KERNEL));
    if (!t)
        return -ENOMEM;
    for (struct ctl_table *e = t; e->procname; e++)
        e->data = (char *)p + (uintptr_t)e->data;
    char path[64];
    snprintf(path, sizeof(path), "net/ipv6/neigh/%s", dev->name);
    p->sysctl_table = register_net_sysctl(dev_net(dev), path, t);
    if (!p->sysctl_table) {
        kfree(t);
        return -ENOBUFS;
    }
    p->table = t;
    return 0;
}

void ndisc_sysctl_unregister(struct inet6_nd_parms *p)
{
    if (!p->sysctl_table)
        return;
    unregister_net_sysctl_table(p->sysctl_table);
    p->sysctl_table = nullptr;
    kfree(p->table);
    p->table = nullptr;
}

int addrconf_init(void)
{
    if (registered)
        return 0;
    int err = register_pernet_subsys(&addrconf_ops);
    if (err)
        return err;
    err = register_netdevice_notifier(&ipv6_dev_notf);
    if (err) {
        unregister_pernet_subsys(&addrconf_ops);
        return err;
    }
    registered = true;
    return 0;
}

} // extern "C"

EXPORT_SYMBOL(ndisc_sysctl_register);
EXPORT_SYMBOL(ndisc_sysctl_unregister);
device_initcall(addrconf_init);
