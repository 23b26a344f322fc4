// The platform's start code: the order in which the kernel comes up.
#pragma once

// Runs the whole start-up order with the boot loader's arguments and then the first program.
int kx_boot_main(int argc, char **argv);

// The start-up order up to the point where the first program would run.
void start_kernel(void);

// Each step of the start-up order, in the order it ran (for tests and the console).
int kx_boot_steps(const char **names, int max);
