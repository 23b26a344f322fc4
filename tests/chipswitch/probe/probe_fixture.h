// Test rig of the switch resets: the machine (compatible, machine type), the SoC models on the bus,
// a GPIO chip at base 0 that logs every line operation, and one switch model behind an instance.
#pragma once

#include <ostream>
#include <vector>

#include "chipswitch/mediatek.h"
#include "platform/hw/switch/switch_model.h"

struct rig_opts {
    kx_switch_kind kind = KX_SWITCH_MT7621;
    u32 type_id = 0x0e;
    u32 model = 14;
    bool sfp = false;       // port 5 as a serdes port after ports 0-4
    int board_type = -1;    // "board-type" of the instance's node; -1: no node
};

struct rig {
    kx_switch_model model;
    struct switch_instance *sw = nullptr;
    bool made = false;
};

// Machine compatible list, '|'-separated (NULL: a plain MT7621 board), and machine type; puts the
// SoC models and the GPIO chip in place and loads the module.
void rig_machine(const char *compatible, int machtype);
// Makes the model and the instance (probe, reset and ports set-up run); logs start empty after.
void rig_create(rig *r, const rig_opts &o);
void rig_destroy(rig *r); // instance and model; nothing when there are none

// One switch-side step: 'W' register write (a = register, v = value), 'R' register read (a =
// register; v not kept), 'P' host clause-22 PHY write (a = phy << 8 | reg, v = value). Writes of
// indirect PHY commands to 0x701c are kept, their polls are not.
struct op {
    char k;
    u32 a;
    u32 v;
    bool operator==(const op &) const = default;
};
void PrintTo(const op &o, std::ostream *os);
std::vector<op> rig_trace(const kx_switch_model *m);
// The writes among the bus accesses of a block ("mt7621-sysc"), as (offset, value) ops 'W'.
std::vector<op> rig_bus_writes(const char *block, phys_addr_t base);

// GPIO line operations, in order.
struct gpio_event {
    char what;   // 'q' request, 'f' free, 'i' input, 'o' output (level), 's' set (level)
    unsigned line;
    int level;
    u64 t_ns;
    bool reset_lock_held;
};
extern std::vector<gpio_event> rig_gpio_log;
extern int rig_gpio_level[64]; // what an input line reads
