// What the loader does for C++ module objects beyond placing code: static constructors run
// before the init, and per-CPU data that would need relocating is refused with nothing kept.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kx_chipswitch_module.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/kallsyms.h"
#include "platform/kernel/mm.h"
#include "platform/kernel/module_loader.h"
#include "platform/kernel/percpu.h"
#include "platform/kernel/rcupdate.h"
#include "platform/kernel/vmalloc.h"
#include "tests/support/log_capture.h"

namespace {

#ifndef KX_MIPS
int layout_only(struct module *, u32, bool) { return 0; }
#endif

std::vector<char> read_cxx_object(const char *stem)
{
    std::vector<char> out;
    std::string path = std::string(KX_CXXMOD_DIR) + "/" + stem + ".ko";
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        out.insert(out.end(), buf, buf + n);
    fclose(f);
    return out;
}

int load(const char *stem, struct module **out = nullptr)
{
    std::vector<char> img = read_cxx_object(stem);
    EXPECT_FALSE(img.empty()) << stem;
    std::string file = std::string(stem) + ".ko";
    return kx_load_module(img.data(), img.size(), file.c_str(), nullptr, out);
}

class CxxModule : public testing::Test {
protected:
    void SetUp() override
    {
        if (!KX_CHIPSWITCH_KO_HAVE)
            GTEST_SKIP() << "no cross compiler: the C++ module objects are not built";
#ifndef KX_MIPS
        // The host cannot run the objects' MIPS code, and the loader refuses to take a module
        // whose init did not run for live; these tests look at the layout, so they say so.
        kx_module_set_entry_hook(layout_only);
#endif
    }
};

} // namespace

TEST_F(CxxModule, ConstructorsRunBeforeTheInit)
{
    struct module *mod = nullptr;
    ASSERT_EQ(0, load("kxctor", &mod)) << log_text();
    int *seen = (int *)kallsyms_lookup_name("kxctor_seen");
    ASSERT_NE(nullptr, seen);
#ifdef KX_MIPS
    EXPECT_EQ(7, *seen); // the init checked it too: it fails without the constructor
#else
    EXPECT_EQ(0, *seen); // no MIPS code runs here, constructors included
#endif
    EXPECT_EQ(0, kx_delete_module("kxctor"));
}

TEST_F(CxxModule, PerCpuDataWithRelocationsIsRefused)
{
    void *pcpu_probe = __alloc_percpu(sizeof(void *), alignof(void *));
    free_percpu(pcpu_probe);
    unsigned long pages = kx_pages_in_use();
    u32 areas = kx_vmalloc_areas();
    log_reset();
    EXPECT_EQ(-ENOEXEC, load("kxpcpuref"));
    EXPECT_TRUE(log_contains("kxpcpuref: relocations in per-CPU data are not supported\n"));
    EXPECT_EQ(nullptr, find_module("kxpcpuref"));
    kx_rcu_run_grace_period();
    EXPECT_EQ(pages, kx_pages_in_use());
    EXPECT_EQ(areas, kx_vmalloc_areas());
    void *again = __alloc_percpu(sizeof(void *), alignof(void *));
    EXPECT_EQ(pcpu_probe, again);
    free_percpu(again);
}
