// Module records: reference counting with the state rules of the platform, the list of loaded
// modules and its lock.
#include "platform/kernel/module.h"

#include <cstring>
#include <mutex>

#include "platform/kernel/bug.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/printk.h"

namespace {

std::recursive_mutex &module_lock()
{
    static std::recursive_mutex *m = new std::recursive_mutex();
    return *m;
}

struct module *g_modules;

bool within(unsigned long addr, const module_layout &l, unsigned int size)
{
    return addr - (unsigned long)l.base < size && l.base;
}

} // namespace

extern "C" void module_record_init(struct module *mod, const char *name)
{
    memset(mod, 0, sizeof(*mod));
    strncpy(mod->name, name, MODULE_NAME_LEN - 1);
    mod->state = MODULE_STATE_UNFORMED;
    mod->refcnt = MODULE_REF_BASE;
}

extern "C" bool try_module_get(struct module *mod)
{
    if (!mod)
        return true;
    if (!module_is_live(mod))
        return false;
    // No reference once the unloader has taken the base one away.
    int v = __atomic_load_n(&mod->refcnt, __ATOMIC_SEQ_CST);
    while (v != 0)
        if (__atomic_compare_exchange_n(&mod->refcnt, &v, v + 1, false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST))
            return true;
    return false;
}

extern "C" void __module_get(struct module *mod)
{
    if (mod)
        __atomic_add_fetch(&mod->refcnt, 1, __ATOMIC_SEQ_CST);
}

extern "C" void module_put(struct module *mod)
{
    if (!mod)
        return;
    int v = __atomic_load_n(&mod->refcnt, __ATOMIC_SEQ_CST);
    while (v > 0)
        if (__atomic_compare_exchange_n(&mod->refcnt, &v, v - 1, false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST))
            return;
    WARN_ON(1);
}

extern "C" int module_refcount(struct module *mod)
{
    return __atomic_load_n(&mod->refcnt, __ATOMIC_SEQ_CST) - MODULE_REF_BASE;
}

extern "C" int try_stop_module(struct module *mod)
{
    int left = __atomic_sub_fetch(&mod->refcnt, MODULE_REF_BASE, __ATOMIC_SEQ_CST);
    BUG_ON(left < 0);
    if (left) {
        // Somebody still holds the module: give the base reference back, unless the last
        // holder dropped it meanwhile.
        int v = __atomic_load_n(&mod->refcnt, __ATOMIC_SEQ_CST);
        while (v != 0) {
            if (__atomic_compare_exchange_n(&mod->refcnt, &v, v + MODULE_REF_BASE, false,
                                            __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
                return -EWOULDBLOCK;
        }
    }
    mod->state = MODULE_STATE_GOING;
    return 0;
}

extern "C" void module_mutex_lock(void) { module_lock().lock(); }

extern "C" void module_mutex_unlock(void) { module_lock().unlock(); }

struct module *module_list_first(void) { return g_modules; }

extern "C" int module_list_add(struct module *mod)
{
    std::lock_guard<std::recursive_mutex> g(module_lock());
    for (struct module *m = g_modules; m; m = m->next)
        if (m == mod || !strcmp(m->name, mod->name))
            return -EEXIST;
    mod->next = g_modules;
    g_modules = mod;
    return 0;
}

extern "C" void module_list_del(struct module *mod)
{
    std::lock_guard<std::recursive_mutex> g(module_lock());
    for (struct module **pp = &g_modules; *pp; pp = &(*pp)->next) {
        if (*pp == mod) {
            *pp = mod->next;
            mod->next = nullptr;
            return;
        }
    }
}

extern "C" struct module *find_module(const char *name)
{
    std::lock_guard<std::recursive_mutex> g(module_lock());
    for (struct module *m = g_modules; m; m = m->next)
        if (m->state != MODULE_STATE_UNFORMED && !strcmp(m->name, name))
            return m;
    return nullptr;
}

extern "C" struct module *__module_address(unsigned long addr)
{
    std::lock_guard<std::recursive_mutex> g(module_lock());
    for (struct module *m = g_modules; m; m = m->next) {
        if (m->state == MODULE_STATE_UNFORMED)
            continue;
        if (within(addr, m->core_layout, m->core_layout.size) ||
            within(addr, m->init_layout, m->init_layout.size))
            return m;
    }
    return nullptr;
}

extern "C" bool is_module_address(unsigned long addr) { return __module_address(addr) != nullptr; }

extern "C" bool is_module_text_address(unsigned long addr)
{
    struct module *m = __module_address(addr);
    return m && (within(addr, m->core_layout, m->core_layout.text_size) ||
                 within(addr, m->init_layout, m->init_layout.text_size));
}

extern "C" void print_modules(void)
{
    std::lock_guard<std::recursive_mutex> g(module_lock());
    printk(KERN_DEFAULT "Modules linked in:");
    for (struct module *m = g_modules; m; m = m->next) {
        if (m->state == MODULE_STATE_UNFORMED)
            continue;
        const char *flags = m->state == MODULE_STATE_GOING    ? "(-)"
                            : m->state == MODULE_STATE_COMING ? "(+)"
                                                              : "";
        pr_cont(" %s%s", m->name, flags);
    }
    pr_cont("\n");
}

EXPORT_SYMBOL(try_module_get);
EXPORT_SYMBOL(__module_get);
EXPORT_SYMBOL(module_put);
EXPORT_SYMBOL(module_refcount);
EXPORT_SYMBOL(find_module);
EXPORT_SYMBOL(__module_address);
