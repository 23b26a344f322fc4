// Models of the MT7621 blocks that the board's start-up touches: system control (chip id, crystal
// code, pin registers, RSTCTRL), the Coherence Manager's GCR block, the three 8250 UARTs and the
// boot-flash window. kx_mt7621_hw_init puts them all on the bus (once; again after kx_bus_reset)
// and has the memory controller decode RAM a second time, as the uncached alias of DMA buffers.
#pragma once

#include <string>

#include "platform/kernel/types.h"

// The memory controller's second decoding of RAM (physical offset).
#define MT7621_RAM_ALIAS 0x10000000u
#define MT7621_SYSC_BASE 0x1e000000u
#define MT7621_SYSC_SIZE 0x100u
#define MT7621_SYSC_CHIPID0 0x00u
#define MT7621_SYSC_CHIPID1 0x04u
#define MT7621_SYSC_REVID 0x0cu
#define MT7621_SYSC_SYSCFG0 0x10u
#define MT7621_SYSC_RSTCTRL 0x34u

#define MT7621_GCR_BASE 0x1fbf8000u
#define MT7621_GCR_SIZE 0x8000u

#define MT7621_UART_BASE(n) (0x1e000c00u + 0x100u * (n)) // n = 0, 1, 2
#define MT7621_UART_COUNT 3

#define KX_BOOTFLASH_SIZE 0x20000u
#define KX_BOOTFLASH_BASE 0x1fc00000u
#define KX_BOOTFLASH_ALT_BASE 0x1f000000u

void kx_mt7621_hw_init();
// Called when RSTCTRL's switch bit (bit 2) is set: the switch's model goes to its power-on state.
void kx_mt7621_on_switch_reset(void (*fn)());

// System control. The crystal code sits in SYSCFG0 bits 8..6 (0-2: 20 MHz, 3-5: 40 MHz, 6-7: 25 MHz).
u32 kx_mt7621_sysc_get(u32 offset);
void kx_mt7621_sysc_set(u32 offset, u32 value);

// GCR registers as the model holds them.
u32 kx_mt7621_gcr_get(u32 offset);

// What a UART transmitted (its transmit holding register's writes, in order).
std::string kx_uart8250_output(int n);
void kx_uart8250_clear(int n);

// The boot-flash contents behind both window bases (erased: 0xff); tests write records into it.
u8 *kx_bootflash_image();
