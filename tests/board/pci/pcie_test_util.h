// Helpers of the PCIe host tests: a model booted up to its SoC devices, and the probe.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/types.h"

struct pcie_board {
    int machtype = 103;
    u32 revid = 0x00010102;
    u32 xtal = 6;
    unsigned cards = 0x3;   // ports with a card fitted
    bool cm = true;
    bool cm64 = false;
    const char *cmdline = "";
};

// Identity, chip id, crystal, cards, built-in tree, interrupts, CM probe and the SoC devices.
void pcie_boot(const pcie_board &b);
// Registers the driver (the probe runs at once on models with the PCIe node enabled).
int pcie_register_driver();
// Scans the registered controller as the subsystem initcall would; false without one.
bool pcie_scan();
// Lines of the log, each without its trailing newline.
std::vector<std::string> log_lines();
// Index of the first line equal to `text` at or after `from`, -1 if none.
int find_line(const std::vector<std::string> &lines, const std::string &text, int from = 0);
