// Exported symbols: EXPORT_SYMBOL places a record in the kernel's symbol table (a linker section),
// which the module loader and __symbol_get read.
#pragma once

#include "platform/kernel/types.h"

struct module;

struct kernel_symbol {
    const char *name;
    void *addr;
    int gpl;
    struct module *owner;   // NULL for the kernel itself
};

#define KX_KSYMTAB_SECTION "kx_ksymtab"

#define __EXPORT_SYMBOL(sym, is_gpl)                                                           \
    extern "C" __attribute__((used, section(KX_KSYMTAB_SECTION), aligned(sizeof(void *))))     \
    const struct kernel_symbol __ksymtab_##sym = {#sym, (void *)&sym, is_gpl, nullptr}

#define EXPORT_SYMBOL(sym) __EXPORT_SYMBOL(sym, 0)
#define EXPORT_SYMBOL_GPL(sym) __EXPORT_SYMBOL(sym, 1)

extern "C" {
// The kernel's own exported symbol, or NULL.
const struct kernel_symbol *find_kernel_symbol(const char *name);
}
