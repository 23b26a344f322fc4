// Helpers of the LED driver tests.
#include "tests/board/leds/leds_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "board/leds/leds_kx.h"
#include "platform/kernel/fs/fcntl.h"
#include "platform/kernel/fs/fs.h"
#include "platform/kernel/fs/vfs_api.h"

namespace {

// Gets back the test's record from the pointer that add_chip() registered along with the chip; the
// callbacks below all depend on that pairing.
soft_gpio *of_chip(struct gpio_chip *c) { return (soft_gpio *)gpiochip_get_data(c); }
// The GPIO library's convention is 0 for output and 1 for input, the reverse of the `out` flag.
int get_dir(struct gpio_chip *c, unsigned o) { return of_chip(c)->out[o] ? 0 : 1; }
int dir_in(struct gpio_chip *c, unsigned o)
{
    // The level is left alone, so a value the test has put on the line survives the switch to
    // input.
    of_chip(c)->out[o] = false;
    return 0;
}
// Stores direction and level together. Levels here are raw: an active-low LED that is on arrives
// as 0.
int dir_out(struct gpio_chip *c, unsigned o, int v)
{
    of_chip(c)->out[o] = true;
    of_chip(c)->level[o] = v;
    return 0;
}
// Inputs and outputs share one cell, so a test can change the level under an output and see what
// the driver reads back.
int get(struct gpio_chip *c, unsigned o) { return of_chip(c)->level[o]; }
void set(struct gpio_chip *c, unsigned o, int v) { of_chip(c)->level[o] = v; }

// Static storage starts zeroed: until something sets them, all lines are inputs at level 0.
soft_gpio chips[2];
bool env_up;
std::vector<struct platform_device *> devices; // probed devices stay, as on the board

// Device tree cells are big-endian whatever the host is; 256 becomes the bytes 00 00 01 00.
void be32(u8 *p, u32 v)
{
    p[0] = (u8)(v >> 24);
    p[1] = (u8)(v >> 16);
    p[2] = (u8)(v >> 8);
    p[3] = (u8)v;
}

void prop_cells(struct device_node *np, const char *name, std::initializer_list<u32> cells)
{
    std::vector<u8> b(cells.size() * 4);
    size_t i = 0;
    for (u32 c : cells)
        be32(&b[4 * i++], c);
    kx_of_set_property(np, name, b.data(), (int)b.size());
}

void prop_str(struct device_node *np, const char *name, const char *s)
{
    // The length includes the terminating zero, which is part of a device tree string.
    kx_of_set_property(np, name, s, (int)strlen(s) + 1);
}

// Registers chip `i` and creates its controller node. of_root must exist by then, as the node
// hangs below it.
void add_chip(int i, int base, bool can_sleep)
{
    soft_gpio &g = chips[i];
    g.chip.label = i ? "sleepy" : "fast";
    g.chip.get_direction = get_dir;
    g.chip.direction_input = dir_in;
    g.chip.direction_output = dir_out;
    g.chip.get = get;
    g.chip.set = set;
    g.chip.base = base;
    g.chip.ngpio = 32;
    g.chip.can_sleep = can_sleep;
    ASSERT_EQ(0, gpiochip_add_data(&g.chip, &g));
    g.np = kx_of_new_node(of_root, i ? "gpio1" : "gpio0");
    // Index 0 gets phandle 1, which is the default `controller` of led_spec, and index 1 gets
    // phandle 2.
    g.np->phandle = (u32)i + 1;
    // Two cells follow the phandle in a "gpios" entry, line and flags, matching the three words
    // led_child() writes.
    prop_cells(g.np, "#gpio-cells", {2});
    kx_of_gpio_set_base(g.np, base);
}

} // namespace

void leds_env()
{
    // Set up once per process; a second pass would try to register the same chips at the same
    // bases.
    if (env_up)
        return;
    env_up = true;
    kx_vfs_init();
    // The root is created only if there is none yet, and before the chips, whose nodes are its
    // children.
    if (!of_root)
        kx_of_new_node(nullptr, "");
    add_chip(0, 0, false);
    add_chip(1, 256, true);
}

soft_gpio &fast_gpio() { return chips[0]; }
soft_gpio &sleepy_gpio() { return chips[1]; }

// A field left out produces no property at all rather than an empty one, so the driver's defaults
// come into play. The entry {"d", "led3", 5, 1, "on", nullptr, 2} gives "gpios" the cells 2, 5, 1
// and no "type".
struct device_node *led_child(struct device_node *parent, const led_spec &s)
{
    struct device_node *np = kx_of_new_node(parent, s.node);
    if (s.label)
        prop_str(np, "label", s.label);
    if (s.line >= 0)
        prop_cells(np, "gpios", {s.controller, (u32)s.line, (u32)s.flags});
    if (s.default_state)
        prop_str(np, "default-state", s.default_state);
    if (s.type)
        prop_str(np, "type", s.type);
    return np;
}

struct device_node *leds_node(const char *name, std::initializer_list<led_spec> children,
                              const char *compat)
{
    // Needed first: it provides the root under which the node is created.
    leds_env();
    struct device_node *np = kx_of_new_node(of_root, name);
    prop_str(np, "compatible", compat);
    for (const led_spec &s : children)
        led_child(np, s);
    return np;
}

// Calls the probe itself, so no matching by name or compatible string takes place. `np` may be
// null when the lines come from `pdata`.
struct platform_device *leds_probe(struct device_node *np, const u32 *pdata)
{
    leds_env();
    struct platform_device *pdev = platform_device_alloc("leds-kx", PLATFORM_DEVID_NONE);
    pdev->dev.of_node = np;
    pdev->dev.platform_data = (void *)pdata;
    devices.push_back(pdev);
    EXPECT_EQ(0, kx_leds_probe(pdev));
    return pdev;
}

std::string sys_read(const std::string &path)
{
    char buf[4096];
    // At most 4096 bytes are read, ample for a sysfs attribute.
    ssize_t n = kx_vfs_read_file(path.c_str(), buf, sizeof(buf));
    return n < 0 ? std::string() : std::string(buf, (size_t)n);
}

// Returns the open error or the result of the write. A full write returns the text's length, which
// is why tests compare with 1 for "0" and 17 for "dark-mode-trigger".
int sys_write(const std::string &path, const std::string &text)
{
    struct file *f = kx_vfs_open(path.c_str(), O_WRONLY, 0);
    if (IS_ERR(f))
        return (int)PTR_ERR(f);
    ssize_t n = kx_vfs_write(f, text.data(), text.size());
    kx_vfs_close(f);
    return (int)n;
}

std::set<std::string> sys_list(const std::string &dir)
{
    std::set<std::string> out;
    // The callback must be a plain function pointer, so the lambda captures nothing and receives
    // the set through `ctx`. The name comes with a length and is not assumed to be terminated;
    // returning 0 continues the walk.
    kx_vfs_readdir(
        dir.c_str(),
        [](void *ctx, const char *name, int len, u64, unsigned) {
            std::string n(name, (size_t)len);
            if (n != "." && n != "..")
                ((std::set<std::string> *)ctx)->insert(n);
            return 0;
        },
        &out);
    return out;
}

std::string led_read(const char *led, const char *attr)
{
    return sys_read(std::string("/sys/class/leds/") + led + "/" + attr);
}

int led_write(const char *led, const std::string &text, const char *attr)
{
    return sys_write(std::string("/sys/class/leds/") + led + "/" + attr, text);
}
