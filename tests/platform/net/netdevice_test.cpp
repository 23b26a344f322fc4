// Network devices: zeroed allocation with the added words, private area, naming, interface
// indexes, the notifier chain around registration, opening and closing, and teardown.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/kernel/errno.h"
#include "platform/net/etherdevice.h"
#include "platform/net/rtnetlink.h"
#include "platform/net/sch_generic.h"

namespace {

std::vector<std::pair<unsigned long, std::string>> events;
int refuse_register; // errno the listener returns for NETDEV_REGISTER

int listener(struct notifier_block *, unsigned long action, void *data)
{
    auto *dev = netdev_notifier_info_to_dev(static_cast<struct netdev_notifier_info *>(data));
    events.emplace_back(action, dev->name);
    if (action == NETDEV_REGISTER && refuse_register)
        return notifier_from_errno(refuse_register);
    return NOTIFY_DONE;
}

struct notifier_block nb = {listener, nullptr, 0};

bool all_zero(const void *p, size_t n)
{
    const u8 *b = static_cast<const u8 *>(p);
    for (size_t i = 0; i < n; i++)
        if (b[i])
            return false;
    return true;
}

} // namespace

TEST(NetdevAlloc, AddedWordsStartZeroAndPrivateAreaIsAlignedAndZeroed)
{
    struct net_device *dev = alloc_etherdev_mqs(200, 4, 1);
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ((uintptr_t)dev % NETDEV_ALIGN, 0u);
    EXPECT_EQ(dev->l2mtu, 0u);
    EXPECT_EQ(dev->mpls_mtu, 0u);
    EXPECT_EQ(dev->fp_conf, 0u);
    EXPECT_TRUE(all_zero(dev->fp_reserved_a, sizeof(dev->fp_reserved_a)));
    EXPECT_TRUE(all_zero(dev->fp_reserved_b, sizeof(dev->fp_reserved_b)));
    EXPECT_TRUE(all_zero(dev->fp_reserved_c, sizeof(dev->fp_reserved_c)));
    EXPECT_TRUE(all_zero(dev->fp_link_stats, sizeof(dev->fp_link_stats)));
    EXPECT_EQ(dev->fp_pcpu_stats, nullptr);
    EXPECT_EQ(dev->port_next, nullptr);
    EXPECT_EQ((uintptr_t)dev->fp_link_stats % 8, 0u);
    void *priv = netdev_priv(dev);
    EXPECT_EQ((uintptr_t)priv % NETDEV_ALIGN, 0u);
    EXPECT_GE((char *)priv, (char *)(dev + 1));
    EXPECT_TRUE(all_zero(priv, 200));
    EXPECT_EQ(dev->num_tx_queues, 4u);
    for (unsigned int i = 0; i < 4; i++) {
        EXPECT_EQ(netdev_get_tx_queue(dev, i)->dev, dev);
        EXPECT_EQ(netdev_get_tx_queue(dev, i)->xmit_lock_owner, -1);
        EXPECT_EQ(netdev_get_tx_queue(dev, i)->state, 0u);
    }
    EXPECT_EQ(dev->mtu, 1500u);
    EXPECT_EQ(dev->gso_max_segs, GSO_MAX_SEGS);
    EXPECT_EQ(dev_net(dev), &init_net);
    free_netdev(dev);
}

TEST(NetdevAlloc, RefusesBadArguments)
{
    EXPECT_EQ(alloc_netdev_mqs(0, "x", NET_NAME_USER, ether_setup, 0, 1), nullptr);
    EXPECT_EQ(alloc_netdev_mqs(0, "a-name-that-is-too-long", NET_NAME_USER, ether_setup, 1, 1), nullptr);
}

TEST(NetdevRegister, NamesIndexesAndNotifiesInOrder)
{
    events.clear();
    ASSERT_EQ(register_netdevice_notifier(&nb), 0);
    struct net_device *a = alloc_etherdev(0);
    struct net_device *b = alloc_etherdev(0);
    ASSERT_EQ(register_netdev(a), 0);
    ASSERT_EQ(register_netdev(b), 0);
    EXPECT_STREQ(a->name, "eth0");
    EXPECT_STREQ(b->name, "eth1");
    EXPECT_GT(a->ifindex, 0);
    EXPECT_NE(a->ifindex, b->ifindex);
    EXPECT_EQ(__dev_get_by_index(&init_net, b->ifindex), b);
    EXPECT_EQ(__dev_get_by_name(&init_net, "eth0"), a);

    rtnl_lock();
    EXPECT_EQ(dev_open(a, nullptr), 0);
    EXPECT_TRUE(netif_running(a));
    EXPECT_TRUE(a->flags & IFF_UP);
    rtnl_unlock();
    unregister_netdev(a);
    EXPECT_EQ(__dev_get_by_name(&init_net, "eth0"), nullptr);
    EXPECT_EQ(a->reg_state, NETREG_UNREGISTERED);
    free_netdev(a);

    const std::vector<std::pair<unsigned long, std::string>> want = {
        {NETDEV_REGISTER, "eth0"}, {NETDEV_REGISTER, "eth1"}, {NETDEV_PRE_UP, "eth0"},
        {NETDEV_UP, "eth0"},       {NETDEV_GOING_DOWN, "eth0"}, {NETDEV_DOWN, "eth0"},
        {NETDEV_UNREGISTER, "eth0"},
    };
    EXPECT_EQ(events, want);

    // A late listener hears of the devices that exist.
    events.clear();
    ASSERT_EQ(unregister_netdevice_notifier(&nb), 0);
    events.clear();
    ASSERT_EQ(register_netdevice_notifier(&nb), 0);
    EXPECT_EQ(events, (std::vector<std::pair<unsigned long, std::string>>{{NETDEV_REGISTER, "eth1"}}));
    unregister_netdevice_notifier(&nb);
    unregister_netdev(b);
    free_netdev(b);
}

TEST(NetdevRegister, RefusalsLeaveTheDeviceUnregistered)
{
    struct net_device *a = alloc_netdev(0, "port1", NET_NAME_USER, ether_setup);
    struct net_device *dup = alloc_netdev(0, "port1", NET_NAME_USER, ether_setup);
    struct net_device *bad = alloc_netdev(0, "a/b", NET_NAME_USER, ether_setup);
    ASSERT_EQ(register_netdev(a), 0);
    EXPECT_EQ(register_netdev(dup), -EEXIST);
    EXPECT_EQ(register_netdev(bad), -EINVAL);

    refuse_register = -EBUSY;
    // Hears of port1 at once and refuses: the listener is not entered.
    EXPECT_EQ(register_netdevice_notifier(&nb), -EBUSY);
    refuse_register = 0;
    ASSERT_EQ(register_netdevice_notifier(&nb), 0);
    refuse_register = -EBUSY;
    struct net_device *c = alloc_netdev(0, "port2", NET_NAME_USER, ether_setup);
    EXPECT_EQ(register_netdev(c), -EBUSY);
    EXPECT_EQ(c->reg_state, NETREG_UNINITIALIZED);
    EXPECT_EQ(__dev_get_by_name(&init_net, "port2"), nullptr);
    refuse_register = 0;
    unregister_netdevice_notifier(&nb);
    for (struct net_device *d : {dup, bad, c})
        free_netdev(d);
    unregister_netdev(a);
    free_netdev(a);
}

TEST(NetdevRegister, TeardownAfterRtnlUnlockRunsDestructorAndFrees)
{
    static int destructed;
    struct net_device *dev = alloc_netdev(16, "td%d", NET_NAME_ENUM, ether_setup);
    dev->priv_destructor = [](struct net_device *) { destructed++; };
    dev->needs_free_netdev = true;
    ASSERT_EQ(register_netdev(dev), 0);
    rtnl_lock();
    unregister_netdevice(dev);
    EXPECT_EQ(destructed, 0);
    EXPECT_EQ(dev->reg_state, NETREG_UNREGISTERING);
    rtnl_unlock();
    EXPECT_EQ(destructed, 1); // and freed: the sanitizer reports a leak otherwise
}
