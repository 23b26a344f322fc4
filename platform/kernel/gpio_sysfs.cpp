// sysfs export of GPIO lines: /sys/class/gpio/<name> with direction, value and active_low.
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/fs/kobject.h"
#include "platform/kernel/gpio.h"
#include "platform/kernel/kstrtox.h"
#include "platform/kernel/mutex.h"
#include "platform/kernel/slab.h"
#include "platform/kernel/string.h"

namespace {

struct gpio_export {
    struct kobject kobj;
    struct gpio_desc *desc;
    bool direction_may_change;
    struct gpio_export *next;
};

DEFINE_MUTEX(sysfs_lock);
struct kobject *class_kobj; // /sys/class: made here until the device model provides its classes
struct kobject *gpio_class_kobj;
struct gpio_export *exports;

struct gpio_export *export_of(struct kobject *kobj) { return container_of(kobj, struct gpio_export, kobj); }

bool is_out(const struct gpio_desc *d) { return d->flags & (1u << FLAG_IS_OUT); }

ssize_t direction_show(struct kobject *kobj, struct kobj_attribute *, char *buf)
{
    struct gpio_desc *d = export_of(kobj)->desc;
    gpiod_get_direction(d);
    return sysfs_emit(buf, "%s\n", is_out(d) ? "out" : "in");
}

ssize_t direction_store(struct kobject *kobj, struct kobj_attribute *, const char *buf, size_t count)
{
    struct gpio_export *ex = export_of(kobj);
    if (!ex->direction_may_change)
        return -EIO;
    int err;
    if (sysfs_streq(buf, "high"))
        err = gpiod_direction_output_raw(ex->desc, 1);
    else if (sysfs_streq(buf, "out") || sysfs_streq(buf, "low"))
        err = gpiod_direction_output_raw(ex->desc, 0);
    else if (sysfs_streq(buf, "in"))
        err = gpiod_direction_input(ex->desc);
    else
        err = -EINVAL;
    return err ? err : (ssize_t)count;
}

ssize_t value_show(struct kobject *kobj, struct kobj_attribute *, char *buf)
{
    int v = gpiod_get_value_cansleep(export_of(kobj)->desc);
    return v < 0 ? v : sysfs_emit(buf, "%d\n", v);
}

ssize_t value_store(struct kobject *kobj, struct kobj_attribute *, const char *buf, size_t count)
{
    struct gpio_desc *d = export_of(kobj)->desc;
    if (!is_out(d))
        return -EPERM;
    long v;
    int err = kstrtol(buf, 0, &v);
    if (err)
        return err;
    gpiod_set_value_cansleep(d, v != 0);
    return (ssize_t)count;
}

ssize_t active_low_show(struct kobject *kobj, struct kobj_attribute *, char *buf)
{
    return sysfs_emit(buf, "%d\n", gpiod_is_active_low(export_of(kobj)->desc));
}

ssize_t active_low_store(struct kobject *kobj, struct kobj_attribute *, const char *buf, size_t count)
{
    struct gpio_desc *d = export_of(kobj)->desc;
    long v;
    int err = kstrtol(buf, 0, &v);
    if (err)
        return err;
    if ((v != 0) != (gpiod_is_active_low(d) != 0))
        gpiod_toggle_active_low(d);
    return (ssize_t)count;
}

struct kobj_attribute direction_attr = __ATTR(direction, 0644, direction_show, direction_store);
struct kobj_attribute value_attr = __ATTR(value, 0644, value_show, value_store);
struct kobj_attribute active_low_attr = __ATTR(active_low, 0644, active_low_show, active_low_store);
struct attribute *gpio_attrs[] = {&direction_attr.attr, &value_attr.attr, &active_low_attr.attr, nullptr};

void export_release(struct kobject *kobj) { kfree(export_of(kobj)); }

const struct kobj_type gpio_export_ktype = {
    .release = export_release,
    .sysfs_ops = &kobj_sysfs_ops,
    .default_attrs = gpio_attrs,
    .default_groups = nullptr,
};

int class_dir_locked()
{
    kx_sysfs_class_dir();
    if (class_kobj && !gpio_class_kobj)
        gpio_class_kobj = kobject_create_and_add("gpio", class_kobj);
    return gpio_class_kobj ? 0 : -ENOMEM;
}

} // namespace

struct kobject *kx_sysfs_class_dir(void)
{
    static DEFINE_MUTEX(class_dir_lock);
    mutex_lock(&class_dir_lock);
    if (!class_kobj)
        class_kobj = kobject_create_and_add("class", nullptr);
    mutex_unlock(&class_dir_lock);
    return class_kobj;
}

extern "C" {

int gpiod_export(struct gpio_desc *desc, bool direction_may_change)
{
    if (!desc || !desc->gdev)
        return -EINVAL;
    mutex_lock(&sysfs_lock);
    int err = 0;
    if (!(desc->flags & (1u << FLAG_REQUESTED)) || (desc->flags & (1u << FLAG_EXPORT)))
        err = -EPERM;
    if (!err)
        err = class_dir_locked();
    struct gpio_export *ex = nullptr;
    if (!err) {
        ex = (struct gpio_export *)kzalloc(sizeof(*ex), GFP_KERNEL);
        if (!ex)
            err = -ENOMEM;
    }
    if (!err) {
        ex->desc = desc;
        ex->direction_may_change = direction_may_change;
        // As on the platform the chip's name table is read at export time, so a name given to a
        // line after the chip was added still names its directory.
        struct gpio_chip *chip = gpiod_to_chip(desc);
        unsigned off = (unsigned)desc_to_gpio(desc) - (unsigned)chip->base;
        const char *name = chip->names && chip->names[off] ? chip->names[off] : desc->name;
        if (name)
            err = kobject_init_and_add(&ex->kobj, &gpio_export_ktype, gpio_class_kobj, "%s", name);
        else
            err = kobject_init_and_add(&ex->kobj, &gpio_export_ktype, gpio_class_kobj, "gpio%d",
                                       desc_to_gpio(desc));
        if (err) {
            kobject_put(&ex->kobj);
        } else {
            ex->next = exports;
            exports = ex;
            desc->flags |= 1u << FLAG_EXPORT;
        }
    }
    mutex_unlock(&sysfs_lock);
    return err;
}

void gpiod_unexport(struct gpio_desc *desc)
{
    if (!desc)
        return;
    mutex_lock(&sysfs_lock);
    for (struct gpio_export **pp = &exports; *pp; pp = &(*pp)->next) {
        if ((*pp)->desc == desc) {
            struct gpio_export *ex = *pp;
            *pp = ex->next;
            desc->flags &= ~(1u << FLAG_EXPORT);
            kobject_del(&ex->kobj);
            kobject_put(&ex->kobj);
            break;
        }
    }
    mutex_unlock(&sysfs_lock);
}

int gpio_export(unsigned int gpio, bool direction_may_change)
{
    return gpiod_export(gpio_to_desc(gpio), direction_may_change);
}

void gpio_unexport(unsigned int gpio) { gpiod_unexport(gpio_to_desc(gpio)); }

EXPORT_SYMBOL(gpiod_export);
EXPORT_SYMBOL(gpiod_unexport);
}
