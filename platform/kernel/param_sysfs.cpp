// /sys/module/<module>/parameters/<name>: a file for every built-in parameter that has a
// permission, showing and setting it through its operations as on the platform. A parameter
// without a module prefix belongs to "kernel".
#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/fs/kobject.h"
#include "platform/kernel/init.h"
#include "platform/kernel/moduleparam.h"
#include "platform/kernel/slab.h"

namespace {

// Publishes built-in parameters as sysfs files. param_sysfs_init creates the "module" set and
// walks the parameter table; add_param_file splits the name, gets the directory from params_dir
// and creates a file whose attribute is embedded in a param_attribute. Reads and writes come back
// through that attribute to the parameter's own get and set, under its module's parameter lock.
struct param_attribute {
    struct kobj_attribute mattr;
    const struct kernel_param *param;
};

// Remembers the "parameters" directory of a module, so that its further parameters share it. The
// name is stored behind the struct in the same allocation.
struct module_params_dir {
    struct module_params_dir *next;
    struct kobject *params;
    char name[];
};

struct kset *module_kset;
struct module_params_dir *module_dirs;

ssize_t param_attr_show(struct kobject *, struct kobj_attribute *mattr, char *buf)
{
    const struct kernel_param *kp = container_of(mattr, struct param_attribute, mattr)->param;
    if (!kp->ops->get)
        return -EPERM;
    kernel_param_lock(kp->mod);
    int count = kp->ops->get(buf, kp);
    kernel_param_unlock(kp->mod);
    return count;
}

ssize_t param_attr_store(struct kobject *, struct kobj_attribute *mattr, const char *buf,
                         size_t len)
{
    const struct kernel_param *kp = container_of(mattr, struct param_attribute, mattr)->param;
    if (!kp->ops->set)
        return -EPERM;
    kernel_param_lock(kp->mod);
    int err = kp->ops->set(buf, kp);
    kernel_param_unlock(kp->mod);
    // Success reports the full length, so the writer sees its input as consumed and doesn't send
    // the rest again.
    return err ? err : (ssize_t)len;
}

// The "parameters" directory of a module, made on first use.
struct kobject *params_dir(const char *mod, size_t len)
{
    // The name given is the front of a longer string without a terminator, hence the length test
    // before the bytes are compared.
    for (struct module_params_dir *d = module_dirs; d; d = d->next)
        if (strlen(d->name) == len && !memcmp(d->name, mod, len))
            return d->params;
    // The extra zeroed byte terminates the name, which memcpy copies without a terminator.
    struct module_params_dir *d =
        (struct module_params_dir *)kzalloc(sizeof(*d) + len + 1, GFP_KERNEL);
    if (!d)
        return nullptr;
    memcpy(d->name, mod, len);
    struct kobject *mod_kobj = kobject_create_and_add(d->name, &module_kset->kobj);
    d->params = mod_kobj ? kobject_create_and_add("parameters", mod_kobj) : nullptr;
    if (!d->params) {
        kobject_put(mod_kobj);
        kfree(d);
        return nullptr;
    }
    // Linked only when both directories exist, so the next parameter of a module that failed tries
    // again.
    d->next = module_dirs;
    module_dirs = d;
    return d->params;
}

int add_param_file(const struct kernel_param *kp)
{
    // "printk.time" gives module "printk" and file "time"; "quiet" has no dot and becomes file
    // "quiet" under "kernel". The split is at the first dot.
    const char *dot = strchr(kp->name, '.');
    const char *mod = dot ? kp->name : "kernel";
    size_t mod_len = dot ? (size_t)(dot - kp->name) : strlen("kernel");
    struct kobject *dir = params_dir(mod, mod_len);
    struct param_attribute *pa = (struct param_attribute *)kzalloc(sizeof(*pa), GFP_KERNEL);
    if (!dir || !pa) {
        kfree(pa);
        return -ENOMEM;
    }
    // The allocation stays for as long as the file does, since the file's callbacks find the
    // parameter through it.
    pa->param = kp;
    pa->mattr.attr.name = dot ? dot + 1 : kp->name;
    pa->mattr.attr.mode = kp->perm;
    pa->mattr.show = param_attr_show;
    pa->mattr.store = param_attr_store;
    int err = sysfs_create_file(dir, &pa->mattr.attr);
    if (err)
        kfree(pa);
    return err;
}

} // namespace

extern "C" int param_sysfs_init(void)
{
    if (module_kset)
        return 0;
    module_kset = kset_create_and_add("module", nullptr, nullptr);
    if (!module_kset)
        return -ENOMEM;
    unsigned int num;
    const struct kernel_param *params = builtin_params_table(&num);
    for (unsigned int i = 0; i < num; i++)
        if (params[i].perm)
            add_param_file(&params[i]);
    return 0;
}

subsys_initcall(param_sysfs_init);
EXPORT_SYMBOL(param_sysfs_init);
