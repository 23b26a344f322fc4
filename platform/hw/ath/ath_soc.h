// Models of the AR7240-family SoC blocks (machine groups 4 and 7): DDR controller, UART, USB
// control, GPIO, PLL, reset and timer (with the miscellaneous and PCI interrupt registers, the
// revision id and the bootstrap word), the beeper's audio and DMA blocks, and the PCI of the
// group: the group-4 PCI host with one device at slot 17 of bus 0, or the two group-7 PCI Express
// root complexes (control block, application registers, endpoint window with one device each).
// kx_ath_hw_init(group) puts the group's blocks on the bus.
//
// Choices where the hardware is not described: the GPIO input register shows the driven level of
// output lines and the external level (kx_ath_gpio_set_input) of the others; the GPIO pending
// register reads as enabled lines whose input level equals their polarity bit, and bit 2 of the
// miscellaneous status reads 1 while any GPIO line is pending. Set and clear registers read 0 and
// change the output levels. Writing bit 24 of the reset register resets the chip (the CPU stops).
// The DDR write-buffer flush bit reads 1 once after it is written. A configuration access to no
// device (any device but slot 17 function 0 on bus 0 of the host, type-1 cycles) is a master
// abort: PCI error bit 0 and the error address are set and the read data is all ones.
#pragma once

#include "platform/hw/regfile.h"
#include "platform/kernel/types.h"

enum kx_ath_block {
    ATH_DDR,      // 0x18000000
    ATH_UART,     // 0x18020000
    ATH_USB,      // 0x18030000
    ATH_GPIO,     // 0x18040000
    ATH_PLL,      // 0x18050000
    ATH_RESET,    // 0x18060000
    ATH_AUDIO,    // 0x18090000
    ATH_DMA,      // 0x180a0000
    ATH_AUDIO2,   // 0x180b0000
    ATH_PCI_HOST, // 0x17010000 (group 4)
    ATH_PCI_DEV,  // configuration space of the device behind the PCI (group 4, slot 17)
    ATH_RC0_CTL,  // 0x180c0000 (group 7)
    ATH_RC1_CTL,  // 0x18250000
    ATH_RC0_APP,  // 0x180f0000
    ATH_RC1_APP,  // 0x18280000
    ATH_RC0_EP,   // 0x14000000: configuration window of the device behind root complex 0
    ATH_RC1_EP,   // 0x16000000
    ATH_NR_BLOCKS,
};

#define ATH_PCI_DEV_SLOT 17
#define ATH_PCI_DEV_ID 0x00045a5au // device 0x0004, vendor 0x5a5a

// Revision ids of the SoC kinds (reset block +0x90).
#define ATH_REV_AR7240 0x00c0u
#define ATH_REV_WASP 0x2122u
#define ATH_REV_SCORPION 0x1130u
#define ATH_REV_HONEYBEE 0x0140u
#define ATH_REV_HORNET 0x0110u

// Puts the blocks of machine group 4 or 7 on the bus with their reset values; the revision id
// (reset +0x90) is `revid`.
void kx_ath_hw_init(int group, u32 revid);
kx_regfile *kx_ath_regs(kx_ath_block which);
u32 kx_ath_get(kx_ath_block which, u32 offset);
void kx_ath_set(kx_ath_block which, u32 offset, u32 value);
// External levels of the GPIO lines that are not outputs.
void kx_ath_gpio_set_input(u32 levels);
// Writes of bit 24 to the reset register so far.
u32 kx_ath_chip_resets();
