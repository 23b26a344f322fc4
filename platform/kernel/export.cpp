// The kernel's exported symbol table, read from its linker section.
#include "platform/kernel/export.h"

#include <cstring>

extern "C" const struct kernel_symbol __start_kx_ksymtab[] __attribute__((weak));
extern "C" const struct kernel_symbol __stop_kx_ksymtab[] __attribute__((weak));

extern "C" const struct kernel_symbol *find_kernel_symbol(const char *name)
{
    for (const kernel_symbol *s = __start_kx_ksymtab; s < __stop_kx_ksymtab; s++)
        if (!strcmp(s->name, name))
            return s;
    return nullptr;
}
