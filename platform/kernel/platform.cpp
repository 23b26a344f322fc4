// The platform bus and its devices and drivers.
#include "platform/kernel/platform_device.h"

#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/io.h"
#include "platform/kernel/slab.h"

namespace {

// The device and its name share one allocation, so both are freed together; the name fills the
// bytes allocated past sizeof(platform_object).
struct platform_object {
    struct platform_device pdev;
    char name[];
};

// Installed by platform_device_alloc, so the device must sit inside a platform_object. The
// resource array goes first because its pointer is read from the block freed next; that array must
// be null or come from kmalloc.
void platform_device_release(struct device *dev)
{
    platform_device *pdev = to_platform_device(dev);
    kfree(pdev->resource);
    kfree(container_of(pdev, platform_object, pdev));
}

// Stops at the entry with an empty name, which must end the table. A hit is also stored in
// id_entry, so probe can see which entry matched.
const platform_device_id *match_id(const platform_device_id *id, platform_device *pdev)
{
    for (; id && id->name[0]; id++)
        if (!strcmp(pdev->name, id->name)) {
            pdev->id_entry = id;
            return id;
        }
    return nullptr;
}

// The first rule that applies decides alone. When the device has a tree node and the driver an
// of_match_table, a failed compatible match is final; likewise a driver with an id_table is not
// matched by its own name unless the table lists it.
int platform_match(struct device *dev, struct device_driver *drv)
{
    platform_device *pdev = to_platform_device(dev);
    platform_driver *pdrv = to_platform_driver(drv);
    if (dev->of_node && drv->of_match_table)
        return of_match_node(drv->of_match_table, dev->of_node) != nullptr;
    if (pdrv->id_table)
        return match_id(pdrv->id_table, pdev) != nullptr;
    return pdev->name && drv->name && !strcmp(pdev->name, drv->name);
}

int platform_drv_probe(struct device *dev)
{
    platform_driver *drv = to_platform_driver(dev->driver);
    // A driver without a probe function still binds, since 0 means success.
    return drv->probe ? drv->probe(to_platform_device(dev)) : 0;
}

int platform_drv_remove(struct device *dev)
{
    platform_driver *drv = to_platform_driver(dev->driver);
    return drv->remove ? drv->remove(to_platform_device(dev)) : 0;
}

// One counter serves all names: the first two automatic devices, "uart" and "spi", become
// "uart.0.auto" and "spi.1.auto".
int auto_id;

} // namespace

extern "C" {
struct bus_type platform_bus_type = {
    .name = "platform",
    .match = platform_match,
    .probe = platform_drv_probe,
    .remove = platform_drv_remove,
};
}

extern "C" struct platform_device *platform_device_alloc(const char *name, int id)
{
    size_t n = strlen(name) + 1;
    // Zero-filling leaves resource null, so platform_device_add_resources can free the old array
    // without a test. The name is copied, so the caller's string need not outlive the call.
    platform_object *pa = (platform_object *)kzalloc(sizeof(*pa) + n, GFP_KERNEL);
    if (!pa)
        return nullptr;
    memcpy(pa->name, name, n);
    pa->pdev.name = pa->name;
    pa->pdev.id = id;
    device_initialize(&pa->pdev.dev);
    pa->pdev.dev.release = platform_device_release;
    return &pa->pdev;
}

extern "C" int platform_device_add_resources(struct platform_device *pdev,
                                             const struct resource *res, unsigned int num)
{
    // The new copy is made before the old array is freed, so on -ENOMEM the device keeps its
    // former resources. A null or empty list removes them.
    resource *r = nullptr;
    if (res && num) {
        r = (resource *)kmalloc(sizeof(*r) * num, GFP_KERNEL);
        if (!r)
            return -ENOMEM;
        memcpy(r, res, sizeof(*r) * num);
    }
    kfree(pdev->resource);
    pdev->resource = r;
    pdev->num_resources = r ? num : 0;
    return 0;
}

extern "C" int platform_device_add(struct platform_device *pdev)
{
    pdev->dev.bus = &platform_bus_type;
    // Done here and in __platform_driver_register, so it does not matter whether a device or a
    // driver comes first.
    bus_register(&platform_bus_type);
    // A name set earlier is kept. Otherwise "uart" with id 2 becomes "uart.2", and with
    // PLATFORM_DEVID_NONE just "uart".
    if (!pdev->dev.kx_name) {
        if (pdev->id == PLATFORM_DEVID_NONE)
            dev_set_name(&pdev->dev, "%s", pdev->name);
        else if (pdev->id == PLATFORM_DEVID_AUTO)
            dev_set_name(&pdev->dev, "%s.%d.auto", pdev->name, auto_id++);
        else
            dev_set_name(&pdev->dev, "%s.%d", pdev->name, pdev->id);
    }
    return device_add(&pdev->dev);
}

extern "C" void platform_device_del(struct platform_device *pdev) { device_del(&pdev->dev); }
extern "C" void platform_device_put(struct platform_device *pdev)
{
    if (pdev)
        put_device(&pdev->dev);
}

extern "C" int platform_device_register(struct platform_device *pdev)
{
    device_initialize(&pdev->dev);
    return platform_device_add(pdev);
}

extern "C" void platform_device_unregister(struct platform_device *pdev)
{
    // The put may drop the last reference and free pdev, so the removal has to come first.
    platform_device_del(pdev);
    platform_device_put(pdev);
}

extern "C" struct platform_device *platform_device_register_simple(const char *name, int id,
                                                                   const struct resource *res,
                                                                   unsigned int num)
{
    platform_device *pdev = platform_device_alloc(name, id);
    if (!pdev)
        return nullptr;
    // A failed copy skips the add. The error path uses put rather than kfree so that
    // platform_device_release frees the resources too.
    if (platform_device_add_resources(pdev, res, num) || platform_device_add(pdev)) {
        platform_device_put(pdev);
        return nullptr;
    }
    return pdev;
}

extern "C" int __platform_driver_register(struct platform_driver *drv, struct module *owner)
{
    drv->driver.owner = owner;
    drv->driver.bus = &platform_bus_type;
    bus_register(&platform_bus_type);
    return driver_register(&drv->driver);
}

extern "C" void platform_driver_unregister(struct platform_driver *drv)
{
    driver_unregister(&drv->driver);
}

extern "C" struct resource *platform_get_resource(struct platform_device *dev, unsigned int type,
                                                  unsigned int num)
{
    for (u32 i = 0; i < dev->num_resources; i++) {
        resource *r = &dev->resource[i];
        // num drops only on entries of the wanted type, as && stops at a type mismatch. With MEM,
        // IRQ, MEM, asking for MEM 1 lowers num to 0 at the first entry, skips the second and
        // returns the third.
        if (resource_type(r) == type && num-- == 0)
            return r;
    }
    return nullptr;
}

extern "C" struct resource *platform_get_resource_byname(struct platform_device *dev,
                                                         unsigned int type, const char *name)
{
    for (u32 i = 0; i < dev->num_resources; i++) {
        resource *r = &dev->resource[i];
        if (resource_type(r) == type && r->name && !strcmp(r->name, name))
            return r;
    }
    return nullptr;
}

extern "C" int platform_get_irq(struct platform_device *dev, unsigned int num)
{
    resource *r = platform_get_resource(dev, IORESOURCE_IRQ, num);
    if (!r) {
        dev_err(&dev->dev, "IRQ index %u not found\n", num);
        return -ENXIO;
    }
    return (int)r->start;
}

extern "C" void __iomem *devm_ioremap_resource(struct device *dev, const struct resource *res)
{
    // The null test lets devm_platform_ioremap_resource pass on a failed lookup unchecked; the
    // caller then gets ERR_PTR(-EINVAL), not null.
    if (!res || resource_type(res) != IORESOURCE_MEM) {
        dev_err(dev, "invalid resource\n");
        return ERR_PTR(-EINVAL);
    }
    return devm_ioremap(dev, res->start, resource_size(res));
}

extern "C" void __iomem *devm_platform_ioremap_resource(struct platform_device *pdev,
                                                        unsigned int index)
{
    return devm_ioremap_resource(&pdev->dev, platform_get_resource(pdev, IORESOURCE_MEM, index));
}

EXPORT_SYMBOL(platform_bus_type);
EXPORT_SYMBOL(__platform_driver_register);
EXPORT_SYMBOL(platform_driver_unregister);
EXPORT_SYMBOL(platform_get_resource);
EXPORT_SYMBOL(platform_get_irq);
EXPORT_SYMBOL(devm_ioremap_resource);
EXPORT_SYMBOL(devm_platform_ioremap_resource);
EXPORT_SYMBOL(platform_device_register);
EXPORT_SYMBOL(platform_device_unregister);
