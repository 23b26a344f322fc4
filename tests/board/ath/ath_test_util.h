// Helpers of the AR7240-family tests: a boot of the whole start-up order as a board of machine
// group 4 or 7, with the identity left where that board's boot hand-off leaves it.
#pragma once

#include <initializer_list>
#include <utility>
#include <vector>

#include "platform/hw/ath/ath_soc.h"
#include "platform/hw/bus.h"

struct AthBoard {
    int group;
    int machtype;
    u32 revid;
};

// Boots (start_kernel) with the boot-loader arguments `args` plus "HZ=<hz>"; `models` runs once the
// board's models are on the bus, before the kernel reads them.
void ath_boot(const AthBoard &board, std::initializer_list<const char *> args = {},
              unsigned int hz = 400000000, void (*models)() = nullptr);
// The writes to one block since the last log clear, as (offset, value).
std::vector<std::pair<u32, u32>> block_writes(const char *block);
// Offset of an access in its block.
u32 block_offset(const kx_bus_access &a);
