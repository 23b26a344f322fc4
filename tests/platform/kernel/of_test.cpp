// The live tree's queries and edits.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/of.h"

namespace {

// The stored length includes the terminating NUL, which is part of a device tree string:
// "disabled" takes nine bytes.
void set_str(device_node *np, const char *name, const char *s)
{
    kx_of_set_property(np, name, s, (int)strlen(s) + 1);
}

struct Tree {
    device_node *root, *palmbus, *spi, *flash;
    Tree()
    {
        kx_of_reset();
        root = kx_of_new_node(nullptr, "");
        // A compatible list is a run of NUL-terminated strings. sizeof counts the embedded NUL and
        // the implicit final one, where strlen() would stop after the first entry.
        static const char compat[] = "mediatek,mtk7621-soc\0kxr2";
        kx_of_set_property(root, "compatible", compat, sizeof(compat));
        palmbus = kx_of_new_node(root, "palmbus@1e000000");
        spi = kx_of_new_node(palmbus, "spi@b00");
        flash = kx_of_new_node(spi, "m25p80@0");
        set_str(flash, "status", "disabled");
        // Big-endian cell: 0x01c9c380 is 30000000, the value read back in the first test.
        const u8 freq[4] = {0x01, 0xc9, 0xc3, 0x80};
        kx_of_set_property(flash, "spi-max-frequency", freq, 4);
    }
    ~Tree() { kx_of_reset(); }
};

} // namespace

TEST(LiveTree, PathLookupAndAvailability)
{
    Tree t;
    EXPECT_EQ(t.flash, of_find_node_by_path("/palmbus@1e000000/spi@b00/m25p80@0"));
    EXPECT_EQ(t.root, of_find_node_by_path("/"));
    EXPECT_EQ(nullptr, of_find_node_by_path("/palmbus@1e000000/spi@c00"));
    EXPECT_FALSE(of_device_is_available(t.flash));
    EXPECT_TRUE(of_device_is_available(t.spi));
    // With "status" gone the node counts as available, just as spi does, which never had one.
    ASSERT_EQ(0, of_remove_property(t.flash, of_find_property(t.flash, "status", nullptr)));
    EXPECT_TRUE(of_device_is_available(t.flash));
    u32 v = 0;
    EXPECT_EQ(0, of_property_read_u32(t.flash, "spi-max-frequency", &v));
    EXPECT_EQ(30000000u, v);
    EXPECT_EQ(-EINVAL, of_property_read_u32(t.flash, "reg", &v));
}

TEST(LiveTree, MachineCompatibleAndAddRefusesDuplicates)
{
    Tree t;
    EXPECT_TRUE(of_machine_is_compatible("kxr2"));
    EXPECT_FALSE(of_machine_is_compatible("econet,en7523"));
    // A local declared after t would be destroyed before t's destructor resets the tree; static
    // storage outlasts both.
    static property ports = {(char *)"ports", 0, nullptr, nullptr, 0};
    EXPECT_EQ(0, of_add_property(t.palmbus, &ports));
    int len = -1;
    EXPECT_NE(nullptr, of_find_property(t.palmbus, "ports", &len));
    EXPECT_EQ(0, len);
    // The length differs from the first "ports", so the refusal rests on the name alone.
    static property again = {(char *)"ports", 4, nullptr, nullptr, 0};
    EXPECT_EQ(-EEXIST, of_add_property(t.palmbus, &again));
}
