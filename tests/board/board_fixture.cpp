// Helpers of the board tests.
#include "tests/board/board_test_util.h"

#include <cstring>
#include <vector>

#include "board/machine.h"
#include "platform/boot/bootloader.h"
#include "platform/hw/mt7621_soc.h"
#include "platform/kernel/setup.h"
#include "platform/kernel/string.h"

// Brings up the SoC models and the RAM map and hands over the arguments first, since prom_init
// runs on top of them.
void prom_boot(std::initializer_list<const char *> args)
{
    std::vector<const char *> v(args);
    kx_mt7621_hw_init();
    kx_boot_ram_map();
    kx_bootloader_set_args((int)v.size(), v.data());
    prom_init();
}

// Always sets the MT7621 group; a test for another group must overwrite mips_machgroup after this
// call. A command line longer than arcs_cmdline is cut short.
void set_identity(int machtype, unsigned int hw_options, unsigned int hpt_hz, const char *cmdline)
{
    kx_mt7621_hw_init();
    kx_boot_ram_map();
    mips_machgroup = MACH_GROUP_MT7621;
    mips_machtype = machtype;
    board_hw_options = hw_options;
    mips_hpt_frequency = hpt_hz;
    strlcpy(arcs_cmdline, cmdline, sizeof(arcs_cmdline));
}
