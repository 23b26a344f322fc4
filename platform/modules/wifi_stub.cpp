// Stand-in of the outside wifi driver: the GPO setter it registers and the calls it saw.
#include "platform/modules/wifi_stub.h"

#include <vector>

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"

namespace {

typedef u32 (*register_fn)(void *ctx, void (*set)(void *ctx, u32 set_mask, u32 clear_mask));

struct wifi_chip {
    u32 levels;
    u32 initial_state;
    std::vector<wifi_stub_call> calls;
};

wifi_chip &chip()
{
    static wifi_chip *c = new wifi_chip();
    return *c;
}

void gpo_set(void *ctx, u32 set_mask, u32 clear_mask)
{
    wifi_chip *c = (wifi_chip *)ctx;
    c->calls.push_back({ctx, set_mask, clear_mask});
    c->levels = (c->levels | set_mask) & ~clear_mask;
}

} // namespace

int wifi_stub_attach(void)
{
    register_fn reg = (register_fn)__symbol_get("register_wifi_gpo");
    if (!reg)
        return -ENOENT;
    wifi_chip &c = chip();
    u32 state = reg(&c, gpo_set);
    c.initial_state = state;
    // Lines driven before the chip was ready: bit n of the low half says line n was driven,
    // bit n of the high half its level.
    c.levels = (state >> 16) & (state & 0xffffu);
    return 0;
}

void *wifi_stub_context(void) { return &chip(); }
u32 wifi_stub_levels(void) { return chip().levels; }
u32 wifi_stub_initial_state(void) { return chip().initial_state; }
unsigned int wifi_stub_call_count(void) { return (unsigned)chip().calls.size(); }
const struct wifi_stub_call *wifi_stub_call_at(unsigned int index)
{
    return index < chip().calls.size() ? &chip().calls[index] : nullptr;
}
