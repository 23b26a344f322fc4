// The kernel's symbol table, read from the program's own ELF file (/proc/self/exe; under the
// user-mode emulator that is the guest program), plus the symbols that loaded modules register.
#include "platform/kernel/kallsyms.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/module.h"
#include "platform/kernel/printk.h"

// Ends of the program's code, from the linker's default script.
extern "C" char __executable_start[];
extern "C" char etext[];

namespace {

// The name is borrowed: it points into kernel_table's strtab or module_syms' names and lives only
// as long as that buffer. addr is the run-time address.
struct ksym {
    unsigned long addr;
    unsigned long size;
    const char *name;
    int rank; // among symbols at one address the lowest rank names it: global, weak, local
};

// Filled once by kernel_syms. loaded means that a load was tried, not that it worked; after a
// failure count is 0 and searches simply find nothing.
struct kernel_table {
    bool loaded = false;
    ksym *syms = nullptr;
    unsigned int count = 0;
    char *strtab = nullptr;
};

// One registered module's table. The entry owns syms and names, which forget_module frees with it;
// mod is only borrowed, so a module must be unregistered before its record goes away.
struct module_syms {
    module_syms *next;
    struct module *mod;
    ksym *syms;
    unsigned int count;
    char *names;
};

// Guards g_kernel and g_modules. It is not recursive, so helpers that expect it held must not call
// the public lookups, which take it themselves.
std::mutex g_lock;
kernel_table g_kernel;
module_syms *g_modules;

// Compares addresses instead of subtracting them, since the difference of two unsigned longs may
// not fit an int.
int ksym_cmp(const void *a, const void *b)
{
    const ksym *x = (const ksym *)a, *y = (const ksym *)b;
    if (x->addr != y->addr)
        return x->addr < y->addr ? -1 : 1;
    return x->rank - y->rank;
}

// pread may return fewer bytes than asked, so this loops until the buffer is full. An error or an
// early end of file gives false.
bool read_at(int fd, void *buf, size_t len, off_t off)
{
    char *p = (char *)buf;
    while (len) {
        ssize_t n = pread(fd, p, len, off);
        if (n <= 0)
            return false;
        p += n;
        len -= n;
        off += n;
    }
    return true;
}

// Fills t from the file's section headers. On false, t may still hold buffers from a partial load;
// kernel_syms frees them.
template <class Ehdr, class Shdr, class Sym> bool load_elf(int fd, kernel_table &t)
{
    Ehdr eh;
    // The headers are read as a plain array of Shdr, so the file's entry size must match the
    // struct exactly.
    if (!read_at(fd, &eh, sizeof(eh), 0) || eh.e_shentsize != sizeof(Shdr) || !eh.e_shnum)
        return false;
    Shdr *sh = (Shdr *)calloc(eh.e_shnum, sizeof(Shdr));
    if (!sh)
        return false;
    bool ok = false;
    Sym *symv = nullptr;
    if (read_at(fd, sh, eh.e_shnum * sizeof(Shdr), eh.e_shoff)) {
        int symsec = -1;
        for (int i = 0; i < eh.e_shnum; i++)
            if (sh[i].sh_type == SHT_SYMTAB)
                symsec = i;
        // The dynamic symbols are a fallback for a program stripped of its full symbol table.
        if (symsec < 0)
            for (int i = 0; i < eh.e_shnum; i++)
                if (sh[i].sh_type == SHT_DYNSYM)
                    symsec = i;
        // In ELF, a symbol table's sh_link is the section index of its string table.
        if (symsec >= 0 && sh[symsec].sh_link < eh.e_shnum) {
            const Shdr &ss = sh[symsec];
            const Shdr &st = sh[ss.sh_link];
            size_t nsym = ss.sh_size / sizeof(Sym);
            symv = (Sym *)malloc(ss.sh_size + 1);
            t.strtab = (char *)malloc(st.sh_size + 1);
            // The extra element keeps the request above zero bytes, so an empty table is not
            // mistaken for a failed allocation.
            t.syms = (ksym *)malloc((nsym + 1) * sizeof(ksym));
            if (symv && t.strtab && t.syms && read_at(fd, symv, ss.sh_size, ss.sh_offset) &&
                read_at(fd, t.strtab, st.sh_size, st.sh_offset)) {
                // Ends the last name even if the file's string table lacks a terminator.
                t.strtab[st.sh_size] = 0;
                unsigned long anchor = 0;
                for (size_t i = 0; i < nsym; i++) {
                    const Sym &s = symv[i];
                    // The low four bits hold the type and the high four the binding: 0x12 is a
                    // global (1) function (2).
                    int type = s.st_info & 0xf, bind = s.st_info >> 4;
                    // Keeps functions and objects that have a size and a real section. Undefined
                    // symbols and reserved section indexes such as absolute values name no place
                    // in the loaded program.
                    if ((type != STT_FUNC && type != STT_OBJECT) || !s.st_size ||
                        s.st_shndx == SHN_UNDEF || s.st_shndx >= SHN_LORESERVE ||
                        s.st_name >= st.sh_size)
                        continue;
                    const char *name = t.strtab + s.st_name;
                    if (bind == STB_GLOBAL && !strcmp(name, "kallsyms_lookup_name"))
                        anchor = (unsigned long)s.st_value;
                    t.syms[t.count++] = {(unsigned long)s.st_value, (unsigned long)s.st_size,
                                         name, bind == STB_GLOBAL ? 0 : bind == STB_WEAK ? 1 : 2};
                }
                // A position-independent program is loaded away from its link addresses.
                unsigned long bias = anchor ? (unsigned long)&kallsyms_lookup_name - anchor : 0;
                // The anchor's link address against its running address gives the shift for all
                // symbols. Linked at 0x1200 and running at 0x401200, the bias is 0x400000, so a
                // symbol at 0x1300 moves to 0x401300. Without an anchor, addresses stay as linked.
                for (unsigned int i = 0; i < t.count; i++)
                    t.syms[i].addr += bias;
                qsort(t.syms, t.count, sizeof(ksym), ksym_cmp);
                ok = true;
            }
        }
    }
    free(symv);
    free(sh);
    return ok;
}

// Under g_lock.
kernel_table &kernel_syms()
{
    kernel_table &t = g_kernel;
    if (t.loaded)
        return t;
    // Set before the attempt, so a failed load is not repeated on each lookup.
    t.loaded = true;
    int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return t;
    unsigned char ident[EI_NIDENT];
    bool ok = false;
    if (read_at(fd, ident, sizeof(ident), 0) && !memcmp(ident, ELFMAG, SELFMAG)) {
        // The file's class must match the pointer size, as symbol addresses are compared with live
        // pointers.
        if (ident[EI_CLASS] == ELFCLASS64 && sizeof(void *) == 8)
            ok = load_elf<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(fd, t);
        else if (ident[EI_CLASS] == ELFCLASS32 && sizeof(void *) == 4)
            ok = load_elf<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(fd, t);
    }
    close(fd);
    if (!ok) {
        free(t.syms);
        free(t.strtab);
        t.syms = nullptr;
        t.strtab = nullptr;
        t.count = 0;
    }
    return t;
}

// The symbol of a sorted table holding addr.
const ksym *find_in(const ksym *syms, unsigned int count, unsigned long addr)
{
    // Finds the first entry above addr, so lo - 1 is the last one starting at or below it. With
    // starts 0x100, 0x200, 0x200, 0x300 and addr 0x210, lo ends at 3; last is 2 and first becomes
    // 1.
    unsigned int lo = 0, hi = count;
    while (lo < hi) {
        unsigned int mid = lo + (hi - lo) / 2;
        if (syms[mid].addr <= addr)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (!lo)
        return nullptr;
    unsigned int last = lo - 1, first = last;
    while (first > 0 && syms[first - 1].addr == syms[last].addr)
        first--;
    // Aliases are tried in rank order, so a global name beats a local one if both cover addr.
    // Symbols starting lower are not tried, even if they are large enough to reach addr.
    for (unsigned int i = first; i <= last; i++)
        if (addr - syms[i].addr < syms[i].size)
            return &syms[i];
    return nullptr;
}

// Under g_lock: the symbol holding addr and its module (NULL for the kernel).
const ksym *lookup(unsigned long addr, struct module **owner)
{
    for (module_syms *m = g_modules; m; m = m->next) {
        if (const ksym *s = find_in(m->syms, m->count, addr)) {
            *owner = m->mod;
            // The pointer is good only while g_lock is held, since unregistering the module frees
            // its table.
            return s;
        }
    }
    *owner = nullptr;
    kernel_table &t = kernel_syms();
    return find_in(t.syms, t.count, addr);
}

int sprint(char *buffer, unsigned long address, long symbol_offset, bool add_offset)
{
    unsigned long size, offset;
    char *modname;
    address += symbol_offset;
    const char *name = kallsyms_lookup(address, &size, &offset, &modname, buffer);
    if (!name)
        return snprintf_k(buffer, KSYM_SYMBOL_LEN, "0x%lx", address - symbol_offset);
    int len = strlen(buffer);
    // Undoes the shift used for the lookup. For a function at 0x1000 of size 0x20 and return
    // address 0x1020, the lookup uses 0x101f and finds offset 0x1f; subtracting -1 gives 0x20,
    // printed as +0x20/0x20.
    offset -= symbol_offset;
    if (add_offset)
        len += snprintf_k(buffer + len, KSYM_SYMBOL_LEN - len, "+%#lx/%#lx", offset, size);
    if (modname)
        len += snprintf_k(buffer + len, KSYM_SYMBOL_LEN - len, " [%s]", modname);
    return len;
}

// Under g_lock.
void forget_module(struct module *mod)
{
    // Walks the links rather than the entries, so the head needs no special case. Stopping at the
    // first match is enough because registration keeps one entry per module.
    for (module_syms **pp = &g_modules; *pp; pp = &(*pp)->next) {
        if ((*pp)->mod == mod) {
            module_syms *m = *pp;
            *pp = m->next;
            free(m->syms);
            free(m->names);
            free(m);
            return;
        }
    }
}

} // namespace

extern "C" const char *kallsyms_lookup(unsigned long addr, unsigned long *symbolsize,
                                       unsigned long *offset, char **modname, char *namebuf)
{
    std::lock_guard<std::mutex> g(g_lock);
    struct module *owner;
    const ksym *s = lookup(addr, &owner);
    if (!s)
        return nullptr;
    if (symbolsize)
        *symbolsize = s->size;
    if (offset)
        *offset = addr - s->addr;
    if (modname)
        *modname = owner ? owner->name : nullptr;
    // Copied under the lock, so the name outlives the module's table. Names longer than 127
    // characters are cut.
    strncpy(namebuf, s->name, KSYM_NAME_LEN - 1);
    namebuf[KSYM_NAME_LEN - 1] = 0;
    return namebuf;
}

extern "C" int kallsyms_lookup_size_offset(unsigned long addr, unsigned long *symbolsize,
                                           unsigned long *offset)
{
    // kallsyms_lookup always writes the name, so a scratch buffer is needed even though the caller
    // does not want it.
    char name[KSYM_NAME_LEN];
    return kallsyms_lookup(addr, symbolsize, offset, nullptr, name) ? 1 : 0;
}

extern "C" int lookup_symbol_name(unsigned long addr, char *symname)
{
    // Leaves an empty string, not stale bytes, when the lookup fails.
    symname[0] = 0;
    return kallsyms_lookup(addr, nullptr, nullptr, nullptr, symname) ? 0 : -ERANGE;
}

extern "C" unsigned long kallsyms_lookup_name(const char *name)
{
    std::lock_guard<std::mutex> g(g_lock);
    kernel_table &t = kernel_syms();
    const ksym *best = nullptr;
    // The table is sorted by address, so a name needs a full scan. Among equal names the lowest
    // rank wins, and within a rank the lowest address.
    for (unsigned int i = 0; i < t.count; i++)
        if (!strcmp(t.syms[i].name, name) && (!best || t.syms[i].rank < best->rank))
            best = &t.syms[i];
    if (best)
        return best->addr;
    for (module_syms *m = g_modules; m; m = m->next)
        for (unsigned int i = 0; i < m->count; i++)
            if (!strcmp(m->syms[i].name, name))
                return m->syms[i].addr;
    return 0;
}

extern "C" int sprint_symbol(char *buffer, unsigned long address)
{
    return sprint(buffer, address, 0, true);
}

extern "C" int sprint_symbol_no_offset(char *buffer, unsigned long address)
{
    return sprint(buffer, address, 0, false);
}

extern "C" int sprint_backtrace(char *buffer, unsigned long address)
{
    return sprint(buffer, address, -1, true);
}

extern "C" bool core_kernel_text(unsigned long addr)
{
    // The end is exclusive: an address equal to etext is not kernel text.
    return addr >= (unsigned long)__executable_start && addr < (unsigned long)etext;
}

extern "C" bool kernel_text_address(unsigned long addr)
{
    return core_kernel_text(addr) || is_module_text_address(addr);
}

int kallsyms_register_module(struct module *mod, const struct kallsyms_module_sym *syms,
                             unsigned int count)
{
    size_t names_len = 0;
    for (unsigned int i = 0; i < count; i++)
        names_len += strlen(syms[i].name) + 1;
    // All allocation and building happens before the lock is taken, so -ENOMEM leaves an earlier
    // registration of the module as it was.
    module_syms *m = (module_syms *)calloc(1, sizeof(*m));
    ksym *v = (ksym *)calloc(count + 1, sizeof(ksym));
    char *names = (char *)malloc(names_len + 1);
    if (!m || !v || !names) {
        free(m);
        free(v);
        free(names);
        return -ENOMEM;
    }
    char *p = names;
    for (unsigned int i = 0; i < count; i++) {
        size_t n = strlen(syms[i].name) + 1;
        memcpy(p, syms[i].name, n);
        v[i] = {syms[i].addr, syms[i].size, p, 0};
        p += n;
    }
    // Must come before the sizes are filled in, as they are derived from the next higher address.
    qsort(v, count, sizeof(ksym), ksym_cmp);
    // A symbol without a size reaches to the next one, the last one to the end of the core.
    unsigned long core_end = (unsigned long)mod->core_layout.base + mod->core_layout.size;
    // Unsized symbols at 0x100 and 0x140 with the core ending at 0x200 get sizes 0x40 and 0xc0. A
    // symbol whose size stays 0, such as the first of two unsized ones at one address, is found by
    // name but never by address.
    for (unsigned int i = 0; i < count; i++) {
        if (v[i].size)
            continue;
        if (i + 1 < count)
            v[i].size = v[i + 1].addr - v[i].addr;
        else if (v[i].addr < core_end)
            v[i].size = core_end - v[i].addr;
    }
    m->mod = mod;
    m->syms = v;
    m->count = count;
    m->names = names;
    std::lock_guard<std::mutex> g(g_lock);
    // Removing the old entry and linking the new one under a single lock means a lookup sees one
    // table or the other, never neither.
    forget_module(mod);
    m->next = g_modules;
    g_modules = m;
    return 0;
}

void kallsyms_unregister_module(struct module *mod)
{
    std::lock_guard<std::mutex> g(g_lock);
    forget_module(mod);
}

EXPORT_SYMBOL(kallsyms_lookup_name);
EXPORT_SYMBOL(sprint_symbol);
EXPORT_SYMBOL(sprint_symbol_no_offset);
