// Devices, buses and drivers: registration, matching and binding, device-managed resources.
#include "platform/kernel/device.h"

#include <cstdarg>
#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/mutex.h"
#include "platform/kernel/slab.h"

namespace {

struct devres {
    struct list_head node;
    void (*release)(void *data);
    void *data;
    size_t size; // >0: a devm allocation whose payload follows
    alignas(8) u8 payload[];
};

void devres_free_mem(void *) {}

void bus_init_lists(bus_type *bus)
{
    if (!bus->kx_registered) {
        INIT_LIST_HEAD(&bus->kx_devices);
        INIT_LIST_HEAD(&bus->kx_drivers);
        bus->kx_registered = true;
    }
}

int really_probe(device *dev, device_driver *drv)
{
    dev->driver = drv;
    int ret = 0;
    if (dev->bus->probe)
        ret = dev->bus->probe(dev);
    else if (drv->probe)
        ret = drv->probe(dev);
    if (ret) {
        devres_release_all(dev);
        dev->driver = nullptr;
        dev_set_drvdata(dev, nullptr);
        if (ret != -ENODEV && ret != -ENXIO && ret != -EPROBE_DEFER)
            printk(KERN_WARNING "%s: probe of %s failed with error %d\n", drv->name, dev_name(dev),
                   ret);
    }
    return ret;
}

bool bus_matches(device *dev, device_driver *drv)
{
    return !dev->bus->match || dev->bus->match(dev, drv) > 0;
}

} // namespace

extern "C" int bus_register(struct bus_type *bus)
{
    bus_init_lists(bus);
    return 0;
}

extern "C" void bus_unregister(struct bus_type *bus) { (void)bus; }

extern "C" int bus_for_each_dev(struct bus_type *bus, struct device *start, void *data,
                                int (*fn)(struct device *dev, void *data))
{
    bus_init_lists(bus);
    list_head *pos = start ? start->kx_bus_node.next : bus->kx_devices.next;
    while (pos != &bus->kx_devices) {
        device *d = container_of(pos, device, kx_bus_node);
        pos = pos->next;
        int ret = fn(d, data);
        if (ret)
            return ret;
    }
    return 0;
}

extern "C" struct device *bus_find_device_by_name(struct bus_type *bus, struct device *start,
                                                  const char *name)
{
    bus_init_lists(bus);
    list_head *pos = start ? start->kx_bus_node.next : bus->kx_devices.next;
    for (; pos != &bus->kx_devices; pos = pos->next) {
        device *d = container_of(pos, device, kx_bus_node);
        if (!strcmp(dev_name(d), name))
            return get_device(d);
    }
    return nullptr;
}

extern "C" struct device *bus_find_device_by_of_node(struct bus_type *bus,
                                                     const struct device_node *np)
{
    bus_init_lists(bus);
    for (list_head *pos = bus->kx_devices.next; pos != &bus->kx_devices; pos = pos->next) {
        device *d = container_of(pos, device, kx_bus_node);
        if (d->of_node == np)
            return get_device(d);
    }
    return nullptr;
}

extern "C" void device_initialize(struct device *dev)
{
    dev->kx_refcount = 1;
    INIT_LIST_HEAD(&dev->kx_bus_node);
    INIT_LIST_HEAD(&dev->kx_devres);
}

extern "C" int device_add(struct device *dev)
{
    if (dev->init_name && !dev->kx_name)
        dev_set_name(dev, "%s", dev->init_name);
    if (!dev->kx_name)
        return -EINVAL;
    dev->kx_added = true;
    if (dev->bus) {
        bus_init_lists(dev->bus);
        list_add_tail(&dev->kx_bus_node, &dev->bus->kx_devices);
        device_attach(dev);
    }
    return 0;
}

extern "C" int device_register(struct device *dev)
{
    device_initialize(dev);
    return device_add(dev);
}

extern "C" void device_del(struct device *dev)
{
    if (!dev->kx_added)
        return;
    device_release_driver(dev);
    if (dev->bus)
        list_del_init(&dev->kx_bus_node);
    dev->kx_added = false;
}

extern "C" void device_unregister(struct device *dev)
{
    device_del(dev);
    put_device(dev);
}

extern "C" struct device *get_device(struct device *dev)
{
    if (dev)
        dev->kx_refcount++;
    return dev;
}

extern "C" void put_device(struct device *dev)
{
    if (!dev || --dev->kx_refcount > 0)
        return;
    char *name = dev->kx_name;
    if (dev->release)
        dev->release(dev);
    kfree(name);
}

extern "C" int dev_set_name(struct device *dev, const char *fmt, ...)
{
    char buf[128];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf_k(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    kfree(dev->kx_name);
    dev->kx_name = kstrdup(buf, GFP_KERNEL);
    return 0;
}

extern "C" const char *dev_name(const struct device *dev)
{
    if (dev->kx_name)
        return dev->kx_name;
    return dev->init_name ? dev->init_name : "";
}

extern "C" const char *dev_driver_string(const struct device *dev)
{
    if (dev->driver && dev->driver->name)
        return dev->driver->name;
    return dev->bus ? dev->bus->name : "";
}

extern "C" int device_attach(struct device *dev)
{
    if (dev->driver)
        return 1;
    if (!dev->bus)
        return 0;
    bus_init_lists(dev->bus);
    for (list_head *pos = dev->bus->kx_drivers.next; pos != &dev->bus->kx_drivers;
         pos = pos->next) {
        device_driver *drv = container_of(pos, device_driver, kx_node);
        if (bus_matches(dev, drv) && really_probe(dev, drv) == 0)
            return 1;
    }
    return 0;
}

extern "C" void device_release_driver(struct device *dev)
{
    device_driver *drv = dev->driver;
    if (!drv)
        return;
    if (dev->bus->remove)
        dev->bus->remove(dev);
    else if (drv->remove)
        drv->remove(dev);
    devres_release_all(dev);
    dev->driver = nullptr;
    dev_set_drvdata(dev, nullptr);
}

extern "C" int driver_register(struct device_driver *drv)
{
    if (!drv->bus)
        return -EINVAL;
    bus_init_lists(drv->bus);
    list_add_tail(&drv->kx_node, &drv->bus->kx_drivers);
    list_head *pos = drv->bus->kx_devices.next;
    while (pos != &drv->bus->kx_devices) {
        device *d = container_of(pos, device, kx_bus_node);
        pos = pos->next;
        if (!d->driver && bus_matches(d, drv))
            really_probe(d, drv);
    }
    return 0;
}

extern "C" void driver_unregister(struct device_driver *drv)
{
    if (!drv->bus)
        return;
    for (list_head *pos = drv->bus->kx_devices.next; pos != &drv->bus->kx_devices;
         pos = pos->next) {
        device *d = container_of(pos, device, kx_bus_node);
        if (d->driver == drv)
            device_release_driver(d);
    }
    list_del_init(&drv->kx_node);
}

extern "C" void *devm_kmalloc(struct device *dev, size_t size, gfp_t gfp)
{
    devres *dr = (devres *)kmalloc(sizeof(devres) + (size ? size : 1), gfp);
    if (!dr)
        return nullptr;
    dr->release = devres_free_mem;
    dr->data = dr->payload;
    dr->size = size ? size : 1;
    if (gfp & __GFP_ZERO)
        memset(dr->payload, 0, dr->size);
    list_add_tail(&dr->node, &dev->kx_devres);
    return dr->payload;
}

extern "C" void *devm_kzalloc(struct device *dev, size_t size, gfp_t gfp)
{
    return devm_kmalloc(dev, size, gfp | __GFP_ZERO);
}

extern "C" void devm_kfree(struct device *dev, const void *p)
{
    for (list_head *pos = dev->kx_devres.next; pos != &dev->kx_devres; pos = pos->next) {
        devres *dr = container_of(pos, devres, node);
        if (dr->size && dr->payload == p) {
            list_del(&dr->node);
            kfree(dr);
            return;
        }
    }
}

extern "C" char *devm_kstrdup(struct device *dev, const char *s, gfp_t gfp)
{
    if (!s)
        return nullptr;
    size_t n = strlen(s) + 1;
    char *d = (char *)devm_kmalloc(dev, n, gfp);
    if (d)
        memcpy(d, s, n);
    return d;
}

extern "C" int devm_add_action(struct device *dev, void (*action)(void *), void *data)
{
    devres *dr = (devres *)kmalloc(sizeof(devres), GFP_KERNEL);
    if (!dr)
        return -ENOMEM;
    dr->release = action;
    dr->data = data;
    dr->size = 0;
    list_add_tail(&dr->node, &dev->kx_devres);
    return 0;
}

extern "C" int devm_add_action_or_reset(struct device *dev, void (*action)(void *), void *data)
{
    int ret = devm_add_action(dev, action, data);
    if (ret)
        action(data);
    return ret;
}

extern "C" void devres_release_all(struct device *dev)
{
    if (!dev->kx_devres.next)
        return;
    while (!list_empty(&dev->kx_devres)) {
        devres *dr = container_of(dev->kx_devres.prev, devres, node);
        list_del(&dr->node);
        if (dr->release)
            dr->release(dr->data);
        kfree(dr);
    }
}

extern "C" void _dev_printk(const char *level, const struct device *dev, const char *fmt, ...)
{
    char buf[LOG_LINE_MAX];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf_k(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    if (dev)
        printk("%s%s %s: %s", level, dev_driver_string(dev), dev_name(dev), buf);
    else
        printk("%s(NULL device *): %s", level, buf);
}

EXPORT_SYMBOL(device_register);
EXPORT_SYMBOL(device_unregister);
EXPORT_SYMBOL(get_device);
EXPORT_SYMBOL(put_device);
EXPORT_SYMBOL(dev_set_name);
EXPORT_SYMBOL(driver_register);
EXPORT_SYMBOL(driver_unregister);
EXPORT_SYMBOL(devm_kmalloc);
EXPORT_SYMBOL(devm_kzalloc);
EXPORT_SYMBOL(devm_kfree);
EXPORT_SYMBOL(devm_add_action);
EXPORT_SYMBOL(_dev_printk);
