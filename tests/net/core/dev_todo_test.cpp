// Release of RTNL: devices that only need freeing are torn down in the work item, after their last
// reference goes on the virtual clock; any other destructor keeps the wait in rtnl_unlock.
#include <gtest/gtest.h>

#include "net/core/dev_todo.h"
#include "platform/kernel/time.h"
#include "platform/net/etherdevice.h"
#include "platform/net/rtnetlink.h"
#include "tests/support/log_capture.h"

namespace {

const struct net_device_ops plain_ops = {};

struct net_device *make(const char *name, void (*destructor)(struct net_device *))
{
    struct net_device *dev = alloc_netdev_mqs(0, name, NET_NAME_USER, ether_setup, 1, 1);
    dev->netdev_ops = &plain_ops;
    dev->priv_destructor = destructor;
    rtnl_lock();
    EXPECT_EQ(register_netdevice(dev), 0);
    rtnl_unlock();
    return dev;
}

int other_destructor_runs;
void other_destructor(struct net_device *) { other_destructor_runs++; }

} // namespace

TEST(DeferredTeardown, AHeldDeviceIsFreedOnlyAfterItsLastReference)
{
    net_dev_init();
    struct net_device *dev = make("late%d", free_netdev);
    u32 freed = kx_netdevs_freed();
    dev_hold(dev); // a holder elsewhere, released late
    rtnl_lock();
    unregister_netdevice(dev);
    rtnl_unlock(); // returns although the device is still held

    msleep(3000); // the work item waits; the holder may still read the record
    EXPECT_EQ(kx_netdevs_freed(), freed);
    EXPECT_EQ(dev->reg_state, NETREG_UNREGISTERED);
    EXPECT_EQ(atomic_read(&dev->refcnt), 1);

    // After 10 s of waiting (counted from when the worker took the item) it says whom it waits for.
    const char *warning = "unregister_netdevice: waiting for late0 to become free. Usage count = 1\n";
    for (int s = 0; s < 30 && !log_contains(warning); s++)
        msleep(1000);
    EXPECT_TRUE(log_contains(warning));
    EXPECT_EQ(kx_netdevs_freed(), freed);
    dev_put(dev);
    flush_work(&netdev_todo_work);
    EXPECT_EQ(kx_netdevs_freed(), freed + 1);
    EXPECT_TRUE(list_empty(&net_todo_list));
}

TEST(DeferredTeardown, AnotherDestructorMakesRtnlUnlockWaitForAll)
{
    net_dev_init();
    struct net_device *quick = make("quick%d", free_netdev);
    struct net_device *own = make("own%d", other_destructor);
    struct net_device *none = make("none%d", nullptr);
    u32 freed = kx_netdevs_freed();
    other_destructor_runs = 0;
    rtnl_lock();
    unregister_netdevice(quick);
    unregister_netdevice(own);
    unregister_netdevice(none);
    rtnl_unlock();
    // Done by the time rtnl_unlock returned, the free_netdev one included.
    EXPECT_TRUE(list_empty(&net_todo_list));
    EXPECT_FALSE(work_pending(&netdev_todo_work));
    EXPECT_EQ(kx_netdevs_freed(), freed + 1);
    EXPECT_EQ(other_destructor_runs, 1);
    EXPECT_EQ(own->reg_state, NETREG_UNREGISTERED);
    free_netdev(own);
    free_netdev(none);
}

TEST(DeferredTeardown, ManyDeferralsLeadToOneRunThatTakesEveryDevice)
{
    net_dev_init();
    struct net_device *a = make("a%d", free_netdev);
    struct net_device *b = make("b%d", free_netdev);
    u32 freed = kx_netdevs_freed();
    dev_hold(a); // keeps the first run busy until both are on the list
    rtnl_lock();
    unregister_netdevice(a);
    rtnl_unlock();
    rtnl_lock();
    unregister_netdevice(b);
    rtnl_unlock();
    dev_put(a);
    flush_work(&netdev_todo_work);
    msleep(1000);
    flush_work(&netdev_todo_work);
    EXPECT_EQ(kx_netdevs_freed(), freed + 2);
    EXPECT_TRUE(list_empty(&net_todo_list));
}
