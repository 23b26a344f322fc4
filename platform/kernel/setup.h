// The platform's architecture set-up: the hooks that board support implements, and the variables
// of the boot hand-off and of the MIPS set-up that board code reads or sets. A hook a board does
// not provide is skipped.
#pragma once

#include "platform/kernel/types.h"

struct pt_regs;

extern "C" {
// Boot loader hand-off: argument count and argument array in the first two firmware registers.
extern u32 fw_arg0, fw_arg1, fw_arg2, fw_arg3;
extern char **kx_fw_argv;   // host view of fw_arg1

// Command line assembled by the board (prom_init) before the platform copies it.
#define ARCS_CMDLINE_SIZE 4096
extern char arcs_cmdline[ARCS_CMDLINE_SIZE];

// Board hooks, called by the start code in this order.
void kernel_entry_setup(void) __attribute__((weak));
void prom_init(void) __attribute__((weak));
void plat_mem_setup(void) __attribute__((weak));
void device_tree_init(void) __attribute__((weak));
void paging_init(void) __attribute__((weak));
void arch_init_irq(void) __attribute__((weak));
void plat_time_init(void) __attribute__((weak));
void prom_free_prom_memory(void) __attribute__((weak));
// Console and identity hooks.
void prom_putchar(char c) __attribute__((weak));
const char *get_system_type(void) __attribute__((weak));
unsigned int get_c0_compare_int(void) __attribute__((weak));
unsigned int get_c0_perfcount_int(void) __attribute__((weak));
// Direct DMA mapping: the uncached address of a buffer (KSEG1 board address).
u32 arch_dma_set_uncached(u32 addr, size_t size) __attribute__((weak));

// Port I/O base, and the machine hooks of the restart and halt paths and the bus-error trap.
extern ulong32 mips_io_port_base;
extern void (*_machine_restart)(char *command);
extern void (*_machine_halt)(void);
extern int (*board_be_handler)(struct pt_regs *regs, int is_fixup);
// Runs the restart hook (the platform's restart path); returns when the hook returns.
void machine_restart(char *command);
void machine_halt(void);

// Cycle-counter frequency (Hz) that the timer code uses.
extern unsigned int mips_hpt_frequency;

// The RAM disk that the boot loader handed over: KSEG0 board addresses, 0 when there is none.
extern ulong32 initrd_start, initrd_end;
// Physical address of the end of the kernel image (the linker symbol _end): the boot loader
// places the RAM disk behind it.
extern phys_addr_t kx_kernel_end;

// Memory: highest low-memory page frame, and the DMA zone width of the direct mapping.
extern ulong32 max_low_pfn;
// The first board address above the direct-mapped low memory (KSEG0 + max_low_pfn pages).
extern ulong32 high_memory;
extern unsigned int zone_dma_bits;
enum zone_type { ZONE_NORMAL, ZONE_MOVABLE, MAX_NR_ZONES };
// The platform's page-table set-up and zone initialisation (the limits are kept for readers).
void pagetable_init(void);
void free_area_init(ulong32 *max_zone_pfns);
extern ulong32 kx_zone_limits[MAX_NR_ZONES];
extern bool kx_pagetable_ready;

// CPU interrupt numbers of the compare and performance-counter interrupts.
extern int cp0_compare_irq;
extern int cp0_perfcount_irq;

// The machine name set from the device tree ("model", else the first "compatible").
void mips_set_machine_name(const char *name);
const char *mips_get_machine_name(void);

// Back to the state before boot, for tests.
void kx_setup_reset(void);
}
