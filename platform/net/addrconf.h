// IPv6 address configuration as far as its settings go: the per-device IPv6 state with its
// configuration and neighbour-discovery settings, made when a device is registered and dropped
// when it goes, and the per-namespace "all" and "default" settings. Partial: no addresses, routes
// or neighbour discovery run here.
#pragma once

#include "platform/kernel/sysctl.h"
#include "platform/net/netdevice.h"

#define IPV6_MIN_MTU 1280

struct ipv6_devconf {
    int forwarding;
    int hop_limit;
    int mtu6;
    int accept_ra;
    int accept_redirects;
    int autoconf;
    int dad_transmits;
    int disable_ipv6;
    struct ctl_table_header *sysctl_header;
};

// The neighbour-discovery settings of a device, shown under net/ipv6/neigh/<device>.
struct inet6_nd_parms {
    struct net_device *dev;
    int mcast_solicit;
    int ucast_solicit;
    int retrans_time_ms;
    int base_reachable_time_ms;
    int delay_first_probe_time;
    int gc_stale_time;
    struct ctl_table_header *sysctl_table;
    struct ctl_table *table; // the registered copy
};

struct inet6_dev {
    struct net_device *dev;
    struct ipv6_devconf cnf;
    struct inet6_nd_parms *nd_parms;
};

extern "C" {
// The namespace's settings: those of "all" and the defaults a new device starts from.
struct ipv6_devconf *kx_ipv6_devconf_all(struct net *net);
struct ipv6_devconf *kx_ipv6_devconf_dflt(struct net *net);
static inline struct inet6_dev *__in6_dev_get(const struct net_device *dev)
{
    return static_cast<struct inet6_dev *>(dev->ip6_ptr);
}

// The neighbour-discovery settings under net/ipv6/neigh/<name>: 0 or a negative errno; the
// removal does nothing for settings that have no directory.
int ndisc_sysctl_register(struct net_device *dev, struct inet6_nd_parms *p);
void ndisc_sysctl_unregister(struct inet6_nd_parms *p);

// The configuration directory net/ipv6/conf/<name> of a device's (or the namespace's) settings.
int __addrconf_sysctl_register(struct net *net, const char *dev_name, struct inet6_dev *idev,
                               struct ipv6_devconf *p);
void __addrconf_sysctl_unregister(struct net *net, struct ipv6_devconf *p, int ifindex);
// Both directories of a device, at registration, after a rename and before removal.
int addrconf_sysctl_register(struct inet6_dev *idev);
void addrconf_sysctl_unregister(struct inet6_dev *idev);

// Sets up the namespaces' settings and follows the devices (an initcall; tests call it).
int addrconf_init(void);
}
