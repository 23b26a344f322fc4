// The platform's architecture set-up: the hooks that board support implements, and the variables
// of the boot hand-off. A hook a board does not provide is skipped.
#pragma once

#include "platform/kernel/types.h"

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
}
