// The kernel's symbol table: addresses to names for %pS and traces, names to addresses. The
// kernel's part is read from the program's own ELF symbol table on first use; loaded modules
// register their own symbols.
#pragma once

#include "platform/kernel/types.h"

struct module;

#define KSYM_NAME_LEN 128
// Room for "name+0xoff/0xsize [module]" with 64-bit numbers.
#define KSYM_SYMBOL_LEN (KSYM_NAME_LEN + 2 * 19 + 4 + 64 + 4)

// One symbol of a module, as the module loader hands it over.
struct kallsyms_module_sym {
    unsigned long addr;
    unsigned long size; // 0: up to the next symbol, or to the end of the module's core layout
    const char *name;
};

extern "C" {
// The symbol holding addr: its name (in namebuf or static storage), size, offset of addr in it,
// and *modname = the owner module's name (NULL for the kernel). NULL when nothing holds addr.
// Every out pointer may be NULL except namebuf (KSYM_NAME_LEN bytes).
const char *kallsyms_lookup(unsigned long addr, unsigned long *symbolsize, unsigned long *offset,
                            char **modname, char *namebuf);
// 1 when a symbol holds addr (and its size and the offset are stored), else 0.
int kallsyms_lookup_size_offset(unsigned long addr, unsigned long *symbolsize,
                                unsigned long *offset);
// 0 or -ERANGE; symname has KSYM_NAME_LEN bytes.
int lookup_symbol_name(unsigned long addr, char *symname);
// The address of a kernel or module symbol, 0 when unknown. The kernel's symbols come first.
unsigned long kallsyms_lookup_name(const char *name);

// "name+0xoff/0xsize" and " [module]" for a module symbol; "0x%lx" for an unknown address.
// buffer has KSYM_SYMBOL_LEN bytes; the length is returned.
int sprint_symbol(char *buffer, unsigned long address);
// "name" (and " [module]") without the offset.
int sprint_symbol_no_offset(char *buffer, unsigned long address);
// For return addresses: looks up address - 1, so a call at a function's end names that function.
int sprint_backtrace(char *buffer, unsigned long address);

// The kernel program's own code, and code of the kernel or of a live module.
bool core_kernel_text(unsigned long addr);
bool kernel_text_address(unsigned long addr);
}

// Called by the module loader once the module's code is in place: copies the symbols (names
// included), so the loader may free its tables. An address of the module resolves with the module
// name after it. Registering a module again replaces its symbols. Returns 0 or -ENOMEM.
int kallsyms_register_module(struct module *mod, const struct kallsyms_module_sym *syms,
                             unsigned int count);
// Called when the module goes: its symbols are forgotten.
void kallsyms_unregister_module(struct module *mod);
