// The platform's module loader: ELF32 relocatable MIPS objects placed in module memory, linked
// against the exports of the kernel and of other modules, started, listed and unloaded.
#pragma once

#include <cstdint>

#include "platform/kernel/addrspace.h"
#include "platform/kernel/module.h"
#include "platform/kernel/module_elf.h"
#include "platform/kernel/types.h"

#define KX_VERMAGIC "5.6.3 SMP mod_unload MIPS32_R2 32BIT "

// Module addresses: the 32-bit values that module code holds and relocations write. In the mips
// build they are the addresses the CPU uses (the board address with bit 31 flipped, see
// addrspace.h), so the code runs; in the host build they are board addresses. Either way bits
// 0..27 and the 256 MiB segment relations are the board's.
#ifdef KX_MIPS
static inline u32 kx_mod_addr(const volatile void *p) { return (u32)(uintptr_t)p; }
static inline void *kx_mod_ptr(u32 a) { return (void *)(uintptr_t)a; }
static inline u32 kx_mod_board(u32 a) { return a ^ 0x80000000u; }
#else
static inline u32 kx_mod_addr(const volatile void *p) { return kx_host_to_board(p); }
static inline void *kx_mod_ptr(u32 a) { return kx_board_to_host(a); }
static inline u32 kx_mod_board(u32 a) { return a; }
#endif

// Architecture hooks, called by the loader in this order: frob (final layout sizes known, no
// block yet), alloc per layout, the relocation of each 26-bit jump, finalize, and at the end
// cleanup and memfree (with the size of the layout being freed).
extern "C" {
void *module_alloc(ulong32 size);
void module_memfree(void *module_region, ulong32 size);
int module_frob_arch_sections(Elf32_Ehdr *hdr, Elf32_Shdr *sechdrs, char *secstrings,
                              unsigned int symindex, struct module *mod);
int apply_r_mips_26(struct module *me, u32 *location, u32 base, Elf32_Addr v);
int module_finalize(const Elf32_Ehdr *hdr, const Elf32_Shdr *sechdrs, struct module *me);
void module_arch_cleanup(struct module *mod);
}

// Loads an object image (copied; the caller keeps its buffer). `filename` names the module when
// its ".modinfo" has no "name=" entry (the base name without ".ko"); args are the parameters
// ("name=value ..."), may be NULL. Runs the module's init; on success *out (when given) is the
// live module. Returns 0 or a negative errno; on failure nothing stays allocated.
int kx_load_module(const void *image, size_t len, const char *filename, const char *args,
                   struct module **out);
// Unloads a live module by name: -ENOENT unknown, -EWOULDBLOCK while it is in use (references or
// modules that use its symbols), -EBUSY when it has an init but no exit.
int kx_delete_module(const char *name);
// Reads a file through the VFS and loads it.
int kx_load_module_file(const char *path, const char *args, struct module **out);

// Module address of an init_module/cleanup_module entry point (0 when the module has none).
u32 kx_module_init_addr(const struct module *mod);
u32 kx_module_exit_addr(const struct module *mod);

// How the loader enters module code. The mips build jumps to the code; the host build cannot run
// MIPS code, so there entry points return 0 without running anything unless a hook is set.
// A hook (in either build) replaces the jump: it gets the module, the entry's module address and
// whether it is the init, and returns the init's result.
typedef int (*kx_module_entry_fn)(struct module *mod, u32 addr, bool is_init);
void kx_module_set_entry_hook(kx_module_entry_fn fn);

// /proc/modules (made at boot by an initcall; idempotent, for tests).
int kx_proc_modules_init(void);
