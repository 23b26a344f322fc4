// The exported symbol tables: the kernel's linker section and the exports of loaded modules, and
// the by-name symbol get that pins the owner module.
#include "platform/kernel/export.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/kernel/bug.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/module.h"
#include "platform/kernel/printk.h"

extern "C" const struct kernel_symbol __start_kx_ksymtab[] __attribute__((weak));
extern "C" const struct kernel_symbol __stop_kx_ksymtab[] __attribute__((weak));

namespace {

// A module's symbol is the module's whatever its record says.
const kernel_symbol *find_in_module(struct module *mod, const char *name)
{
    for (unsigned int i = 0; i < mod->num_syms; i++)
        if (!strcmp(mod->syms[i].name, name))
            return &mod->syms[i];
    return nullptr;
}

} // namespace

namespace {

// The kernel's table sorted by name, made on first use; equal names keep the table's order, so
// the first of them is found as a scan would find it.
struct ksym_index {
    const kernel_symbol **by_name = nullptr;
    size_t count = 0;
};

const ksym_index &kernel_index()
{
    static const ksym_index idx = [] {
        ksym_index i;
        size_t n = (size_t)(__stop_kx_ksymtab - __start_kx_ksymtab);
        i.by_name = (const kernel_symbol **)malloc(n * sizeof(*i.by_name));
        if (!i.by_name)
            return i;
        for (size_t k = 0; k < n; k++)
            i.by_name[k] = &__start_kx_ksymtab[k];
        std::stable_sort(i.by_name, i.by_name + n,
                         [](const kernel_symbol *a, const kernel_symbol *b) {
                             return strcmp(a->name, b->name) < 0;
                         });
        i.count = n;
        return i;
    }();
    return idx;
}

} // namespace

extern "C" const struct kernel_symbol *find_kernel_symbol(const char *name)
{
    const ksym_index &idx = kernel_index();
    if (!idx.by_name) {
        for (const kernel_symbol *s = __start_kx_ksymtab; s < __stop_kx_ksymtab; s++)
            if (!strcmp(s->name, name))
                return s;
        return nullptr;
    }
    const kernel_symbol **end = idx.by_name + idx.count;
    const kernel_symbol **it =
        std::lower_bound(idx.by_name, end, name, [](const kernel_symbol *s, const char *n) {
            return strcmp(s->name, n) < 0;
        });
    return it != end && !strcmp((*it)->name, name) ? *it : nullptr;
}

extern "C" const struct kernel_symbol *find_symbol(const char *name, struct module **owner,
                                                   bool *gplonly)
{
    const kernel_symbol *sym = find_kernel_symbol(name);
    struct module *found = nullptr;
    if (!sym) {
        module_mutex_lock();
        struct module *mod;
        list_for_each_module(mod) {
            if (mod->state == MODULE_STATE_UNFORMED)
                continue;
            if ((sym = find_in_module(mod, name))) {
                found = mod;
                break;
            }
        }
        module_mutex_unlock();
    }
    if (!sym)
        return nullptr;
    if (owner)
        *owner = found;
    if (gplonly)
        *gplonly = sym->gpl != 0;
    return sym;
}

extern "C" void *__symbol_get(const char *symbol)
{
    module_mutex_lock();
    struct module *owner = nullptr;
    const kernel_symbol *sym = find_symbol(symbol, &owner, nullptr);
    // A module whose init still runs is not handed out; nor one that cannot be held any more.
    if (sym && owner && (owner->state == MODULE_STATE_COMING || !try_module_get(owner)))
        sym = nullptr;
    module_mutex_unlock();
    return sym ? sym->addr : nullptr;
}

extern "C" void __symbol_put(const char *symbol)
{
    module_mutex_lock();
    struct module *owner = nullptr;
    if (!find_symbol(symbol, &owner, nullptr))
        BUG();
    module_put(owner);
    module_mutex_unlock();
}

int module_add_exports(struct module *mod, const struct kernel_symbol *syms, unsigned int count)
{
    module_mutex_lock();
    for (unsigned int i = 0; i < count; i++) {
        struct module *owner = nullptr;
        if (find_symbol(syms[i].name, &owner, nullptr) && owner != mod) {
            pr_err("%s: exports duplicate symbol %s (owned by %s)\n", mod->name, syms[i].name,
                   module_name(owner));
            module_mutex_unlock();
            return -ENOEXEC;
        }
    }
    mod->syms = syms;
    mod->num_syms = count;
    module_mutex_unlock();
    return 0;
}

void module_remove_exports(struct module *mod)
{
    module_mutex_lock();
    mod->syms = nullptr;
    mod->num_syms = 0;
    module_mutex_unlock();
}

EXPORT_SYMBOL_GPL(__symbol_get);
EXPORT_SYMBOL(__symbol_put);

// The compiler's run-time helpers that MIPS32 code calls for 64-bit division and bit counts;
// the host has no such helpers of its own, so it gets plain ones for linking module objects.
extern "C" {
u64 __udivdi3(u64 a, u64 b);
u64 __umoddi3(u64 a, u64 b);
s64 __divdi3(s64 a, s64 b);
s64 __moddi3(s64 a, s64 b);
int __popcountsi2(u32 a);
#ifndef KX_MIPS
u64 __udivdi3(u64 a, u64 b) { return a / b; }
u64 __umoddi3(u64 a, u64 b) { return a % b; }
s64 __divdi3(s64 a, s64 b) { return a / b; }
s64 __moddi3(s64 a, s64 b) { return a % b; }
int __popcountsi2(u32 a)
{
    int n = 0;
    for (; a; a &= a - 1)
        n++;
    return n;
}
#endif
EXPORT_SYMBOL(__udivdi3);
EXPORT_SYMBOL(__umoddi3);
EXPORT_SYMBOL(__divdi3);
EXPORT_SYMBOL(__moddi3);
EXPORT_SYMBOL(__popcountsi2);
}
