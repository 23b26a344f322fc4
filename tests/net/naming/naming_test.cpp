// Naming rules of the initial namespace: IPv6 sysctl directories only for "wwan" devices, no sysfs
// device for "ppp" devices; other namespaces keep the usual behaviour.
#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/errno.h"
#include "platform/kernel/fs/vfs_api.h"
#include "platform/kernel/init.h"
#include "platform/kernel/rcupdate.h"
#include "platform/kernel/sysctl.h"
#include "platform/net/addrconf.h"
#include "platform/net/dev_rename.h"
#include "platform/net/etherdevice.h"
#include "platform/net/net_sysfs.h"
#include "platform/net/rtnetlink.h"
#include "tests/platform/kernel/fs/fs_test_util.h"

namespace {

void boot()
{
    kx_vfs_init();
    struct initcall_entry *sysfs = initcall_find("net_sysfs_init");
    ASSERT_NE(nullptr, sysfs);
    ASSERT_EQ(0, sysfs->fn());
    ASSERT_EQ(0, addrconf_init());
}

void setup(struct net_device *dev) { ether_setup(dev); }

struct net_device *add(const char *name, struct net *net = &init_net, int *err = nullptr)
{
    struct net_device *dev = alloc_netdev(0, name, NET_NAME_USER, setup);
    dev_net_set(dev, net);
    int e = register_netdev(dev);
    if (err)
        *err = e;
    if (e) {
        free_netdev(dev);
        return nullptr;
    }
    return dev;
}

void del(struct net_device *dev)
{
    dev->needs_free_netdev = true;
    unregister_netdev(dev);
}

bool exists(const std::string &path)
{
    struct kstat st;
    return kx_vfs_stat(path.c_str(), &st) == 0;
}

bool v6_dirs(struct net *net, const std::string &name)
{
    bool conf = kx_sysctl_dir_exists(net, ("net/ipv6/conf/" + name).c_str());
    bool neigh = kx_sysctl_dir_exists(net, ("net/ipv6/neigh/" + name).c_str());
    EXPECT_EQ(conf, neigh) << name;
    return conf;
}

int rename(struct net_device *dev, const char *name)
{
    rtnl_lock();
    int err = dev_change_name(dev, name);
    rtnl_unlock();
    return err;
}

} // namespace

TEST(Ipv6Sysctl, OnlyWwanDevicesOfTheInitialNamespaceGetDirectories)
{
    boot();
    struct net_device *wwan = add("wwan0");
    struct net_device *eth = add("eth0");
    struct net_device *bare = add("wwan");
    EXPECT_TRUE(exists("/proc/sys/net/ipv6/conf/wwan0/mtu"));
    EXPECT_TRUE(exists("/proc/sys/net/ipv6/neigh/wwan0/retrans_time_ms"));
    EXPECT_TRUE(v6_dirs(&init_net, "wwan")) << "a name equal to the prefix matches";
    EXPECT_FALSE(exists("/proc/sys/net/ipv6/conf/eth0"));
    EXPECT_FALSE(exists("/proc/sys/net/ipv6/neigh/eth0"));
    EXPECT_EQ((std::set<std::string>{"all", "default", "wwan", "wwan0"}), list_dir("/proc/sys/net/ipv6/conf"));
    // eth0 still has its IPv6 state, on the namespace's defaults.
    ASSERT_NE(nullptr, __in6_dev_get(eth));
    EXPECT_EQ(kx_ipv6_devconf_dflt(&init_net)->hop_limit, __in6_dev_get(eth)->cnf.hop_limit);
    EXPECT_EQ(nullptr, __in6_dev_get(eth)->cnf.sysctl_header);

    // Writing through the directory reaches the device's settings.
    EXPECT_EQ(2, write_text("/proc/sys/net/ipv6/conf/wwan0/hop_limit", "9\n"));
    EXPECT_EQ(9, __in6_dev_get(wwan)->cnf.hop_limit);

    del(wwan);
    del(eth);
    del(bare);
    EXPECT_FALSE(exists("/proc/sys/net/ipv6/conf/wwan0"));
    EXPECT_FALSE(exists("/proc/sys/net/ipv6/neigh/wwan0"));
    EXPECT_FALSE(exists("/proc/sys/net/ipv6/neigh")) << "an empty directory goes with its last entry";
}

TEST(Ipv6Sysctl, RenameFollowsWhatTheDeviceHas)
{
    boot();
    struct net_device *dev = add("wwan0");
    ASSERT_EQ(0, rename(dev, "lan1"));
    EXPECT_FALSE(v6_dirs(&init_net, "wwan0"));
    EXPECT_FALSE(v6_dirs(&init_net, "lan1"));
    ASSERT_EQ(0, rename(dev, "wwan0"));
    EXPECT_TRUE(exists("/proc/sys/net/ipv6/conf/wwan0/forwarding"));
    ASSERT_EQ(0, rename(dev, "wwan1"));
    EXPECT_FALSE(v6_dirs(&init_net, "wwan0"));
    EXPECT_TRUE(v6_dirs(&init_net, "wwan1"));
    del(dev);
    EXPECT_FALSE(v6_dirs(&init_net, "wwan1"));
}

TEST(Ipv6Sysctl, OtherNamespacesKeepEveryDevicesDirectories)
{
    boot();
    struct net *ns = copy_net_ns(CLONE_NEWNET, &init_user_ns, &init_net);
    ASSERT_FALSE(IS_ERR(ns));
    struct net_device *eth = add("eth0", ns);
    ASSERT_NE(nullptr, eth);
    EXPECT_TRUE(v6_dirs(ns, "eth0"));
    EXPECT_TRUE(kx_sysctl_dir_exists(ns, "net/ipv6/conf/default"));
    EXPECT_FALSE(exists("/proc/sys/net/ipv6/conf/eth0")) << "the initial namespace's view";
    // The reserved names are refused there, and only there.
    int err = 0;
    EXPECT_EQ(nullptr, add("all", ns, &err));
    EXPECT_EQ(-EINVAL, err);
    struct net_device *all = add("all");
    EXPECT_NE(nullptr, all);
    del(eth);
    EXPECT_FALSE(v6_dirs(ns, "eth0"));
    del(all);
    put_net(ns);
}

TEST(NetSysfs, PppDevicesOfTheInitialNamespaceStayOutOfSysfs)
{
    boot();
    struct net_device *eth = add("eth9");
    struct net_device *ppp = add("ppp0");
    struct net_device *pppoe = add("pppoe-wan");
    EXPECT_TRUE(exists("/sys/class/net/eth9/ifindex"));
    EXPECT_TRUE(exists("/sys/class/net/eth9/queues/rx-0"));
    EXPECT_TRUE(exists("/sys/class/net/eth9/queues/tx-0/tx_timeout"));
    EXPECT_FALSE(exists("/sys/class/net/ppp0"));
    EXPECT_FALSE(exists("/sys/class/net/pppoe-wan"));
    EXPECT_TRUE(netdev_hide_sysfs(ppp));
    EXPECT_TRUE(netdev_hide_sysfs(pppoe));
    EXPECT_FALSE(netdev_hide_sysfs(eth));

    // In another namespace a ppp device is a device like any other.
    struct net *ns = copy_net_ns(CLONE_NEWNET, &init_user_ns, &init_net);
    ASSERT_FALSE(IS_ERR(ns));
    struct net_device *other = add("ppp0", ns);
    ASSERT_NE(nullptr, other);
    EXPECT_FALSE(netdev_hide_sysfs(other));
    EXPECT_TRUE(exists("/sys/class/net/ppp0/queues/tx-0"));

    // Deleting a hidden device removes nothing from sysfs and still frees it.
    del(ppp);
    EXPECT_TRUE(exists("/sys/class/net/ppp0")) << "the other namespace's ppp0 stays";
    del(other);
    EXPECT_FALSE(exists("/sys/class/net/ppp0"));
    del(pppoe);
    // A hidden device renamed keeps what its registration did: it stays out until it goes.
    struct net_device *p = add("ppp1");
    ASSERT_EQ(0, rename(p, "eth5"));
    EXPECT_FALSE(exists("/sys/class/net/eth5"));
    del(p);
    // A visible one renamed moves with its name.
    ASSERT_EQ(0, rename(eth, "eth8"));
    EXPECT_TRUE(exists("/sys/class/net/eth8/queues/rx-0"));
    EXPECT_FALSE(exists("/sys/class/net/eth9"));
    del(eth);
    EXPECT_EQ(std::set<std::string>{}, list_dir("/sys/class/net"));
    put_net(ns);
    kx_rcu_run_grace_period();
}
