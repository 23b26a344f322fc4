// Model of the frame engine's counter block of the SoC's second MAC, 17 words at physical
// 0x1e102440-0x1e102480. The counters clear when read (so a reader adds what it reads), which is
// why no snapshot of them is needed.
#pragma once

#include "platform/kernel/types.h"

#define MT7621_FE_COUNTERS_BASE 0x1e102440u
#define MT7621_FE_COUNTER_WORDS 17

// Puts the block on the bus (once; again after kx_bus_reset), all counters 0.
void kx_mt7621_fe_counters_init();
void kx_mt7621_fe_counter_set(u32 k, u32 value);
u32 kx_mt7621_fe_counter_get(u32 k);
