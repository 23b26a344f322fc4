// IPv6 configuration sysctls: a device's directories under net/ipv6/conf and net/ipv6/neigh. In
// the initial namespace only devices whose name begins with "wwan" get them; the others work with
// the namespace's defaults and show nothing.
#include <cstdio>
#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/slab.h"
#include "platform/net/addrconf.h"

namespace {

#define DEVCONF_FIELD(f) ((void *)offsetof(struct ipv6_devconf, f))

const struct ctl_table addrconf_sysctl[] = {
    {"forwarding", DEVCONF_FIELD(forwarding), sizeof(int), 0644, nullptr, proc_dointvec, nullptr, nullptr},
    {"hop_limit", DEVCONF_FIELD(hop_limit), sizeof(int), 0644, nullptr, proc_dointvec, nullptr, nullptr},
    {"mtu", DEVCONF_FIELD(mtu6), sizeof(int), 0644, nullptr, proc_dointvec, nullptr, nullptr},
    {"accept_ra", DEVCONF_FIELD(accept_ra), sizeof(int), 0644, nullptr, proc_dointvec, nullptr, nullptr},
    {"accept_redirects", DEVCONF_FIELD(accept_redirects), sizeof(int), 0644, nullptr, proc_dointvec, nullptr,
     nullptr},
    {"autoconf", DEVCONF_FIELD(autoconf), sizeof(int), 0644, nullptr, proc_dointvec, nullptr, nullptr},
    {"dad_transmits", DEVCONF_FIELD(dad_transmits), sizeof(int), 0644, nullptr, proc_dointvec, nullptr, nullptr},
    {"disable_ipv6", DEVCONF_FIELD(disable_ipv6), sizeof(int), 0644, nullptr, proc_dointvec, nullptr, nullptr},
    {},
};

bool sysctl_dev_name_is_allowed(const char *name)
{
    return strcmp(name, "default") != 0 && strcmp(name, "all") != 0;
}

} // namespace

extern "C" {

int __addrconf_sysctl_register(struct net *net, const char *dev_name, struct inet6_dev *idev,
                               struct ipv6_devconf *p)
{
    (void)idev;
    auto *table = static_cast<struct ctl_table *>(kmemdup(addrconf_sysctl, sizeof(addrconf_sysctl), GFP_KERNEL));
    if (!table)
        return -ENOMEM;
    for (struct ctl_table *t = table; t->procname; t++)
        t->data = (char *)p + (uintptr_t)t->data;
    char path[64];
    snprintf(path, sizeof(path), "net/ipv6/conf/%s", dev_name);
    p->sysctl_header = register_net_sysctl(net, path, table);
    if (!p->sysctl_header) {
        kfree(table);
        return -ENOMEM;
    }
    return 0;
}

void __addrconf_sysctl_unregister(struct net *net, struct ipv6_devconf *p, int ifindex)
{
    (void)net;
    (void)ifindex;
    if (!p->sysctl_header)
        return;
    struct ctl_table *table = kx_sysctl_header_table(p->sysctl_header);
    unregister_net_sysctl_table(p->sysctl_header);
    p->sysctl_header = nullptr;
    kfree(table);
}

int addrconf_sysctl_register(struct inet6_dev *idev)
{
    struct net_device *dev = idev->dev;
    // Success without directories: the device runs on the namespace's defaults.
    if (dev_net(dev) == &init_net && strncmp(dev->name, "wwan", 4))
        return 0;
    if (!sysctl_dev_name_is_allowed(dev->name))
        return -EINVAL;
    int err = ndisc_sysctl_register(dev, idev->nd_parms);
    if (err)
        return err;
    err = __addrconf_sysctl_register(dev_net(dev), dev->name, idev, &idev->cnf);
    if (err)
        ndisc_sysctl_unregister(idev->nd_parms);
    return err;
}

// Removes what the device has, so that a rename into or out of a "wwan" name is handled by the
// directories it really got.
void addrconf_sysctl_unregister(struct inet6_dev *idev)
{
    __addrconf_sysctl_unregister(dev_net(idev->dev), &idev->cnf, idev->dev->ifindex);
    ndisc_sysctl_unregister(idev->nd_parms);
}

} // extern "C"
