// Helpers of the PCIe host tests.
#include "tests/board/pci/pcie_test_util.h"

#include "board/machine.h"
#include "board/pci/pci-mt7621.h"
#include "platform/boot/bootloader.h"
#include "platform/hw/bus.h"
#include "platform/hw/mt7621_pcie.h"
#include "platform/hw/mt7621_soc.h"
#include "platform/kernel/cmdline.h"
#include "platform/kernel/irq.h"
#include "platform/kernel/mips_cm.h"
#include "platform/kernel/pci.h"
#include "platform/kernel/setup.h"
#include "platform/kernel/string.h"
#include "tests/support/log_capture.h"

namespace {

// A plain register page where the GPIO controller sits, for boards whose model has none there.
u32 gpio_regs[64];
u32 gpio_read(void *, u32 off, unsigned) { return gpio_regs[off / 4]; }
void gpio_write(void *, u32 off, u32 v, unsigned) { gpio_regs[off / 4] = v; }
kx_bus_block gpio_block = {0x1e000600, 0x100, gpio_read, gpio_write, nullptr, "test-gpio"};

const kx_pcie_card kCard = {0x1e14, 0x0010, 0x02800001, 1, {0x100000, 0, 0, 0, 0, 0}};

} // namespace

void pcie_boot(const pcie_board &b)
{
    kx_mt7621_hw_init();
    kx_boot_ram_map();
    if (!kx_bus_find(0x1e000600))
        kx_bus_register(&gpio_block);
    mips_machgroup = MACH_GROUP_MT7621;
    mips_machtype = b.machtype;
    mips_hpt_frequency = 440000000;
    strlcpy(arcs_cmdline, b.cmdline, sizeof(arcs_cmdline));
    kx_mt7621_sysc_set(MT7621_SYSC_REVID, b.revid);
    kx_mt7621_sysc_set(MT7621_SYSC_SYSCFG0, b.xtal << 6);
    for (int n = 0; n < MT7621_PCIE_PORTS; n++)
        kx_mt7621_pcie_set_card(n, (b.cards & (1u << n)) ? &kCard : nullptr);
    kx_cps_set_cm(b.cm, b.cm64);
    mips_cm_probe();
    strlcpy(boot_command_line, b.cmdline, COMMAND_LINE_SIZE);
    setup_command_line(boot_command_line);
    parse_boot_params();
    device_tree_init();
    arch_init_irq();
    plat_time_init();
    plat_of_setup();
}

int pcie_register_driver() { return mt7621_pci_driver_init(); }

bool pcie_scan()
{
    pci_controller *hose = kx_pci_controllers();
    if (!hose)
        return false;
    return pcibios_scanbus(hose) != nullptr;
}

std::vector<std::string> log_lines()
{
    std::vector<std::string> out;
    for (const printk_record &r : log_records()) {
        std::string t(r.text, r.len);
        if (!t.empty() && t.back() == '\n')
            t.pop_back();
        out.push_back(t);
    }
    return out;
}

int find_line(const std::vector<std::string> &lines, const std::string &text, int from)
{
    for (int i = from; i < (int)lines.size(); i++)
        if (lines[i] == text)
            return i;
    return -1;
}
