// Rig of the ports tests, on the reset tests' rig.
#include "tests/chipswitch/probe/probe_fixture.cpp"

#include "tests/chipswitch/ports/ports_fixture.h"

// Builds the switch model, adds a device node when a board type is given, and creates the instance
// with the caller's ports on the model's bus. The logs are emptied last, so tests don't see the
// traffic of the set-up.
void ports_create(rig *r, const rig_opts &o, const struct switch_port_fixture *ports, u32 count)
{
    ASSERT_EQ(0, kx_switch_model_init(&r->model, o.kind));
    r->made = true;
    struct device_node *np = nullptr;
    if (o.board_type >= 0) {
        np = kx_of_new_node(root_node, "switch0");
        // The property is a big-endian cell, so the value goes into the last byte.
        u8 be[4] = {0, 0, 0, (u8)o.board_type};
        kx_of_set_property(np, "board-type", be, 4);
    }
    struct switch_fixture fx = {
        .name = "switch0",
        .type_id = o.type_id,
        .model = o.model,
        .of_node = np,
        .ports = ports,
        .port_count = count,
        .mdio = &r->model.mdio,
    };
    r->sw = switch_create(&fx);
    ASSERT_NE(nullptr, r->sw);
    kx_switch_log_clear(&r->model);
    kx_bus_log_clear();
}
