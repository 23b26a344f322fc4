// /sys/class/net/<device> and /proc/net/dev: every registered network device, its index, MTU,
// address and carrier, and its statistics as dev_get_stats reports them.
#include "platform/kernel/device.h"
#include "platform/kernel/fs/kobject.h"
#include "platform/kernel/fs/proc_fs.h"
#include "platform/kernel/fs/seq_file.h"
#include "platform/kernel/fs/sysfs.h"
#include "platform/kernel/gpio.h"
#include "platform/kernel/init.h"
#include "platform/kernel/notifier.h"
#include "platform/kernel/slab.h"
#include "platform/net/netdevice.h"
#include "platform/net/rtnetlink.h"
#include "platform/net/rtnetlink_link.h"

namespace {

struct net_kobj {
    struct kobject kobj;
    struct net_device *dev;
    struct net_kobj *next;
};

struct kobject *class_net;
struct net_kobj *objs; // under the rtnl lock, as are the notifier calls

struct net_device *dev_of(struct kobject *kobj) { return container_of(kobj, struct net_kobj, kobj)->dev; }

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
    return sysfs_emit(buf, "%02x:%02x:%02x:%02x:%02x:%02x\n", a[0], a[1], a[2], a[3], a[4], a[5]);
}
ssize_t carrier_show(struct kobject *kobj, struct kobj_attribute *, char *buf)
{
    return sysfs_emit(buf, "%d\n", netif_carrier_ok(dev_of(kobj)) ? 1 : 0);
}

struct kobj_attribute ifindex_attr = __ATTR_RO(ifindex);
struct kobj_attribute mtu_attr = __ATTR_RO(mtu);
struct kobj_attribute address_attr = __ATTR_RO(address);
struct kobj_attribute carrier_attr = __ATTR_RO(carrier);
struct attribute *net_attrs[] = {&ifindex_attr.attr, &mtu_attr.attr, &address_attr.attr,
                                 &carrier_attr.attr, nullptr};

void net_kobj_release(struct kobject *kobj) { kfree(container_of(kobj, struct net_kobj, kobj)); }

const struct kobj_type net_ktype = {
    .release = net_kobj_release,
    .sysfs_ops = &kobj_sysfs_ops,
    .default_attrs = net_attrs,
    .default_groups = nullptr,
};

void add_dev(struct net_device *dev)
{
    if (!class_net) {
        struct kobject *cls = kx_sysfs_class_dir();
        class_net = cls ? kobject_create_and_add("net", cls) : nullptr;
        if (!class_net)
            return;
    }
    auto *o = (struct net_kobj *)kzalloc(sizeof(struct net_kobj), GFP_KERNEL);
    if (!o)
        return;
    o->dev = dev;
    if (kobject_init_and_add(&o->kobj, &net_ktype, class_net, "%s", dev->name)) {
        kobject_put(&o->kobj);
        return;
    }
    o->next = objs;
    objs = o;
}

void remove_dev(struct net_device *dev)
{
    for (struct net_kobj **pp = &objs; *pp; pp = &(*pp)->next) {
        if ((*pp)->dev == dev) {
            struct net_kobj *o = *pp;
            *pp = o->next;
            kobject_del(&o->kobj);
            kobject_put(&o->kobj);
            return;
        }
    }
}

int net_event(struct notifier_block *, unsigned long event, void *ptr)
{
    struct net_device *dev = netdev_notifier_info_to_dev((const struct netdev_notifier_info *)ptr);
    if (event == NETDEV_REGISTER)
        add_dev(dev);
    else if (event == NETDEV_UNREGISTER)
        remove_dev(dev);
    return NOTIFY_DONE;
}

struct notifier_block net_sysfs_nb = {.notifier_call = net_event, .next = nullptr, .priority = 0};

int dev_seq_show(struct seq_file *m, void *)
{
    seq_puts(m, "Inter-|   Receive                                                |  Transmit\n");
    seq_puts(m, " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets "
                "errs drop fifo colls carrier compressed\n");
    rtnl_lock();
    struct net_device *dev;
    for_each_netdev(&init_net, dev) {
        struct rtnl_link_stats64 s;
        dev_get_stats(dev, &s);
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
core_initcall(net_sysfs_init);

} // namespace
