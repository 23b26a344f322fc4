// Exported symbols: EXPORT_SYMBOL places a record in the kernel's symbol table (a linker section);
// loaded modules add their own exports. The module loader and __symbol_get read both.
#pragma once

#include "platform/kernel/types.h"

struct module;

struct kernel_symbol {
    const char *name;
    void *addr;
    int gpl;
    struct module *owner; // NULL for the kernel itself
};

#define KX_KSYMTAB_SECTION "kx_ksymtab"

#ifdef MODULE
// A loadable module's exports, as its loader reads them: {value, name} pairs of 32-bit addresses
// in "__ksymtab" (or "__ksymtab_gpl"), the names in "__ksymtab_strings". Local to the object, so
// the records add no names of their own to the module's symbol table.
struct kx_module_ksym {
    const void *value;
    const char *name;
};
#define __EXPORT_SYMBOL(sym, sec)                                                              \
    static const char __kstrtab_##sym[]                                                       \
        __attribute__((used, section("__ksymtab_strings"), aligned(1))) = #sym;               \
    static const struct kx_module_ksym __ksymtab_##sym                                        \
        __attribute__((used, section(sec), aligned(4))) = {(const void *)&sym, __kstrtab_##sym}

#define EXPORT_SYMBOL(sym) __EXPORT_SYMBOL(sym, "__ksymtab")
#define EXPORT_SYMBOL_GPL(sym) __EXPORT_SYMBOL(sym, "__ksymtab_gpl")
#else
#define __EXPORT_SYMBOL(sym, is_gpl)                                                           \
    extern "C" __attribute__((used, section(KX_KSYMTAB_SECTION), aligned(sizeof(void *))))     \
    const struct kernel_symbol __ksymtab_##sym = {#sym, (void *)&sym, is_gpl, nullptr}

#define EXPORT_SYMBOL(sym) __EXPORT_SYMBOL(sym, 0)
#define EXPORT_SYMBOL_GPL(sym) __EXPORT_SYMBOL(sym, 1)

// Exports `sym` to modules under another name (the kernel's own copy of a C library function).
#define EXPORT_SYMBOL_AS(name, sym)                                                            \
    extern "C" __attribute__((used, section(KX_KSYMTAB_SECTION), aligned(sizeof(void *))))     \
    const struct kernel_symbol __ksymtab_as_##name = {#name, (void *)&sym, 0, nullptr}
#endif

extern "C" {
// The kernel's own exported symbol, or NULL.
const struct kernel_symbol *find_kernel_symbol(const char *name);

// An exported symbol of the kernel or of a module on the module list that is not UNFORMED (the
// kernel's first). *owner (NULL for the kernel) and *gplonly are set when given and found.
const struct kernel_symbol *find_symbol(const char *name, struct module **owner, bool *gplonly);

// The address of an exported symbol, with a reference on its owner; NULL when the symbol is
// unknown or its module is still coming, already going or stopped.
void *__symbol_get(const char *symbol);
// Drops the reference that __symbol_get took. The symbol must exist (BUG otherwise).
void __symbol_put(const char *symbol);
}

#define symbol_get(x) ((decltype(&x))(__symbol_get(#x)))
#define symbol_put(x) __symbol_put(#x)

// For the module loader, with the module already on the module list: enters the module's exports
// (the array stays the loader's and must live until module_remove_exports). A name that the
// kernel or another module exports already is refused: "%s: exports duplicate symbol %s (owned by
// %s)\n" at error level and -ENOEXEC.
int module_add_exports(struct module *mod, const struct kernel_symbol *syms, unsigned int count);
void module_remove_exports(struct module *mod);
