// The loader's working view of one object image while it is being loaded (loader-internal).
#pragma once

#include "platform/kernel/module.h"
#include "platform/kernel/module_elf.h"

struct kx_load_info {
    const char *name; // for messages until the module record exists
    char *hdr;        // our copy of the image
    size_t len;
    Elf32_Ehdr *ehdr;
    Elf32_Shdr *sechdrs;
    char *secstrings;
    unsigned int symindex;
    unsigned int strindex;
    Elf32_Sym *syms;
    u32 nsyms;
    const char *strtab;
    u32 strsize;
    unsigned int modinfo_index; // 0: none
    // Placement of each section: offset in its layout and which layout (loader's own record, so
    // the section headers keep their meaning).
    u32 *sec_offset;
    bool *sec_in_init;
    bool *sec_placed;
    u32 core_symoffs;
    u32 core_stroffs;
};

// Applies every relocation section whose target is allocated. 0 or a negative errno.
int kx_apply_relocations(struct kx_load_info *info, struct module *mod);
