// Shared state of the AR7240-family machine groups (4 and 7): the block mappings, the reset
// register and the board-model tests that the interrupt, GPIO and PCI code read.
#pragma once

#include "platform/kernel/io.h"
#include "platform/kernel/types.h"

#define MACH_GROUP_AR7240 4
#define MACH_GROUP_AR934X 7

#define ATH_DDR_BASE 0x18000000u
#define ATH_UART_BASE 0x18020000u
#define ATH_USB_BASE 0x18030000u
#define ATH_GPIO_BASE 0x18040000u
#define ATH_PLL_BASE 0x18050000u
#define ATH_RESET_BASE 0x18060000u
#define ATH_AUDIO_BASE 0x18090000u
#define ATH_DMA_BASE 0x180a0000u
#define ATH_AUDIO2_BASE 0x180b0000u

#define ATH_RESET_REVID 0x90u
#define ATH_RESET_BOOTSTRAP 0xb0u

struct pt_regs;
struct platform_driver;

extern void __iomem *ath_reset_base;
extern void __iomem *ath_gpio_base;
extern void __iomem *ath_dma_base;
extern u32 ath_reset_off;
extern u32 ath_timer_clock;

// Machine group 4 or 7.
bool ath_machgroup(void);
bool board_has_two_pcie(void);
void __iomem *ath_uncached(phys_addr_t phys);

extern "C" {
int is_ar7240(void);
int is_scorpion(void);
int is_honeybee(void);
int is_wasp(void);
int is_new_wasp(void);
int is_hornet(void);
int kx20_change_gpo(u32 clear, u32 set);
int kx10_beep(unsigned int freq);
int register_ag7100_driver(struct platform_driver *drv);
void unregister_ag7100_driver(struct platform_driver *drv);

int ath_board_setup(void);
int beeper_init(void);
void board_halt(void);
void ath_restart(char *command);

void ath_irq_init(void);
void ath_virq_init(void);
extern u32 virqs;

int ath_pci_init(void);
int ar7240_pci_be_handler(struct pt_regs *regs, int is_fixup);
int ar934x_pcie_be_handler(struct pt_regs *regs, int is_fixup);
}
