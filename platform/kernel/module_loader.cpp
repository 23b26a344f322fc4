// The module loader: checks an ELF32 relocatable MIPS object, lays out its sections in a core and
// an init block, links and relocates it, then runs it through COMING and LIVE to GOING.
#include "platform/kernel/module_loader.h"

#include <cstring>
#include <map>
#include <mutex>

#include "platform/kernel/bug.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/kallsyms.h"
#include "platform/kernel/module_load_info.h"
#include "platform/kernel/module_private.h"
#include "platform/kernel/moduleparam.h"
#include "platform/kernel/percpu.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/rcupdate.h"
#include "platform/kernel/slab.h"
#include "platform/kernel/vmalloc.h"

namespace {

// Turns an object image into a running module and takes it down again. kx_load_module copies the
// image, has check_image validate it, then passes one kx_load_info through layout, copying, symbol
// resolution, relocation and table collection up to the init call; errors unwind through its
// labels, into free_module once a record exists. Addresses inside module data are 32-bit values,
// which symbol_mod_addr and mod_addr_ptr convert from and to pointers. Linking runs under the
// module mutex, parameters and init after it is dropped. kx_delete_module runs the exit and ends
// in the same free_module. g_entry_hook, when set, replaces direct entry calls.
kx_module_entry_fn g_entry_hook;

#ifndef KX_MIPS
// The host's kernel symbols live at 64-bit addresses that no 32-bit field can hold: each one the
// loader links against gets a stand-in board address in the kernel's segment (16 bytes apart, so
// 26-bit jumps and segment tests behave as on the board), and back.
std::mutex g_synth_lock;
// The two maps are filled together under g_synth_lock and entries are never removed, so a pointer
// keeps its address and the map's size can serve as the next slot number.
std::map<const void *, u32> g_synth_by_ptr;
std::map<u32, const void *> g_synth_by_addr;
constexpr u32 KX_SYNTH_BASE = 0x80100000u;
#endif

u32 symbol_mod_addr(const void *p)
{
#ifdef KX_MIPS
    return kx_mod_addr(p);
#else
    if (u32 a = kx_mod_addr(p))
        return a;
    std::lock_guard<std::mutex> g(g_synth_lock);
    auto it = g_synth_by_ptr.find(p);
    if (it != g_synth_by_ptr.end())
        return it->second;
    // The first symbol gets 0x80100000, the second 0x80100010, the third 0x80100020.
    u32 a = KX_SYNTH_BASE + (u32)g_synth_by_ptr.size() * 16;
    g_synth_by_ptr[p] = a;
    g_synth_by_addr[a] = p;
    return a;
#endif
}

// A host pointer for a module address; NULL for a kernel address the host cannot reach.
void *mod_addr_ptr(u32 a)
{
#ifdef KX_MIPS
    return kx_mod_ptr(a);
#else
    {
        std::lock_guard<std::mutex> g(g_synth_lock);
        auto it = g_synth_by_addr.find(a);
        if (it != g_synth_by_addr.end())
            return const_cast<void *>(it->second);
    }
    // An address in this 16 MiB window that is not a key of the map, such as 0x80100004 between
    // two slots, gives NULL and never reaches kx_mod_ptr.
    if (a >= KX_SYNTH_BASE && a < KX_SYNTH_BASE + 0x01000000u)
        return nullptr;
    return kx_mod_ptr(a);
#endif
}

// Compares by identity, so a module that brings its own ops table is refused by collect_params,
// even if the table's contents equal a listed one.
bool is_kernel_param_ops(const void *ops)
{
    static const struct kernel_param_ops *const known[] = {
        &param_ops_byte, &param_ops_short, &param_ops_ushort, &param_ops_int,
        &param_ops_uint, &param_ops_bool,  &param_ops_invbool,
#ifdef KX_MIPS
        // Pointer-sized and pointer-holding values match the board's layout only in this build.
        &param_ops_long, &param_ops_ulong, &param_ops_charp, &param_ops_string,
#endif
    };
    for (const struct kernel_param_ops *k : known)
        if (ops == k)
            return true;
    return false;
}

// Logs the reason and returns the error, so that a check can report and fail in one statement.
int corrupt(const char *name, const char *what)
{
    printk(KERN_ERR "%s: corrupt module object: %s\n", name, what);
    return -ENOEXEC;
}

// Clearing the lowest set bit leaves zero for 0 and for powers of two: 8 & 7 is 0, but 12 & 11 is
// 8. Zero is let through because the layout treats alignment 0 as 1.
bool is_pow2_or_zero(u32 v) { return (v & (v - 1)) == 0; }

// Everything the loader reads from the image is checked here, so later steps can index freely.
int check_image(struct kx_load_info *info)
{
    const char *nm = info->name;
    if (info->len < sizeof(Elf32_Ehdr))
        return corrupt(nm, "truncated header");
    Elf32_Ehdr *h = info->ehdr = (Elf32_Ehdr *)info->hdr;
    if (memcmp(h->e_ident, ELFMAG, SELFMAG) || h->e_ident[EI_CLASS] != ELFCLASS32 ||
        h->e_ident[EI_DATA] != ELFDATA2LSB || h->e_type != ET_REL || h->e_machine != EM_MIPS) {
        printk(KERN_ERR "%s: not a little-endian ELF32 MIPS relocatable object\n", nm);
        return -ENOEXEC;
    }
    // The table's end is computed in 64 bits, so an e_shoff near 4 GiB cannot wrap to a small
    // value and pass. The offset must be a multiple of 4 because the headers are used in place
    // through a struct pointer.
    if (h->e_shentsize != sizeof(Elf32_Shdr) || h->e_shnum < 2 ||
        (u64)h->e_shoff + (u64)h->e_shnum * sizeof(Elf32_Shdr) > info->len || (h->e_shoff & 3))
        return corrupt(nm, "section headers outside the file");
    info->sechdrs = (Elf32_Shdr *)(info->hdr + h->e_shoff);
    if (h->e_shstrndx == 0 || h->e_shstrndx >= h->e_shnum)
        return corrupt(nm, "no section name table");
    // Demanding a NUL as the table's last byte means that a name starting anywhere inside the
    // table also ends inside it, so later strcmp calls on section names stay in the image. The
    // size is tested first, since the last byte is found by subtracting 1.
    const Elf32_Shdr *ss = &info->sechdrs[h->e_shstrndx];
    if (ss->sh_type != SHT_STRTAB || ss->sh_size == 0 ||
        (u64)ss->sh_offset + ss->sh_size > info->len ||
        info->hdr[ss->sh_offset + ss->sh_size - 1] != '\0')
        return corrupt(nm, "bad section name table");
    info->secstrings = info->hdr + ss->sh_offset;

    info->symindex = 0;
    for (unsigned int i = 1; i < h->e_shnum; i++) {
        Elf32_Shdr *s = &info->sechdrs[i];
        if (s->sh_name >= ss->sh_size)
            return corrupt(nm, "section name outside its table");
        // A SHT_NOBITS section has no bytes in the file, so its offset and size are not held
        // against the image length.
        if (s->sh_type != SHT_NOBITS && (u64)s->sh_offset + s->sh_size > info->len)
            return corrupt(nm, "section outside the file");
        // layout_sections rounds offsets with a bit mask, which is right for powers of two only.
        if (!is_pow2_or_zero(s->sh_addralign) || s->sh_addralign > PAGE_SIZE)
            return corrupt(nm, "bad section alignment");
        if (s->sh_type == SHT_SYMTAB) {
            // Section 0 is never a real section, so 0 in symindex means that none has been found
            // yet.
            if (info->symindex)
                return corrupt(nm, "more than one symbol table");
            info->symindex = i;
        }
    }
    if (!info->symindex)
        return corrupt(nm, "no symbol table");
    // A symbol table's sh_link names its string table. The file bounds of both were covered by the
    // loop above; left to check are whole entries, alignment for use in place, and the link
    // itself.
    const Elf32_Shdr *sy = &info->sechdrs[info->symindex];
    if (sy->sh_size % sizeof(Elf32_Sym) || (sy->sh_offset & 3) || sy->sh_link == 0 ||
        sy->sh_link >= h->e_shnum)
        return corrupt(nm, "bad symbol table");
    info->strindex = sy->sh_link;
    const Elf32_Shdr *st = &info->sechdrs[info->strindex];
    if (st->sh_type != SHT_STRTAB || st->sh_size == 0 ||
        info->hdr[st->sh_offset + st->sh_size - 1] != '\0')
        return corrupt(nm, "bad symbol string table");
    info->syms = (Elf32_Sym *)(info->hdr + sy->sh_offset);
    info->nsyms = sy->sh_size / sizeof(Elf32_Sym);
    info->strtab = info->hdr + st->sh_offset;
    info->strsize = st->sh_size;
    for (u32 i = 0; i < info->nsyms; i++) {
        const Elf32_Sym *s = &info->syms[i];
        if (s->st_name >= info->strsize)
            return corrupt(nm, "symbol name outside its table");
        // Reserved indexes such as SHN_ABS and SHN_COMMON pass here, and simplify_symbols decides
        // about them.
        if (s->st_shndx != SHN_UNDEF && s->st_shndx < SHN_LORESERVE && s->st_shndx >= h->e_shnum)
            return corrupt(nm, "symbol in a section that does not exist");
    }

    for (unsigned int i = 1; i < h->e_shnum; i++) {
        const Elf32_Shdr *s = &info->sechdrs[i];
        if (s->sh_type != SHT_REL && s->sh_type != SHT_RELA)
            continue;
        u32 entsize = s->sh_type == SHT_REL ? sizeof(Elf32_Rel) : sizeof(Elf32_Rela);
        // sh_info is the section to be patched and sh_link the symbol table. The link must be the
        // table found above, because the symbol indexes below are checked against its nsyms.
        if (s->sh_info == 0 || s->sh_info >= h->e_shnum || s->sh_size % entsize ||
            (s->sh_offset & 3) || s->sh_link != info->symindex)
            return corrupt(nm, "bad relocation section");
        const Elf32_Shdr *t = &info->sechdrs[s->sh_info];
        // Sections that are not loaded, debug data for instance, are not relocated, so their
        // entries need no check.
        if (!(t->sh_flags & SHF_ALLOC))
            continue;
        if (t->sh_type == SHT_NOBITS)
            return corrupt(nm, "relocations for a section without contents");
        for (u32 k = 0; k < s->sh_size / entsize; k++) {
            // An Elf32_Rela begins with the same two fields as an Elf32_Rel, so this copy serves
            // both; entsize does the stepping and the addend plays no part in these checks.
            Elf32_Rel r;
            memcpy(&r, info->hdr + s->sh_offset + k * entsize, sizeof(r));
            if (ELF32_R_SYM(r.r_info) >= info->nsyms)
                return corrupt(nm, "relocation of a symbol that does not exist");
            // A relocation is taken to touch four bytes: in a 16-byte section offset 12 is the
            // last one accepted. R_MIPS_NONE changes nothing, so its offset is not looked at.
            if (ELF32_R_TYPE(r.r_info) != R_MIPS_NONE && (u64)r.r_offset + 4 > t->sh_size)
                return corrupt(nm, "relocation outside its section");
        }
    }

    // If several sections bear this name, the last one is used.
    info->modinfo_index = 0;
    for (unsigned int i = 1; i < h->e_shnum; i++)
        if (!strcmp(info->secstrings + info->sechdrs[i].sh_name, ".modinfo") &&
            info->sechdrs[i].sh_type != SHT_NOBITS)
            info->modinfo_index = i;
    return 0;
}

// The value of "tag=" in ".modinfo", or NULL. Entries are NUL-separated; the last one may run to
// the section's end without a NUL, so every compare is bounded.
const char *get_modinfo(const struct kx_load_info *info, const char *tag, char *buf, size_t bufsz)
{
    if (!info->modinfo_index)
        return nullptr;
    const Elf32_Shdr *s = &info->sechdrs[info->modinfo_index];
    const char *p = info->hdr + s->sh_offset, *end = p + s->sh_size;
    size_t tlen = strlen(tag);
    while (p < end) {
        const char *e = (const char *)memchr(p, '\0', (size_t)(end - p));
        if (!e)
            e = end;
        // The length test comes first so that p[tlen] is still inside the entry. The '=' test
        // keeps the tag "name" from matching an entry that starts with "names=".
        if ((size_t)(e - p) > tlen && !memcmp(p, tag, tlen) && p[tlen] == '=') {
            size_t n = (size_t)(e - p) - tlen - 1;
            // A value too long for the buffer is cut to fit and still returned as found.
            if (n >= bufsz)
                n = bufsz - 1;
            memcpy(buf, p + tlen + 1, n);
            buf[n] = '\0';
            return buf;
        }
        p = e + 1;
    }
    return nullptr;
}

// The match is exact and case-sensitive. A license outside the list makes check_modinfo set the
// proprietary taint, which in turn hides GPL-only symbols from the module in simplify_symbols.
bool license_is_gpl_compatible(const char *license)
{
    static const char *const ok[] = {"GPL", "GPL v2", "GPL and additional rights",
                                     "Dual BSD/GPL", "Dual MIT/GPL", "Dual MPL/GPL"};
    for (const char *l : ok)
        if (!strcmp(license, l))
            return true;
    return false;
}

// A prefix test, so ".init.text", ".init.data" and ".init_array" all go to the init block, which
// is given up once the init has succeeded.
bool is_init_name(const char *n) { return !strncmp(n, ".init", 5); }

// Sections go in the platform's order: text, read-only data, then writable data; the init
// layout likewise for the ".init*" sections.
int layout_sections(struct kx_load_info *info, struct module *mod)
{
    // Each row holds the flags that must all be set and the flags that must be clear. Rows
    // overlap: read-only text also fits the second row, and sec_placed keeps it from being placed
    // twice.
    static const u32 masks[][2] = {
        {SHF_EXECINSTR | SHF_ALLOC, 0},
        {SHF_ALLOC, SHF_WRITE},
        {SHF_WRITE | SHF_ALLOC, 0},
    };
    unsigned int n = info->ehdr->e_shnum;
    // The first pass fills the core layout and the second the init layout, each from offset 0.
    for (int pass = 0; pass < 2; pass++) {
        bool init = pass == 1;
        struct module_layout *l = init ? &mod->init_layout : &mod->core_layout;
        u64 size = 0;
        for (unsigned int m = 0; m < ARRAY_SIZE(masks); m++) {
            for (unsigned int i = 1; i < n; i++) {
                const Elf32_Shdr *s = &info->sechdrs[i];
                const char *name = info->secstrings + s->sh_name;
                if ((s->sh_flags & masks[m][0]) != masks[m][0] || (s->sh_flags & masks[m][1]) ||
                    info->sec_placed[i] || is_init_name(name) != init)
                    continue;
                u32 align = s->sh_addralign ? s->sh_addralign : 1;
                // Rounds up to the alignment: after 0x35 bytes, a section aligned to 16 starts at
                // 0x40.
                size = (size + align - 1) & ~(u64)(align - 1);
                info->sec_offset[i] = (u32)size;
                info->sec_in_init[i] = init;
                info->sec_placed[i] = true;
                size += s->sh_size;
                // Testing after each section keeps the running size at 1 GiB or less when the next
                // one is placed, so the offsets stored as u32 cannot be cut short.
                if (size > 0x40000000u) {
                    printk(KERN_ERR "%s: module too large\n", mod->name);
                    return -ENOEXEC;
                }
            }
            // These sizes are end offsets counted from the block's start, so ro_size includes the
            // text. With 0x100 bytes of text and 0x40 of read-only data after it, text_size is
            // 0x100 and ro_size 0x140.
            if (m == 0)
                l->text_size = (unsigned int)size;
            if (m == 1)
                l->ro_size = l->ro_after_init_size = (unsigned int)size;
        }
        l->size = (unsigned int)size;
    }
    // The symbol and string tables stay with the core for the module's symbol lookups.
    const Elf32_Shdr *sy = &info->sechdrs[info->symindex];
    // With 0x1235 bytes of sections the symbols start at 0x1238, and ten of them, 16 bytes each,
    // put the strings at 0x12d8. Only the room is reserved here; kx_load_module copies the tables
    // in once the symbol values are final.
    info->core_symoffs = ALIGN(mod->core_layout.size, 4u);
    info->core_stroffs = info->core_symoffs + sy->sh_size;
    mod->core_layout.size = info->core_stroffs + info->strsize;
    return 0;
}

void *layout_ptr(const struct module *mod, bool init, u32 off)
{
    return (char *)(init ? mod->init_layout.base : mod->core_layout.base) + off;
}

// Allocates the blocks, copies the placed sections in and sets each one's sh_addr to the address
// it now has, on which symbol values and the table readers depend. Nothing is released on failure;
// the caller does that through free_module.
int move_module(struct kx_load_info *info, struct module *mod)
{
    mod->core_layout.base = module_alloc(mod->core_layout.size);
    if (!mod->core_layout.base)
        return -ENOMEM;
    // The zero fill is what gives SHT_NOBITS sections their contents, since the copy loop below
    // skips them; it also clears the alignment gaps.
    memset(mod->core_layout.base, 0, mod->core_layout.size);
    if (mod->init_layout.size) {
        mod->init_layout.base = module_alloc(mod->init_layout.size);
        if (!mod->init_layout.base)
            return -ENOMEM;
        memset(mod->init_layout.base, 0, mod->init_layout.size);
    }
    for (unsigned int i = 1; i < info->ehdr->e_shnum; i++) {
        Elf32_Shdr *s = &info->sechdrs[i];
        if (!info->sec_placed[i])
            continue;
        void *dest = layout_ptr(mod, info->sec_in_init[i], info->sec_offset[i]);
        if (s->sh_type != SHT_NOBITS)
            memcpy(dest, info->hdr + s->sh_offset, s->sh_size);
        s->sh_addr = kx_mod_addr(dest);
    }
    return 0;
}

// Replaces each st_value that needs it with its final module address, in the loader's copy of the
// symbol table. It must follow move_module and alloc_percpu_block, whose sh_addr values it adds.
int simplify_symbols(struct kx_load_info *info, struct module *mod, struct kx_module_private *priv)
{
    bool gpl_ok = !(mod->taints & (1ul << TAINT_PROPRIETARY_MODULE));
    for (u32 i = 1; i < info->nsyms; i++) {
        Elf32_Sym *sym = &info->syms[i];
        const char *name = info->strtab + sym->st_name;
        switch (sym->st_shndx) {
        // A common symbol belongs to no section, and the layout has set aside no storage for it.
        case SHN_COMMON:
            printk(KERN_WARNING "%s: please compile with -fno-common\n", mod->name);
            return -ENOEXEC;
        case SHN_ABS:
            break;
        case SHN_UNDEF: {
            struct module *owner = nullptr;
            bool gplonly = false;
            const struct kernel_symbol *ks = find_symbol(name, &owner, &gplonly);
            // For a proprietary module a GPL-only symbol counts as not found: a strong reference
            // then fails with -ENOENT and a weak one becomes 0.
            if (ks && gplonly && !gpl_ok)
                ks = nullptr;
            if (!ks) {
                if (ELF32_ST_BIND(sym->st_info) == STB_WEAK) {
                    sym->st_value = 0;
                    break;
                }
                printk(KERN_WARNING "%s: Unknown symbol %s (err %d)\n", mod->name, name, -ENOENT);
                return -ENOENT;
            }
            // owner is set when another module exports the symbol. The use must be entered in this
            // module's record before the address is taken, and a refusal ends the load with
            // -EBUSY.
            if (owner && !kx_module_private_add_use(priv, owner)) {
                printk(KERN_WARNING "%s: Unknown symbol %s (err %d)\n", mod->name, name, -EBUSY);
                return -EBUSY;
            }
            sym->st_value = symbol_mod_addr(ks->addr);
            break;
        }
        default:
            if (sym->st_shndx >= SHN_LORESERVE) {
                printk(KERN_WARNING "%s: Unknown section index %u for symbol %s\n", mod->name,
                       sym->st_shndx, name);
                return -ENOEXEC;
            }
            // In a relocatable object st_value is an offset into its section: 0x20 in a section at
            // 0xc0001000 becomes 0xc0001020. Symbols of sections that were not loaded keep their
            // raw value. The per-CPU section is not marked as placed, yet has an address, hence
            // the second test.
            if (info->sec_placed[sym->st_shndx] ||
                (priv->percpu_index && sym->st_shndx == priv->percpu_index))
                sym->st_value += info->sechdrs[sym->st_shndx].sh_addr;
            break;
        }
    }
    return 0;
}

// The per-CPU section takes no room in the layouts: the module gets a block of every CPU's
// area instead, and its per-CPU symbols are addresses of that block (reached, as the kernel's
// own, through __per_cpu_offset). Its contents are the initial image of every CPU's copy, so
// relocations into it are refused rather than applied to one copy only.
int find_percpu(struct kx_load_info *info, struct module *mod, struct kx_module_private *priv)
{
    unsigned int n = info->ehdr->e_shnum;
    for (unsigned int i = 1; i < n; i++) {
        Elf32_Shdr *s = &info->sechdrs[i];
        if (!(s->sh_flags & SHF_ALLOC) || strcmp(info->secstrings + s->sh_name, KX_PERCPU_SECTION))
            continue;
        // Relocation sections can stand before or after their target, so the whole table is
        // searched. Empty ones do no harm and are let pass.
        for (unsigned int k = 1; k < n; k++) {
            const Elf32_Shdr *r = &info->sechdrs[k];
            if ((r->sh_type == SHT_REL || r->sh_type == SHT_RELA) && r->sh_info == i &&
                r->sh_size) {
                printk(KERN_ERR "%s: relocations in per-CPU data are not supported\n", mod->name);
                return -ENOEXEC;
            }
        }
        // Without SHF_ALLOC the section fits no row of the layout masks, so this has to happen
        // before layout_sections. From here on percpu_index alone identifies it, with 0 meaning
        // that the module has none.
        s->sh_flags &= ~SHF_ALLOC;
        priv->percpu_index = i;
        return 0;
    }
    return 0;
}

int alloc_percpu_block(struct kx_load_info *info, struct module *mod,
                       struct kx_module_private *priv)
{
    if (!priv->percpu_index)
        return 0;
    Elf32_Shdr *s = &info->sechdrs[priv->percpu_index];
    // An empty section still gets one byte, so that its symbols have an address to refer to.
    size_t size = s->sh_size ? s->sh_size : 1;
    priv->percpu = __alloc_percpu(size, s->sh_addralign ? s->sh_addralign : 1);
    if (!priv->percpu) {
        printk(KERN_WARNING "%s: Could not allocate %u bytes percpu data\n", mod->name,
               (unsigned int)s->sh_size);
        return -ENOMEM;
    }
    // All NR_CPUS copies are filled, so each starts from the same initial values.
    for (int cpu = 0; cpu < NR_CPUS; cpu++) {
        char *copy = (char *)per_cpu_ptr(priv->percpu, cpu);
        if (s->sh_type == SHT_NOBITS)
            memset(copy, 0, s->sh_size);
        else
            memcpy(copy, info->hdr + s->sh_offset, s->sh_size);
    }
    // simplify_symbols adds this to the offsets of per-CPU symbols, so the block must exist before
    // symbols are resolved.
    s->sh_addr = symbol_mod_addr(priv->percpu);
    return 0;
}

// Sections that were not placed are passed over, since their sh_addr is not an address in the
// module's blocks.
const Elf32_Shdr *find_sec(const struct kx_load_info *info, const char *name)
{
    for (unsigned int i = 1; i < info->ehdr->e_shnum; i++)
        if (info->sec_placed[i] && !strcmp(info->secstrings + info->sechdrs[i].sh_name, name))
            return &info->sechdrs[i];
    return nullptr;
}

// True if len bytes from p fit inside the core block: in a block of 100 bytes, offset 96 with
// length 4 passes and offset 97 does not. It is false while no block is allocated.
bool in_core(const struct module *mod, const void *p, u32 len)
{
    const char *b = (const char *)mod->core_layout.base, *c = (const char *)p;
    return b && c >= b && (u64)(c - b) + len <= mod->core_layout.size;
}

// A NUL-terminated string of the core layout at module address a, or NULL.
const char *core_string(const struct module *mod, u32 a)
{
    const char *p = (const char *)mod_addr_ptr(a);
    if (!p || !in_core(mod, p, 1))
        return nullptr;
    // The search stops at the block's end, so a string without a terminator gives NULL. in_core
    // has already established that at least one byte is left.
    size_t room = (size_t)((const char *)mod->core_layout.base + mod->core_layout.size - p);
    return memchr(p, '\0', room) ? p : nullptr;
}

// "__ksymtab" and "__ksymtab_gpl" hold {value, name} pairs of 32-bit module addresses.
int collect_exports(struct kx_load_info *info, struct module *mod,
                    struct kx_module_private *priv)
{
    // The tables are read from the core block after relocation; before that their words are not
    // yet usable addresses. The position in tabs matters, because it becomes the third field of
    // each record: 0 for the plain table, 1 for the GPL one.
    const Elf32_Shdr *tabs[2] = {find_sec(info, "__ksymtab"), find_sec(info, "__ksymtab_gpl")};
    u32 count = 0;
    // An entry is 8 bytes, so a 24-byte table counts as three exports. The same division bounds
    // the filling loop, which therefore never writes past the array.
    for (const Elf32_Shdr *t : tabs)
        if (t)
            count += t->sh_size / 8;
    if (!count)
        return 0;
    priv->exports = (struct kernel_symbol *)kcalloc(count, sizeof(struct kernel_symbol), GFP_KERNEL);
    if (!priv->exports)
        return -ENOMEM;
    u32 k = 0;
    for (int g = 0; g < 2; g++) {
        if (!tabs[g])
            continue;
        const u32 *e = (const u32 *)mod_addr_ptr(tabs[g]->sh_addr);
        for (u32 i = 0; i < tabs[g]->sh_size / 8; i++) {
            u32 value, name;
            memcpy(&value, &e[2 * i], 4);
            memcpy(&name, &e[2 * i + 1], 4);
            // The record keeps this pointer for as long as the module is loaded, so the name must
            // be in the core block, not in the init block that goes away.
            const char *n = core_string(mod, name);
            void *addr = mod_addr_ptr(value);
            if (!n || !addr) {
                printk(KERN_ERR "%s: bad export table\n", mod->name);
                return -ENOEXEC;
            }
            priv->exports[k++] = {n, addr, g, mod};
        }
    }
    priv->nexports = k;
    return 0;
}

// "__param" records as the board lays them out: name, mod, ops, perm (u16), level (s8), flags
// (u8), arg; 20 bytes. Turned into the platform's records for parse_args.
int collect_params(struct kx_load_info *info, struct module *mod, struct kx_module_private *priv)
{
    const Elf32_Shdr *t = find_sec(info, "__param");
    if (!t || t->sh_size < 20)
        return 0;
    u32 n = t->sh_size / 20;
    priv->params = (struct kernel_param *)kcalloc(n, sizeof(struct kernel_param), GFP_KERNEL);
    if (!priv->params)
        return -ENOMEM;
    const u8 *rec = (const u8 *)mod_addr_ptr(t->sh_addr);
    for (u32 i = 0; i < n; i++, rec += 20) {
        u32 name, ops, arg;
        u16 perm;
        // The fields are picked out at the board's offsets because host pointers are wider than
        // the 32-bit ones stored here. The word at offset 4, the record's mod field, is skipped,
        // and the loader's own mod is used.
        memcpy(&name, rec, 4);
        memcpy(&ops, rec + 8, 4);
        memcpy(&perm, rec + 12, 2);
        memcpy(&arg, rec + 16, 4);
        const char *pn = core_string(mod, name);
        const void *po = mod_addr_ptr(ops);
        void *pa = mod_addr_ptr(arg);
        // The name and the start of the variable must be in the core block, since parameter
        // records outlive the init block.
        if (!pn || !pa || !in_core(mod, pa, 1)) {
            printk(KERN_ERR "%s: bad parameter table\n", mod->name);
            return -ENOEXEC;
        }
        if (!is_kernel_param_ops(po)) {
            printk(KERN_ERR "%s: parameter %s has a type this loader cannot set\n", mod->name, pn);
            return -ENOEXEC;
        }
        struct kernel_param kp = {pn, mod, (const struct kernel_param_ops *)po, perm,
                                  (s8)rec[14], rec[15], {pa}};
        memcpy((void *)&priv->params[i], &kp, sizeof(kp));
    }
    priv->nparams = n;
    return 0;
}

// Returning 0 lets parse_args carry on, so a misspelled parameter costs a warning and not the
// load.
int unknown_module_param_cb(char *param, char *, const char *modname, void *)
{
    printk(KERN_WARNING "%s: unknown parameter '%s' ignored\n", modname, param);
    return 0;
}

// Local symbols are ignored, so a static function that happens to be called init_module is not
// taken for the entry point. The result's st_value is an address only once simplify_symbols has
// run.
const Elf32_Sym *find_entry(const struct kx_load_info *info, const char *name)
{
    for (u32 i = 1; i < info->nsyms; i++) {
        const Elf32_Sym *s = &info->syms[i];
        if (s->st_shndx != SHN_UNDEF && s->st_shndx < SHN_LORESERVE &&
            ELF32_ST_BIND(s->st_info) != STB_LOCAL && info->sec_placed[s->st_shndx] &&
            !strcmp(info->strtab + s->st_name, name))
            return s;
    }
    return nullptr;
}

// The module's symbols for %pS and traces; with core_only the init layout's are left out.
void register_kallsyms(struct kx_load_info *info, struct module *mod, bool core_only)
{
    // Reads the copies in the core block and not the image: the names registered below point into
    // strs, and the image is freed when the load ends.
    const auto *syms = (const Elf32_Sym *)((char *)mod->core_layout.base + info->core_symoffs);
    const char *strs = (const char *)mod->core_layout.base + info->core_stroffs;
    u32 n = info->nsyms, k = 0;
    // Sized as if all symbols were kept. If the allocation fails the function just returns, so the
    // module loads without symbol names.
    auto *v = (struct kallsyms_module_sym *)kcalloc(n ? n : 1, sizeof(struct kallsyms_module_sym),
                                                    GFP_KERNEL);
    if (!v)
        return;
    for (u32 i = 1; i < n; i++) {
        const Elf32_Sym *s = &syms[i];
        u32 type = ELF32_ST_TYPE(s->st_info);
        // Keeps named functions and data objects of loaded sections; section, file and undefined
        // symbols would be of no use in a trace.
        if ((type != STT_FUNC && type != STT_OBJECT) || s->st_shndx == SHN_UNDEF ||
            s->st_shndx >= SHN_LORESERVE || !info->sec_placed[s->st_shndx] || !strs[s->st_name])
            continue;
        if (core_only && info->sec_in_init[s->st_shndx])
            continue;
        v[k++] = {(unsigned long)(uintptr_t)mod_addr_ptr(s->st_value), s->st_size,
                  strs + s->st_name};
    }
    kallsyms_register_module(mod, v, k);
    kfree(v);
}

// Carries the init block to the RCU callback. do_init_module clears the layout in the module
// record at once, so base and size have to travel separately.
struct mod_initfree {
    struct rcu_head rcu;
    void *module_init;
    unsigned int init_size;
};

// The RCU callback: rcu is embedded in the record, and container_of leads back from it to the
// record, which is freed along with the block it describes.
void do_free_init(struct rcu_head *head)
{
    auto *f = container_of(head, struct mod_initfree, rcu);
    module_memfree(f->module_init, f->init_size);
    kfree(f);
}

// With a hook set, the hook takes the call and supplies the result, for an exit as well. Otherwise
// the board build jumps to the address, and the host build does nothing and reports 0.
int call_entry(struct module *mod, u32 addr, bool is_init)
{
    if (g_entry_hook)
        return g_entry_hook(mod, addr, is_init);
#ifdef KX_MIPS
    if (is_init)
        return ((int (*)(void))kx_mod_ptr(addr))();
    ((void (*)(void))kx_mod_ptr(addr))();
#endif
    return 0;
}

void flush_layouts(struct module *mod)
{
#ifdef KX_MIPS
    // The code was written as data, and a MIPS instruction cache does not pick up such stores by
    // itself. This must come after the last relocation and before the first call into the module,
    // or stale instructions could run.
    for (struct module_layout *l : {&mod->core_layout, &mod->init_layout})
        if (l->base)
            __builtin___clear_cache((char *)l->base, (char *)l->base + l->size);
#else
    (void)mod;
#endif
}

// Frees what a load took, in reverse, whatever stage it reached.
void free_module(struct module *mod, bool listed)
{
    struct kx_module_private *priv = (struct kx_module_private *)mod->loader_private;
    // A load that failed before module_list_add has nothing to withdraw. For a listed module,
    // exports and symbol names go first because they point into the blocks freed below, and
    // synchronize_rcu waits for readers that still hold what they found.
    if (listed) {
        module_remove_exports(mod);
        kallsyms_unregister_module(mod);
        module_list_del(mod);
        synchronize_rcu();
    }
    module_arch_cleanup(mod);
    kx_module_private_free(priv);
    module_memfree(mod->init_layout.base, mod->init_layout.size);
    module_memfree(mod->core_layout.base, mod->core_layout.size);
    kfree(mod->args);
    kfree(mod);
}

// A missing or different version magic refuses the load, while the other tags can only taint. It
// must run before simplify_symbols, which reads mod->taints. The lookups share buf, so each value
// has to be used before the next get_modinfo call.
int check_modinfo(struct kx_load_info *info, struct module *mod)
{
    char buf[128];
    const char *magic = get_modinfo(info, "vermagic", buf, sizeof(buf));
    if (!magic) {
        printk(KERN_ERR "%s: no version magic\n", mod->name);
        return -ENOEXEC;
    }
    if (strcmp(magic, KX_VERMAGIC)) {
        printk(KERN_ERR "%s: version magic '%s' should be '%s'\n", mod->name, magic, KX_VERMAGIC);
        return -ENOEXEC;
    }
    if (!get_modinfo(info, "intree", buf, sizeof(buf))) {
        // The message appears only while the kernel does not yet have this taint, but the module's
        // own flag is set in each case.
        if (!test_taint(TAINT_OOT_MODULE))
            printk(KERN_WARNING "%s: loading out-of-tree module taints kernel.\n", mod->name);
        add_taint(TAINT_OOT_MODULE);
        mod->taints |= 1ul << TAINT_OOT_MODULE;
    }
    const char *lic = get_modinfo(info, "license", buf, sizeof(buf));
    if (!lic || !license_is_gpl_compatible(lic)) {
        if (!test_taint(TAINT_PROPRIETARY_MODULE))
            printk(KERN_WARNING "%s: module license '%s' taints kernel.\n", mod->name,
                   lic ? lic : "unspecified");
        add_taint(TAINT_PROPRIETARY_MODULE);
        mod->taints |= 1ul << TAINT_PROPRIETARY_MODULE;
    }
    return 0;
}

int module_name_of(struct kx_load_info *info, const char *filename, char *name)
{
    // One byte more than the limit, so that a cut value is still seen as too long: a 70-character
    // name is cut to 60 characters, and 60 is refused below, where a smaller buffer would quietly
    // shorten it.
    char buf[MODULE_NAME_LEN + 1];
    const char *n = get_modinfo(info, "name", buf, sizeof(buf));
    size_t len;
    if (n) {
        len = strlen(n);
    } else {
        // Without a "name" tag the file name serves: "/lib/foo.ko" gives "foo". A file called just
        // ".ko" keeps its name, because the suffix is removed only if something remains.
        const char *slash = filename ? strrchr(filename, '/') : nullptr;
        n = slash ? slash + 1 : (filename ? filename : "");
        len = strlen(n);
        if (len > 3 && !strcmp(n + len - 3, ".ko"))
            len -= 3;
    }
    // At most 59 characters pass, which leaves room for the NUL in the caller's MODULE_NAME_LEN
    // array.
    if (len == 0 || len >= MODULE_NAME_LEN) {
        printk(KERN_ERR "module: bad module name\n");
        return -EINVAL;
    }
    memcpy(name, n, len);
    name[len] = '\0';
    return 0;
}

// Static constructors (".init_array", entries of 32-bit module addresses) run before the init,
// in their order. The host build cannot run them, as it cannot run the init.
void run_constructors(struct kx_load_info *info)
{
#ifdef KX_MIPS
    for (unsigned int i = 1; i < info->ehdr->e_shnum; i++) {
        const Elf32_Shdr *s = &info->sechdrs[i];
        // The prefix also admits names such as ".init_array.5"; such sections run in the order of
        // their headers, and zero entries are skipped.
        if (!info->sec_placed[i] || strncmp(info->secstrings + s->sh_name, ".init_array", 11))
            continue;
        const u32 *e = (const u32 *)kx_mod_ptr(s->sh_addr);
        for (u32 k = 0; k < s->sh_size / 4; k++)
            if (e[k])
                ((void (*)(void))kx_mod_ptr(e[k]))();
    }
#else
    (void)info;
#endif
}

// Called without the module mutex. On a negative result the state is still COMING and the init
// block still attached, so the caller can mark the module GOING and free everything.
int do_init_module(struct module *mod, struct kx_load_info *info)
{
    struct kx_module_private *priv = (struct kx_module_private *)mod->loader_private;
#ifndef KX_MIPS
    // The object is laid out and linked, but its code is MIPS code: nothing here can run its
    // init, so the module must not be taken for live.
    if (priv->init_addr && !g_entry_hook) {
        printk(KERN_ERR "%s: module code is MIPS code and does not run in the host build; the "
                        "module is not loaded (the mips build runs it: make run)\n",
               mod->name);
        return -ENOEXEC;
    }
#endif
    run_constructors(info);
    int ret = priv->init_addr ? call_entry(mod, priv->init_addr, true) : 0;
    if (ret < 0)
        return ret;
    // Only a negative value is a failure; a positive one is reported with a stack dump and then
    // treated as success.
    if (ret > 0) {
        printk(KERN_WARNING "%s: '%s'->init suspiciously returned %d, it should follow 0/-E "
                            "convention\n%s: loading module anyway...\n",
               "do_init_module", mod->name, ret, "do_init_module");
        dump_stack();
    }
    mod->state = MODULE_STATE_LIVE;
    // Registers the symbols again without those of the init block, whose addresses are about to
    // become invalid.
    register_kallsyms(info, mod, true);
    // The init address lies in memory that is going away, so it is forgotten; had_init still
    // records that there was one.
    priv->init_addr = 0;
    mod->init = nullptr;
    if (mod->init_layout.base) {
        auto *f = (struct mod_initfree *)kmalloc(sizeof(struct mod_initfree), GFP_KERNEL);
        if (f) {
            f->module_init = mod->init_layout.base;
            f->init_size = mod->init_layout.size;
        }
        // Detached at once, so address lookups through the module no longer match the block and
        // free_module cannot free it a second time.
        mod->init_layout.base = nullptr;
        mod->init_layout.size = 0;
        mod->init_layout.text_size = mod->init_layout.ro_size = 0;
        mod->init_layout.ro_after_init_size = 0;
        // Without the record the block cannot wait for the grace period; keeping it is the safe
        // choice (a leak, not a use after free).
        if (f)
            call_rcu(&f->rcu, do_free_init);
    }
    return 0;
}

} // namespace

void kx_module_set_entry_hook(kx_module_entry_fn fn) { g_entry_hook = fn; }

// Zero if the module has no init_module, and again once its init has succeeded, because
// do_init_module clears the address.
u32 kx_module_init_addr(const struct module *mod)
{
    auto *p = (const struct kx_module_private *)mod->loader_private;
    return p ? p->init_addr : 0;
}

u32 kx_module_exit_addr(const struct module *mod)
{
    auto *p = (const struct kx_module_private *)mod->loader_private;
    return p ? p->exit_addr : 0;
}

int kx_load_module(const void *image, size_t len, const char *filename, const char *args,
                   struct module **out)
{
    struct kx_load_info info{};
    info.name = filename ? filename : "module";
    info.len = len;
    if (!image || len == 0)
        return corrupt(info.name, "empty");
    // Works on a private copy because loading rewrites section flags, section addresses and symbol
    // values in place. The caller's image stays unchanged and is not needed after the return.
    info.hdr = (char *)kmalloc(len, GFP_KERNEL);
    if (!info.hdr)
        return -ENOMEM;
    memcpy(info.hdr, image, len);

    // Declared ahead of the first goto, since C++ forbids jumping forward past an initialised
    // variable into its scope. The braces around n below serve the same end.
    struct module *mod = nullptr;
    struct kx_module_private *priv = nullptr;
    bool listed = false;
    char name[MODULE_NAME_LEN];
    const Elf32_Sym *e;
    int err = check_image(&info);
    if (err)
        goto free_info;
    err = module_name_of(&info, filename, name);
    if (err)
        goto free_info;
    info.name = name;
    {
        unsigned int n = info.ehdr->e_shnum;
        info.sec_offset = (u32 *)kcalloc(n, sizeof(u32), GFP_KERNEL);
        info.sec_in_init = (bool *)kcalloc(n, sizeof(bool), GFP_KERNEL);
        info.sec_placed = (bool *)kcalloc(n, sizeof(bool), GFP_KERNEL);
        mod = (struct module *)kzalloc(sizeof(struct module), GFP_KERNEL);
        priv = kx_module_private_alloc();
        // priv is not yet attached to mod at this point, so free_module cannot be used and both
        // are released by hand; the section arrays are left to free_info.
        if (!info.sec_offset || !info.sec_in_init || !info.sec_placed || !mod || !priv) {
            kfree(mod);
            kx_module_private_free(priv);
            err = -ENOMEM;
            goto free_info;
        }
    }
    module_record_init(mod, name);
    mod->loader_private = priv;
    err = check_modinfo(&info, mod);
    if (err)
        goto free_mod;
    // ".modinfo" is read from the image only; it takes no room in the module.
    if (info.modinfo_index)
        info.sechdrs[info.modinfo_index].sh_flags &= ~SHF_ALLOC;

    err = find_percpu(&info, mod, priv);
    if (err)
        goto free_mod;
    err = layout_sections(&info, mod);
    if (err)
        goto free_mod;
    // Placed between sizing and allocation, the last point at which the architecture code can
    // still change the layouts' sizes.
    module_frob_arch_sections(info.ehdr, info.sechdrs, info.secstrings, info.symindex, mod);
    err = move_module(&info, mod);
    if (!err)
        err = alloc_percpu_block(&info, mod, priv);
    if (err)
        goto free_mod;

    // Held until the module is COMING, so the name check, the insertion and the linking are one
    // step to others who take the mutex. Until then the listed record is UNFORMED, and find_module
    // and __module_address skip it.
    module_mutex_lock();
    err = module_list_add(mod);
    if (err) {
        module_mutex_unlock();
        goto free_mod;
    }
    listed = true;
    err = simplify_symbols(&info, mod, priv);
    if (!err)
        err = kx_apply_relocations(&info, mod);
    if (!err)
        err = module_finalize(info.ehdr, info.sechdrs, mod);
    if (!err) {
        // Copied only after simplify_symbols, so the table kept with the module holds final
        // addresses, which register_kallsyms then reads.
        memcpy((char *)mod->core_layout.base + info.core_symoffs, info.syms,
               info.nsyms * sizeof(Elf32_Sym));
        memcpy((char *)mod->core_layout.base + info.core_stroffs, info.strtab, info.strsize);
        mod->kallsyms.symtab = (char *)mod->core_layout.base + info.core_symoffs;
        mod->kallsyms.num_symtab = info.nsyms;
        mod->kallsyms.strtab = (char *)mod->core_layout.base + info.core_stroffs;
        err = collect_exports(&info, mod, priv);
    }
    if (!err)
        err = collect_params(&info, mod, priv);
    if (!err && priv->nexports)
        err = module_add_exports(mod, priv->exports, priv->nexports);
    if (err) {
        module_mutex_unlock();
        goto free_mod;
    }
    if ((e = find_entry(&info, "init_module"))) {
        priv->init_addr = e->st_value;
        // Kept apart from init_addr, which is cleared after a successful init: kx_delete_module
        // still has to know that a module had an init when it finds no exit.
        priv->had_init = true;
    }
    if ((e = find_entry(&info, "cleanup_module")))
        priv->exit_addr = e->st_value;
#ifdef KX_MIPS
    mod->init = priv->init_addr ? (int (*)(void))kx_mod_ptr(priv->init_addr) : nullptr;
    mod->exit = priv->exit_addr ? (void (*)(void))kx_mod_ptr(priv->exit_addr) : nullptr;
#endif
    flush_layouts(mod);
    register_kallsyms(&info, mod, false);
    // From here find_module can return the module, but kx_delete_module answers -EBUSY until it is
    // LIVE.
    mod->state = MODULE_STATE_COMING;
    module_mutex_unlock();

    mod->args = kstrdup(args ? args : "", GFP_KERNEL);
    if (!mod->args) {
        err = -ENOMEM;
        goto going;
    }
    if (priv->nparams || *mod->args) {
        // parse_args cuts up the string it is given, so it gets a copy and mod->args keeps the
        // full text.
        char *work = kstrdup(mod->args, GFP_KERNEL);
        if (!work) {
            err = -ENOMEM;
            goto going;
        }
        // A record's level is an s8, so the range -32768 to 32767 leaves no parameter out because
        // of its level.
        char *r = parse_args(mod->name, work, priv->params, priv->nparams, -32768, 32767,
                             nullptr, unknown_module_param_cb);
        kfree(work);
        if (kx_param_is_err(r)) {
            err = kx_param_err(r);
            goto going;
        }
    }
    err = do_init_module(mod, &info);
    if (err)
        goto going;
    if (out)
        *out = mod;
    // Only the working data goes here; mod, its private record and its blocks live on until
    // kx_delete_module.
    kfree(info.sec_offset);
    kfree(info.sec_in_init);
    kfree(info.sec_placed);
    kfree(info.hdr);
    return 0;

// The labels fall through, each releasing what had been taken by then. Errors before COMING enter
// at free_mod, with listed telling free_module whether the module must also be taken off the list.
going:
    mod->state = MODULE_STATE_GOING;
free_mod:
    free_module(mod, listed);
free_info:
    kfree(info.sec_offset);
    kfree(info.sec_in_init);
    kfree(info.sec_placed);
    kfree(info.hdr);
    return err;
}

int kx_delete_module(const char *name)
{
    module_mutex_lock();
    struct module *mod = find_module(name);
    if (!mod) {
        module_mutex_unlock();
        return -ENOENT;
    }
    auto *priv = (struct kx_module_private *)mod->loader_private;
    int err = 0;
    // Checked in order: a module that is not LIVE gives -EBUSY, one with users -EWOULDBLOCK, and
    // one with an init but no exit -EBUSY, as nothing could undo what its init did. Only then does
    // try_stop_module look at the references.
    if (mod->state != MODULE_STATE_LIVE)
        err = -EBUSY;
    else if (kx_module_users(mod, nullptr, 0) > 0)
        err = -EWOULDBLOCK;
    else if (priv->had_init && !priv->exit_addr)
        err = -EBUSY;
    else
        err = try_stop_module(mod);
    // By now the module is GOING if all checks passed, so a second delete of the same name gets
    // -EBUSY while the exit runs without the mutex.
    module_mutex_unlock();
    if (err)
        return err;
    if (priv->exit_addr)
        call_entry(mod, priv->exit_addr, false);
    // Comes after the exit has returned, since this frees the code the exit runs from.
    free_module(mod, true);
    return 0;
}
