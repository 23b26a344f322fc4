// sysfs: directories of kobjects with attribute files (show/store), groups and symlinks, shown by
// every mount of "sysfs", normally at /sys. A show gets a zeroed page (4096 bytes) to fill; a store
// gets the bytes of one write, NUL-terminated, at most 4095 of them.
#pragma once

#include "platform/kernel/fs/fs.h"

struct kobject;
struct device;
struct sysfs_node;

#define SYSFS_PAGE_SIZE 4096u

struct attribute {
    const char *name;
    umode_t mode;
};

struct attribute_group {
    const char *name; // NULL: the attributes go into the kobject's own directory
    umode_t (*is_visible)(struct kobject *, struct attribute *, int);
    struct attribute **attrs;
};

struct sysfs_ops {
    ssize_t (*show)(struct kobject *, struct attribute *, char *);
    ssize_t (*store)(struct kobject *, struct attribute *, const char *, size_t);
};

// Attributes of a plain kobject (served by kobj_sysfs_ops).
struct kobj_attribute {
    struct attribute attr;
    ssize_t (*show)(struct kobject *kobj, struct kobj_attribute *attr, char *buf);
    ssize_t (*store)(struct kobject *kobj, struct kobj_attribute *attr, const char *buf,
                     size_t count);
};

// Attributes of a device; the device model's sysfs_ops turns the kobject into its device.
struct device_attribute {
    struct attribute attr;
    ssize_t (*show)(struct device *dev, struct device_attribute *attr, char *buf);
    ssize_t (*store)(struct device *dev, struct device_attribute *attr, const char *buf,
                     size_t count);
};

#define __ATTR(_name, _mode, _show, _store)                                                    \
    {.attr = {.name = #_name, .mode = (_mode)}, .show = _show, .store = _store}
#define __ATTR_RO(_name) __ATTR(_name, 0444, _name##_show, nullptr)
#define __ATTR_WO(_name) __ATTR(_name, 0200, nullptr, _name##_store)
#define __ATTR_RW(_name) __ATTR(_name, 0644, _name##_show, _name##_store)

extern "C" {
extern const struct sysfs_ops kobj_sysfs_ops;

int sysfs_create_dir(struct kobject *kobj);
void sysfs_remove_dir(struct kobject *kobj);
int sysfs_rename_dir(struct kobject *kobj, const char *new_name);
int sysfs_create_file(struct kobject *kobj, const struct attribute *attr);
int sysfs_create_files(struct kobject *kobj, const struct attribute *const *attrs);
void sysfs_remove_file(struct kobject *kobj, const struct attribute *attr);
void sysfs_remove_files(struct kobject *kobj, const struct attribute *const *attrs);
int sysfs_chmod_file(struct kobject *kobj, const struct attribute *attr, umode_t mode);
int sysfs_create_group(struct kobject *kobj, const struct attribute_group *grp);
int sysfs_create_groups(struct kobject *kobj, const struct attribute_group **groups);
void sysfs_remove_group(struct kobject *kobj, const struct attribute_group *grp);
void sysfs_remove_groups(struct kobject *kobj, const struct attribute_group **groups);
int sysfs_create_link(struct kobject *kobj, struct kobject *target, const char *name);
void sysfs_remove_link(struct kobject *kobj, const char *name);
// Wakes pollers of an attribute; here it only counts, for tests (kx_sysfs_notify_count).
void sysfs_notify(struct kobject *kobj, const char *dir, const char *attr);
int kx_sysfs_notify_count(void);
int sysfs_emit(char *buf, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
}
