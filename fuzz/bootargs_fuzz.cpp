// Boot-loader arguments: one argument per line, through prom_init, the early and __setup
// parameter passes and the device-tree patching, as a boot runs them.
#include "fuzz/fuzz_target.h"

#include <cstring>

#include "board/machine.h"
#include "platform/boot/bootloader.h"
#include "platform/hw/mt7621_soc.h"
#include "platform/kernel/cmdline.h"
#include "platform/kernel/of.h"
#include "platform/kernel/setup.h"
#include "platform/kernel/string.h"

KX_FUZZ_TARGET(bootargs)
{
    static char text[4096];
    const char *args[32];
    int n = 0;
    size_t len = size < sizeof(text) - 1 ? size : sizeof(text) - 1;
    memcpy(text, data, len);
    text[len] = 0;
    for (char *p = text; n < 32 && *p;) {
        args[n++] = p;
        char *nl = strchr(p, '\n');
        if (!nl)
            break;
        *nl = 0;
        p = nl + 1;
    }
    kx_of_reset();
    kx_setup_reset();
    kx_board_reset();
    cmdline_reset();
    kx_mt7621_hw_init();
    kx_boot_ram_map();
    kx_bootloader_set_args(n, args);
    prom_init();
    plat_mem_setup();
    strlcpy(boot_command_line, arcs_cmdline, COMMAND_LINE_SIZE);
    parse_early_param();
    device_tree_init();
    setup_command_line(boot_command_line);
    parse_boot_params();
}
