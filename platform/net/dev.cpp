// Network devices: allocation, naming, registration and unregistration, opening and closing,
// look-up by name and index, and the netdevice notifier chain.
#include <cstdio>
#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/slab.h"
#include "platform/kernel/time.h"
#include "platform/kernel/workqueue.h"
#include "platform/net/netdevice.h"
#include "platform/net/rtnetlink.h"
#include "platform/net/rtnetlink_link.h"
#include "platform/net/sch_generic.h"
#include "platform/kernel/bottom_half.h"
#include "platform/kernel/rcupdate.h"
#include "platform/kernel/softirq.h"
#include "net/sched/sch_generic.h"

namespace {

// Carries a device from a zeroed block to its release. alloc_netdev_mqs builds the record,
// register_netdevice names, numbers and lists it, dev_open and dev_close switch it, and
// unregister_netdevice_queue unlists it and parks it on net_todo_list. netdev_run_todo later drops
// RTNL, waits until the reference count is 0 and frees what asked for it. RTNL orders these state
// changes, while dev_base_lock covers the device lists for readers without RTNL. Listeners on
// netdev_chain hear of each stage and can refuse a registration or an opening. Carrier changes
// take a side path through a work item, as they may come without RTNL.
RAW_NOTIFIER_HEAD(netdev_chain);
// Counts device blocks released by netdev_free_memory; a block given back because its queues could
// not be allocated is not counted.
u32 netdevs_freed;

// Allocates the transmit queues as one zeroed array, so fields not set here start at 0. On failure
// dev->_tx stays unset and the caller frees the device block.
int alloc_netdev_queues(struct net_device *dev)
{
    unsigned int count = dev->num_tx_queues;
    if (count < 1 || count > 4096)
        return -EINVAL;
    auto *tx = static_cast<struct netdev_queue *>(kvzalloc(count * sizeof(struct netdev_queue), GFP_KERNEL));
    if (!tx)
        return -ENOMEM;
    dev->_tx = tx;
    for (unsigned int i = 0; i < count; i++) {
        tx[i].dev = dev;
        spin_lock_init(&tx[i]._xmit_lock);
        // No CPU has the number -1, so the lock starts without an owner.
        tx[i].xmit_lock_owner = -1;
    }
    spin_lock_init(&dev->tx_global_lock);
    return 0;
}

// Searches onward from the last index given out, so the number of a device just removed is not
// handed out again at once. With 7 given last and 8 in use, the result is 9, which net->ifindex
// then remembers.
int dev_new_index(struct net *net)
{
    int ifindex = net->ifindex;
    for (;;) {
        if (++ifindex <= 0)
            ifindex = 1;
        if (!__dev_get_by_index(net, ifindex))
            return net->ifindex = ifindex;
    }
}

// Fills the lowest free number into a name with one "%d".
int alloc_name(struct net *net, const char *name, char *buf)
{
    // With eth0 and eth2 taken, "eth%d" puts eth1 into buf and returns 1.
    const char *p = strchr(name, '%');
    if (!p)
        return 0;
    // The name serves as the format of snprintf with a single int behind it, so any conversion
    // other than one "%d" is refused here.
    if (p[1] != 'd' || strchr(p + 2, '%'))
        return -EINVAL;
    for (int i = 0; i < 32768; i++) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        snprintf(buf, IFNAMSIZ, name, i);
#pragma GCC diagnostic pop
        if (!__dev_get_by_name(net, buf))
            return i;
    }
    return -ENFILE;
}

// Settles the name before the device is listed, so the look-up for duplicates cannot meet the
// device itself. A result of 0 or more is success: a template returns the number filled in, a
// plain name 0.
int dev_get_valid_name(struct net *net, struct net_device *dev, const char *name)
{
    if (!dev_valid_name(name))
        return -EINVAL;
    if (strchr(name, '%'))
        return dev_alloc_name(dev, name);
    if (__dev_get_by_name(net, name))
        return -EEXIST;
    // Registration passes dev->name itself; copying a buffer onto itself with strncpy is
    // undefined, so that case is skipped.
    if (dev->name != name)
        strncpy(dev->name, name, IFNAMSIZ);
    return 0;
}

// Frees the queues first, since their pointer lies inside the block that goes next. The block
// began padded bytes before the record, and only that address may go to kvfree.
void netdev_free_memory(struct net_device *dev)
{
    netdevs_freed++;
    kvfree(dev->_tx);
    kvfree((char *)dev - dev->padded);
}

// Waits until nobody holds the device any more, in steps of 250 ms of sleep; every 10 s without
// progress it says who it waits for.
// Partial: the platform also repeats the unregistration notification every second.
void netdev_wait_allrefs(struct net_device *dev)
{
    // Runs after netdev_run_todo has dropped RTNL, so a holder that needs RTNL before it lets go
    // can still finish. A reference that is not given back keeps this loop running.
    u32 warning_time = (u32)jiffies;
    while (atomic_read(&dev->refcnt) != 0) {
        msleep(250);
        if (time_after((u32)jiffies, warning_time + 10 * HZ)) {
            pr_emerg("unregister_netdevice: waiting for %s to become free. Usage count = %d\n", dev->name,
                     atomic_read(&dev->refcnt));
            warning_time = (u32)jiffies;
        }
    }
}

// Carrier changes reach the device's listeners from a work item, as NETDEV_CHANGE under RTNL.
// Each waiting device is held until the item has told of it, or until it unregisters.
// Partial: no link message goes out with the event, and no operstate is computed for the device
// itself (stacked devices such as VLAN devices set their own from the event).
LIST_HEAD(lweventlist);
DEFINE_SPINLOCK(lweventlist_lock);

// Takes one device per round until the list is empty. RTNL is held throughout, so a device found
// registered cannot start to unregister while its listeners run.
void linkwatch_event(struct work_struct *)
{
    rtnl_lock();
    for (;;) {
        spin_lock(&lweventlist_lock);
        struct net_device *dev =
            list_empty(&lweventlist) ? nullptr : list_first_entry(&lweventlist, struct net_device, link_watch_list);
        // Unlinking with re-initialisation makes the node test as empty again, so a carrier change
        // during the notification queues the device anew.
        if (dev)
            list_del_init(&dev->link_watch_list);
        // The spinlock covers the list only; listeners run without it, as they may sleep or change
        // a carrier and come back to this lock.
        spin_unlock(&lweventlist_lock);
        if (!dev)
            break;
        // The carrier functions test reg_state without taking RTNL, so a device can be queued just
        // after its unregistration left the list. It then gets no event, only its reference back.
        if (dev->reg_state == NETREG_REGISTERED)
            call_netdevice_notifiers(NETDEV_CHANGE, dev);
        dev_put(dev);
    }
    rtnl_unlock();
}

DECLARE_WORK(linkwatch_work, linkwatch_event);

// A linked node means the device is waiting already, so it is held and queued once: carrier off
// and on again before the item runs gives one NETDEV_CHANGE. Listeners therefore see the state at
// that time, not each change.
void linkwatch_fire_event(struct net_device *dev)
{
    spin_lock(&lweventlist_lock);
    bool queued = !list_empty(&dev->link_watch_list);
    if (!queued) {
        dev_hold(dev);
        list_add_tail(&dev->link_watch_list, &lweventlist);
    }
    spin_unlock(&lweventlist_lock);
    schedule_work(&linkwatch_work);
}

// An unregistering device leaves the list: nothing tells of it later.
void linkwatch_forget_dev(struct net_device *dev)
{
    spin_lock(&lweventlist_lock);
    bool queued = !list_empty(&dev->link_watch_list);
    if (queued)
        list_del_init(&dev->link_watch_list);
    spin_unlock(&lweventlist_lock);
    // Gives back the reference that linkwatch_fire_event took. If the work item unlinked the
    // device first, that reference is the item's to drop.
    if (queued)
        dev_put(dev);
}

} // namespace

extern "C" {
LIST_HEAD(net_todo_list);
}

extern "C" u32 kx_netdevs_freed(void) { return netdevs_freed; }

// Returns an unregistered device that the caller frees with free_netdev, or NULL for bad arguments
// or lack of memory. The name may still hold "%d", which registration fills in.
extern "C" struct net_device *alloc_netdev_mqs(int sizeof_priv, const char *name,
                                               unsigned char name_assign_type,
                                               void (*setup)(struct net_device *),
                                               unsigned int txqs, unsigned int rxqs)
{
    // The name must leave room for its terminating zero, because it is copied with strcpy below.
    if (txqs < 1 || rxqs < 1 || sizeof_priv < 0 || strlen(name) >= IFNAMSIZ)
        return nullptr;
    // The private area follows the record at an aligned offset, and the spare bytes allow the
    // start to be moved up. With an alignment of 32, a record of 2000 bytes and 100 private ones,
    // that is 2016 + 100 + 31 = 2147 bytes.
    size_t alloc_size = ALIGN(sizeof(struct net_device), (size_t)NETDEV_ALIGN) + (size_t)sizeof_priv;
    alloc_size += NETDEV_ALIGN - 1;
    // Zeroed as a whole: every word of the record, the board's added ones included, starts at 0.
    auto *p = static_cast<char *>(kvzalloc(alloc_size, GFP_KERNEL));
    if (!p)
        return nullptr;
    auto *dev = reinterpret_cast<struct net_device *>(ALIGN((uintptr_t)p, (uintptr_t)NETDEV_ALIGN));
    // Kept so that the block's start can be found again: a block at address 1000 with an alignment
    // of 32 puts the record at 1024 and stores 24.
    dev->padded = (unsigned short)((char *)dev - p);

    dev->gso_max_size = GSO_MAX_SIZE;
    dev->gso_max_segs = GSO_MAX_SEGS;
    dev->upper_level = 1;
    dev->lower_level = 1;
    INIT_LIST_HEAD(&dev->dev_list);
    INIT_LIST_HEAD(&dev->napi_list);
    INIT_LIST_HEAD(&dev->unreg_list);
    INIT_LIST_HEAD(&dev->close_list);
    INIT_LIST_HEAD(&dev->link_watch_list);
    INIT_LIST_HEAD(&dev->adj_list.upper);
    INIT_LIST_HEAD(&dev->adj_list.lower);
    INIT_LIST_HEAD(&dev->ptype_all);
    INIT_LIST_HEAD(&dev->ptype_specific);
    INIT_LIST_HEAD(&dev->todo_list);
    spin_lock_init(&dev->addr_list_lock);
    dev->priv_flags = IFF_XMIT_DST_RELEASE;
    dev->dev_addr = dev->perm_addr;
    dev_net_set(dev, &init_net);
    dev->num_tx_queues = txqs;
    dev->real_num_tx_queues = txqs;
    dev->num_rx_queues = rxqs;
    dev->real_num_rx_queues = rxqs;
    strcpy(dev->name, name);
    dev->name_assign_type = name_assign_type;
    dev->group = 0;
    // Runs after the defaults so that it can override them, and before the queue length is
    // examined and the queues are allocated.
    if (setup)
        setup(dev);
    // A length still 0 marks a device without a queue. As the length is then set to 1000, the flag
    // alone tells such a device apart later.
    if (!dev->tx_queue_len) {
        dev->priv_flags |= IFF_NO_QUEUE;
        dev->tx_queue_len = 1000;
    }
    if (alloc_netdev_queues(dev)) {
        kvfree(p);
        return nullptr;
    }
    return dev;
}

// Accepts NULL. The reference count is not looked at, so nobody else may still use the device. One
// that is registered or still unregistering is left alone with a warning.
extern "C" void free_netdev(struct net_device *dev)
{
    if (!dev)
        return;
    // A registered device is freed by its teardown once unregistered.
    if (dev->reg_state == NETREG_UNINITIALIZED || dev->reg_state == NETREG_UNREGISTERED ||
        dev->reg_state == NETREG_RELEASED) {
        dev->reg_state = NETREG_RELEASED;
        netdev_free_memory(dev);
        return;
    }
    WARN_ON(1);
}

// Accepts 1 to IFNAMSIZ - 1 characters. A '%' passes, because templates are checked here before
// their number is filled in.
extern "C" bool dev_valid_name(const char *name)
{
    if (*name == '\0' || strnlen(name, IFNAMSIZ) == IFNAMSIZ)
        return false;
    // Device names become directory names in sysfs, where these two and any '/' would mean
    // something else.
    if (!strcmp(name, ".") || !strcmp(name, ".."))
        return false;
    for (; *name; name++)
        if (*name == '/' || *name == ':' || *name == ' ' || (*name >= '\t' && *name <= '\r'))
            return false;
    return true;
}

extern "C" int dev_alloc_name(struct net_device *dev, const char *name)
{
    // A separate buffer is needed because name may be dev->name itself, which must stay intact as
    // the template while numbers are tried.
    char buf[IFNAMSIZ];
    int ret = alloc_name(dev_net(dev), name, buf);
    if (ret >= 0)
        strncpy(dev->name, buf, IFNAMSIZ);
    return ret;
}

extern "C" {
// The namespaces' device lists change under RTNL and this lock; a look-up that takes a device
// reference without RTNL reads under it, so the device cannot be unlisted and freed meanwhile.
DEFINE_RWLOCK(dev_base_lock);
}

// Takes no reference: the result holds only as long as the caller keeps RTNL or dev_base_lock.
extern "C" struct net_device *__dev_get_by_name(struct net *net, const char *name)
{
    struct net_device *dev;
    for_each_netdev(net, dev)
        if (!strncmp(dev->name, name, IFNAMSIZ))
            return dev;
    return nullptr;
}

// The reference is taken before the lock is released, so the device cannot be freed in between.
// The caller must give it back with dev_put, or the unregistration waits for it.
extern "C" struct net_device *dev_get_by_name(struct net *net, const char *name)
{
    read_lock(&dev_base_lock);
    struct net_device *dev = __dev_get_by_name(net, name);
    if (dev)
        dev_hold(dev);
    read_unlock(&dev_base_lock);
    return dev;
}

extern "C" struct net_device *__dev_get_by_index(struct net *net, int ifindex)
{
    struct net_device *dev;
    for_each_netdev(net, dev)
        if (dev->ifindex == ifindex)
            return dev;
    return nullptr;
}

// The caller's RCU section keeps the device; the unregistration waits for it before the free.
extern "C" struct net_device *dev_get_by_index_rcu(struct net *net, int ifindex)
{
    read_lock(&dev_base_lock);
    struct net_device *dev = __dev_get_by_index(net, ifindex);
    read_unlock(&dev_base_lock);
    return dev;
}

extern "C" struct net_device *dev_get_by_index(struct net *net, int ifindex)
{
    read_lock(&dev_base_lock);
    struct net_device *dev = __dev_get_by_index(net, ifindex);
    if (dev)
        dev_hold(dev);
    read_unlock(&dev_base_lock);
    return dev;
}

extern "C" int call_netdevice_notifiers_info(unsigned long val, struct netdev_notifier_info *info)
{
    ASSERT_RTNL();
    return raw_notifier_call_chain(&netdev_chain, val, info);
}

extern "C" int call_netdevice_notifiers(unsigned long val, struct net_device *dev)
{
    // Lives on this stack frame, so a listener must not keep the pointer after it returns.
    struct netdev_notifier_info info = {dev, nullptr};
    return call_netdevice_notifiers_info(val, &info);
}

namespace {

// Tells a single listener, for replays that the rest of the chain has heard already.
int call_one_notifier(struct notifier_block *nb, unsigned long val, struct net_device *dev)
{
    struct netdev_notifier_info info = {dev, nullptr};
    return nb->notifier_call(nb, val, &info);
}

} // namespace

extern "C" int register_netdevice_notifier_locked(struct notifier_block *nb)
{
    ASSERT_RTNL();
    int err = raw_notifier_chain_register(&netdev_chain, nb);
    if (err)
        return err;
    // The newcomer hears of every device that exists already, as on the platform.
    struct net *net;
    struct net_device *dev;
    for_each_net(net) {
        for_each_netdev(net, dev) {
            err = notifier_to_errno(call_one_notifier(nb, NETDEV_REGISTER, dev));
            if (err)
                break;
            if (dev->flags & IFF_UP)
                call_one_notifier(nb, NETDEV_UP, dev);
        }
        // The break above leaves only the device loop; this one ends the walk over the namespaces.
        if (err)
            break;
    }
    if (err)
        raw_notifier_chain_unregister(&netdev_chain, nb);
    return err;
}

extern "C" int register_netdevice_notifier(struct notifier_block *nb)
{
    rtnl_lock();
    int err = register_netdevice_notifier_locked(nb);
    rtnl_unlock();
    return err;
}

// Mirrors the replay at registration: the leaving listener alone is told that each device goes,
// with the two down events first for one that is up. The devices themselves stay as they are.
extern "C" int unregister_netdevice_notifier(struct notifier_block *nb)
{
    rtnl_lock();
    int err = raw_notifier_chain_unregister(&netdev_chain, nb);
    if (!err) {
        struct net *net;
        struct net_device *dev;
        for_each_net(net) {
            for_each_netdev(net, dev) {
                if (dev->flags & IFF_UP) {
                    call_one_notifier(nb, NETDEV_GOING_DOWN, dev);
                    call_one_notifier(nb, NETDEV_DOWN, dev);
                }
                call_one_notifier(nb, NETDEV_UNREGISTER, dev);
            }
        }
    }
    rtnl_unlock();
    return err;
}

// On an error the device is not registered and still belongs to the caller. Name and ndo_init come
// first, as they can fail before anything is visible to others.
extern "C" int register_netdevice(struct net_device *dev)
{
    ASSERT_RTNL();
    struct net *net = dev_net(dev);
    if (dev->reg_state != NETREG_UNINITIALIZED)
        return -EINVAL;
    int ret = dev_get_valid_name(net, dev, dev->name);
    if (ret < 0)
        return ret;
    if (dev->netdev_ops && dev->netdev_ops->ndo_init) {
        ret = dev->netdev_ops->ndo_init(dev);
        if (ret)
            return ret > 0 ? -EIO : ret;
    }
    // An index set beforehand is a wish: it is kept when free and otherwise replaced without an
    // error. With 5 wished for but in use and 7 given last, the search starts at 8.
    dev->ifindex = dev->ifindex && !__dev_get_by_index(net, dev->ifindex) ? dev->ifindex
                                                                          : dev_new_index(net);
    set_bit(__LINK_STATE_PRESENT, &dev->state);
    dev_init_scheduler(dev);
    // The registration's own reference keeps the count above 0 until netdev_run_todo drops it.
    dev_hold(dev);
    write_lock(&dev_base_lock);
    list_add_tail(&dev->dev_list, &net->dev_base_head);
    write_unlock(&dev_base_lock);
    net->dev_base_seq++;
    // Set before the listeners run, so that a carrier change made by one of them is queued as an
    // event.
    dev->reg_state = NETREG_REGISTERED;

    ret = notifier_to_errno(call_netdevice_notifiers(NETDEV_REGISTER, dev));
    if (ret) {
        // Refused by a listener: undo the registration.
        call_netdevice_notifiers(NETDEV_UNREGISTER, dev);
        write_lock(&dev_base_lock);
        list_del_init(&dev->dev_list);
        write_unlock(&dev_base_lock);
        dev_shutdown(dev);
        if (dev->netdev_ops && dev->netdev_ops->ndo_uninit)
            dev->netdev_ops->ndo_uninit(dev);
        dev_put(dev);
        // Back in the first state, the device can be freed with free_netdev or registered again.
        dev->reg_state = NETREG_UNINITIALIZED;
        clear_bit(__LINK_STATE_PRESENT, &dev->state);
        return ret;
    }
    // A link created over rtnetlink is announced once it is configured.
    if (!dev->rtnl_link_ops || dev->rtnl_link_state == RTNL_LINK_INITIALIZED)
        kx_rtmsg_ifinfo(RTM_NEWLINK, dev, ~0U);
    return ret;
}

extern "C" int register_netdev(struct net_device *dev)
{
    rtnl_lock();
    int err = register_netdevice(dev);
    rtnl_unlock();
    return err;
}

// Takes the device out of use but frees nothing: its memory and the registration's reference last
// until netdev_run_todo. A second call finds another state, warns and changes nothing.
extern "C" void unregister_netdevice_queue(struct net_device *dev, struct list_head *head)
{
    ASSERT_RTNL();
    (void)head; // unregistered at once; the teardown waits for rtnl_unlock
    if (dev->reg_state != NETREG_REGISTERED) {
        WARN_ON(1);
        return;
    }
    // Closed while still listed and registered, so listeners get the down events before the
    // unregistration.
    if (dev->flags & IFF_UP)
        dev_close(dev);
    // Changed before the linkwatch entry is dropped, so that carrier changes from here on see the
    // new state and queue nothing.
    dev->reg_state = NETREG_UNREGISTERING;
    linkwatch_forget_dev(dev);
    write_lock(&dev_base_lock);
    list_del_init(&dev->dev_list);
    write_unlock(&dev_base_lock);
    dev_shutdown(dev);
    call_netdevice_notifiers(NETDEV_UNREGISTER, dev);
    if (!dev->rtnl_link_ops || dev->rtnl_link_state == RTNL_LINK_INITIALIZED)
        kx_rtmsg_ifinfo(RTM_DELLINK, dev, ~0U);
    if (dev->netdev_ops && dev->netdev_ops->ndo_uninit)
        dev->netdev_ops->ndo_uninit(dev);
    list_add_tail(&dev->todo_list, &net_todo_list);
}

extern "C" void unregister_netdev(struct net_device *dev)
{
    rtnl_lock();
    unregister_netdevice(dev);
    rtnl_unlock();
}

// Entered with RTNL held and left without it. The private list limits this call to devices
// unregistered so far; later ones wait for another call.
extern "C" void netdev_run_todo(void)
{
    ASSERT_RTNL();
    LIST_HEAD(list);
    list_splice_init(&net_todo_list, &list);
    // Released before any waiting, since linkwatch_event, for one, needs RTNL before it can drop
    // its device references.
    __rtnl_unlock();
    // Readers that found a device under RCU before it was unlisted are done with it first.
    if (!list_empty(&list))
        synchronize_rcu();
    while (!list_empty(&list)) {
        struct net_device *dev = list_first_entry(&list, struct net_device, todo_list);
        list_del_init(&dev->todo_list);
        clear_bit(__LINK_STATE_PRESENT, &dev->state);
        dev->reg_state = NETREG_UNREGISTERED;
        dev_put(dev); // the registration's own reference
        netdev_wait_allrefs(dev);
        // Read first: a destructor that is free_netdev itself leaves nothing to read after it.
        bool free_it = dev->needs_free_netdev && dev->priv_destructor != free_netdev;
        if (dev->priv_destructor)
            dev->priv_destructor(dev);
        if (free_it)
            free_netdev(dev);
    }
}

// An open device gives 0 without events. Listeners can refuse only at NETDEV_PRE_UP, before the
// driver is touched; what they return for NETDEV_UP is ignored.
extern "C" int dev_open(struct net_device *dev, struct netlink_ext_ack *extack)
{
    (void)extack;
    ASSERT_RTNL();
    if (dev->flags & IFF_UP)
        return 0;
    if (!netif_device_present(dev))
        return -ENODEV;
    int ret = notifier_to_errno(call_netdevice_notifiers(NETDEV_PRE_UP, dev));
    if (ret)
        return ret;
    // Set before ndo_open so that the driver already counts as started while it opens; a failure
    // takes it back. IFF_UP follows only after success.
    set_bit(__LINK_STATE_START, &dev->state);
    if (dev->netdev_ops && dev->netdev_ops->ndo_open)
        ret = dev->netdev_ops->ndo_open(dev);
    if (ret) {
        clear_bit(__LINK_STATE_START, &dev->state);
        return ret;
    }
    dev->flags |= IFF_UP;
    dev_activate(dev);
    kx_rtmsg_ifinfo(RTM_NEWLINK, dev, IFF_UP | IFF_RUNNING);
    call_netdevice_notifiers(NETDEV_UP, dev);
    return 0;
}

// Undoes dev_open in reverse: listeners are warned while the device still works, and transmission
// is deactivated before the driver stops. The result of ndo_stop is ignored, so closing cannot
// fail.
extern "C" void dev_close(struct net_device *dev)
{
    ASSERT_RTNL();
    if (!(dev->flags & IFF_UP))
        return;
    call_netdevice_notifiers(NETDEV_GOING_DOWN, dev);
    clear_bit(__LINK_STATE_START, &dev->state);
    dev_deactivate(dev);
    if (dev->netdev_ops && dev->netdev_ops->ndo_stop)
        dev->netdev_ops->ndo_stop(dev);
    dev->flags &= ~IFF_UP;
    kx_rtmsg_ifinfo(RTM_NEWLINK, dev, IFF_UP | IFF_RUNNING);
    call_netdevice_notifiers(NETDEV_DOWN, dev);
}

extern "C" void netif_tx_wake_queue(struct netdev_queue *dev_queue)
{
    // Only the caller that really clears the stop bit schedules the queue; waking a running queue
    // does nothing.
    if (!test_and_clear_bit(__QUEUE_STATE_DRV_XOFF, &dev_queue->state))
        return;
    // The queue's qdisc can be replaced meanwhile; the RCU section keeps the one read here until
    // it is scheduled.
    rcu_read_lock();
    struct Qdisc *q = rcu_dereference(dev_queue->qdisc);
    if (q)
        __netif_schedule(q);
    rcu_read_unlock();
    // Outside interrupt context the platform's softirq thread runs it; here the waker does.
    if (!in_interrupt())
        do_softirq();
}

// The bit means no carrier, so a zeroed new device starts with its carrier on and a first call
// here does nothing. Only real changes count: off, on, on adds one to each counter. Before
// registration the counters move but no event is queued.
extern "C" void netif_carrier_on(struct net_device *dev)
{
    if (test_and_clear_bit(__LINK_STATE_NOCARRIER, &dev->state)) {
        atomic_inc(&dev->carrier_up_count);
        if (dev->reg_state == NETREG_REGISTERED)
            linkwatch_fire_event(dev);
    }
}

extern "C" void netif_carrier_off(struct net_device *dev)
{
    if (!test_and_set_bit(__LINK_STATE_NOCARRIER, &dev->state)) {
        atomic_inc(&dev->carrier_down_count);
        if (dev->reg_state == NETREG_REGISTERED)
            linkwatch_fire_event(dev);
    }
}

EXPORT_SYMBOL(alloc_netdev_mqs);
EXPORT_SYMBOL(free_netdev);
EXPORT_SYMBOL(register_netdevice);
EXPORT_SYMBOL(register_netdev);
EXPORT_SYMBOL(unregister_netdevice_queue);
EXPORT_SYMBOL(unregister_netdev);
EXPORT_SYMBOL(dev_open);
EXPORT_SYMBOL(dev_close);
EXPORT_SYMBOL(__dev_get_by_name);
EXPORT_SYMBOL(dev_get_by_name);
EXPORT_SYMBOL(__dev_get_by_index);
EXPORT_SYMBOL(dev_get_by_index);
EXPORT_SYMBOL(dev_get_by_index_rcu);
EXPORT_SYMBOL(dev_valid_name);
EXPORT_SYMBOL(dev_alloc_name);
EXPORT_SYMBOL(register_netdevice_notifier);
EXPORT_SYMBOL(unregister_netdevice_notifier);
EXPORT_SYMBOL(call_netdevice_notifiers);
EXPORT_SYMBOL(netif_tx_wake_queue);
EXPORT_SYMBOL(netif_carrier_on);
EXPORT_SYMBOL(netif_carrier_off);
