// The platform bus: platform devices (from the device tree or registered by code) and platform
// drivers, matched by device-tree compatible, then by id table, then by name.
#pragma once

#include "platform/kernel/device.h"
#include "platform/kernel/of.h"

// These two ids select the form of the device name in platform_device_add. Other values, 0
// included, are appended to the name as a number.
#define PLATFORM_DEVID_NONE (-1)
#define PLATFORM_DEVID_AUTO (-2)

// A table of these ends with an entry whose name is empty. Names are compared with strcmp, so one
// may have at most 19 characters plus its terminating zero.
struct platform_device_id {
    char name[20];
    ulong32 driver_data;
};

struct platform_device {
    // Compared with the driver's id table or name; the bus-wide device name, with the id appended,
    // is made separately in platform_device_add.
    const char *name;
    int id;
    // Embedded, not pointed to: the bus callbacks receive this member and get back to the
    // platform_device by its offset.
    struct device dev;
    u32 num_resources;
    // Array of num_resources entries. For a device from platform_device_alloc it is owned by the
    // device and freed on release, so set it through platform_device_add_resources, not to static
    // data.
    struct resource *resource;
    // Set by an id-table match only; a match by compatible or by name leaves it alone.
    const struct platform_device_id *id_entry;
};

struct platform_driver {
    // Both probe and remove may be null, which counts as success.
    int (*probe)(struct platform_device *);
    int (*remove)(struct platform_device *);
    void (*shutdown)(struct platform_device *);
    struct device_driver driver;
    // When set, it replaces the comparison with driver.name, so a driver that also wants its own
    // name must list it here.
    const struct platform_device_id *id_table;
};

// Plain pointer arithmetic without a type check: the argument must be the dev member of a
// platform_device, not some other device.
#define to_platform_device(x) container_of((x), struct platform_device, dev)
#define to_platform_driver(drv) container_of((drv), struct platform_driver, driver)

extern "C" {
extern struct bus_type platform_bus_type;

// The caller holds a reference to the result. Before a successful add, give it up with
// platform_device_put; afterwards use platform_device_unregister.
struct platform_device *platform_device_alloc(const char *name, int id);
int platform_device_add_resources(struct platform_device *pdev, const struct resource *res,
                                  unsigned int num);
int platform_device_add(struct platform_device *pdev);
void platform_device_del(struct platform_device *pdev);
void platform_device_put(struct platform_device *pdev);
int platform_device_register(struct platform_device *pdev);
void platform_device_unregister(struct platform_device *pdev);
// Allocates, copies the resources and adds in one go. Any failure gives null, not an error
// pointer, and leaves nothing for the caller to free.
struct platform_device *platform_device_register_simple(const char *name, int id,
                                                        const struct resource *res,
                                                        unsigned int num);

int __platform_driver_register(struct platform_driver *drv, struct module *owner);
void platform_driver_unregister(struct platform_driver *drv);

// num counts from 0 among the resources of the given type, not over the whole array; null when
// there are too few.
struct resource *platform_get_resource(struct platform_device *dev, unsigned int type,
                                       unsigned int num);
struct resource *platform_get_resource_byname(struct platform_device *dev, unsigned int type,
                                              const char *name);
int platform_get_irq(struct platform_device *dev, unsigned int num);
void __iomem *devm_ioremap_resource(struct device *dev, const struct resource *res);
void __iomem *devm_platform_ioremap_resource(struct platform_device *pdev, unsigned int index);

// Device-tree side: match helpers, one device per node, and the population of a bus.
const struct of_device_id *of_match_device(const struct of_device_id *matches,
                                           const struct device *dev);
const void *of_device_get_match_data(const struct device *dev);
struct platform_device *of_platform_device_create(struct device_node *np, const char *bus_id,
                                                  struct device *parent);
struct platform_device *of_find_device_by_node(struct device_node *np);
// Creates a platform device for every available child of `root` (NULL: the tree's root) that has
// a "compatible", and descends into the children that match `matches`.
int of_platform_populate(struct device_node *root, const struct of_device_id *matches,
                         const void *lookup, struct device *parent);
int of_platform_bus_probe(struct device_node *root, const struct of_device_id *matches,
                          struct device *parent);
extern const struct of_device_id of_default_bus_match_table[];
}

// Passes a null owner, so the driver is not tied to a module.
#define platform_driver_register(drv) __platform_driver_register(drv, nullptr)

static inline void *platform_get_drvdata(const struct platform_device *pdev)
{
    return dev_get_drvdata(&pdev->dev);
}
static inline void platform_set_drvdata(struct platform_device *pdev, void *data)
{
    dev_set_drvdata(&pdev->dev, data);
}

// The argument is pasted into function names, so it must be a plain identifier: uart_driver yields
// uart_driver_init and uart_driver_exit. Use it at file scope, after the driver's definition.
#define module_platform_driver(__platform_driver)                                            \
    static int __platform_driver##_init(void)                                                \
    {                                                                                         \
        return platform_driver_register(&(__platform_driver));                               \
    }                                                                                         \
    module_init(__platform_driver##_init);                                                    \
    static void __platform_driver##_exit(void)                                               \
    {                                                                                         \
        platform_driver_unregister(&(__platform_driver));                                    \
    }                                                                                         \
    module_exit(__platform_driver##_exit)
