// Module memory blocks and long-call trampolines: the architecture hooks of the module loader.
#include "arch/mips/kernel/module.h"

#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/mm.h"
#include "platform/kernel/module_loader.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/slab.h"
#include "platform/kernel/spinlock.h"
#include "platform/kernel/vmalloc.h"

namespace {

// The kernel's list of bus-error tables of modules.
struct mod_dbe_link dbe_list = {&dbe_list, &dbe_list};
DEFINE_SPINLOCK(dbe_lock);

bool in_vmalloc_range(const void *p)
{
    u32 b = kx_host_to_board(p);
    return b >= VMALLOC_START && b <= VMALLOC_END;
}

// The header of a block, or NULL when base - 16 is no live page of RAM: reading it would touch
// memory that no block of ours can own (a wild pointer, or a block already freed).
struct module_phys_header *phys_header(void *base)
{
    if (!base)
        return nullptr;
    char *h = (char *)base - sizeof(struct module_phys_header);
    struct page *pg = virt_to_page(h);
    if (!pg || page_ref_count(pg) <= 0)
        return nullptr;
    return (struct module_phys_header *)h;
}

u32 pages_for(u32 size) { return (u32)(((u64)size + 4111) / 4096); }

void free_block_pages(struct page *first, u32 from, u32 to)
{
    for (u32 i = from; i < to; i++)
        __free_pages(first + i, 0);
}

} // namespace

extern "C" void *module_alloc(ulong32 size)
{
    if (size == 0)
        return nullptr;
    u32 pages = (u32)(((u64)size + 16 + 4095) / 4096);
    unsigned int order = 0;
    while ((1u << order) < pages)
        order++;

    struct page *pg = alloc_pages(GFP_KERNEL, order);
    if (pg) {
        if (order > 0) {
            split_page(pg, order);
            free_block_pages(pg, pages, 1u << order);
        }
        auto *h = (struct module_phys_header *)page_address(pg);
        h->magic = MODULE_PHYS_MAGIC;
        h->pages = pages;
        h->order = order;
        h->size = size;
        return (char *)h + sizeof(*h);
    }

    u64 s = ((u64)size + 4095) & ~(u64)4095;
    static const u32 segments[] = {MODULE_FALLBACK_SEG0, MODULE_FALLBACK_SEG1};
    for (u32 seg : segments) {
        if (s > MODULE_SEGMENT_SIZE)
            break;
        u32 end = seg + MODULE_SEGMENT_SIZE;
        if (!kx_vmalloc_has_room((u32)s, seg, end))
            continue;
        return __vmalloc_node_range(size, 1, seg, end, GFP_KERNEL, PAGE_KERNEL, 0, NUMA_NO_NODE,
                                    __builtin_return_address(0));
    }
    return nullptr;
}

extern "C" int module_phys_check(void *base, ulong32 size)
{
    struct module_phys_header *h = phys_header(base);
    if (!h || h->magic != MODULE_PHYS_MAGIC) {
        printk(KERN_ERR "bad free: corrupt or non-owned pointer\n");
        return 1;
    }
    if (h->size != size)
        printk(KERN_ERR "size mismatch: caller=%lu stored=%lu\n", (unsigned long)size,
               (unsigned long)h->size);
    u32 want = pages_for(size);
    if (h->pages != want)
        printk(KERN_ERR "page mismatch: alloc=%u free=%u (hsz=0x%lx freesz=0x%lx)\n", h->pages,
               want, (unsigned long)h->size, (unsigned long)size + 16);
    return 0;
}

extern "C" void module_memfree(void *module_region, ulong32 size)
{
    if (!module_region || in_vmalloc_range(module_region)) {
        vfree(module_region);
        return;
    }
    if (module_phys_check(module_region, size))
        return;
    struct module_phys_header *h = phys_header(module_region);
    u32 pages = h->pages;
    // A header with the magic but a count its allocation cannot have held is corrupt: freeing
    // by it would hand back pages of someone else.
    if (pages == 0 || h->order >= MAX_ORDER || pages > (1u << h->order)) {
        printk(KERN_ERR "bad free: corrupt or non-owned pointer\n");
        return;
    }
    struct page *first = virt_to_page(h);
    h->magic = 0;
    free_block_pages(first, 0, pages);
}

extern "C" u32 module_count_trampolines(const Elf32_Ehdr *hdr, const Elf32_Shdr *sechdrs,
                                        const char *secstrings, unsigned int symindex, bool init)
{
    const char *image = (const char *)hdr;
    const Elf32_Shdr *symsec = &sechdrs[symindex];
    const auto *syms = (const Elf32_Sym *)(image + symsec->sh_offset);
    u32 nsyms = symsec->sh_size / sizeof(Elf32_Sym);
    u32 bytes = 0;
    for (unsigned int i = 1; i < hdr->e_shnum; i++) {
        const Elf32_Shdr *s = &sechdrs[i];
        if (s->sh_type != SHT_REL && s->sh_type != SHT_RELA)
            continue;
        if (s->sh_info >= hdr->e_shnum || !(sechdrs[s->sh_info].sh_flags & SHF_ALLOC))
            continue;
        if ((strstr(secstrings + s->sh_name, ".init") != nullptr) != init)
            continue;
        u32 entsize = s->sh_type == SHT_REL ? 8 : 12;
        u32 count = s->sh_size / entsize;
        const char *rel = image + s->sh_offset;
        for (u32 k = 0; k < count; k++) {
            Elf32_Word info;
            memcpy(&info, rel + k * entsize + 4, sizeof(info));
            if (ELF32_R_TYPE(info) != R_MIPS_26)
                continue;
            u32 symi = ELF32_R_SYM(info);
            if (init || (symi < nsyms && syms[symi].st_shndx == SHN_UNDEF))
                bytes += MODULE_TRAMPOLINE_SIZE;
        }
    }
    return bytes;
}

extern "C" int module_frob_arch_sections(Elf32_Ehdr *hdr, Elf32_Shdr *sechdrs, char *secstrings,
                                         unsigned int symindex, struct module *mod)
{
    u32 b = module_count_trampolines(hdr, sechdrs, secstrings, symindex, false);
    u32 c = module_count_trampolines(hdr, sechdrs, secstrings, symindex, true);
    if (b > 0)
        mod->core_layout.size = ALIGN(mod->core_layout.size, 4096u);
    mod->arch.core_tramp_offset = mod->core_layout.size;
    mod->core_layout.size += b;
    if (c > 0)
        mod->init_layout.size = ALIGN(mod->init_layout.size, 4u);
    mod->arch.init_tramp_offset = mod->init_layout.size;
    mod->init_layout.size += c;
    return 0;
}

extern "C" void module_trampoline_words(u32 target, u32 words[4])
{
    words[0] = 0x3c190000u | (((target + 0x8000u) >> 16) & 0xffffu); // lui t9, hi
    words[1] = 0x27390000u | (target & 0xffffu);                       // addiu t9, t9, lo
    words[2] = 0x03200008u;                                            // jr t9
    words[3] = 0;                                                      // nop
}

extern "C" u32 *module_add_trampoline(u32 *offset, void *layout_base, unsigned int layout_size,
                                      u32 target)
{
    if (*offset == layout_size || (u64)*offset + MODULE_TRAMPOLINE_SIZE > layout_size)
        return nullptr;
    auto *slot = (u32 *)((char *)layout_base + *offset);
    *offset += MODULE_TRAMPOLINE_SIZE;
    module_trampoline_words(target, slot);
    return slot;
}

extern "C" int apply_r_mips_26(struct module *me, u32 *location, u32 base, Elf32_Addr v)
{
    if (v % 4) {
        printk(KERN_ERR "module %s: dangerous R_MIPS_26 relocation\n", me->name);
        return -ENOEXEC;
    }
    u32 next = kx_mod_addr(location) + 4;
    if (((kx_mod_board(v) ^ kx_mod_board(next)) & 0xf0000000u) == 0) {
        *location = (*location & ~0x03ffffffu) | ((base + (v >> 2)) & 0x03ffffffu);
        return 0;
    }

    u32 target = v + 4 * (*location & 0x03ffffffu);
    const char *loc = (const char *)location;
    const char *core = (const char *)me->core_layout.base;
    const char *init = (const char *)me->init_layout.base;
    u32 *slot;
    if (core && loc >= core && loc < core + me->core_layout.size) {
        slot = module_add_trampoline(&me->arch.core_tramp_offset, me->core_layout.base,
                                     me->core_layout.size, target);
    } else if (init && loc >= init && loc < init + me->init_layout.size) {
        slot = module_add_trampoline(&me->arch.init_tramp_offset, me->init_layout.base,
                                     me->init_layout.size, target);
    } else {
        printk(KERN_ERR "module %s: relocation to unknown segment %u\n", me->name,
               kx_mod_board(target));
        printk(KERN_ERR "module %s: relocation overflow\n", me->name);
        return -ENOEXEC;
    }
    if (!slot) {
        printk(KERN_ERR "module %s: relocation overflow\n", me->name);
        return -ENOEXEC;
    }
    *location = (*location & 0xfc000000u) | ((kx_mod_addr(slot) >> 2) & 0x03ffffffu);
    return 0;
}

extern "C" int module_finalize(const Elf32_Ehdr *hdr, const Elf32_Shdr *sechdrs,
                               struct module *me)
{
    // Jump labels are reference counts here (platform/kernel/jump_label.h): no code to patch.
    const char *secstrings = (const char *)hdr + sechdrs[hdr->e_shstrndx].sh_offset;
    me->arch.dbe_list.next = me->arch.dbe_list.prev = &me->arch.dbe_list;
    me->arch.dbe_start = me->arch.dbe_end = nullptr;
    for (unsigned int i = 1; i < hdr->e_shnum; i++) {
        if (strcmp(secstrings + sechdrs[i].sh_name, "__dbe_table"))
            continue;
        me->arch.dbe_start = kx_mod_ptr(sechdrs[i].sh_addr);
        me->arch.dbe_end = (const char *)me->arch.dbe_start + sechdrs[i].sh_size;
        unsigned long flags;
        spin_lock_irqsave(&dbe_lock, flags);
        me->arch.dbe_list.next = dbe_list.next;
        me->arch.dbe_list.prev = &dbe_list;
        dbe_list.next->prev = &me->arch.dbe_list;
        dbe_list.next = &me->arch.dbe_list;
        spin_unlock_irqrestore(&dbe_lock, flags);
        break; // one table per module: its link can be on the list once
    }

    u32 e = me->arch.core_tramp_offset;
    u32 s = me->core_layout.size;
    void *base = me->core_layout.base;
    if (!(e < s && e % 4096 == 0 && base && !in_vmalloc_range(base)))
        return 0;

    if (module_phys_check(base, s)) {
        printk(KERN_ERR "resize_phys: check_phys failed ptr=%p size=%lu\n", base,
               (unsigned long)s);
    } else {
        struct module_phys_header *h = phys_header(base);
        if (h->size != s)
            printk(KERN_ERR "resize_phys: size mismatch ptr=%p caller=%lu stored=%lu\n", base,
                   (unsigned long)s, (unsigned long)h->size);
        u32 new_pages = pages_for(e);
        if (h->size < e) {
            printk(KERN_ERR "resize_phys: grow not supported ptr=%p new=%lu old=%lu\n", base,
                   (unsigned long)e, (unsigned long)h->size);
        } else if (h->pages < new_pages) {
            printk(KERN_ERR "resize_phys: page calc error ptr=%p new_pages=%u old_pages=%u\n",
                   base, new_pages, h->pages);
        } else {
            free_block_pages(virt_to_page(h), new_pages, h->pages);
            h->pages = new_pages;
            h->size = e;
        }
    }
    me->core_layout.size = e;
    return 0;
}

extern "C" void module_arch_cleanup(struct module *mod)
{
    struct mod_dbe_link *l = &mod->arch.dbe_list;
    if (!l->next || l->next == l)
        return;
    unsigned long flags;
    spin_lock_irqsave(&dbe_lock, flags);
    l->prev->next = l->next;
    l->next->prev = l->prev;
    l->next = l->prev = l;
    spin_unlock_irqrestore(&dbe_lock, flags);
}
