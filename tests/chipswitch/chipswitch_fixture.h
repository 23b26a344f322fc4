// Test bench of the switch-chip module: the machine's device tree, the module loaded, one switch
// model on the MDIO bus of a switch instance made by the framework.
#pragma once

#include <vector>

#include "chipswitch/mediatek.h"
#include "platform/hw/switch/switch_model.h"

// A root node compatible with `machine` (NULL: a plain MT7621 board).
void bench_machine(const char *machine);

struct bench_switch {
    kx_switch_model model;
    struct switch_instance *sw = nullptr;
};

// Makes the model and an instance of the given type and model number with ports 0-4 (and an SFP
// port 5 when `sfp`); the model's log starts empty after the instance's set-up.
void bench_create(bench_switch *b, kx_switch_kind kind, u32 type_id, u32 model_no, bool sfp = false);
void bench_destroy(bench_switch *b);

// The MDIO frames the model saw, as (dir, phy, reg, value) tuples.
struct frame {
    u8 dir;
    u8 phy;
    u8 reg;
    u16 value;
    bool operator==(const frame &) const = default;
};
std::vector<frame> bench_frames(const kx_switch_model *m);

// A software GPIO chip covering lines 0-63: levels and directions for tests to read and set.
struct soft_gpio {
    int level[64];
    int out[64];
};
extern soft_gpio soft_gpio_lines;
void soft_gpio_register();
