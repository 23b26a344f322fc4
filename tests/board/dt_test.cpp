// Device-tree set-up: the patched live tree of every model and option set against an independent
// edit of the same blob with libfdt.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <libfdt.h>

#include "board/machine.h"
#include "platform/kernel/fs/vfs_api.h"
#include "platform/kernel/of.h"
#include "platform/kernel/setup.h"
#include "tests/board/board_test_util.h"
#include "tests/support/log_capture.h"

namespace {

// One board identity and the tree it should produce: enabled lists the nodes that lose their
// status property, and ports_len is the length in bytes of the ethernet node's ports property.
struct Model {
    const char *what;
    int machtype;
    u32 opt;
    u32 hz;
    const char *cmdline;
    std::vector<const char *> enabled;
    int ports_len;
    bool drop_low_current_sense;
};

const char *const kSpi = "/palmbus@1e000000/spi@b00/";

std::string spi(const char *n) { return std::string(kSpi) + n; }

std::vector<Model> models()
{
    // Static because the rows keep c_str() pointers to these strings, which must stay valid after
    // the function returns.
    static const std::string m0 = spi("m25p80@0"), m1 = spi("m25p80@1"), mb = spi("m25p80_boot@0"),
                             ts = spi("ts@1");
    const char *u1 = "/palmbus@1e000000/uartlite@c00", *u2 = "/palmbus@1e000000/uartlite@e00";
    return {
        {"114 usb3 sfp", 114, 0x100004, 440000000, "board=kxb-t ",
         {"/xhci@1e1c0000", m0.c_str(), ts.c_str(), "/beeper", "/palmbus@1e000000/i2c@900",
          "/i2c_gpio@0", "/pinctrl", "/kx32-leds", "/poe-simple"},
         24, false},
        {"114 sd only", 114, 0x20000, 0, "",
         {"/sdhci@1e130000", m0.c_str(), ts.c_str(), "/beeper", "/kx31-leds", "/poe-simple"}, 20,
         false},
        {"99 no options", 99, 0, 0, "",
         {m0.c_str(), ts.c_str(), "/beeper", "/kx31-leds", "/poe-simple"}, 20, true},
        {"99 all options", 99, 0x120004, 0, "",
         {"/xhci@1e1c0000", "/sdhci@1e130000", m0.c_str(), ts.c_str(), "/beeper",
          "/palmbus@1e000000/i2c@900", "/i2c_gpio@0", "/pinctrl", "/kx32-leds", "/poe-simple"},
         24, true},
        {"101 uart2 pins", 101, 0x10, 0, "",
         {"/pcie@1e140000", "/sdhci@1e130000", "/xhci@1e1c0000", u1, mb.c_str(), m1.c_str(),
          "/kxm3-leds", "/leds-from-uart2"},
         12, false},
        {"101 plain", 101, 0, 0, "",
         {"/pcie@1e140000", "/sdhci@1e130000", "/xhci@1e1c0000", u1, mb.c_str(), m1.c_str(),
          "/kxm3-leds", u2},
         12, false},
        {"100", 100, 0x120004, 0, "",
         {"/pcie@1e140000", "/xhci@1e1c0000", m0.c_str(), "/kxm1-leds"}, 4, false},
        {"103", 103, 0, 0, "",
         {"/pcie@1e140000", u1, u2, m0.c_str(), ts.c_str(), "/sdhci@1e130000", "/xhci@1e1c0000",
          "/kxq5-leds"},
         4, false},
        {"unknown with console", 0, 0x120004, 7, "console=ttyS0,115200 ", {u1}, 0, false},
        {"hz wraps", 0, 0, 0x90000001, "", {}, 0, false},
    };
}

// The independent edit: libfdt on a copy of the blob.
std::vector<char> edited_blob(const Model &m)
{
    // The spare 4096 bytes give libfdt room to grow the copy when properties are set.
    std::vector<char> b(kelvara_dtb_size + 4096);
    EXPECT_EQ(0, fdt_open_into(kelvara_dtb, b.data(), (int)b.size()));
    for (const char *path : m.enabled) {
        // Looked up afresh for each path, because deleting a property moves what follows it and
        // makes earlier offsets stale.
        int off = fdt_path_offset(b.data(), path);
        EXPECT_GE(off, 0) << path;
        // A node without a status property counts as enabled, so enabling means deletion, not
        // writing "okay".
        EXPECT_EQ(0, fdt_delprop(b.data(), off, "status")) << path;
    }
    if (m.drop_low_current_sense)
        fdt_delprop(b.data(), fdt_path_offset(b.data(), "/poe-simple"), "has_low_current_sense");
    // Six big-endian cells: 0, 1, 2, 3, 4 and 0x00120005. ports_len takes a prefix: 4 bytes give
    // port 0 alone, 20 leave out the last cell, 24 include it, and 0 gives an empty property.
    const u8 cells[24] = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0x12, 0, 5};
    EXPECT_EQ(0, fdt_setprop(b.data(), fdt_path_offset(b.data(), "/ethernet@1e100000"), "ports",
                             cells, m.ports_len));
    // Twice the counter frequency in 32 bits: 440000000 gives 880000000, and 0x90000001 wraps to
    // 0x20000002.
    EXPECT_EQ(0, fdt_setprop_u32(b.data(), fdt_path_offset(b.data(), "/cpuclock@0"),
                                 "clock-frequency", 2u * m.hz));
    return b;
}

// Every node and property of the blob is in the live tree with the same bytes, and the live
// tree has nothing more.
void compare(const void *blob, int off, device_node *np, const std::string &path)
{
    SCOPED_TRACE(path);
    int nprops = 0, prop;
    fdt_for_each_property_offset(prop, blob, off)
    {
        const char *name;
        int len;
        const void *val = fdt_getprop_by_offset(blob, prop, &name, &len);
        int live_len = -1;
        property *p = of_find_property(np, name, &live_len);
        ASSERT_NE(nullptr, p) << name;
        // Has to stop on a difference, since the memcmp below would otherwise read past the
        // shorter value.
        ASSERT_EQ(len, live_len) << name;
        EXPECT_EQ(0, memcmp(val, p->value, len)) << name;
        nprops++;
    }
    int live = 0;
    for (property *p = np->properties; p; p = p->next)
        live++;
    EXPECT_EQ(nprops, live);
    int child, nchildren = 0;
    fdt_for_each_subnode(child, blob, off)
    {
        const char *name = fdt_get_name(blob, child, nullptr);
        device_node *c = np->child;
        // full_name is compared with the blob's node name, unit address included, such as "ts@1".
        while (c && strcmp(c->full_name, name))
            c = c->sibling;
        ASSERT_NE(nullptr, c) << name;
        compare(blob, child, c, path + "/" + name);
        nchildren++;
    }
    int live_children = 0;
    for (device_node *c = np->child; c; c = c->sibling)
        live_children++;
    EXPECT_EQ(nchildren, live_children);
}

} // namespace

TEST(DeviceTreeInit, EveryModelMatchesAnIndependentEditOfTheBlob)
{
    for (const Model &m : models()) {
        SCOPED_TRACE(m.what);
        // The tree, the set-up state and the board's globals outlive a pass of the loop, so they
        // are reset before the next identity is set.
        kx_of_reset();
        kx_setup_reset();
        kx_board_reset();
        set_identity(m.machtype, m.opt, m.hz, m.cmdline);
        device_tree_init();
        ASSERT_NE(nullptr, of_root);
        std::vector<char> want = edited_blob(m);
        // Offset 0 is the root node of the blob.
        compare(want.data(), 0, of_root, "");
    }
}

TEST(DeviceTreeInit, EdgeCasesOfThePatching)
{
    set_identity(114, 0x100004, 0, "");
    device_tree_init();
    device_node *poe = of_find_node_by_path("/poe-simple");
    EXPECT_TRUE(of_device_is_available(poe));
    // Model 114 keeps this property; in the table, the rows that lose it are those of model 99.
    EXPECT_TRUE(of_property_read_bool(poe, "has_low_current_sense"));
    EXPECT_FALSE(of_device_is_available(of_find_node_by_path("/kx31-leds")));
    EXPECT_STREQ("mediatek,mtk7621-soc", mips_get_machine_name());
    EXPECT_TRUE(of_machine_is_compatible("mediatek,mtk7621-soc"));
    // The tree lives in its own copy of the blob.
    EXPECT_NE((void *)kelvara_dtb, initial_boot_params);

    kx_of_reset();
    set_identity(0, 0, 440000000, "");
    device_tree_init();
    u32 f = 0;
    EXPECT_EQ(0, of_property_read_u32(of_find_node_by_path("/cpuclock@0"), "clock-frequency", &f));
    EXPECT_EQ(880000000u, f);
    // Starts at -1, so the 0 below shows that the property was found and is empty, not that the
    // lookup left len alone.
    int len = -1;
    EXPECT_NE(nullptr, of_find_property(of_find_node_by_path("/ethernet@1e100000"), "ports", &len));
    EXPECT_EQ(0, len);
}

TEST(DeviceTreeInit, ModelWithoutOptionsAsksTheHardConfigOnce)
{
    set_identity(99, 0, 0, "");
    device_tree_init();
    // An option word of 0 is asked for again on each get_hw_options call, so a single message
    // means that the set-up fetched it once.
    EXPECT_EQ(1, log_count("read_booter_cfg not implemented for this hardware"));
}

TEST(DeviceTreeInit, NothingOnOtherGroups)
{
    set_identity(114, 0x100004, 0, "");
    // Has to follow set_identity, which sets the MT7621 group itself.
    mips_machgroup = 4;
    device_tree_init();
    EXPECT_EQ(nullptr, of_root);
}

TEST(DeviceTreeInit, EnableNodeOfAMissingPath)
{
    set_identity(0, 0, 0, "");
    device_tree_init();
    // A missing path gives null rather than a node.
    EXPECT_EQ(nullptr, dt_enable_node("/no-such-node"));
    device_node *np = dt_enable_node("/beeper");
    ASSERT_NE(nullptr, np);
    EXPECT_TRUE(of_device_is_available(np));
    EXPECT_EQ(np, dt_enable_node("/beeper")); // again: nothing left to remove
}

TEST(DeviceTreeInit, ProcShowsThePatchedTree)
{
    set_identity(114, 0x100004, 440000000, "");
    device_tree_init();
    kx_vfs_init();
    ASSERT_EQ(0, kx_of_proc_init());
    u8 buf[64];
    EXPECT_EQ(24, kx_vfs_read_file("/proc/device-tree/ethernet@1e100000/ports", buf, sizeof(buf)));
    // Byte 21 is the second byte of the sixth cell, 0x00120005.
    EXPECT_EQ(0x12, buf[21]);
    // Nine bytes: the eight letters of "disabled" and the closing zero, which is part of the
    // property.
    EXPECT_EQ(9, kx_vfs_read_file("/proc/device-tree/kx31-leds/status", buf, sizeof(buf)));
    EXPECT_EQ(0, memcmp(buf, "disabled", 9));
    // Enabling removed the property, so the file is missing and the read fails with a negative
    // result.
    EXPECT_LT(kx_vfs_read_file("/proc/device-tree/kx32-leds/status", buf, sizeof(buf)), 0);
    // Later edits show too.
    dt_enable_node("/kx31-leds");
    EXPECT_LT(kx_vfs_read_file("/proc/device-tree/kx31-leds/status", buf, sizeof(buf)), 0);
}
