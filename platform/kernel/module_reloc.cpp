// The platform's MIPS relocations of module objects (REL form): 32-bit words, HI16/LO16 pairs,
// 16-bit branches; 26-bit jumps go to the architecture's handler.
#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/module_load_info.h"
#include "platform/kernel/module_loader.h"
#include "platform/kernel/printk.h"

namespace {

// A HI16 waits for the LO16 that carries the low half of its addend.
struct pending_hi16 {
    u32 *location;
    u32 value;
};

struct reloc_state {
    pending_hi16 hi[64];
    unsigned int nhi;
};

u32 rd(const u32 *p)
{
    u32 v;
    memcpy(&v, p, 4);
    return v;
}
void wr(u32 *p, u32 v) { memcpy(p, &v, 4); }

int apply_hi16(struct module *me, reloc_state &st, u32 *location, u32 v)
{
    if (st.nhi == ARRAY_SIZE(st.hi)) {
        printk(KERN_ERR "module %s: too many R_MIPS_HI16 relocations before their R_MIPS_LO16\n",
               me->name);
        return -ENOEXEC;
    }
    st.hi[st.nhi++] = {location, v};
    return 0;
}

int apply_lo16(struct module *me, reloc_state &st, u32 *location, u32 v)
{
    u32 insn = rd(location);
    s32 lo = (s16)(insn & 0xffff);
    for (unsigned int i = 0; i < st.nhi; i++) {
        if (st.hi[i].value != v) {
            printk(KERN_ERR "module %s: dangerous R_MIPS_LO16 relocation\n", me->name);
            st.nhi = 0;
            return -ENOEXEC;
        }
        u32 hinsn = rd(st.hi[i].location);
        // The full addend is the HI16's half shifted up plus the sign-extended LO16 half; the
        // high half is taken one higher when the low half will be read as negative.
        u32 val = ((hinsn & 0xffff) << 16) + (u32)lo + v;
        u32 hi = ((val >> 16) + ((val & 0x8000) != 0)) & 0xffff;
        wr(st.hi[i].location, (hinsn & ~0xffffu) | hi);
    }
    st.nhi = 0;
    wr(location, (insn & ~0xffffu) | ((v + (u32)lo) & 0xffff));
    return 0;
}

int apply_pc16(struct module *me, u32 *location, u32 v)
{
    u32 insn = rd(location);
    s32 off = (s32)(s16)(insn & 0xffff) * 4 + (s32)(v - kx_mod_addr(location));
    if ((off & 3) || off < -0x20000 || off > 0x1ffff) {
        printk(KERN_ERR "module %s: dangerous R_MIPS_PC16 relocation\n", me->name);
        return -ENOEXEC;
    }
    wr(location, (insn & ~0xffffu) | (((u32)off >> 2) & 0xffff));
    return 0;
}

int apply_rel_section(struct kx_load_info *info, unsigned int relsec, struct module *me)
{
    const Elf32_Shdr *rs = &info->sechdrs[relsec];
    const Elf32_Shdr *target = &info->sechdrs[rs->sh_info];
    const auto *rel = (const Elf32_Rel *)(info->hdr + rs->sh_offset);
    u32 n = rs->sh_size / sizeof(Elf32_Rel);
    reloc_state st{};
    for (u32 i = 0; i < n; i++) {
        Elf32_Rel r;
        memcpy(&r, &rel[i], sizeof(r));
        u32 type = ELF32_R_TYPE(r.r_info);
        u32 v = info->syms[ELF32_R_SYM(r.r_info)].st_value;
        auto *location = (u32 *)((char *)kx_mod_ptr(target->sh_addr) + r.r_offset);
        int err = 0;
        switch (type) {
        case R_MIPS_NONE:
            break;
        case R_MIPS_32:
            wr(location, rd(location) + v);
            break;
        case R_MIPS_26:
            if ((uintptr_t)location & 3) {
                printk(KERN_ERR "module %s: dangerous R_MIPS_26 relocation\n", me->name);
                return -ENOEXEC;
            }
            err = apply_r_mips_26(me, location, *location, v);
            break;
        case R_MIPS_HI16:
            err = apply_hi16(me, st, location, v);
            break;
        case R_MIPS_LO16:
            err = apply_lo16(me, st, location, v);
            break;
        case R_MIPS_PC16:
            err = apply_pc16(me, location, v);
            break;
        default:
            printk(KERN_ERR "module %s: Unknown relocation type %u\n", me->name, type);
            return -ENOEXEC;
        }
        if (err)
            return err;
    }
    if (st.nhi) {
        printk(KERN_ERR "module %s: R_MIPS_HI16 relocation without R_MIPS_LO16\n", me->name);
        return -ENOEXEC;
    }
    return 0;
}

} // namespace

int kx_apply_relocations(struct kx_load_info *info, struct module *mod)
{
    for (unsigned int i = 1; i < info->ehdr->e_shnum; i++) {
        const Elf32_Shdr *s = &info->sechdrs[i];
        if (s->sh_type != SHT_REL && s->sh_type != SHT_RELA)
            continue;
        if (!(info->sechdrs[s->sh_info].sh_flags & SHF_ALLOC))
            continue;
        if (s->sh_type == SHT_RELA) {
            printk(KERN_ERR "module %s: RELA relocations are not supported\n", mod->name);
            return -ENOEXEC;
        }
        int err = apply_rel_section(info, i, mod);
        if (err)
            return err;
    }
    return 0;
}
