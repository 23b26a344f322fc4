// Model of the MT7621 GPIO block at 0x1e000600: 96 lines in three banks of 32, with direction,
// polarity, data, data-set and data-clear registers per bank and plain interrupt registers.
// Each line has an output latch and an outside level that tests drive; reading DATA gives the
// latch for output lines and the outside level for inputs. Polarity and the interrupt registers
// are stored only (no line here raises an interrupt).
#pragma once

#include "platform/kernel/types.h"

#define MT7621_GPIO_BASE 0x1e000600u
#define MT7621_GPIO_SIZE 0x100u
#define MT7621_GPIO_LINES 96
#define MT7621_GPIO_CTRL(bank) (0x00u + 4u * (bank)) // 1: output
#define MT7621_GPIO_POL(bank) (0x10u + 4u * (bank))
#define MT7621_GPIO_DATA(bank) (0x20u + 4u * (bank))
#define MT7621_GPIO_DSET(bank) (0x30u + 4u * (bank))
#define MT7621_GPIO_DCLR(bank) (0x40u + 4u * (bank))

// Puts the block on the bus with every line an input at level 0 and every latch 0 (once; again
// after kx_bus_reset).
void kx_mt7621_gpio_hw_init();

// What the pin shows: the latch of an output, else the outside level.
int kx_mt7621_gpio_level(unsigned line);
bool kx_mt7621_gpio_is_output(unsigned line);
// The level that the outside world puts on a line (seen while the line is an input).
void kx_mt7621_gpio_drive(unsigned line, int level);
