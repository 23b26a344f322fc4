// Kernel objects and ksets: naming, parent links, sysfs directories with default attributes, and
// release through the object's type when the last reference goes.
#include "platform/kernel/fs/kobject.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/kernel/export.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/slab.h"

namespace {

// Registers named, counted objects as directories in sysfs and tears them down again. An add call
// stores the name, takes a reference on the parent, links the object into its kset and creates the
// directory with its default attributes. kobject_del reverses those steps, and the last
// kobject_put runs kobject_release, which calls the type's release function and frees the name. An
// object has to go through kobject_init before kobject_add. One mutex, shared by all ksets, covers
// joining, leaving and searching a member list.
std::mutex kset_lock;

void kobj_kset_join(struct kobject *kobj)
{
    if (!kobj->kset)
        return;
    std::lock_guard<std::mutex> g(kset_lock);
    // `p` is the address of a link, not a member, so an empty list needs no special case: the loop
    // stops on the null link, be it the list head or the last member's kset_next.
    struct kobject **p = &kobj->kset->list;
    while (*p)
        p = &(*p)->kset_next;
    *p = kobj;
    kobj->kset_next = nullptr;
}

void kobj_kset_leave(struct kobject *kobj)
{
    if (!kobj->kset)
        return;
    std::lock_guard<std::mutex> g(kset_lock);
    // Removal rewrites the link that points at the object. If the object is not in the list, the
    // loop runs off the end and only kset_next is cleared.
    for (struct kobject **p = &kobj->kset->list; *p; p = &(*p)->kset_next)
        if (*p == kobj) {
            *p = kobj->kset_next;
            break;
        }
    kobj->kset_next = nullptr;
}

int populate_dir(struct kobject *kobj)
{
    const struct kobj_type *t = kobj->ktype;
    if (!t)
        return 0;
    // The array ends with a null entry and may be missing altogether. Files made before a failure
    // stay here; kobject_add_internal then removes the whole directory.
    for (int i = 0; t->default_attrs && t->default_attrs[i]; i++) {
        int err = sysfs_create_file(kobj, t->default_attrs[i]);
        if (err)
            return err;
    }
    return sysfs_create_groups(kobj, t->default_groups);
}

int kobject_add_internal(struct kobject *kobj)
{
    if (!kobj)
        return -ENOENT;
    if (!kobj->name || !kobj->name[0]) {
        printk(KERN_ERR "kobject: (%p): attempted to be registered with empty name!\n",
               (void *)kobj);
        return -EINVAL;
    }
    // This reference keeps the parent alive while the child is registered; kobject_del gives it
    // back.
    struct kobject *parent = kobject_get(kobj->parent);
    if (kobj->kset) {
        // An object in a kset without an explicit parent goes below the kset's own directory, and
        // then holds its reference on the kset's kobject.
        if (!parent)
            parent = kobject_get(&kobj->kset->kobj);
        kobj_kset_join(kobj);
        kobj->parent = parent;
    }
    int err = sysfs_create_dir(kobj);
    if (!err) {
        err = populate_dir(kobj);
        if (err)
            sysfs_remove_dir(kobj);
    }
    if (err) {
        kobj_kset_leave(kobj);
        kobject_put(parent);
        // The parent reference was just dropped, so the pointer is cleared to keep a later
        // kobject_del from dropping it again.
        kobj->parent = nullptr;
        if (err == -EEXIST)
            printk(KERN_ERR "kobject_add_internal failed for %s with -EEXIST, don't try to "
                   "register things with the same name in the same directory.\n",
                   kobject_name(kobj));
        else
            printk(KERN_ERR "kobject_add_internal failed for %s (error: %d parent: %s)\n",
                   kobject_name(kobj), err, parent ? kobject_name(parent) : "'none'");
        return err;
    }
    // Set only after full success, because kobject_release reads it to decide whether there is
    // still a directory to take down.
    kobj->state_in_sysfs = 1;
    return 0;
}

void kobject_release(struct kref *kref)
{
    struct kobject *kobj = container_of(kref, struct kobject, kref);
    const struct kobj_type *t = kobj->ktype;
    // Saved before the type's release runs, since that may free the object holding the pointer.
    // The text itself is freed last.
    const char *name = kobj->name;
    // Covers an object whose last reference goes without a prior kobject_del. That call also puts
    // the parent, which may be released in turn.
    if (kobj->state_in_sysfs)
        kobject_del(kobj);
    if (t && t->release) {
        t->release(kobj);
    } else {
        printk(KERN_ERR "kobject: '%s' (%p): does not have a release() function, it is broken "
               "and must be fixed.\n", name, (void *)kobj);
    }
    kfree(name);
}

void dynamic_kobj_release(struct kobject *kobj) { kfree(kobj); }

ssize_t kobj_attr_show(struct kobject *kobj, struct attribute *attr, char *buf)
{
    struct kobj_attribute *kattr = container_of(attr, struct kobj_attribute, attr);
    return kattr->show ? kattr->show(kobj, kattr, buf) : -EIO;
}

ssize_t kobj_attr_store(struct kobject *kobj, struct attribute *attr, const char *buf,
                        size_t count)
{
    struct kobj_attribute *kattr = container_of(attr, struct kobj_attribute, attr);
    return kattr->store ? kattr->store(kobj, kattr, buf, count) : -EIO;
}

// The counted kobject sits inside the kset, so the allocation to free is the enclosing structure.
void kset_release(struct kobject *kobj) { kfree(to_kset(kobj)); }

} // namespace

extern "C" {

const struct sysfs_ops kobj_sysfs_ops = {
    .show = kobj_attr_show,
    .store = kobj_attr_store,
};

static const struct kobj_type dynamic_kobj_ktype = {
    .release = dynamic_kobj_release,
    .sysfs_ops = &kobj_sysfs_ops,
};

static const struct kobj_type kset_ktype = {
    .release = kset_release,
    .sysfs_ops = &kobj_sysfs_ops,
};

void kobject_init(struct kobject *kobj, const struct kobj_type *ktype)
{
    if (!kobj)
        return;
    // The bit is read before it is first written, so the memory must arrive zeroed. After the
    // message, initialization goes on and the count restarts at 1.
    if (kobj->state_initialized)
        printk(KERN_ERR "kobject (%p): tried to init an initialized object, something is "
               "seriously wrong.\n", (void *)kobj);
    kref_init(&kobj->kref);
    kobj->state_initialized = 1;
    kobj->state_in_sysfs = 0;
    // Name, parent and kset are left as they were, which lets kset_create_and_add fill them in
    // before kset_register gets here.
    kobj->ktype = ktype;
}

int kobject_set_name_vargs(struct kobject *kobj, const char *fmt, va_list vargs)
{
    if (kobj->name && !fmt)
        return 0;
    char buf[256];
    vsnprintf_k(buf, sizeof(buf), fmt, vargs);
    // A slash cannot be part of a directory name: the platform turns it into '!'.
    for (char *p = buf; *p; p++)
        if (*p == '/')
            *p = '!';
    char *name = kstrdup(buf, GFP_KERNEL);
    if (!name)
        return -ENOMEM;
    // The old name goes only once the copy exists, so a failed allocation leaves the object with
    // its former name.
    kfree(kobj->name);
    kobj->name = name;
    return 0;
}

int kobject_set_name(struct kobject *kobj, const char *fmt, ...)
{
    va_list vargs;
    va_start(vargs, fmt);
    int r = kobject_set_name_vargs(kobj, fmt, vargs);
    va_end(vargs);
    return r;
}

int kobject_add(struct kobject *kobj, struct kobject *parent, const char *fmt, ...)
{
    if (!kobj)
        return -EINVAL;
    if (!kobj->state_initialized) {
        printk(KERN_ERR "kobject '%s' (%p): tried to add an uninitialized object, something "
               "is seriously wrong.\n", kobject_name(kobj), (void *)kobj);
        return -EINVAL;
    }
    va_list args;
    va_start(args, fmt);
    int err = kobject_set_name_vargs(kobj, fmt, args);
    va_end(args);
    if (err)
        return err;
    // Stored without a reference; kobject_add_internal takes it.
    kobj->parent = parent;
    return kobject_add_internal(kobj);
}

// After a failure the object is still initialized with a count of 1 and may own a name, so the
// caller disposes of it with kobject_put.
int kobject_init_and_add(struct kobject *kobj, const struct kobj_type *ktype,
                         struct kobject *parent, const char *fmt, ...)
{
    kobject_init(kobj, ktype);
    va_list args;
    va_start(args, fmt);
    int err = kobject_set_name_vargs(kobj, fmt, args);
    va_end(args);
    if (err)
        return err;
    kobj->parent = parent;
    return kobject_add_internal(kobj);
}

struct kobject *kobject_create_and_add(const char *name, struct kobject *parent)
{
    struct kobject *kobj = (struct kobject *)kzalloc(sizeof(*kobj), GFP_KERNEL);
    if (!kobj)
        return nullptr;
    kobject_init(kobj, &dynamic_kobj_ktype);
    if (kobject_add(kobj, parent, "%s", name)) {
        // The put brings the count from 1 to 0, which frees both the name and the object through
        // dynamic_kobj_release.
        kobject_put(kobj);
        return nullptr;
    }
    return kobj;
}

struct kobject *kobject_get(struct kobject *kobj)
{
    if (kobj)
        kref_get(&kobj->kref);
    return kobj;
}

void kobject_put(struct kobject *kobj)
{
    if (!kobj)
        return;
    if (!kobj->state_initialized)
        printk(KERN_WARNING "kobject: '%s' (%p): is not initialized, yet kobject_put() is being "
               "called.\n", kobject_name(kobj), (void *)kobj);
    kref_put(&kobj->kref, kobject_release);
}

void kobject_del(struct kobject *kobj)
{
    if (!kobj)
        return;
    sysfs_remove_dir(kobj);
    // Cleared so that the final put does not delete the object a second time.
    kobj->state_in_sysfs = 0;
    kobj_kset_leave(kobj);
    struct kobject *parent = kobj->parent;
    // Detached before the put, so a repeated kobject_del finds a null parent and drops nothing.
    // The object's own count is not touched here.
    kobj->parent = nullptr;
    kobject_put(parent);
}

int kobject_rename(struct kobject *kobj, const char *new_name)
{
    // The directory is renamed first; if that fails, the object keeps its old name and both still
    // agree.
    int err = sysfs_rename_dir(kobj, new_name);
    if (err)
        return err;
    return kobject_set_name(kobj, "%s", new_name);
}

char *kobject_get_path(struct kobject *kobj, gfp_t flags)
{
    size_t len = 1;
    for (struct kobject *p = kobj; p; p = p->parent)
        len += strlen(kobject_name(p)) + 1;
    char *path = (char *)kzalloc(len, flags);
    if (!path)
        return nullptr;
    // The path is filled from its end, because the walk goes from the object up to the root. For
    // "b" below "a", len is 5 and pos starts at 4: "b" lands at 3, "/" at 2, "a" at 1 and "/" at
    // 0, leaving the zero byte at 4.
    size_t pos = len - 1;
    for (struct kobject *p = kobj; p; p = p->parent) {
        size_t l = strlen(kobject_name(p));
        pos -= l;
        memcpy(path + pos, kobject_name(p), l);
        path[--pos] = '/';
    }
    return path;
}

void kset_init(struct kset *k)
{
    // Passes the type the caller already stored, since kobject_init would otherwise overwrite it.
    kobject_init(&k->kobj, k->kobj.ktype);
    k->list = nullptr;
}

int kset_register(struct kset *k)
{
    if (!k)
        return -EINVAL;
    kset_init(k);
    // No name is taken as an argument, so it must be set beforehand; an empty one gives -EINVAL.
    return kobject_add_internal(&k->kobj);
}

void kset_unregister(struct kset *k)
{
    if (!k)
        return;
    kobject_del(&k->kobj);
    // Drops the initial reference. If others still hold the kset, its memory stays until their
    // last put.
    kobject_put(&k->kobj);
}

struct kset *kset_create_and_add(const char *name, const struct kset_uevent_ops *uevent_ops,
                                 struct kobject *parent_kobj)
{
    struct kset *k = (struct kset *)kzalloc(sizeof(*k), GFP_KERNEL);
    if (!k)
        return nullptr;
    if (kobject_set_name(&k->kobj, "%s", name)) {
        kfree(k);
        return nullptr;
    }
    k->uevent_ops = uevent_ops;
    k->kobj.parent = parent_kobj;
    k->kobj.ktype = &kset_ktype;
    k->kobj.kset = nullptr;
    if (kset_register(k)) {
        // The name is a separate allocation and has to be freed before the kset that points to it.
        kfree(k->kobj.name);
        kfree(k);
        return nullptr;
    }
    return k;
}

// Returns the first match in the order of joining, with a reference the caller must put, or null.
struct kobject *kset_find_obj(struct kset *kset, const char *name)
{
    std::lock_guard<std::mutex> g(kset_lock);
    for (struct kobject *k = kset->list; k; k = k->kset_next)
        if (kobject_name(k) && !strcmp(kobject_name(k), name))
            return kobject_get(k);
    return nullptr;
}

} // extern "C"

EXPORT_SYMBOL(kobject_init);
EXPORT_SYMBOL(kobject_add);
EXPORT_SYMBOL(kobject_init_and_add);
EXPORT_SYMBOL(kobject_set_name);
EXPORT_SYMBOL(kobject_create_and_add);
EXPORT_SYMBOL(kobject_get);
EXPORT_SYMBOL(kobject_put);
EXPORT_SYMBOL(kobject_del);
EXPORT_SYMBOL(kobject_rename);
EXPORT_SYMBOL(kobject_get_path);
EXPORT_SYMBOL(kset_register);
EXPORT_SYMBOL(kset_unregister);
EXPORT_SYMBOL(kset_create_and_add);
EXPORT_SYMBOL(kset_find_obj);
EXPORT_SYMBOL(kobj_sysfs_ops);
