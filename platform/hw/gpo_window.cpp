// Model of the SoC GPO window: a shared word, a levels word changed by the set and clear
// registers, and ready bits.
#include "platform/hw/gpo_window.h"

#include "platform/hw/bus.h"

namespace {

struct gpo_model {
    kx_bus_block block;
    u32 shared;
    u32 levels;
    u32 ready;
    bool on_bus;
};

gpo_model &model()
{
    static gpo_model *m = new gpo_model();
    return *m;
}

u32 gpo_read(void *ctx, u32 offset, unsigned)
{
    gpo_model &m = *(gpo_model *)ctx;
    switch (offset & ~3u) {
    case 0x00: return m.shared;
    case 0x04: return m.levels;
    case 0x08: return m.ready;
    default: return 0;
    }
}

void gpo_write(void *ctx, u32 offset, u32 value, unsigned)
{
    gpo_model &m = *(gpo_model *)ctx;
    switch (offset & ~3u) {
    case 0x00: m.shared = value; break;
    case 0x0c: m.levels |= value; break;
    case 0x10: m.levels &= ~value; break;
    default: break;
    }
}

} // namespace

void kx_gpo_window_init(phys_addr_t phys)
{
    gpo_model &m = model();
    if (m.on_bus && kx_bus_find(m.block.base) == &m.block) {
        if (m.block.base == phys)
            return;
        kx_bus_unregister(&m.block);
    }
    m = gpo_model();
    m.ready = ~0u;
    m.block = {phys, KX_GPO_WINDOW_SIZE, gpo_read, gpo_write, &m, "gpo-window"};
    m.on_bus = kx_bus_register(&m.block) == 0;
}

u32 kx_gpo_window_shared(void) { return model().shared; }
u32 kx_gpo_window_levels(void) { return model().levels; }
void kx_gpo_window_set_levels(u32 levels) { model().levels = levels; }
void kx_gpo_window_set_ready(u32 ready) { model().ready = ready; }
