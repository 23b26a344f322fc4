// Stand-in of the outside wifi driver module, as far as the LED driver meets it: on attach it
// finds "register_wifi_gpo" by name, registers its GPO setter and takes the returned state as the
// levels of the lines set before it came; each setter call is recorded.
#pragma once

#include "platform/kernel/types.h"

struct wifi_stub_call {
    void *ctx;
    u32 set_mask;
    u32 clear_mask;
};

// 0, or -ENOENT when the kernel exports no "register_wifi_gpo".
int wifi_stub_attach(void);
// The context the stub registers (its own chip record).
void *wifi_stub_context(void);
// The chip's GPO output levels now, one bit per line.
u32 wifi_stub_levels(void);
// The state word that registration returned.
u32 wifi_stub_initial_state(void);

unsigned int wifi_stub_call_count(void);
const struct wifi_stub_call *wifi_stub_call_at(unsigned int index);
