// The module loader with real MIPS objects: placement in physical or fallback memory, direct and
// trampolined 26-bit jumps (run on the CPU in the mips build), exports, parameters, init and exit,
// the deferred init free, /proc/modules, insmod/rmmod, and bad objects leaving nothing behind.
#include <gtest/gtest.h>

#include <cstring>

#include "arch/mips/kernel/module.h"
#include "platform/boot/init_commands.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/fs/vfs_api.h"
#include "platform/kernel/kallsyms.h"
#include "platform/kernel/mm.h"
#include "platform/kernel/rcupdate.h"
#include "platform/kernel/vmalloc.h"
#include "tests/platform/kernel/fs/fs_test_util.h"
#include "tests/platform/kernel/module_loader/module_loader_fixture.h"
#include "tests/support/log_capture.h"

namespace {

bool fail_all(gfp_t, unsigned int, void *) { return true; }

int *module_int(const char *name) { return (int *)kallsyms_lookup_name(name); }

#ifndef KX_MIPS
// The host cannot run the objects' MIPS code: this stands in for kxhello's init, which fails
// with its parameter.
int host_entry(struct module *mod, u32, bool is_init)
{
    if (is_init && !strcmp(mod->name, "kxhello"))
        return -*module_int("kxhello_fail");
    return 0;
}
#endif

class ModuleLoader : public testing::Test {
protected:
    void SetUp() override
    {
        g_probe = {};
#ifndef KX_MIPS
        kx_module_set_entry_hook(host_entry);
#endif
        start = mem_now();
    }
    void TearDown() override { kx_page_alloc_fail_reset(); }

    int load(const char *stem, const char *args = nullptr, struct module **out = nullptr)
    {
        std::vector<char> img = read_object(stem);
        EXPECT_FALSE(img.empty()) << stem;
        std::string file = std::string(stem) + ".ko";
        return kx_load_module(img.data(), img.size(), file.c_str(), args, out);
    }

    mem_snapshot start;
};

// Every jal of the core text goes to the kernel: straight when the module shares its segment,
// through a slot of the module's own area when it does not.
void expect_kernel_calls(const struct module *mod, bool via_slots)
{
    auto sites = jals_in(mod, mod->core_layout, mod->core_layout.text_size);
    ASSERT_FALSE(sites.empty());
    u32 probe = kx_mod_addr((const void *)&kx_probe_call);
    for (const jal_site &s : sites) {
        EXPECT_EQ(via_slots, s.via_slot);
        u32 to = s.via_slot ? s.slot_target : s.target;
        EXPECT_EQ(KSEG0, kx_mod_board(to) & 0xf0000000u);
#ifdef KX_MIPS
        EXPECT_TRUE(to == probe || to == kx_mod_addr((const void *)&kx_probe_exit));
#else
        (void)probe;
#endif
    }
}

} // namespace

TEST_F(ModuleLoader, PhysicalBlockCallsTheKernelDirectly)
{
    struct module *mod = nullptr;
    ASSERT_EQ(0, load("kxhello", "kxhello_bias=9", &mod));
    EXPECT_EQ(MODULE_STATE_LIVE, mod->state);
    EXPECT_EQ(mod, find_module("kxhello"));
    EXPECT_EQ(KSEG0, kx_host_to_board(mod->core_layout.base) & 0xf0000000u);
    EXPECT_EQ(9, *module_int("kxhello_bias"));
    expect_kernel_calls(mod, false);
#ifdef KX_MIPS
    EXPECT_TRUE(log_contains("kxhello: init bias=9\n"));
    EXPECT_EQ(1, g_probe.calls);
    EXPECT_EQ(0x11111111, g_probe.args[0]);
    EXPECT_EQ(0x22222222, g_probe.args[1]);
    EXPECT_EQ(0x33333333, g_probe.args[2]);
    EXPECT_EQ(9, g_probe.args[3]);
    EXPECT_TRUE(g_probe.ra_in_module);
    EXPECT_EQ(3u, g_probe.call_insn >> 26);
    EXPECT_EQ(0x66666666 + 9, *module_int("kxhello_result"));
#endif
    // The export is the module's, and callable.
    struct module *owner = nullptr;
    const struct kernel_symbol *ks = find_symbol("kxhello_twice", &owner, nullptr);
    ASSERT_NE(nullptr, ks);
    EXPECT_EQ(mod, owner);
#ifdef KX_MIPS
    EXPECT_EQ(2 * (10 + 11 + 12 + 13), ((int (*)(int))ks->addr)(10));
    EXPECT_EQ(13, g_probe.args[3]);
#endif
    // The init block goes after a grace period, with its size.
    EXPECT_EQ(nullptr, mod->init_layout.base);
    u32 core_pages = (mod->core_layout.size + 4111) / 4096;
    log_reset();
    kx_rcu_run_grace_period();
    EXPECT_EQ(start.pages + core_pages, kx_pages_in_use());
    EXPECT_EQ("", log_text());

    EXPECT_EQ(0, kx_delete_module("kxhello"));
    EXPECT_EQ(nullptr, find_module("kxhello"));
    EXPECT_EQ(nullptr, find_symbol("kxhello_twice", nullptr, nullptr));
#ifdef KX_MIPS
    EXPECT_EQ(1, g_probe.exit_calls);
    EXPECT_EQ(0x66666666 + 9, g_probe.exit_code);
#endif
    EXPECT_TRUE(mem_now() == start);
    EXPECT_EQ(0u, kx_page_bad_states());
    EXPECT_EQ(-ENOENT, kx_delete_module("kxhello"));
}

TEST_F(ModuleLoader, FallbackBlockReachesTheKernelThroughTrampolines)
{
    kx_page_alloc_fail_hook(fail_all, nullptr);
    struct module *mod = nullptr;
    ASSERT_EQ(0, load("kxhello", nullptr, &mod));
    EXPECT_EQ(MODULE_FALLBACK_SEG0, kx_host_to_board(mod->core_layout.base) & 0xf0000000u);
    expect_kernel_calls(mod, true);
#ifdef KX_MIPS
    // The slot keeps the jal's return address and the arguments; only t9 changes.
    EXPECT_EQ(4, g_probe.args[3]);
    EXPECT_EQ(0x33333333, g_probe.args[2]);
    EXPECT_TRUE(g_probe.ra_in_module);
    EXPECT_EQ(3u, g_probe.call_insn >> 26);
    auto *ks = find_symbol("kxhello_twice", nullptr, nullptr);
    EXPECT_EQ(2 * (1 + 2 + 3 + 4), ((int (*)(int))ks->addr)(1));
    EXPECT_EQ(1, g_probe.args[0]);
    EXPECT_EQ(4, g_probe.args[3]);
    const char *core = (const char *)mod->core_layout.base;
    EXPECT_TRUE(g_probe.ra > (uintptr_t)core &&
                g_probe.ra <= (uintptr_t)core + mod->core_layout.text_size);
#endif
    kx_rcu_run_grace_period();
    EXPECT_EQ(0, kx_delete_module("kxhello"));
    EXPECT_TRUE(mem_now() == start);
}

TEST_F(ModuleLoader, TrampolineToATargetWithBit15Set)
{
    // A kernel routine at an address whose low half has bit 15 set: v0 = a0 + a1 + a2 + a3.
    struct page *pg = alloc_pages(GFP_KERNEL, 4);
    ASSERT_NE(nullptr, pg);
    u32 *code = (u32 *)((char *)page_address(pg) + 0x8010);
    const u32 stub[] = {0x00851021u, 0x00461021u, 0x03e00008u, 0x00471021u};
    memcpy(code, stub, sizeof(stub));
    __builtin___clear_cache((char *)code, (char *)code + sizeof(stub));
    static struct module prov;
    module_record_init(&prov, "kxprov");
    prov.state = MODULE_STATE_LIVE;
    ASSERT_EQ(0, module_list_add(&prov));
    static struct kernel_symbol sym;
    sym = {"kx_bit15_target", code, 0, &prov};
    ASSERT_EQ(0, module_add_exports(&prov, &sym, 1));
    mem_snapshot before = mem_now();

    kx_page_alloc_fail_hook(fail_all, nullptr);
    struct module *mod = nullptr;
    ASSERT_EQ(0, load("kxfar", nullptr, &mod));
    kx_page_alloc_fail_reset();
    u32 t = kx_mod_addr(code);
    ASSERT_TRUE(t & 0x8000u);
    auto sites = jals_in(mod, mod->core_layout, mod->core_layout.text_size);
    ASSERT_EQ(1u, sites.size());
    EXPECT_TRUE(sites[0].via_slot);
    EXPECT_EQ(t, sites[0].slot_target);
    const u32 *slot = (const u32 *)kx_mod_ptr(sites[0].target);
    EXPECT_EQ(0x3c190000u | (((t >> 16) + 1) & 0xffff), slot[0]);
    EXPECT_EQ(1, module_refcount(&prov));
    kx_proc_modules_init();
    EXPECT_NE(std::string::npos, read_text("/proc/modules").find("kxprov 0 1 kxfar, Live"))
        << read_text("/proc/modules");
#ifdef KX_MIPS
    EXPECT_EQ(10, *module_int("kxfar_init_result"));
    auto *ks = find_symbol("kxfar_core", nullptr, nullptr);
    EXPECT_EQ(3 + 6 + 9 + 12, ((int (*)(int))ks->addr)(3));
#endif
    kx_rcu_run_grace_period();
    EXPECT_EQ(0, kx_delete_module("kxfar"));
    EXPECT_EQ(0, module_refcount(&prov));
    EXPECT_TRUE(mem_now() == before);
}

TEST_F(ModuleLoader, ModulesUseEachOthersExports)
{
    ASSERT_EQ(0, load("kxhello"));
    ASSERT_EQ(-EEXIST, load("kxhello"));
    ASSERT_EQ(0, load("kxuser"));
#ifdef KX_MIPS
    EXPECT_EQ(2 * (5 + 6 + 7 + 8), *module_int("kxuser_result"));
#endif
    kx_proc_modules_init();
    std::string text = read_text("/proc/modules");
    struct module *hello = find_module("kxhello"), *user = find_module("kxuser");
    char want[160];
    snprintf(want, sizeof(want), "kxuser %u 0 - Live 0x%08x (O)\nkxhello %u 1 kxuser, Live 0x%08x (O)\n",
             user->core_layout.size, kx_host_to_board(user->core_layout.base),
             hello->core_layout.size + hello->init_layout.size,
             kx_host_to_board(hello->core_layout.base));
    EXPECT_EQ(want, text);
    EXPECT_EQ(-EWOULDBLOCK, kx_delete_module("kxhello"));
    EXPECT_EQ(0, kx_delete_module("kxuser"));
    EXPECT_EQ(0, kx_delete_module("kxhello"));
    EXPECT_EQ("", read_text("/proc/modules"));
    kx_rcu_run_grace_period();
    EXPECT_TRUE(mem_now() == start);
}

TEST_F(ModuleLoader, FailingInitFreesEverything)
{
    EXPECT_EQ(-22, load("kxhello", "kxhello_fail=22"));
    EXPECT_EQ(nullptr, find_module("kxhello"));
    EXPECT_EQ(nullptr, find_symbol("kxhello_twice", nullptr, nullptr));
    EXPECT_EQ(0u, kallsyms_lookup_name("kxhello_bias"));
    kx_rcu_run_grace_period();
    EXPECT_TRUE(mem_now() == start);
}

TEST_F(ModuleLoader, CoreJumpIntoInitOfAnotherSegmentOverflows)
{
    // Core from pages, init from the fallback: the core's jump to its init helper needs a slot
    // that nothing reserved.
    static int calls;
    calls = 0;
    kx_page_alloc_fail_hook([](gfp_t, unsigned int, void *) { return ++calls > 1; }, nullptr);
    log_reset();
    EXPECT_EQ(-ENOEXEC, load("kxself"));
    EXPECT_TRUE(log_contains("module kxself: relocation overflow\n"));
    kx_page_alloc_fail_reset();
    EXPECT_TRUE(mem_now() == start);
    // Both in the kernel segment: a direct jump, and the core layout keeps its unrounded size.
    struct module *mod = nullptr;
    ASSERT_EQ(0, load("kxself", nullptr, &mod));
    EXPECT_NE(0u, mod->core_layout.size % 4096);
    EXPECT_EQ(mod->core_layout.size, mod->arch.core_tramp_offset);
    kx_rcu_run_grace_period();
    EXPECT_EQ(0, kx_delete_module("kxself"));
    EXPECT_TRUE(mem_now() == start);
}

TEST_F(ModuleLoader, EmptyInitSectionGetsAnAddressOfTheModule)
{
    struct module *mod = nullptr;
    ASSERT_EQ(0, load("kxempty", nullptr, &mod));
    // The core word points at the empty init section: into module memory, never near zero.
    u32 ref = *(u32 *)kallsyms_lookup_name("kxempty_ref");
    EXPECT_NE(0u, kx_mod_board(ref) & 0xf0000000u) << std::hex << ref;
    EXPECT_EQ(0, kx_delete_module("kxempty"));
    kx_rcu_run_grace_period();
    EXPECT_TRUE(mem_now() == start);
}

TEST_F(ModuleLoader, BadObjectsGiveClearErrorsAndLeaveNothing)
{
    std::vector<char> good = read_object("kxhello");
    ASSERT_FALSE(good.empty());
    auto ehdr = [](std::vector<char> &i) { return (Elf32_Ehdr *)i.data(); };
    auto first_rel = [](std::vector<char> &i) {
        Elf32_Shdr *s = section_named(i, ".rel.text");
        return (Elf32_Rel *)(i.data() + s->sh_offset);
    };
    struct Case {
        const char *what;
        void (*mutate)(std::vector<char> &);
        int err;
        const char *line;
    };
    static decltype(ehdr) eh = ehdr;
    static decltype(first_rel) fr = first_rel;
    const Case cases[] = {
        {"header cut", [](std::vector<char> &i) { i.resize(30); }, -ENOEXEC, "truncated header"},
        {"half the file", [](std::vector<char> &i) { i.resize(i.size() / 2); }, -ENOEXEC,
         "section headers outside the file"},
        {"last byte gone", [](std::vector<char> &i) { i.pop_back(); }, -ENOEXEC,
         "section headers outside the file"},
        {"not ELF", [](std::vector<char> &i) { i[1] = 'X'; }, -ENOEXEC, "not a little-endian"},
        {"other machine", [](std::vector<char> &i) { eh(i)->e_machine = 3; }, -ENOEXEC,
         "not a little-endian"},
        {"names index", [](std::vector<char> &i) { eh(i)->e_shstrndx = 0x7fff; }, -ENOEXEC,
         "no section name table"},
        {"section offset",
         [](std::vector<char> &i) { section_named(i, ".text")->sh_offset = 0x7ffffff0; },
         -ENOEXEC, "section outside the file"},
        {"relocated symbol",
         [](std::vector<char> &i) { fr(i)->r_info = (0xffffu << 8) | R_MIPS_26; }, -ENOEXEC,
         "relocation of a symbol that does not exist"},
        {"relocation offset", [](std::vector<char> &i) { fr(i)->r_offset = 0x100000; }, -ENOEXEC,
         "relocation outside its section"},
        {"unknown relocation",
         [](std::vector<char> &i) { fr(i)->r_info = (fr(i)->r_info & ~0xffu) | 7; }, -ENOEXEC,
         "module kxhello: Unknown relocation type 7\n"},
        {"no modinfo",
         [](std::vector<char> &i) {
             Elf32_Shdr *s = section_named(i, ".modinfo");
             auto *h = eh(i);
             auto *sh = (Elf32_Shdr *)(i.data() + h->e_shoff);
             i[sh[h->e_shstrndx].sh_offset + s->sh_name + 1] = 'x';
         },
         -ENOEXEC, "kxhello: no version magic\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<char> img = good;
        c.mutate(img);
        log_reset();
        EXPECT_EQ(c.err, kx_load_module(img.data(), img.size(), "kxhello.ko", nullptr, nullptr));
        EXPECT_TRUE(log_contains(c.line)) << log_text();
        EXPECT_EQ(nullptr, find_module("kxhello"));
        EXPECT_TRUE(mem_now() == start);
    }

    log_reset();
    EXPECT_EQ(-ENOENT, load("kxmissing"));
    EXPECT_TRUE(log_contains("kxmissing: Unknown symbol kx_no_such_function (err -2)\n"));
    EXPECT_EQ(-ENOEXEC, load("kxbadmagic"));
    EXPECT_TRUE(log_contains("kxbadmagic: version magic '5.6.3 SMP mod_unload MIPS32_R2 ' "
                             "should be '5.6.3 SMP mod_unload MIPS32_R2 32BIT '\n"));
    // No memory at all.
    kx_page_alloc_fail_hook(fail_all, nullptr);
    kx_vmalloc_fail_next(1);
    EXPECT_EQ(-ENOMEM, load("kxhello"));
    kx_vmalloc_fail_reset();
    kx_page_alloc_fail_reset();
    EXPECT_EQ(nullptr, module_list_first());
    EXPECT_TRUE(mem_now() == start);
}

TEST_F(ModuleLoader, InsmodAndRmmodCommands)
{
    std::vector<char> img = read_object("kxhello");
    kx_vfs_mkdir("/lib", 0755);
    ASSERT_EQ((ssize_t)img.size(), kx_vfs_write_file("/lib/kxhello.ko", img.data(), img.size()));
    kx_proc_modules_init();
    static std::string out;
    out.clear();
    auto sink = [](const char *t) { out += t; };
    const kx_init_command *insmod = kx_init_find_command("insmod");
    const kx_init_command *rmmod = kx_init_find_command("rmmod");
    ASSERT_TRUE(insmod && rmmod);
    char a0[] = "insmod", a1[] = "/lib/kxhello.ko", a2[] = "kxhello_bias=3", a3[] = "nosuch=1";
    char *argv[] = {a0, a1, a2, a3};
    log_reset();
    EXPECT_EQ(0, insmod->fn(4, argv, sink));
    EXPECT_EQ(3, *module_int("kxhello_bias"));
    EXPECT_TRUE(log_contains("kxhello: unknown parameter 'nosuch' ignored\n"));
    EXPECT_EQ(0u, read_text("/proc/modules").find("kxhello "));
    char r0[] = "rmmod", r1[] = "kxhello";
    char *rargv[] = {r0, r1};
    EXPECT_EQ(0, rmmod->fn(2, rargv, sink));
    EXPECT_EQ(-ENOENT, rmmod->fn(2, rargv, sink));
    char m1[] = "/lib/none.ko";
    char *margv[] = {a0, m1};
    EXPECT_EQ(-ENOENT, insmod->fn(2, margv, sink));
    EXPECT_EQ("rmmod: cannot remove 'kxhello': error -2\n"
              "insmod: cannot insert '/lib/none.ko': error -2\n",
              out);
    kx_rcu_run_grace_period();
    EXPECT_TRUE(mem_now() == start);
}
