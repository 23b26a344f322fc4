// Model of the SoC GPO register window (4096 bytes) that platform data can point the LED driver
// at: 0x00 a shared read-write word, 0x04 the line levels, 0x08 ready bits, 0x0c a set register
// and 0x10 a clear register that drive the written lines of the levels word high or low. Tests set
// the levels of inputs and the ready bits; the ready bits start all set.
#pragma once

#include "platform/kernel/types.h"

#define KX_GPO_WINDOW_SIZE 0x1000u

// Puts the window on the bus at `phys` (again after kx_bus_reset; a new base moves it).
void kx_gpo_window_init(phys_addr_t phys);
u32 kx_gpo_window_shared(void);
u32 kx_gpo_window_levels(void);
void kx_gpo_window_set_levels(u32 levels);
void kx_gpo_window_set_ready(u32 ready);
