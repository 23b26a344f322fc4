// Test bench of the switch-chip module.
#include "tests/chipswitch/chipswitch_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/kernel/gpio.h"
#include "platform/kernel/of.h"

void bench_machine(const char *machine)
{
    kx_of_reset();
    struct device_node *root = kx_of_new_node(nullptr, "");
    const char *compat = machine ? machine : "mediatek,mt7621-soc";
    kx_of_set_property(root, "compatible", compat, (int)strlen(compat) + 1);
}

void bench_create(bench_switch *b, kx_switch_kind kind, u32 type_id, u32 model_no, bool sfp)
{
    ASSERT_EQ(0, kx_switch_model_init(&b->model, kind));
    static const struct switch_port_fixture ports[] = {
        {"lan1", 0, 0}, {"lan2", 1, 0}, {"lan3", 2, 0}, {"lan4", 3, 0}, {"lan5", 4, 0},
        {"sfp", 5, SWITCH_PORT_SERDES},
    };
    struct switch_fixture fx = {
        .name = "switch0",
        .type_id = type_id,
        .model = model_no,
        .of_node = nullptr,
        .ports = ports,
        .port_count = sfp ? 6u : 5u,
        .mdio = &b->model.mdio,
    };
    b->sw = switch_create(&fx);
    ASSERT_NE(nullptr, b->sw);
    kx_switch_log_clear(&b->model);
}

void bench_destroy(bench_switch *b)
{
    if (b->sw)
        switch_destroy(b->sw);
    b->sw = nullptr;
    kx_switch_model_destroy(&b->model);
}

std::vector<frame> bench_frames(const kx_switch_model *m)
{
    std::vector<frame> out;
    for (const kx_switch_access &a : kx_switch_log_select(m, KX_SW_MDIO))
        out.push_back(frame{a.dir, a.phy, a.reg, (u16)a.value});
    return out;
}

soft_gpio soft_gpio_lines;

namespace {

int soft_get_direction(struct gpio_chip *, unsigned off) { return soft_gpio_lines.out[off] ? 0 : 1; }
int soft_input(struct gpio_chip *, unsigned off)
{
    soft_gpio_lines.out[off] = 0;
    return 0;
}
int soft_output(struct gpio_chip *, unsigned off, int v)
{
    soft_gpio_lines.out[off] = 1;
    soft_gpio_lines.level[off] = v;
    return 0;
}
int soft_get(struct gpio_chip *, unsigned off) { return soft_gpio_lines.level[off]; }
void soft_set(struct gpio_chip *, unsigned off, int v) { soft_gpio_lines.level[off] = v; }

struct gpio_chip soft_chip = {
    .label = "soft",
    .get_direction = soft_get_direction,
    .direction_input = soft_input,
    .direction_output = soft_output,
    .get = soft_get,
    .set = soft_set,
    .base = 0,
    .ngpio = 64,
};

} // namespace

void soft_gpio_register() { ASSERT_EQ(0, gpiochip_add(&soft_chip)); }
