// Test rig of the switch resets.
#include "tests/chipswitch/probe/probe_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "board/machine.h"
#include "platform/hw/bus.h"
#include "platform/hw/mt7621_soc.h"
#include "platform/kernel/gpio.h"
#include "platform/kernel/of.h"
#include "platform/kernel/setup.h"
#include "platform/kernel/time.h"

// Filled by note() in call order. Level reads and direction queries leave no entry, and rig_create
// empties the log once the instance is up, so a test finds only the operations it triggers
// afterwards.
std::vector<gpio_event> rig_gpio_log;
// rig_machine sets all lines to 1, so a test that needs another level has to set it after that
// call.
int rig_gpio_level[64];

namespace {

// Kept so that rig_create can hang the switch node below the root; rig_machine has to run first.
struct device_node *root_node;
int out_level[64];
bool is_out[64];

void note(char what, unsigned line, int level)
{
    // Time and lock state are sampled during the operation itself, which lets a test measure pulse
    // lengths on the virtual clock and see whether the reset lock was taken at that moment.
    rig_gpio_log.push_back(gpio_event{what, line, level, kx_clock_now_ns(), mutex_is_locked(&reset_lock) != 0});
}

int g_request(struct gpio_chip *, unsigned off)
{
    note('q', off, 0);
    return 0;
}
void g_free(struct gpio_chip *, unsigned off) { note('f', off, 0); }
int g_get_direction(struct gpio_chip *, unsigned off) { return is_out[off] ? 0 : 1; }
int g_input(struct gpio_chip *, unsigned off)
{
    is_out[off] = false;
    note('i', off, 0);
    return 0;
}
int g_output(struct gpio_chip *, unsigned off, int v)
{
    is_out[off] = true;
    out_level[off] = v;
    note('o', off, v);
    return 0;
}
// A line driven as output reads back its last driven level, an input reads what the test put into
// rig_gpio_level.
int g_get(struct gpio_chip *, unsigned off) { return is_out[off] ? out_level[off] : rig_gpio_level[off]; }
void g_set(struct gpio_chip *, unsigned off, int v)
{
    out_level[off] = v;
    note('s', off, v);
}

struct gpio_chip rig_chip = {
    .label = "rig-soc-gpio",
    .request = g_request,
    .free = g_free,
    .get_direction = g_get_direction,
    .direction_input = g_input,
    .direction_output = g_output,
    .get = g_get,
    .set = g_set,
    .base = 0,
    .ngpio = 64,
};

} // namespace

void rig_machine(const char *compatible, int machtype)
{
    kx_of_reset();
    struct device_node *root = root_node = kx_of_new_node(nullptr, "");
    std::string compat = compatible ? compatible : "mediatek,mt7621-soc";
    // A compatible property is a list of NUL-terminated strings: "kxr2|econet,en7523" becomes two
    // entries, and the size + 1 below includes the terminator of the last one.
    for (char &c : compat)
        if (c == '|')
            c = '\0';
    kx_of_set_property(root, "compatible", compat.c_str(), (int)compat.size() + 1);
    mips_machtype = machtype;
    mips_hpt_frequency = 440000000;
    kx_mt7621_hw_init();
    ASSERT_EQ(0, gpiochip_add(&rig_chip));
    for (int &l : rig_gpio_level)
        l = 1; // no SFP module: the detect line is pulled up
    ASSERT_EQ(0, init_module());
}

void rig_create(rig *r, const rig_opts &o)
{
    ASSERT_EQ(0, kx_switch_model_init(&r->model, o.kind));
    // Set only once the model is up, so rig_destroy never tears down a model whose init failed.
    r->made = true;
    static const struct switch_port_fixture ports[] = {
        {"lan1", 0, 0}, {"lan2", 1, 0}, {"lan3", 2, 0}, {"lan4", 3, 0}, {"lan5", 4, 0},
        {"sfp", 5, SWITCH_PORT_SERDES},
    };
    struct device_node *np = nullptr;
    if (o.board_type >= 0) {
        np = kx_of_new_node(root_node, "switch0");
        // Device tree cells are big-endian, so board type 1 is stored as 00 00 00 01.
        u8 be[4] = {0, 0, 0, (u8)o.board_type};
        kx_of_set_property(np, "board-type", be, 4);
    }
    struct switch_fixture fx = {
        .name = "switch0",
        .type_id = o.type_id,
        .model = o.model,
        .of_node = np,
        .ports = ports,
        .port_count = o.sfp ? 6u : 5u,
        .mdio = &r->model.mdio,
    };
    r->sw = switch_create(&fx);
    ASSERT_NE(nullptr, r->sw);
    // The captured log text is not emptied here; a test that compares it calls log_reset itself.
    kx_switch_log_clear(&r->model);
    kx_bus_log_clear();
    rig_gpio_log.clear();
}

void rig_destroy(rig *r)
{
    // The instance goes before the model whose MDIO bus it was created on. After cleanup_module
    // the caller has to null sw first.
    if (r->sw)
        switch_destroy(r->sw);
    r->sw = nullptr;
    if (r->made)
        kx_switch_model_destroy(&r->model);
    r->made = false;
}

std::vector<op> rig_trace(const kx_switch_model *m)
{
    std::vector<op> out;
    for (const kx_switch_access &a : m->log) {
        // Register writes are all kept, including commands to KX_SWITCH_PHY_IAC; reads of that
        // register are dropped. PHY reads and MDIO traffic to the switch's own address are left
        // out too.
        if (a.kind == KX_SW_REG && a.dir == KX_BUS_WRITE)
            out.push_back(op{'W', a.addr, a.value});
        else if (a.kind == KX_SW_REG && a.addr != KX_SWITCH_PHY_IAC)
            out.push_back(op{'R', a.addr, 0});
        else if (a.kind == KX_SW_MDIO && a.phy != KX_SWITCH_MDIO_ADDR && a.dir == KX_BUS_WRITE)
            out.push_back(op{'P', (u32)a.phy << 8 | a.reg, a.value});
    }
    return out;
}

std::vector<op> rig_bus_writes(const char *block, phys_addr_t base)
{
    std::vector<op> out;
    for (const kx_bus_access &a : kx_bus_log_select(block, KX_BUS_WRITE))
        out.push_back(op{'W', a.addr - base, a.value});
    return out;
}

void PrintTo(const op &o, std::ostream *os)
{
    char buf[40];
    snprintf(buf, sizeof(buf), "%c %#x %#x", o.k, o.a, o.v);
    *os << buf;
}
