// The built-in device tree and its patching per board model: the model's nodes are enabled by
// deleting their "status", and two properties that depend on the boot arguments are added.
#include <cstring>

#include "board/machine.h"
#include "platform/kernel/of.h"
#include "platform/kernel/setup.h"

namespace {

// "ports" of the Ethernet node: up to six cells; the length picks the leading ones.
u8 ports_cells[24] = {
    0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0x00, 0x12, 0x00, 0x05,
};
property ports_prop = {(char *)"ports", 0, ports_cells, nullptr, 0};

u8 cpuclock_cell[4];
property cpuclock_prop = {(char *)"clock-frequency", 4, cpuclock_cell, nullptr, 0};

void put_be32(u8 *p, u32 v)
{
    p[0] = (u8)(v >> 24);
    p[1] = (u8)(v >> 16);
    p[2] = (u8)(v >> 8);
    p[3] = (u8)v;
}

// Models 99 and 114; returns the "ports" length.
int patch_kxa_kxb(void)
{
    u32 opt = get_hw_options();
    if (opt & HW_OPT_USB3)
        dt_enable_node("/xhci@1e1c0000");
    if (opt & HW_OPT_SDHCI)
        dt_enable_node("/sdhci@1e130000");
    dt_enable_node("/palmbus@1e000000/spi@b00/m25p80@0");
    dt_enable_node("/palmbus@1e000000/spi@b00/ts@1");
    dt_enable_node("/beeper");
    int len;
    if (opt & HW_OPT_SFP_I2C) {
        dt_enable_node("/palmbus@1e000000/i2c@900");
        dt_enable_node("/i2c_gpio@0");
        dt_enable_node("/pinctrl");
        dt_enable_node("/kx32-leds");
        len = 24;
    } else {
        dt_enable_node("/kx31-leds");
        len = 20;
    }
    device_node *poe = dt_enable_node("/poe-simple");
    if (mips_machtype == 99 && poe) {
        property *p = of_find_property(poe, "has_low_current_sense", nullptr);
        if (p)
            of_remove_property(poe, p);
    }
    return len;
}

int patch_kxm3(void)
{
    dt_enable_node("/pcie@1e140000");
    dt_enable_node("/sdhci@1e130000");
    dt_enable_node("/xhci@1e1c0000");
    dt_enable_node("/palmbus@1e000000/uartlite@c00");
    dt_enable_node("/palmbus@1e000000/spi@b00/m25p80_boot@0");
    dt_enable_node("/palmbus@1e000000/spi@b00/m25p80@1");
    dt_enable_node("/kxm3-leds");
    if (board_hw_options & HW_OPT_UART2_EXT_PINS)
        dt_enable_node("/leds-from-uart2");
    else
        dt_enable_node("/palmbus@1e000000/uartlite@e00");
    return 12;
}

int patch_kxm1(void)
{
    dt_enable_node("/pcie@1e140000");
    dt_enable_node("/xhci@1e1c0000");
    dt_enable_node("/palmbus@1e000000/spi@b00/m25p80@0");
    dt_enable_node("/kxm1-leds");
    return 4;
}

int patch_kxq5(void)
{
    dt_enable_node("/pcie@1e140000");
    dt_enable_node("/palmbus@1e000000/uartlite@c00");
    dt_enable_node("/palmbus@1e000000/uartlite@e00");
    dt_enable_node("/palmbus@1e000000/spi@b00/m25p80@0");
    dt_enable_node("/palmbus@1e000000/spi@b00/ts@1");
    dt_enable_node("/sdhci@1e130000");
    dt_enable_node("/xhci@1e1c0000");
    dt_enable_node("/kxq5-leds");
    return 4;
}

} // namespace

extern "C" struct device_node *dt_enable_node(const char *path)
{
    device_node *np = of_find_node_by_path(path);
    if (!np)
        return nullptr;
    property *status = of_find_property(np, "status", nullptr);
    if (status)
        of_remove_property(np, status);
    return np;
}

extern "C" void device_tree_init(void)
{
    if (mips_machgroup != MACH_GROUP_MT7621)
        return;
    initial_boot_params = (void *)kelvara_dtb;
    __dt_setup_arch(initial_boot_params);
    unflatten_and_copy_device_tree();

    int ports_len = 0;
    switch (mips_machtype) {
    case 99:
    case 114:
        ports_len = patch_kxa_kxb();
        break;
    case 101:
        ports_len = patch_kxm3();
        break;
    case 100:
        ports_len = patch_kxm1();
        break;
    case 103:
        ports_len = patch_kxq5();
        break;
    default:
        break;
    }

    if (device_node *eth = of_find_node_by_path("/ethernet@1e100000")) {
        ports_prop.length = ports_len;
        of_add_property(eth, &ports_prop);
    }
    if (device_node *clk = of_find_node_by_path("/cpuclock@0")) {
        put_be32(cpuclock_cell, 2u * mips_hpt_frequency);
        of_add_property(clk, &cpuclock_prop);
    }
    if (strstr(arcs_cmdline, "console=ttyS"))
        dt_enable_node("/palmbus@1e000000/uartlite@c00");
}
