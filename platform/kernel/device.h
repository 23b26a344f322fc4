// The device model as far as this kernel uses it: devices on buses, drivers bound by match
// (device-tree compatible first), device-managed resources freed on unbind or failed probe, and
// the dev_* log helpers ("<driver> <device>: text").
#pragma once

#include "platform/kernel/list.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/types.h"

struct device;
struct device_driver;
struct device_node;
struct of_device_id;
struct module;

#define IORESOURCE_IO 0x00000100u
#define IORESOURCE_MEM 0x00000200u
#define IORESOURCE_REG 0x00000300u
#define IORESOURCE_IRQ 0x00000400u
#define IORESOURCE_TYPE_BITS 0x00001f00u

struct resource {
    resource_size_t start;
    resource_size_t end;
    const char *name;
    ulong32 flags;
};

static inline resource_size_t resource_size(const struct resource *r)
{
    return r->end - r->start + 1;
}
static inline ulong32 resource_type(const struct resource *r) { return r->flags & IORESOURCE_TYPE_BITS; }

struct bus_type {
    const char *name;
    int (*match)(struct device *dev, struct device_driver *drv);
    int (*probe)(struct device *dev);
    int (*remove)(struct device *dev);
    // Bus state (the platform's subsys_private).
    struct list_head kx_devices;
    struct list_head kx_drivers;
    bool kx_registered;
};

struct device_driver {
    const char *name;
    struct bus_type *bus;
    struct module *owner;
    const struct of_device_id *of_match_table;
    int (*probe)(struct device *dev);
    int (*remove)(struct device *dev);
    struct list_head kx_node; // on the bus's driver list
};

struct dma_map_ops;

struct device {
    struct device *parent;
    const char *init_name;
    char *kx_name;
    struct bus_type *bus;
    struct device_driver *driver;
    void *platform_data;
    void *driver_data;
    struct device_node *of_node;
    u64 *dma_mask;
    u64 coherent_dma_mask;
    const struct dma_map_ops *dma_ops; // NULL: the direct mapping
    void (*release)(struct device *dev);
    int kx_refcount;
    bool kx_added;
    struct list_head kx_bus_node;
    struct list_head kx_devres;
};

extern "C" {
int bus_register(struct bus_type *bus);
void bus_unregister(struct bus_type *bus);
int bus_for_each_dev(struct bus_type *bus, struct device *start, void *data,
                     int (*fn)(struct device *dev, void *data));
struct device *bus_find_device_by_name(struct bus_type *bus, struct device *start,
                                       const char *name);
struct device *bus_find_device_by_of_node(struct bus_type *bus, const struct device_node *np);

void device_initialize(struct device *dev);
int device_add(struct device *dev);
int device_register(struct device *dev);
void device_del(struct device *dev);
void device_unregister(struct device *dev);
struct device *get_device(struct device *dev);
void put_device(struct device *dev);
int dev_set_name(struct device *dev, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
const char *dev_name(const struct device *dev);
const char *dev_driver_string(const struct device *dev);
int device_attach(struct device *dev);
void device_release_driver(struct device *dev);

int driver_register(struct device_driver *drv);
void driver_unregister(struct device_driver *drv);

// Device-managed resources: released in reverse order on unbind or when probe fails.
void *devm_kmalloc(struct device *dev, size_t size, gfp_t gfp);
void *devm_kzalloc(struct device *dev, size_t size, gfp_t gfp);
void devm_kfree(struct device *dev, const void *p);
char *devm_kstrdup(struct device *dev, const char *s, gfp_t gfp);
int devm_add_action(struct device *dev, void (*action)(void *), void *data);
int devm_add_action_or_reset(struct device *dev, void (*action)(void *), void *data);
void devres_release_all(struct device *dev);

void _dev_printk(const char *level, const struct device *dev, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
}

static inline void *dev_get_drvdata(const struct device *dev) { return dev->driver_data; }
static inline void dev_set_drvdata(struct device *dev, void *data) { dev->driver_data = data; }
static inline void *dev_get_platdata(const struct device *dev) { return dev->platform_data; }

#define dev_emerg(dev, fmt, ...) _dev_printk(KERN_EMERG, dev, fmt, ##__VA_ARGS__)
#define dev_crit(dev, fmt, ...) _dev_printk(KERN_CRIT, dev, fmt, ##__VA_ARGS__)
#define dev_err(dev, fmt, ...) _dev_printk(KERN_ERR, dev, fmt, ##__VA_ARGS__)
#define dev_warn(dev, fmt, ...) _dev_printk(KERN_WARNING, dev, fmt, ##__VA_ARGS__)
#define dev_notice(dev, fmt, ...) _dev_printk(KERN_NOTICE, dev, fmt, ##__VA_ARGS__)
#define dev_info(dev, fmt, ...) _dev_printk(KERN_INFO, dev, fmt, ##__VA_ARGS__)
#define dev_dbg(dev, fmt, ...) _dev_printk(KERN_DEBUG, dev, fmt, ##__VA_ARGS__)
