// Release of RTNL with deferred device teardown: when every device waiting for its release has
// nothing left but to be freed, the wait for its last references moves into a work item, so the
// thread that released RTNL does not block on holders elsewhere.
#include "net/core/dev_todo.h"

#include "platform/kernel/export.h"
#include "platform/kernel/init.h"
#include "platform/net/netdevice.h"
#include "platform/net/rtnetlink.h"

extern "C" {
void netdev_todo_work_fn(struct work_struct *work);
DECLARE_WORK(netdev_todo_work, netdev_todo_work_fn);

void netdev_todo_work_fn(struct work_struct *work)
{
    (void)work;
    rtnl_lock();
    netdev_run_todo(); // releases RTNL
}
}

extern "C" void netdev_run_todo_or_defer(void)
{
    if (list_empty(&net_todo_list)) {
        __rtnl_unlock();
        return;
    }
    struct net_device *dev;
    list_for_each_entry(dev, &net_todo_list, todo_list) {
        // Another destructor (or none, where the owner frees the record itself after
        // unregistering) may rely on running before rtnl_unlock returns.
        if (dev->priv_destructor != free_netdev) {
            netdev_run_todo();
            return;
        }
    }
    // Already queued: that run takes these devices too.
    queue_work(system_wq, &netdev_todo_work);
    __rtnl_unlock();
}

extern "C" void rtnl_unlock(void) { netdev_run_todo_or_defer(); }
EXPORT_SYMBOL(rtnl_unlock);

extern "C" int net_dev_init(void)
{
    // First of all, before anything here can unregister a device.
    if (!work_pending(&netdev_todo_work))
        INIT_WORK(&netdev_todo_work, netdev_todo_work_fn);
    return 0;
}
subsys_initcall(net_dev_init);
