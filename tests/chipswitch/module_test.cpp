// Module entry and exit, the type records, the EN7523 retargeting and the module information.
#include <gtest/gtest.h>

#include <elf.h>
#include <link.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "platform/kernel/export.h"
#include "platform/kernel/gpio.h"
#include "tests/chipswitch/chipswitch_fixture.h"

// Checks the module's entry and exit against the registry of switch types, then what the two
// registered type records hold, and last the metadata linked into the test program itself. The
// machine is set up before init_module runs, because loading fits the records to it: a null
// compatible string leaves the plain functions in place, "econet,en7523" swaps in others. Two
// tests go on to create switches, to see what unloading does to live instances and what a probe
// takes from the device tree. The metadata test needs no machine, as it reads the program's own
// ELF file and its symbol records.
TEST(ChipswitchModule, LoadRegistersBothTypesAndUnloadRemovesThemMt7531First)
{
    bench_machine(nullptr);
    ASSERT_EQ(0, init_module());
    EXPECT_EQ(&mediatek_mt7531_type, switch_find_type(0x33));
    EXPECT_EQ(&mediatek_mt7621_type, switch_find_type(0x0e));

    cleanup_module();
    EXPECT_EQ(nullptr, switch_find_type(0x33));
    EXPECT_EQ(nullptr, switch_find_type(0x0e));
    // The ids are kept in the order they were unregistered, so 0x33 at index 0 pins that the
    // MT7531 type goes first.
    ASSERT_EQ(2u, switch_unregistered_count());
    EXPECT_EQ(0x33u, switch_unregistered_id(0));
    EXPECT_EQ(0x0eu, switch_unregistered_id(1));
}

TEST(ChipswitchModule, RecordsCarryTheirConstantsListsAndOperations)
{
    bench_machine(nullptr);
    ASSERT_EQ(0, init_module());
    // Holds only the values in which the two records differ. What the loop compares with a fixed
    // value has to be the same in both.
    struct Case {
        const struct switch_type *t;
        u32 id, max_frame;
        void (*reset)(struct switch_instance *);
        int (*ports_init)(struct switch_instance *);
    };
    const Case cases[] = {
        {&mediatek_mt7531_type, 0x33, 2026, mediatek_reset_mt7531, mediatek_ports_init_mt7531},
        {&mediatek_mt7621_type, 0x0e, 2044, mediatek_reset, mediatek_ports_init},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        const struct switch_type *t = c.t;
        EXPECT_EQ(c.id, t->type_id);
        EXPECT_EQ((std::vector<u32>{1, 4, 1, 0, 8, 0}),
                  (std::vector<u32>{t->fw_const1, t->fw_const2, t->fw_const3, t->fw_const4,
                                    t->fw_const5, t->fw_const6}));
        EXPECT_EQ(c.max_frame, t->max_frame_size);
        EXPECT_EQ(sizeof(struct mediatek_priv), t->priv_size);
        EXPECT_EQ((const void *)mediatek_mib_list, (const void *)t->mib_list);
        EXPECT_EQ(&mediatek_phy_ops, t->phy_ops);
        EXPECT_EQ(&phy_default_ops, t->phy_ops->parent);
        EXPECT_EQ(mediatek_probe, t->probe);
        EXPECT_EQ(c.reset, t->reset);
        EXPECT_EQ(c.ports_init, t->ports_init);
        EXPECT_EQ(mediatek_reg_read, t->reg_read);
        EXPECT_EQ(mediatek_reg_write, t->reg_write);
        EXPECT_EQ(mediatek_mib_poll, t->mib_poll);
        EXPECT_EQ(mediatek_op_nop, t->nop);
        EXPECT_EQ(mediatek_fdb_set, t->fdb_set);
        EXPECT_EQ(mediatek_dump, t->dump);
        // Slots the records leave empty.
        const void *empty[] = {(void *)t->slot3, (void *)t->slot5, (void *)t->slot26,
                               (void *)t->slot28, (void *)t->slot32, (void *)t->slot36,
                               (void *)t->slot40, (void *)t->slot45};
        // The slots have different function types, so they are cast to plain pointers to go
        // through one loop.
        for (const void *slot : empty)
            EXPECT_EQ(nullptr, slot);
    }
    // There is one mediatek_reg_ops for both types, so it is checked outside the loop. It has to
    // name the same pair as the records do on this machine.
    EXPECT_EQ(mediatek_reg_write, mediatek_reg_ops.write);
    EXPECT_EQ(mediatek_reg_read, mediatek_reg_ops.read);
}

TEST(ChipswitchModule, En7523MachineRetargetsOnlyTheMt7621Record)
{
    // No switch is created in this test, so the new functions can only come from init_module: the
    // choice is made at load and not at probe.
    bench_machine("econet,en7523");
    ASSERT_EQ(0, init_module());
    const struct switch_type *t = &mediatek_mt7621_type;
    EXPECT_EQ(mediatek_probe_en7523, t->probe);
    EXPECT_EQ(mediatek_reset_en7523, t->reset);
    EXPECT_EQ(mediatek_ports_init_en7523, t->ports_init);
    EXPECT_EQ(mediatek_mib_poll_en7523, t->mib_poll);
    EXPECT_EQ(mediatek_reg_read_en7523, t->reg_read);
    EXPECT_EQ(mediatek_reg_write_en7523, t->reg_write);
    // The frame limit is retargeted too, from the 2044 of the plain record to 2026.
    EXPECT_EQ(2026u, t->max_frame_size);
    EXPECT_EQ(mediatek_reg_write_en7523, mediatek_reg_ops.write);
    EXPECT_EQ(mediatek_reg_read_en7523, mediatek_reg_ops.read);

    // On a plain machine both records share these four functions, so a change made to the wrong
    // record would show here. The shared mediatek_reg_ops has moved to the EN7523 pair all the
    // same.
    const struct switch_type *m = &mediatek_mt7531_type;
    EXPECT_EQ(mediatek_probe, m->probe);
    EXPECT_EQ(mediatek_reg_read, m->reg_read);
    EXPECT_EQ(mediatek_reg_write, m->reg_write);
    EXPECT_EQ(mediatek_mib_poll, m->mib_poll);
    EXPECT_EQ(0x33u, switch_find_type(0x33)->type_id);
    EXPECT_EQ(0x0eu, switch_find_type(0x0e)->type_id);
}

TEST(ChipswitchModule, UnloadTearsDownInstancesAndLeavesNoGpioClaimed)
{
    bench_machine(nullptr);
    soft_gpio_register();
    ASSERT_EQ(0, init_module());
    bench_switch a, b;
    bench_create(&a, KX_SWITCH_MT7621, 0x0e, 14, true);
    bench_create(&b, KX_SWITCH_MT7531, 0x33, 39);
    // Without this count, the zeros after the unload would also pass if neither switch had come
    // up.
    EXPECT_EQ(2u, switch_instance_count());
    // Called with both switches alive: removing the types has to destroy their instances, which in
    // turn give back their GPIO lines.
    cleanup_module();
    EXPECT_EQ(0u, switch_instance_count());
    EXPECT_EQ(0u, kx_gpio_requested_count());
    a.sw = b.sw = nullptr; // gone with the types
    bench_destroy(&a);
    bench_destroy(&b);
}

TEST(ChipswitchModule, ProbeReadsBoardTypeAndGivesSerdesPortsTheSgmiiRecord)
{
    bench_machine(nullptr);
    ASSERT_EQ(0, init_module());
    struct device_node *node = kx_of_new_node(of_root, "switch0");
    // Device tree cells are big-endian, so these bytes read as 1. A native u32 of 1 would read as
    // 0x01000000 when written by a little-endian host.
    const u8 one[4] = {0, 0, 0, 1};
    kx_of_set_property(node, "board-type", one, 4);
    kx_switch_model model;
    ASSERT_EQ(0, kx_switch_model_init(&model, KX_SWITCH_MT7621));
    // One plain port and one serdes port, so a single probe shows both choices of PHY record.
    const struct switch_port_fixture ports[] = {{"lan1", 0, 0}, {"sfp", 5, SWITCH_PORT_SERDES}};
    struct switch_fixture fx = {"switch0", 0x0e, 14, node, ports, 2, &model.mdio};
    struct switch_instance *sw = switch_create(&fx);
    ASSERT_NE(nullptr, sw);
    EXPECT_EQ(1u, mediatek_priv_of(sw)->board_type);
    EXPECT_EQ(&mediatek_phy_ops, sw->port_by_hw[0]->phy.ops);
    EXPECT_EQ(&mediatek_sgmii_phy_ops, sw->port_by_hw[5]->phy.ops);
    EXPECT_EQ(PHYASSIST_FLAG_SGMII, sw->port_by_hw[5]->phy.flags & PHYASSIST_FLAG_SGMII);
    EXPECT_EQ(0, sw->port_by_hw[0]->phy.flags & PHYASSIST_FLAG_SGMII);
    // The instance was created on the model's MDIO bus, so the unload that destroys it comes
    // before the model goes.
    cleanup_module();
    kx_switch_model_destroy(&model);
}

namespace {

// The NUL-separated strings of this program's ".modinfo" section.
std::vector<std::string> modinfo_strings()
{
    std::vector<std::string> out;
    // Read from disk, since section headers are normally not part of what gets loaded into memory.
    // If the open fails the list stays empty and the checks on it fail.
    FILE *f = fopen("/proc/self/exe", "rb");
    if (!f)
        return out;
    std::vector<char> img;
    char buf[65536];
    size_t n;
    // Just the n bytes read are appended, so an index into img equals the file offset. The ELF
    // header's offsets below depend on that.
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        img.insert(img.end(), buf, buf + n);
    fclose(f);
    // ElfW picks the header layout of this build's word size, which fits because the file is the
    // running program.
    const ElfW(Ehdr) *eh = (const ElfW(Ehdr) *)img.data();
    const ElfW(Shdr) *sh = (const ElfW(Shdr) *)(img.data() + eh->e_shoff);
    // Section names are stored as offsets into a string table, which is itself the section with
    // index e_shstrndx.
    const char *names = img.data() + sh[eh->e_shstrndx].sh_offset;
    for (int i = 0; i < eh->e_shnum; i++) {
        if (std::string(names + sh[i].sh_name) != ".modinfo")
            continue;
        const char *p = img.data() + sh[i].sh_offset;
        const char *end = p + sh[i].sh_size;
        // Each string ends at its NUL and the step of size + 1 passes it. For "a=1", NUL, NUL,
        // "b=2", p moves from 0 to 4, finds an empty string there, skips it as padding and reads
        // "b=2" at 5.
        while (p < end) {
            std::string s(p);
            if (!s.empty())
                out.push_back(s);
            p += s.size() + 1;
        }
    }
    return out;
}

} // namespace

TEST(ChipswitchModule, ModuleInformationAndExport)
{
    std::vector<std::string> info = modinfo_strings();
    // A set, because neither the order of the strings nor repeated ones matter to the checks.
    std::set<std::string> have(info.begin(), info.end());
    EXPECT_TRUE(have.count("intree=Y"));
    // The blank at the end belongs to the string: the match is exact.
    EXPECT_TRUE(have.count("vermagic=5.6.3 SMP mod_unload MIPS32_R2 32BIT "));
    EXPECT_TRUE(have.count("depends="));
    EXPECT_STREQ("chipswitch", __this_module.name);
    EXPECT_EQ(init_module, __this_module.init);
    EXPECT_EQ(cleanup_module, __this_module.exit);

    const struct kernel_symbol *sym = find_kernel_symbol("mediatek_per_cpu_cookie");
    ASSERT_NE(nullptr, sym);
    EXPECT_EQ((void *)&mediatek_per_cpu_cookie, sym->addr);
    // Runs over each possible CPU's copy, not just that of the CPU the test is on.
    for (int cpu = 0; cpu < NR_CPUS; cpu++)
        EXPECT_EQ(0u, per_cpu(mediatek_per_cpu_cookie, cpu));
}
