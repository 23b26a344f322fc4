// /sys/class/net/<device> and /proc/net/dev: the class device of every network device in sysfs, with
// its index, MTU, address, carrier and queue objects, and its statistics as dev_get_stats reports them.
#include "platform/kernel/device.h"
#include "platform/kernel/fs/kobject.h"
#include "platform/kernel/fs/proc_fs.h"
#include "platform/kernel/fs/seq_file.h"
#include "platform/kernel/fs/sysfs.h"
#include "platform/kernel/gpio.h"
#include "platform/kernel/init.h"
#include "platform/kernel/notifier.h"
#include "platform/kernel/slab.h"
#include "platform/kernel/errno.h"
#include "platform/net/net_sysfs.h"
#include "platform/net/netdevice.h"
#include "platform/net/rtnetlink.h"
#include "platform/net/rtnetlink_link.h"

namespace {

// Publishes network devices to user space, as kobject directories with read-only attributes and
// one child object per queue, and prints the statistics table of /proc/net/dev. A device's record
// is made by kx_netdev_sysfs_init and becomes visible through kx_netdev_sysfs_add; queue objects
// hang below it and are removed before their parent. The notifier net_event drives this when a
// device is registered, unregistered or renamed. Memory is freed by the release functions when the
// last reference goes, not by the delete calls. class_net, the common parent, is created by the
// first add and then kept.
struct kobject *class_net;

// Steps back from the embedded kobject to its record, so it is valid only for objects of
// net_ktype. A queue object has to go through struct queue_kobj instead.
struct net_device *dev_of(struct kobject *kobj) { return container_of(kobj, struct netdev_sysfs, kobj)->dev; }

ssize_t ifindex_show(struct kobject *kobj, struct kobj_attribute *, char *buf)
{
    return sysfs_emit(buf, "%d\n", dev_of(kobj)->ifindex);
}
ssize_t mtu_show(struct kobject *kobj, struct kobj_attribute *, char *buf)
{
    return sysfs_emit(buf, "%u\n", dev_of(kobj)->mtu);
}
ssize_t address_show(struct kobject *kobj, struct kobj_attribute *, char *buf)
{
    const u8 *a = dev_of(kobj)->dev_addr;
    // %02x keeps leading zeros: a byte of 0x0a prints as "0a", so the address is 17 characters
    // before the newline.
    return sysfs_emit(buf, "%02x:%02x:%02x:%02x:%02x:%02x\n", a[0], a[1], a[2], a[3], a[4], a[5]);
}
ssize_t carrier_show(struct kobject *kobj, struct kobj_attribute *, char *buf)
{
    // Reads the carrier bit alone, so a device that is down still shows 1 while
    // __LINK_STATE_NOCARRIER is clear.
    return sysfs_emit(buf, "%d\n", netif_carrier_ok(dev_of(kobj)) ? 1 : 0);
}

// __ATTR_RO derives both the file name and the handler from its argument: ifindex gives a file
// "ifindex" served by ifindex_show. Renaming a handler therefore renames the file that user space
// reads.
struct kobj_attribute ifindex_attr = __ATTR_RO(ifindex);
struct kobj_attribute mtu_attr = __ATTR_RO(mtu);
struct kobj_attribute address_attr = __ATTR_RO(address);
struct kobj_attribute carrier_attr = __ATTR_RO(carrier);
struct attribute *net_attrs[] = {&ifindex_attr.attr, &mtu_attr.attr, &address_attr.attr,
                                 &carrier_attr.attr, nullptr};

// Runs on the last kobject_put. The arrays are freed here as well as in
// netdev_remove_queue_kobjects; that function leaves both pointers null, and kfree ignores null,
// so neither is freed twice.
void net_kobj_release(struct kobject *kobj)
{
    struct netdev_sysfs *s = container_of(kobj, struct netdev_sysfs, kobj);
    kfree(s->rx);
    kfree(s->tx);
    kfree(s);
}

const struct kobj_type net_ktype = {
    .release = net_kobj_release,
    .sysfs_ops = &kobj_sysfs_ops,
    .default_attrs = net_attrs,
    .default_groups = nullptr,
};

// A transmit queue's object shows its timeout count; a receive queue's object has no attribute.
struct queue_kobj {
    struct kobject kobj;
    // Null for a receive queue, which is why tx_timeout_show may be listed only in the attributes
    // of tx_queue_ktype.
    struct netdev_queue *txq;
};

ssize_t tx_timeout_show(struct kobject *kobj, struct kobj_attribute *, char *buf)
{
    return sysfs_emit(buf, "%u\n", container_of(kobj, struct queue_kobj, kobj)->txq->trans_timeout);
}
struct kobj_attribute tx_timeout_attr = __ATTR_RO(tx_timeout);
struct attribute *tx_attrs[] = {&tx_timeout_attr.attr, nullptr};
struct attribute *rx_attrs[] = {nullptr};

void queue_release(struct kobject *kobj) { kfree(container_of(kobj, struct queue_kobj, kobj)); }

const struct kobj_type tx_queue_ktype = {
    .release = queue_release,
    .sysfs_ops = &kobj_sysfs_ops,
    .default_attrs = tx_attrs,
    .default_groups = nullptr,
};
const struct kobj_type rx_queue_ktype = {
    .release = queue_release,
    .sysfs_ops = &kobj_sysfs_ops,
    .default_attrs = rx_attrs,
    .default_groups = nullptr,
};

// Returns the new object with one reference, which belongs to the caller's slot until queue_del
// drops it, or null on any failure.
struct kobject *queue_add(const struct kobj_type *type, struct kobject *parent, const char *kind,
                          unsigned int i, struct netdev_queue *txq)
{
    auto *q = static_cast<struct queue_kobj *>(kzalloc(sizeof(struct queue_kobj), GFP_KERNEL));
    if (!q)
        return nullptr;
    q->txq = txq;
    if (kobject_init_and_add(&q->kobj, type, parent, "%s-%u", kind, i)) {
        // After a failed add the kobject is already initialised and may own its name, so it must
        // be put, not freed directly; the put reaches queue_release, which frees q.
        kobject_put(&q->kobj);
        return nullptr;
    }
    return &q->kobj;
}

// Clearing the slot makes a second call harmless, and an empty slot is skipped, so a partly filled
// array can be passed through slot by slot.
void queue_del(struct kobject **slot)
{
    if (*slot) {
        kobject_del(*slot);
        kobject_put(*slot);
        *slot = nullptr;
    }
}

int net_event(struct notifier_block *, unsigned long event, void *ptr)
{
    struct net_device *dev = netdev_notifier_info_to_dev((const struct netdev_notifier_info *)ptr);
    if (event == NETDEV_REGISTER) {
        // An error becomes a notifier value that stops the chain and carries the errno back to
        // whoever is registering the device.
        return notifier_from_errno(netdev_register_kobject(dev));
    } else if (event == NETDEV_UNREGISTER) {
        if (!dev->sysfs_dev)
            return NOTIFY_DONE;
        netdev_unregister_kobject(dev);
        // The platform drops the reference that unregistration took when the teardown finishes,
        // and the record's own when the device is freed; nothing here outlives the notifier.
        struct netdev_sysfs *s = dev->sysfs_dev;
        // Cleared before the puts because the last of them may free the record; the local s still
        // holds the pointer they need.
        dev->sysfs_dev = nullptr;
        kobject_put(&s->kobj);
        kobject_put(&s->kobj);
    } else if (event == NETDEV_CHANGENAME && dev->sysfs_dev) {
        // Only an object in sysfs has a directory to rename; one kept out of it just gets its
        // stored name replaced.
        if (dev->sysfs_dev->added)
            kobject_rename(&dev->sysfs_dev->kobj, dev->name);
        else
            kobject_set_name(&dev->sysfs_dev->kobj, "%s", dev->name);
    }
    return NOTIFY_DONE;
}

struct notifier_block net_sysfs_nb = {.notifier_call = net_event, .next = nullptr, .priority = 0};

} // namespace

extern "C" {

int kx_netdev_sysfs_init(struct net_device *dev)
{
    // A repeated call keeps the existing record and reports success.
    if (dev->sysfs_dev)
        return 0;
    auto *s = static_cast<struct netdev_sysfs *>(kzalloc(sizeof(struct netdev_sysfs), GFP_KERNEL));
    if (!s)
        return -ENOMEM;
    kobject_init(&s->kobj, &net_ktype);
    s->dev = dev;
    dev->sysfs_dev = s;
    int err = kobject_set_name(&s->kobj, "%s", dev->name);
    if (err) {
        kobject_put(&s->kobj);
        return err;
    }
    return 0;
}

int kx_netdev_sysfs_add(struct net_device *dev)
{
    struct netdev_sysfs *s = dev->sysfs_dev;
    if (!s)
        return -EINVAL;
    // When creation fails class_net stays null, so the next device to be added tries again.
    if (!class_net) {
        struct kobject *cls = kx_sysfs_class_dir();
        class_net = cls ? kobject_create_and_add("net", cls) : nullptr;
        if (!class_net)
            return -ENOMEM;
    }
    int err = kobject_add(&s->kobj, class_net, "%s", dev->name);
    if (err)
        return err;
    // Set only after the add succeeded, since deletion and renaming both decide by this flag.
    s->added = true;
    return 0;
}

void kx_netdev_sysfs_del(struct net_device *dev)
{
    struct netdev_sysfs *s = dev->sysfs_dev;
    if (!s || !s->added)
        return;
    // Takes the directory away but drops no reference of the caller's, so the record stays usable
    // until its puts.
    kobject_del(&s->kobj);
    s->added = false;
}

int netdev_register_queue_kobjects(struct net_device *dev)
{
    struct netdev_sysfs *s = dev->sysfs_dev;
    if (!s)
        return -EINVAL;
    s->queues = kobject_create_and_add("queues", &s->kobj);
    // Zeroed arrays let the failure path tell the slots that were filled from those that were not.
    s->rx = static_cast<struct kobject **>(kzalloc(dev->num_rx_queues * sizeof(*s->rx), GFP_KERNEL));
    s->tx = static_cast<struct kobject **>(kzalloc(dev->num_tx_queues * sizeof(*s->tx), GFP_KERNEL));
    // The three results are tested together because netdev_remove_queue_kobjects copes with any
    // mixture of them being null.
    if (!s->queues || !s->rx || !s->tx)
        goto fail;
    for (unsigned int i = 0; i < dev->num_rx_queues; i++)
        if (!(s->rx[i] = queue_add(&rx_queue_ktype, s->queues, "rx", i, nullptr)))
            goto fail;
    for (unsigned int i = 0; i < dev->num_tx_queues; i++)
        if (!(s->tx[i] = queue_add(&tx_queue_ktype, s->queues, "tx", i, netdev_get_tx_queue(dev, i))))
            goto fail;
    return 0;
fail:
    netdev_remove_queue_kobjects(dev);
    return -ENOMEM;
}

void netdev_remove_queue_kobjects(struct net_device *dev)
{
    struct netdev_sysfs *s = dev->sysfs_dev;
    if (!s)
        return;
    // The array pointer is tested in the loop condition, so an allocation that failed skips the
    // loop. Children go before "queues", their parent.
    for (unsigned int i = 0; s->tx && i < dev->num_tx_queues; i++)
        queue_del(&s->tx[i]);
    for (unsigned int i = 0; s->rx && i < dev->num_rx_queues; i++)
        queue_del(&s->rx[i]);
    kfree(s->rx);
    kfree(s->tx);
    s->rx = s->tx = nullptr;
    queue_del(&s->queues);
}

void kx_netdev_sysfs_get(struct net_device *dev)
{
    if (dev->sysfs_dev)
        kobject_get(&dev->sysfs_dev->kobj);
}

void kx_netdev_sysfs_put(struct net_device *dev)
{
    if (dev->sysfs_dev)
        kobject_put(&dev->sysfs_dev->kobj);
}

} // extern "C"

namespace {

int dev_seq_show(struct seq_file *m, void *)
{
    seq_puts(m, "Inter-|   Receive                                                |  Transmit\n");
    seq_puts(m, " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets "
                "errs drop fifo colls carrier compressed\n");
    // RTNL is held for the whole walk so that no device joins or leaves the list while its line is
    // printed.
    rtnl_lock();
    struct net_device *dev;
    for_each_netdev(&init_net, dev) {
        struct rtnl_link_stats64 s;
        dev_get_stats(dev, &s);
        // Some columns are sums: rx_dropped 3 with rx_missed_errors 2 prints 5 under drop, and the
        // frame column adds length, overrun, CRC and frame errors.
        seq_printf(m, "%6s: %7llu %7llu %4llu %4llu %4llu %5llu %10llu %9llu %8llu %7llu %4llu %4llu "
                      "%4llu %5llu %7llu %10llu\n",
                   dev->name, s.rx_bytes, s.rx_packets, s.rx_errors, s.rx_dropped + s.rx_missed_errors,
                   s.rx_fifo_errors, s.rx_length_errors + s.rx_over_errors + s.rx_crc_errors +
                   s.rx_frame_errors, s.rx_compressed, s.multicast, s.tx_bytes, s.tx_packets,
                   s.tx_errors, s.tx_dropped, s.tx_fifo_errors, s.collisions,
                   s.tx_carrier_errors + s.tx_aborted_errors + s.tx_window_errors +
                   s.tx_heartbeat_errors, s.tx_compressed);
    }
    rtnl_unlock();
    return 0;
}

int net_sysfs_init(void)
{
    proc_create_single("dev", 0444, proc_net_entry(), dev_seq_show);
    return register_netdevice_notifier(&net_sysfs_nb);
}
// Core initcalls run before device initcalls, so the notifier is in place when drivers started at
// that later level register their devices.
core_initcall(net_sysfs_init);

} // namespace
