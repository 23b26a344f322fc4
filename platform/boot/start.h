// The platform's start code: the order in which the kernel comes up, and the kernel program's
// main job (playing the boot loader, booting, running the first program).
#pragma once

// `kernel [--initrd FILE] [boot-loader arguments...]`: with no boot-loader arguments the default
// board boots; without --initrd the built-in initial RAM file system is the RAM disk. Returns the
// program's exit status.
int kx_boot_main(int argc, char **argv);

// The start-up order up to the point where the first program would run.
void start_kernel(void);

// Runs the first program (rdinit=, else /init, then init= and the usual places); 0 when one ran.
int kx_run_first_program(void);

// Each step of the start-up order, in the order it ran (for tests and the console).
int kx_boot_steps(const char **names, int max);

// Tests: runs right after prom_init, where the hand-off of another machine group's board would
// have left its identity (mips_machgroup, mips_machtype, board_hw_options) and its hardware
// models; NULL on every boot of the kernel program.
extern void (*kx_boot_identity_hook)(void);
