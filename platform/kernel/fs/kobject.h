// Kernel objects: named, reference-counted nodes of the sysfs tree, with a type that releases them
// and serves their attributes; ksets group kobjects under one directory.
#pragma once

#include <cstdarg>

#include "platform/kernel/fs/sysfs.h"

#ifndef KX_KREF_DEFINED
#define KX_KREF_DEFINED
// Declares the reference count, the object and kset layouts, and the calls that manage them. A
// kobject embeds its count and points to a type whose release function ends its life; a kset
// embeds a kobject, so it is counted and named through that member. Members of a kset are chained
// through their own kset_next, so an object can be in one kset list at a time.
struct kref {
    int refcount;
};
static inline void kref_init(struct kref *kref) { __atomic_store_n(&kref->refcount, 1, __ATOMIC_SEQ_CST); }
static inline void kref_get(struct kref *kref) { __atomic_add_fetch(&kref->refcount, 1, __ATOMIC_SEQ_CST); }
static inline unsigned int kref_read(const struct kref *kref)
{
    return (unsigned)__atomic_load_n(&kref->refcount, __ATOMIC_SEQ_CST);
}
// Returns 1 when this put released the object.
static inline int kref_put(struct kref *kref, void (*release)(struct kref *kref))
{
    // The thread that takes the count from 1 to 0 is the one that runs release, within this call;
    // the object may be gone on return.
    if (__atomic_sub_fetch(&kref->refcount, 1, __ATOMIC_SEQ_CST) == 0) {
        release(kref);
        return 1;
    }
    return 0;
}
#endif

struct kset;
struct kset_uevent_ops;

struct kobj_type {
    // Called once the count is zero, after the object has left sysfs. It frees the object but not
    // its name, which kobject_release frees.
    void (*release)(struct kobject *kobj);
    const struct sysfs_ops *sysfs_ops;
    struct attribute **default_attrs;
    const struct attribute_group **default_groups;
};

struct kobject {
    const char *name;
    // Holds a counted reference from a successful add until kobject_del.
    struct kobject *parent;
    // Must be set before the add, which joins the list and may take the parent from it.
    struct kset *kset;
    const struct kobj_type *ktype;
    struct sysfs_node *sd;
    struct kref kref;
    unsigned int state_initialized : 1;
    unsigned int state_in_sysfs : 1;
    unsigned int state_add_uevent_sent : 1;
    unsigned int state_remove_uevent_sent : 1;
    unsigned int uevent_suppress : 1;
    // Members of a kset, in the order they were added.
    struct kobject *kset_next;
};

struct kset {
    struct kobject *list; // first member
    // Its count governs the lifetime of the whole kset.
    struct kobject kobj;
    const struct kset_uevent_ops *uevent_ops;
};

static inline const char *kobject_name(const struct kobject *kobj) { return kobj->name; }
static inline struct kset *to_kset(struct kobject *kobj)
{
    // `kobj` is not the first member, so subtracting its offset from a null pointer would give a
    // non-null address; hence the test.
    return kobj ? container_of(kobj, struct kset, kobj) : nullptr;
}

extern "C" {
void kobject_init(struct kobject *kobj, const struct kobj_type *ktype);
int kobject_add(struct kobject *kobj, struct kobject *parent, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
int kobject_init_and_add(struct kobject *kobj, const struct kobj_type *ktype,
                         struct kobject *parent, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
int kobject_set_name(struct kobject *kobj, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));
int kobject_set_name_vargs(struct kobject *kobj, const char *fmt, va_list vargs);
struct kobject *kobject_create_and_add(const char *name, struct kobject *parent);
struct kobject *kobject_get(struct kobject *kobj);
void kobject_put(struct kobject *kobj);
void kobject_del(struct kobject *kobj);
int kobject_rename(struct kobject *kobj, const char *new_name);
// "/devices/..." below /sys, allocated (kfree it).
char *kobject_get_path(struct kobject *kobj, gfp_t flags);

void kset_init(struct kset *kset);
int kset_register(struct kset *kset);
void kset_unregister(struct kset *kset);
struct kset *kset_create_and_add(const char *name, const struct kset_uevent_ops *u,
                                 struct kobject *parent_kobj);
struct kobject *kset_find_obj(struct kset *kset, const char *name);

// /sys/kernel and /sys/firmware.
extern struct kobject *kernel_kobj;
extern struct kobject *firmware_kobj;
}
