// Rig of the ports tests: the reset tests' rig with a port list of the test's choosing.
#pragma once

#include "tests/chipswitch/probe/probe_fixture.h"

// As rig_create, with these ports instead of lan1-lan5 (and sfp).
void ports_create(rig *r, const rig_opts &o, const struct switch_port_fixture *ports, u32 count);
