// Module records: the state and reference rules of loadable modules, the list of loaded modules,
// and the module information macros. The loader that fills these records lives elsewhere.
#pragma once

#include "platform/kernel/types.h"

struct kernel_symbol;

// As on the board: 64 bytes less one 32-bit unsigned long.
#define MODULE_NAME_LEN (64 - 4)

enum module_state {
    MODULE_STATE_LIVE = 0,     // running normally
    MODULE_STATE_COMING = 1,   // its init is running
    MODULE_STATE_GOING = 2,    // on its way out
    MODULE_STATE_UNFORMED = 3, // still being set up by the loader
};

// One contiguous block of a module: text first, then read-only data, then the rest.
struct module_layout {
    void *base;
    unsigned int size;
    unsigned int text_size;
    unsigned int ro_size;
    unsigned int ro_after_init_size;
};

// A link of the architecture's list of bus-error tables.
struct mod_dbe_link {
    struct mod_dbe_link *next;
    struct mod_dbe_link *prev;
};

// The per-module architecture record of the MIPS loader.
struct mod_arch_specific {
    struct mod_dbe_link dbe_list;
    const void *dbe_start; // the module's "__dbe_table" entries
    const void *dbe_end;
    void *r_mips_hi16_list; // HI16 relocations waiting for their LO16
    // Next free 16-byte trampoline slot of each layout (the board's additions).
    u32 core_tramp_offset;
    u32 init_tramp_offset;
};

// The module's ELF symbol table as kept in its core layout, for the loader.
struct mod_kallsyms {
    const void *symtab;
    unsigned int num_symtab;
    const char *strtab;
};

struct module {
    enum module_state state;
    struct module *next; // link of the list of loaded modules
    char name[MODULE_NAME_LEN];

    // Exported symbols (module_add_exports).
    const struct kernel_symbol *syms;
    unsigned int num_syms;

    int (*init)(void);
    void (*exit)(void);

    struct module_layout core_layout;
    struct module_layout init_layout;
    struct mod_arch_specific arch;
    struct mod_kallsyms kallsyms;

    const char *args;   // parameters given at load
    unsigned long taints;
    // References taken by try_module_get, plus MODULE_REF_BASE while the module may be used.
    int refcnt;
    void *loader_private; // free for the loader
};

#define MODULE_REF_BASE 1

#ifdef MODULE
extern "C" struct module __this_module;
#define THIS_MODULE (&__this_module)
#else
#define THIS_MODULE ((struct module *)0)
#endif

extern "C" {
// Sets up a fresh record: name, state UNFORMED, the base reference; everything else zero.
void module_record_init(struct module *mod, const char *name);

// A reference that keeps a live module from going; false for a module that is GOING or already
// stopped. NULL (the kernel) always succeeds.
bool try_module_get(struct module *mod);
// A reference taken unconditionally, for one who already holds one.
void __module_get(struct module *mod);
void module_put(struct module *mod);
// References beyond the base one.
int module_refcount(struct module *mod);
// For unload: drops the base reference when nobody else holds one and marks the module GOING;
// -EAGAIN (the platform's EWOULDBLOCK) while references are held.
int try_stop_module(struct module *mod);
static inline bool module_is_live(struct module *mod) { return mod->state != MODULE_STATE_GOING; }
static inline const char *module_name(const struct module *mod)
{
    return mod ? mod->name : "kernel";
}

// The list of loaded modules. module_list_add refuses a name already present (-EEXIST).
int module_list_add(struct module *mod);
void module_list_del(struct module *mod);
// The module of that name, skipping UNFORMED ones; call it with the module lock held when the
// result is to be used after the call.
struct module *find_module(const char *name);
// The module whose core or init layout holds addr (UNFORMED ones skipped), or NULL.
struct module *__module_address(unsigned long addr);
bool is_module_address(unsigned long addr);
bool is_module_text_address(unsigned long addr);
// "Modules linked in:" and the names (with "(+)"/"(-)" for coming and going modules).
void print_modules(void);

// The lock of the module list (the platform's module_mutex). It is recursive, so the loader can
// hold it while it calls the functions here.
void module_mutex_lock(void);
void module_mutex_unlock(void);
}

// The first module of the list; walk on with mod->next under the module lock.
struct module *module_list_first(void);
#define list_for_each_module(mod) for (mod = module_list_first(); mod; mod = mod->next)

// Module information strings in ".modinfo" ("tag=value"), read by the loader.
#define __KX_MODINFO_CAT2(a, b) a##b
#define __KX_MODINFO_CAT(a, b) __KX_MODINFO_CAT2(a, b)
#define MODULE_INFO(tag, info)                                                                 \
    static const char __KX_MODINFO_CAT(__mod_info_, __COUNTER__)[]                            \
        __attribute__((used, section(".modinfo"), aligned(1))) = #tag "=" info
#define MODULE_LICENSE(_license) MODULE_INFO(license, _license)
#define MODULE_AUTHOR(_author) MODULE_INFO(author, _author)
#define MODULE_DESCRIPTION(_description) MODULE_INFO(description, _description)
#define MODULE_VERSION(_version) MODULE_INFO(version, _version)
#define MODULE_ALIAS(_alias) MODULE_INFO(alias, _alias)
