// Helpers of the board tests: boot-loader arguments and the first hooks of the start-up order.
#pragma once

#include <initializer_list>

// Sets the boot loader's arguments and runs prom_init on the SoC models.
void prom_boot(std::initializer_list<const char *> args);
// Gives the board an identity without going through prom_init.
void set_identity(int machtype, unsigned int hw_options, unsigned int hpt_hz, const char *cmdline);
