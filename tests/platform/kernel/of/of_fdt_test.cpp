// The live tree from a flattened blob: unflattening, address translation, interrupt parents,
// phandle arguments and GPIO numbers, and device population.
#include <gtest/gtest.h>

#include <libfdt.h>

#include <vector>

#include "platform/kernel/device.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/irq.h"
#include "platform/kernel/of.h"
#include "platform/kernel/platform_device.h"

namespace {

// Each cell is stored big-endian, as a flattened tree requires, so {0x100, 0x10} becomes the bytes
// 00 00 01 00 00 00 00 10. The length given to libfdt is in bytes, four per cell. fdt_property()
// copies the data into the blob, so the vector may go when the function returns.
void prop_u32s(void *fdt, const char *name, std::initializer_list<u32> cells)
{
    std::vector<u32> be;
    for (u32 c : cells)
        be.push_back(cpu_to_fdt32(c));
    fdt_property(fdt, name, be.data(), (int)(be.size() * 4));
}

// / { #a 1 #s 1; intc (phandle 1, #interrupt-cells 1);
//     bus@10000000 { ranges <0 0x10000000 0x1000>; dev@100 { reg <0x100 0x10>; interrupts <5>;
//                    gpios <2 7 1>; }; sub@800 { ranges; leaf@810 { reg <0x810 4>; }; };
//                    far@2000 { reg <0x2000 4>; }; };
//     nobus { #a 1 #s 1; x@4 { reg <4 4>; }; };  gpio (phandle 2, #gpio-cells 2); }
std::vector<char> blob()
{
    // libfdt's sequential-write calls build the tree in place in these 4096 bytes and depend on
    // their order: create, close the reserve map, write the nodes with properties ahead of
    // subnodes, then finish.
    std::vector<char> b(4096);
    void *f = b.data();
    fdt_create(f, (int)b.size());
    fdt_finish_reservemap(f);
    fdt_begin_node(f, "");
    prop_u32s(f, "#address-cells", {1});
    prop_u32s(f, "#size-cells", {1});
    fdt_property_string(f, "compatible", "test,board");
    // Only the root names an interrupt parent. dev@100 has none of its own, so the search must
    // climb through the bus to the root and then follow phandle 1 to intc.
    prop_u32s(f, "interrupt-parent", {1});
    fdt_begin_node(f, "intc");
    prop_u32s(f, "phandle", {1});
    prop_u32s(f, "#interrupt-cells", {1});
    fdt_property(f, "interrupt-controller", nullptr, 0);
    fdt_end_node(f);
    fdt_begin_node(f, "bus@10000000");
    fdt_property_string(f, "compatible", "simple-bus");
    prop_u32s(f, "#address-cells", {1});
    prop_u32s(f, "#size-cells", {1});
    // One entry of child address, parent address and size, one cell each because both levels use
    // one address cell and the bus one size cell. Bus addresses 0 to 0xfff appear at 0x10000000,
    // so dev@100 translates to 0x10000100.
    prop_u32s(f, "ranges", {0, 0x10000000, 0x1000});
    fdt_begin_node(f, "dev@100");
    fdt_property_string(f, "compatible", "test,dev");
    prop_u32s(f, "reg", {0x100, 0x10});
    prop_u32s(f, "interrupts", {5});
    prop_u32s(f, "gpios", {2, 7, 1});
    fdt_end_node(f);
    fdt_begin_node(f, "sub@800");
    fdt_property_string(f, "compatible", "simple-bus");
    prop_u32s(f, "#address-cells", {1});
    prop_u32s(f, "#size-cells", {1});
    // Present but empty, which is not the same as absent (see nobus). The leaf's 0x810 passes
    // through unchanged and the outer bus then makes it 0x10000810.
    fdt_property(f, "ranges", nullptr, 0);
    fdt_begin_node(f, "leaf@810");
    fdt_property_string(f, "compatible", "test,leaf");
    prop_u32s(f, "reg", {0x810, 4});
    fdt_end_node(f);
    fdt_end_node(f);
    fdt_begin_node(f, "far@2000");
    fdt_property_string(f, "compatible", "test,far");
    // 0x2000 lies past the 0x1000 bytes that the bus maps, so translation has to fail.
    prop_u32s(f, "reg", {0x2000, 4});
    fdt_end_node(f);
    fdt_end_node(f);
    fdt_begin_node(f, "nobus");
    prop_u32s(f, "#address-cells", {1});
    prop_u32s(f, "#size-cells", {1});
    fdt_begin_node(f, "x@4");
    prop_u32s(f, "reg", {4, 4});
    fdt_end_node(f);
    fdt_end_node(f);
    fdt_begin_node(f, "gpio");
    prop_u32s(f, "phandle", {2});
    prop_u32s(f, "#gpio-cells", {2});
    fdt_end_node(f);
    fdt_end_node(f);
    // Until this call the blob is still in libfdt's unfinished state and does not pass as a valid
    // tree.
    fdt_finish(f);
    return b;
}

} // namespace

TEST(OfFdt, UnflattensAndTranslatesThroughRanges)
{
    std::vector<char> b = blob();
    ASSERT_NE(nullptr, kx_of_unflatten(b.data()));
    // Rejecting bad input must leave the tree from the line above in place, because the lookups
    // below still use it.
    EXPECT_EQ(nullptr, kx_of_unflatten("not a tree"));
    EXPECT_TRUE(of_machine_is_compatible("test,board"));
    struct Case {
        const char *path;
        int ok;
        u32 start;
    };
    const Case cases[] = {
        {"/bus@10000000/dev@100", 0, 0x10000100},
        {"/bus@10000000/sub@800/leaf@810", 0, 0x10000810}, // empty ranges: one to one
        {"/bus@10000000/far@2000", -EINVAL, 0},            // outside every range
        {"/nobus/x@4", -EINVAL, 0},                        // a bus without ranges
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        resource r;
        EXPECT_EQ(c.ok, of_address_to_resource(of_find_node_by_path(c.path), 0, &r));
        // r is not initialised here, so its start means something only after a return of 0.
        if (!c.ok) {
            EXPECT_EQ(c.start, r.start);
        }
    }
}

TEST(OfFdt, InterruptsPhandlesAndGpios)
{
    std::vector<char> b = blob();
    kx_of_unflatten(b.data());
    device_node *dev = of_find_node_by_path("/bus@10000000/dev@100");
    device_node *intc = of_find_node_by_path("/intc");
    EXPECT_EQ(intc, of_irq_find_parent(dev));
    // The domain must be registered for intc before the mapping below, which turns specifier 5
    // into a virtual interrupt number.
    irq_domain_add_linear(intc, 32, nullptr, nullptr);
    unsigned virq = irq_of_parse_and_map(dev, 0);
    EXPECT_GE(virq, 8u);
    // Mapping the same specifier again has to give the existing number, not a fresh one.
    EXPECT_EQ(virq, irq_of_parse_and_map(dev, 0));
    // "interrupts" holds one specifier, so index 1 is past its end, and 0 stands for no interrupt.
    EXPECT_EQ(0u, irq_of_parse_and_map(dev, 1));

    of_phandle_args args;
    ASSERT_EQ(0, of_parse_phandle_with_args(dev, "gpios", "#gpio-cells", 0, &args));
    EXPECT_EQ(of_find_node_by_path("/gpio"), args.np);
    EXPECT_EQ(2, args.args_count);
    EXPECT_EQ(-ENOENT, of_parse_phandle_with_args(dev, "gpios", "#gpio-cells", 1, &args));
    EXPECT_EQ(-EPROBE_DEFER, of_get_named_gpio(dev, "gpios", 0));
    kx_of_gpio_set_base(of_find_node_by_path("/gpio"), 480);
    enum of_gpio_flags flags;
    EXPECT_EQ(487, of_get_named_gpio_flags(dev, "gpios", 0, &flags));
    EXPECT_EQ(OF_GPIO_ACTIVE_LOW, flags);
}

TEST(OfFdt, PopulateCreatesDevicesOnceAndDescendsIntoBuses)
{
    std::vector<char> b = blob();
    kx_of_unflatten(b.data());
    ASSERT_EQ(0, of_platform_populate(nullptr, of_default_bus_match_table, nullptr, nullptr));
    // The second pass over the same tree must succeed without adding devices; the loop below
    // checks that.
    ASSERT_EQ(0, of_platform_populate(nullptr, of_default_bus_match_table, nullptr, nullptr));
    // Named by the translated address, else by the node and its ancestors up to one that has one.
    const char *names[] = {"bus@10000000", "10000100.dev", "bus@10000000:sub@800", "10000810.leaf",
                           "bus@10000000:far@2000"};
    for (const char *n : names) {
        device *d = bus_find_device_by_name(&platform_bus_type, nullptr, n);
        EXPECT_NE(nullptr, d) << n;
        // Passing d resumes the search after the first match, so a null result proves that the
        // name is registered once.
        EXPECT_EQ(nullptr, bus_find_device_by_name(&platform_bus_type, d, n)) << n;
    }
    // Nodes without "compatible" are no devices.
    EXPECT_EQ(nullptr, of_find_device_by_node(of_find_node_by_path("/nobus")));
}
