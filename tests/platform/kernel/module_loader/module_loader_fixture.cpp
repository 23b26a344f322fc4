// Kernel functions that the test module objects call, and helpers to read and inspect objects.
#include "tests/platform/kernel/module_loader/module_loader_fixture.h"

#include <cstdio>
#include <cstring>

#include "platform/kernel/export.h"
#include "platform/kernel/kallsyms.h"
#include "platform/kernel/mm.h"
#include "platform/kernel/vmalloc.h"

// The probe functions below write here and tests read it. Call counts add up until the record is
// cleared.
struct probe_state g_probe;

// Must not be inlined: the return address has to lead back to the calling code.
extern "C" __attribute__((noinline)) int kx_probe_call(int a, int b, int c, int d)
{
    uintptr_t ra = (uintptr_t)__builtin_return_address(0);
    g_probe.calls++;
    g_probe.args[0] = a;
    g_probe.args[1] = b;
    g_probe.args[2] = c;
    g_probe.args[3] = d;
    g_probe.ra = ra;
    g_probe.ra_in_module = __module_address((unsigned long)ra) != nullptr;
    u32 insn;
    // A MIPS call returns past its delay slot, so the call instruction lies 8 bytes before ra.
    // memcpy avoids an aligned load.
    memcpy(&insn, (const void *)(ra - 8), 4);
    g_probe.call_insn = insn;
    return a + b + c + d;
}
EXPORT_SYMBOL(kx_probe_call);

extern "C" __attribute__((noinline)) void kx_probe_exit(int code)
{
    g_probe.exit_calls++;
    g_probe.exit_code = code;
}
EXPORT_SYMBOL(kx_probe_exit);

std::vector<char> read_object(const char *stem)
{
    std::string path = std::string(KX_MODOBJ_DIR) + "/" + stem + ".ko";
    std::vector<char> out;
    FILE *f = fopen(path.c_str(), "rb");
    // A missing object gives an empty vector, which callers have to check for.
    if (!f)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        out.insert(out.end(), buf, buf + n);
    fclose(f);
    return out;
}

mem_snapshot mem_now() { return {kx_pages_in_use(), kx_vmalloc_areas(), kx_vmalloc_bytes()}; }

bool operator==(const mem_snapshot &a, const mem_snapshot &b)
{
    return a.pages == b.pages && a.vm_areas == b.vm_areas && a.vm_bytes == b.vm_bytes;
}

// Starts at 1 because entry 0 is the reserved null section. The result points into img, so writing
// through it edits the image, and resizing img invalidates it.
Elf32_Shdr *section_named(std::vector<char> &img, const char *name)
{
    auto *h = (Elf32_Ehdr *)img.data();
    auto *sh = (Elf32_Shdr *)(img.data() + h->e_shoff);
    const char *strs = img.data() + sh[h->e_shstrndx].sh_offset;
    for (unsigned i = 1; i < h->e_shnum; i++)
        if (!strcmp(strs + sh[i].sh_name, name))
            return &sh[i];
    return nullptr;
}

std::vector<jal_site> jals_in(const struct module *mod, const struct module_layout &l,
                              unsigned int bytes)
{
    std::vector<jal_site> out;
    const u32 *w = (const u32 *)l.base;
    for (unsigned int i = 0; i < bytes / 4; i++) {
        if ((w[i] >> 26) != 2 && (w[i] >> 26) != 3) // j, jal
            continue;
        u32 pc4 = kx_mod_addr(&w[i]) + 4;
        // The 26-bit field counts words and the top four bits come from the delay slot's address:
        // 0x0c000010 with pc4 0x80001004 gives 0x80000040.
        u32 target = (pc4 & 0xf0000000u) | ((w[i] & 0x03ffffffu) << 2);
        jal_site s{target, false, 0};
        const char *t = (const char *)kx_mod_ptr(target);
        const char *b = (const char *)l.base;
        (void)mod;
        // A target behind the text but inside the layout is a slot, not the final destination.
        if (t >= b + l.text_size && t < b + l.size) {
            const u32 *slot = (const u32 *)t;
            s.via_slot = true;
            // The low half is signed: halves 0x8001 and 0x9000 give 0x80010000 - 0x7000 =
            // 0x80009000.
            s.slot_target = ((slot[0] & 0xffff) << 16) + (u32)(s32)(s16)(slot[1] & 0xffff);
        }
        out.push_back(s);
    }
    return out;
}
