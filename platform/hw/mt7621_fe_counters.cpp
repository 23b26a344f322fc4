// The frame engine's clear-on-read counter block.
#include "platform/hw/mt7621_fe_counters.h"

#include "platform/hw/bus.h"
#include "platform/hw/regfile.h"

namespace {

kx_regfile &block()
{
    static kx_regfile *rf = new kx_regfile();
    return *rf;
}

u32 clear_on_read(kx_regfile *rf, u32 offset, u32 value)
{
    kx_regfile_set(rf, offset, 0);
    return value;
}

} // namespace

void kx_mt7621_fe_counters_init()
{
    kx_regfile &rf = block();
    if (!rf.regs) {
        kx_regfile_init(&rf, "mt7621-fe-counters", MT7621_FE_COUNTERS_BASE, 4 * MT7621_FE_COUNTER_WORDS,
                        nullptr);
        for (u32 k = 0; k < MT7621_FE_COUNTER_WORDS; k++)
            kx_regfile_on_read(&rf, 4 * k, clear_on_read);
    }
    if (kx_bus_find(MT7621_FE_COUNTERS_BASE) != &rf.block) {
        for (u32 k = 0; k < MT7621_FE_COUNTER_WORDS; k++)
            kx_regfile_set(&rf, 4 * k, 0);
        kx_regfile_register(&rf);
    }
}

void kx_mt7621_fe_counter_set(u32 k, u32 value) { kx_regfile_set(&block(), 4 * k, value); }
u32 kx_mt7621_fe_counter_get(u32 k) { return kx_regfile_get(&block(), 4 * k); }
