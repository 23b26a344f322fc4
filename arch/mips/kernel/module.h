// Module memory for 26-bit calls: physically contiguous blocks with a header, the vmalloc
// fallback inside one 256 MiB segment, and the trampolines for jumps into another segment.
#pragma once

#include "platform/kernel/module.h"
#include "platform/kernel/module_elf.h"
#include "platform/kernel/types.h"

#define MODULE_PHYS_MAGIC 0x4b58414cu

// In front of a block from physical pages; module_alloc returns the address just after it.
struct module_phys_header {
    u32 magic; // MODULE_PHYS_MAGIC while live, 0 once freed
    u32 pages; // pages the block owns, header included
    u32 order; // order of the allocation (a shrink leaves it)
    u32 size;  // size asked for, or the size after a shrink
};
static_assert(sizeof(struct module_phys_header) == 16);

#define MODULE_TRAMPOLINE_SIZE 16u
// The two 256 MiB segments of the vmalloc range that take a fallback block, in order.
#define MODULE_FALLBACK_SEG0 0xd0000000u
#define MODULE_FALLBACK_SEG1 0xe0000000u
#define MODULE_SEGMENT_SIZE 0x10000000u

extern "C" {
// Nonzero when the block at base carries no header of module_alloc (mismatches only warn).
int module_phys_check(void *base, ulong32 size);
// Trampoline bytes one layout needs: init layouts a slot per 26-bit jump, the core layout a
// slot per 26-bit jump to a symbol outside the module.
u32 module_count_trampolines(const Elf32_Ehdr *hdr, const Elf32_Shdr *sechdrs,
                             const char *secstrings, unsigned int symindex, bool init);
// Writes one slot for target at layout_base + *offset and advances *offset; NULL when full.
u32 *module_add_trampoline(u32 *offset, void *layout_base, unsigned int layout_size, u32 target);
// The instruction words of a slot for target, as the CPU will execute them.
void module_trampoline_words(u32 target, u32 words[4]);
}
