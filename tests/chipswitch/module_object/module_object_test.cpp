// The switch-chip module as a loadable object: chipswitch.ko loaded from a file through the
// kernel's loader into physical or fallback module memory, its imports linked, its per-CPU export
// in a per-CPU block; in the mips build its code runs: both switch types registered, an instance
// made on a switch model and a register read through the module, then everything given back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "arch/mips/kernel/module.h"
#include "kx_chipswitch_module.h"
#include "platform/hw/bus.h"
#include "platform/hw/switch/switch_model.h"
#include "platform/kernel/bug.h"
#include "platform/kernel/export.h"
#include "platform/kernel/fs/vfs_api.h"
#include "platform/kernel/mm.h"
#include "platform/kernel/module_loader.h"
#include "platform/kernel/of.h"
#include "platform/kernel/percpu.h"
#include "platform/kernel/rcupdate.h"
#include "platform/kernel/slab.h"
#include "platform/kernel/vmalloc.h"
#include "platform/modules/switch.h"
#include "tests/support/log_capture.h"

namespace {

#ifndef KX_MIPS
int layout_only(struct module *, u32, bool) { return 0; }
#endif

bool fail_all(gfp_t, unsigned int, void *) { return true; }

struct mem_snapshot {
    unsigned long pages;
    u32 vm_areas;
    u32 vm_bytes;
    long kmallocs;
};
mem_snapshot mem_now()
{
    return {kx_pages_in_use(), kx_vmalloc_areas(), kx_vmalloc_bytes(), kx_kmalloc_live()};
}

// The object, copied into the VFS where the board keeps its modules.
void stage_object()
{
    std::vector<char> img;
    FILE *f = fopen(KX_CHIPSWITCH_KO, "rb");
    ASSERT_NE(nullptr, f) << KX_CHIPSWITCH_KO;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        img.insert(img.end(), buf, buf + n);
    fclose(f);
    kx_vfs_mkdir("/lib", 0755);
    kx_vfs_mkdir("/lib/modules", 0755);
    ASSERT_EQ((ssize_t)img.size(),
              kx_vfs_write_file("/lib/modules/chipswitch.ko", img.data(), img.size()));
}

// The 26-bit jumps of the core text: how many leave the core, and how many land on a slot of
// the core's trampoline area.
struct jump_census {
    unsigned int total, outside, to_slot;
};
jump_census census(const struct module *mod)
{
    jump_census c{};
    const auto *w = (const u32 *)mod->core_layout.base;
    u32 base = kx_mod_addr(w);
    for (unsigned int i = 0; i < mod->core_layout.text_size / 4; i++) {
        if ((w[i] >> 26) != 2 && (w[i] >> 26) != 3) // j, jal
            continue;
        c.total++;
        u32 target = ((kx_mod_addr(&w[i]) + 4) & 0xf0000000u) | ((w[i] & 0x03ffffffu) << 2);
        if (target < base || target >= base + mod->core_layout.size) {
            c.outside++;
            continue;
        }
        const u32 *slot = w + (target - base) / 4;
        if ((slot[0] >> 16) == 0x3c19 && (slot[1] >> 16) == 0x2739 && slot[2] == 0x03200008u)
            c.to_slot++;
    }
    return c;
}

void plain_mt7621_machine()
{
    kx_of_reset();
    struct device_node *root = kx_of_new_node(nullptr, "");
    static const char compat[] = "mediatek,mt7621-soc";
    kx_of_set_property(root, "compatible", compat, sizeof(compat));
}

#ifdef KX_MIPS
// The module's code at work: an MT7531 instance on a model, made by the framework through the
// module's type record (probe, reset, ports set-up), and one register read through its slot.
void run_module_code(const struct module *mod)
{
    struct switch_type *t7531 = switch_find_type(0x33);
    struct switch_type *t7621 = switch_find_type(0x0e);
    ASSERT_NE(nullptr, t7531);
    ASSERT_NE(nullptr, t7621);
    EXPECT_EQ(mod, __module_address((unsigned long)(uintptr_t)t7531));
    EXPECT_EQ(mod, __module_address((unsigned long)(uintptr_t)t7621));
    EXPECT_EQ(2026u, t7531->max_frame_size);
    EXPECT_EQ(2044u, t7621->max_frame_size);
    EXPECT_TRUE(is_module_text_address((unsigned long)(uintptr_t)t7531->reg_read));

    kx_switch_model model;
    ASSERT_EQ(0, kx_switch_model_init(&model, KX_SWITCH_MT7531));
    static const struct switch_port_fixture ports[] = {
        {"lan1", 0, 0}, {"lan2", 1, 0}, {"lan3", 2, 0}, {"lan4", 3, 0}, {"lan5", 4, 0},
    };
    struct switch_fixture fx = {
        .name = "switch0",
        .type_id = 0x33,
        .model = 39,
        .of_node = nullptr,
        .ports = ports,
        .port_count = 5,
        .mdio = &model.mdio,
    };
    struct switch_instance *sw = switch_create(&fx);
    ASSERT_NE(nullptr, sw);
    EXPECT_EQ(t7531, sw->type);

    kx_switch_set(&model, 0x701c, 0xdeadbeef);
    kx_switch_log_clear(&model);
    EXPECT_EQ(0xdeadbeefu, t7531->reg_read(sw, 0x701c));
    // Page, low half, high half: the module's MDIO batch reached the model.
    std::vector<kx_switch_access> frames = kx_switch_log_select(&model, KX_SW_MDIO);
    ASSERT_EQ(3u, frames.size());
    EXPECT_EQ(KX_BUS_WRITE, frames[0].dir);
    EXPECT_EQ(0x1c0u, frames[0].value);
    EXPECT_EQ(KX_BUS_READ, frames[1].dir);
    EXPECT_EQ(7, frames[1].reg);
    EXPECT_EQ(16, frames[2].reg);

    switch_destroy(sw);
    EXPECT_EQ(0u, switch_instance_count());
    kx_switch_model_destroy(&model);
}
#endif

class ChipswitchObject : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (!KX_CHIPSWITCH_KO_HAVE)
            GTEST_SKIP() << "no cross compiler: chipswitch.ko is not built";
#ifndef KX_MIPS
        // The host cannot run the objects' MIPS code, and the loader refuses to take a module
        // whose init did not run for live; these tests look at the layout, so they say so.
        kx_module_set_entry_hook(layout_only);
#endif
        plain_mt7621_machine();
        stage_object();
    }
    void TearDown() override { kx_page_alloc_fail_reset(); }
};

} // namespace

TEST_P(ChipswitchObject, LoadsRunsAndUnloadsLeavingNothingBehind)
{
    const bool fallback = GetParam();
    // The first free per-CPU block of the module's size: where its per-CPU data must go.
    void *pcpu_probe = __alloc_percpu(sizeof(u32), alignof(u32));
    ASSERT_NE(nullptr, pcpu_probe);
    free_percpu(pcpu_probe);
    const mem_snapshot start = mem_now();

    if (fallback)
        kx_page_alloc_fail_hook(fail_all, nullptr);
    struct module *mod = nullptr;
    log_reset();
    ASSERT_EQ(0, kx_load_module_file("/lib/modules/chipswitch.ko", nullptr, &mod))
        << log_text();
    kx_page_alloc_fail_reset();
    EXPECT_STREQ("chipswitch", mod->name);
    EXPECT_EQ(MODULE_STATE_LIVE, mod->state);
    EXPECT_EQ(mod, find_module("chipswitch"));
    // In the tree and of the kernel's version: no out-of-tree taint, no version complaint.
    EXPECT_EQ(0ul, mod->taints & (1ul << TAINT_OOT_MODULE));
    EXPECT_FALSE(log_contains("version magic"));

    // Physical blocks share the kernel's segment and jump straight to it; fallback blocks reach
    // it only through their own slots.
    u32 seg = kx_mod_board(kx_mod_addr(mod->core_layout.base)) & 0xf0000000u;
    jump_census jumps = census(mod);
    EXPECT_GT(jumps.total, 0u);
    if (fallback) {
        EXPECT_EQ(MODULE_FALLBACK_SEG0, seg);
        EXPECT_EQ(0u, jumps.outside);
        EXPECT_GT(jumps.to_slot, 0u);
    } else {
        EXPECT_EQ(KSEG0, seg);
        EXPECT_GT(jumps.outside, 0u);
        EXPECT_EQ(0u, jumps.to_slot);
    }

    // The per-CPU export is the module's per-CPU block: one zeroed copy per CPU.
    struct module *owner = nullptr;
    const struct kernel_symbol *cookie = find_symbol("mediatek_per_cpu_cookie", &owner, nullptr);
    ASSERT_NE(nullptr, cookie);
    EXPECT_EQ(mod, owner);
    EXPECT_EQ(pcpu_probe, cookie->addr);
    for (int cpu = 0; cpu < NR_CPUS; cpu++)
        EXPECT_EQ(0u, *per_cpu_ptr((u32 *)cookie->addr, cpu)) << cpu;
    EXPECT_EQ(nullptr, find_symbol("mediatek_fdb_set", nullptr, nullptr));

#ifdef KX_MIPS
    run_module_code(mod);
#endif

    ASSERT_EQ(0, kx_delete_module("chipswitch"));
    EXPECT_EQ(nullptr, find_module("chipswitch"));
    EXPECT_EQ(nullptr, find_symbol("mediatek_per_cpu_cookie", nullptr, nullptr));
#ifdef KX_MIPS
    EXPECT_EQ(nullptr, switch_find_type(0x33));
    EXPECT_EQ(nullptr, switch_find_type(0x0e));
    ASSERT_EQ(2u, switch_unregistered_count());
    EXPECT_EQ(0x33u, switch_unregistered_id(0));
    EXPECT_EQ(0x0eu, switch_unregistered_id(1));
#endif
    kx_rcu_run_grace_period();
    mem_snapshot end = mem_now();
    EXPECT_EQ(start.pages, end.pages);
    EXPECT_EQ(start.vm_areas, end.vm_areas);
    EXPECT_EQ(start.vm_bytes, end.vm_bytes);
    EXPECT_EQ(start.kmallocs, end.kmallocs);
    EXPECT_EQ(0u, kx_page_bad_states());
    EXPECT_EQ(0u, kx_vmalloc_bad_frees());
    void *pcpu_again = __alloc_percpu(sizeof(u32), alignof(u32));
    EXPECT_EQ(pcpu_probe, pcpu_again);
    free_percpu(pcpu_again);
}

#ifdef KX_MIPS
extern "C" const struct kernel_symbol __start_kx_ksymtab[] __attribute__((weak));
extern "C" const struct kernel_symbol __stop_kx_ksymtab[] __attribute__((weak));

// Module code reaches the kernel with a plain jal (or a slot that sets t9 only because it needs a
// register): an exported function that derives its gp from t9, as position-independent code
// does, would run with a wrong gp when the jump is direct.
TEST(KernelExports, NoneDerivesItsGlobalPointerFromT9)
{
    std::vector<std::string> pic;
    unsigned int count = 0;
    for (const kernel_symbol *s = __start_kx_ksymtab; s < __stop_kx_ksymtab; s++, count++) {
        u32 w[3];
        memcpy(w, s->addr, sizeof(w));
        if ((w[0] & 0xffff0000u) == 0x3c1c0000u && (w[1] & 0xffff0000u) == 0x279c0000u &&
            w[2] == 0x0399e021u) // lui gp / addiu gp, gp / addu gp, gp, t9
            pic.push_back(s->name);
    }
    EXPECT_GT(count, 0u);
    EXPECT_EQ(std::vector<std::string>{}, pic);
}
#endif

INSTANTIATE_TEST_SUITE_P(Memory, ChipswitchObject, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &i) {
                             return i.param ? "FallbackBlock" : "PhysicalBlock";
                         });
