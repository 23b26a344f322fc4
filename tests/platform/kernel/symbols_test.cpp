// The symbol table behind %pS, the exported symbols of the kernel and of modules, and the
// by-name symbol get with its module references.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/kallsyms.h"
#include "platform/kernel/module.h"
#include "platform/kernel/printk.h"
#include "tests/support/log_capture.h"

extern "C" {
__attribute__((noinline)) int kx_sym_target(int x)
{
    asm volatile("" ::: "memory");
    return x * 3 + 1;
}
u32 kx_sym_table[8] = {1, 2, 3, 4, 5, 6, 7, 8};

__attribute__((noinline)) int kx_gpl_only(void) { return 7; }
int kx_shared_counter;
}
EXPORT_SYMBOL_GPL(kx_gpl_only);
EXPORT_SYMBOL(kx_shared_counter);

namespace {

std::string sym(const char *fmt, const void *p)
{
    char buf[KSYM_SYMBOL_LEN + 32];
    snprintf_k(buf, sizeof(buf), fmt, p);
    return buf;
}

unsigned long sym_size(const void *p)
{
    unsigned long size = 0, off = 0;
    kallsyms_lookup_size_offset((unsigned long)p, &size, &off);
    return size;
}

} // namespace

TEST(Kallsyms, KernelFunctionsAndObjects)
{
    const char *fn = (const char *)&kx_sym_target;
    unsigned long size = sym_size(fn);
    ASSERT_GT(size, 4u);
    char want[128];
    snprintf(want, sizeof(want), "kx_sym_target+0x4/%#lx", size);
    EXPECT_EQ(want, sym("%pS", fn + 4));
    snprintf(want, sizeof(want), "kx_sym_target+0x0/%#lx", size);
    EXPECT_EQ(want, sym("%pS", fn));
    EXPECT_EQ("kx_sym_target", sym("%ps", fn + 4));
    // %pB names the function a return address at its very end came from.
    snprintf(want, sizeof(want), "kx_sym_target+%#lx/%#lx", size, size);
    EXPECT_EQ(want, sym("%pB", fn + size));

    EXPECT_EQ(0, sym("%pS", &kx_sym_table[1]).find("kx_sym_table+0x4/0x"));
    EXPECT_EQ((unsigned long)&kx_sym_target, kallsyms_lookup_name("kx_sym_target"));
    EXPECT_EQ((unsigned long)&printk, kallsyms_lookup_name("printk"));
    EXPECT_EQ(0u, kallsyms_lookup_name("kx_no_such_symbol"));
    EXPECT_TRUE(core_kernel_text((unsigned long)fn));
    EXPECT_FALSE(core_kernel_text((unsigned long)&kx_sym_table));
}

TEST(Kallsyms, UnknownAddressPrintsHex)
{
    void *heap = malloc(64);
    char want[64];
    snprintf(want, sizeof(want), "0x%lx", (unsigned long)heap);
    EXPECT_EQ(want, sym("%pS", heap));
    EXPECT_EQ(want, sym("%ps", heap));
    EXPECT_EQ("0x0", sym("%pS", nullptr));
    free(heap);
}

TEST(Kallsyms, ModuleSymbols)
{
    struct module mod;
    module_record_init(&mod, "fakemod");
    char *base = (char *)malloc(256);
    mod.core_layout.base = base;
    mod.core_layout.size = 256;
    const kallsyms_module_sym syms[] = {
        {(unsigned long)base + 0x40, 0, "fake_tail"},
        {(unsigned long)base, 0x40, "fake_fn"},
    };
    ASSERT_EQ(0, kallsyms_register_module(&mod, syms, 2));
    EXPECT_EQ("fake_fn+0x10/0x40 [fakemod]", sym("%pS", base + 0x10));
    EXPECT_EQ("fake_tail+0x10/0xc0 [fakemod]", sym("%pS", base + 0x50));
    EXPECT_EQ("fake_fn [fakemod]", sym("%ps", base + 0x3f));
    EXPECT_EQ((unsigned long)base + 0x40, kallsyms_lookup_name("fake_tail"));
    char *modname = nullptr;
    char name[KSYM_NAME_LEN];
    EXPECT_STREQ("fake_fn", kallsyms_lookup((unsigned long)base + 1, nullptr, nullptr, &modname,
                                            name));
    EXPECT_STREQ("fakemod", modname);

    kallsyms_unregister_module(&mod);
    char want[64];
    snprintf(want, sizeof(want), "0x%lx", (unsigned long)base + 0x10);
    EXPECT_EQ(want, sym("%pS", base + 0x10));
    EXPECT_EQ(0u, kallsyms_lookup_name("fake_tail"));
    free(base);
}

TEST(Exports, KernelTable)
{
    struct module *owner = (struct module *)1;
    bool gpl = false;
    const kernel_symbol *s = find_symbol("kx_gpl_only", &owner, &gpl);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ((void *)&kx_gpl_only, s->addr);
    EXPECT_EQ(nullptr, owner);
    EXPECT_TRUE(gpl);
    ASSERT_NE(nullptr, find_symbol("kx_shared_counter", nullptr, &gpl));
    EXPECT_FALSE(gpl);
    EXPECT_EQ(nullptr, find_symbol("kx_no_such_symbol", nullptr, nullptr));

    EXPECT_EQ((void *)&printk, __symbol_get("printk"));
    EXPECT_EQ(&kx_shared_counter, symbol_get(kx_shared_counter));
    symbol_put(kx_shared_counter);
    EXPECT_EQ(nullptr, __symbol_get("kx_no_such_symbol"));
}

namespace {

int provider_value = 41;

struct ModuleWithExports : testing::Test {
    struct module mod;
    kernel_symbol exports[1] = {{"provider_fn", &provider_value, 0, nullptr}};

    void SetUp() override
    {
        module_record_init(&mod, "provider");
        ASSERT_EQ(0, module_list_add(&mod));
        ASSERT_EQ(0, module_add_exports(&mod, exports, 1));
    }
    void TearDown() override
    {
        module_remove_exports(&mod);
        module_list_del(&mod);
    }
};

} // namespace

TEST_F(ModuleWithExports, SymbolGetHonoursTheOwnerState)
{
    struct Case { module_state state; bool handed_out; };
    const Case cases[] = {
        {MODULE_STATE_UNFORMED, false},
        {MODULE_STATE_COMING, false},
        {MODULE_STATE_LIVE, true},
        {MODULE_STATE_GOING, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        mod.state = c.state;
        int before = module_refcount(&mod);
        void *p = __symbol_get("provider_fn");
        EXPECT_EQ(c.handed_out ? (void *)&provider_value : nullptr, p);
        EXPECT_EQ(before + (c.handed_out ? 1 : 0), module_refcount(&mod));
        if (p) {
            __symbol_put("provider_fn");
            EXPECT_EQ(before, module_refcount(&mod));
        }
    }
}

TEST_F(ModuleWithExports, ReferencesCountAndLookupNamesTheOwner)
{
    mod.state = MODULE_STATE_LIVE;
    ASSERT_NE(nullptr, __symbol_get("provider_fn"));
    ASSERT_NE(nullptr, __symbol_get("provider_fn"));
    EXPECT_EQ(2, module_refcount(&mod));
    EXPECT_EQ(-EWOULDBLOCK, try_stop_module(&mod));
    EXPECT_EQ(MODULE_STATE_LIVE, mod.state);
    __symbol_put("provider_fn");
    __symbol_put("provider_fn");
    EXPECT_EQ(0, module_refcount(&mod));

    struct module *owner = nullptr;
    bool gpl = true;
    ASSERT_NE(nullptr, find_symbol("provider_fn", &owner, &gpl));
    EXPECT_EQ(&mod, owner);
    EXPECT_FALSE(gpl);

    module_remove_exports(&mod);
    EXPECT_EQ(nullptr, find_symbol("provider_fn", nullptr, nullptr));
}

TEST_F(ModuleWithExports, DuplicateExportsAreRefused)
{
    struct module other;
    module_record_init(&other, "copycat");
    ASSERT_EQ(0, module_list_add(&other));
    other.state = MODULE_STATE_LIVE;
    mod.state = MODULE_STATE_LIVE;
    const kernel_symbol dup_module[] = {{"provider_fn", &provider_value, 0, nullptr}};
    const kernel_symbol dup_kernel[] = {{"printk", (void *)&printk, 0, nullptr}};
    EXPECT_EQ(-ENOEXEC, module_add_exports(&other, dup_module, 1));
    EXPECT_TRUE(log_contains("copycat: exports duplicate symbol provider_fn (owned by provider)\n"));
    EXPECT_EQ(-ENOEXEC, module_add_exports(&other, dup_kernel, 1));
    EXPECT_TRUE(log_contains("copycat: exports duplicate symbol printk (owned by kernel)\n"));
    EXPECT_EQ(0u, other.num_syms);
    module_list_del(&other);
}

TEST(Exports, SymbolPutOfAnUnknownSymbolIsABug)
{
    EXPECT_DEATH(__symbol_put("kx_no_such_symbol"), "kernel BUG at platform/kernel/export.cpp");
}
