// Shared pieces of the loader tests: the probe the objects call, object files, accounting.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kx_module_objects.h"
#include "platform/kernel/module.h"
#include "platform/kernel/module_elf.h"
#include "platform/kernel/module_loader.h"

struct probe_state {
    int calls;
    int args[4];
    uintptr_t ra;
    bool ra_in_module;
    u32 call_insn; // the instruction before the return address's delay slot
    int exit_calls;
    int exit_code;
};
extern struct probe_state g_probe;

extern "C" int kx_probe_call(int a, int b, int c, int d);
extern "C" void kx_probe_exit(int code);

std::vector<char> read_object(const char *stem);

struct mem_snapshot {
    unsigned long pages;
    u32 vm_areas;
    u32 vm_bytes;
};
mem_snapshot mem_now();
bool operator==(const mem_snapshot &a, const mem_snapshot &b);

Elf32_Shdr *section_named(std::vector<char> &img, const char *name);

// A j or jal of a layout's text: its target, and for a target in the layout's trampoline area the
// address that slot loads.
struct jal_site {
    u32 target;
    bool via_slot;
    u32 slot_target;
};
std::vector<jal_site> jals_in(const struct module *mod, const struct module_layout &l,
                              unsigned int bytes);
