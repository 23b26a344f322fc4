// The board's PCI interrupt mapping: the host bridges' map hook, by machine group, and the
// MT7621 branch, which also sets up each device's cache line, latency and command registers.
#include "board/ath.h"
#include "board/machine.h"
#include "board/pci/pci-mt7621.h"
#include "platform/kernel/io.h"
#include "platform/kernel/pci.h"
#include "platform/kernel/printk.h"

namespace {

constexpr u32 kCfgAddr = 0xbe140020;
constexpr u32 kCfgData = 0xbe140024;

// Group 4: slots 17..23, pins 1..4.
const signed char ar7240_irq_map[7][4] = {
    {50, -1, -1, -1}, {48, 49, -1, -1}, {49, 50, -1, -1}, {50, 48, -1, -1},
    {48, -1, -1, -1}, {49, 50, -1, -1}, {50, 48, -1, -1},
};

// Group 7: the controller record of the root bus tells the second root complex by its index.
bool on_second_controller(const struct pci_dev *dev)
{
    const struct pci_bus *bus = dev->bus;
    while (bus->parent)
        bus = bus->parent;
    const struct pci_controller *hose = (const struct pci_controller *)bus->sysdata;
    return hose && hose->index;
}

} // namespace

extern "C" int mt7621_pcibios_map_irq(const struct pci_dev *dev, u8 slot, u8 pin);

extern "C" int mt7621_pcibios_map_irq(const struct pci_dev *dev, u8 slot, u8)
{
    int irq;
    if (slot >= MT7621_PCIE_NR_PORTS) {
        printk("bus=0x%x, slot = 0x%x\n", dev->bus->number, slot);
        return 0;
    }
    if (dev->bus->number == 0) {
        // A root port: its BAR0 must not claim PCI memory, so it is cleared through the window.
        u32 addr = 0x80000000u | (u32)slot << 11 | 0x10;
        kx_mmio_write32(kCfgAddr, addr);
        kx_mmio_write32(kCfgData, 0);
        kx_mmio_write32(kCfgAddr, addr);
        u32 val = kx_mmio_read32(kCfgData);
        printk("BAR0 at slot %d = %x\n", slot, val);
        printk("bus=0x%x, slot = 0x%x\n", dev->bus->number, slot);
        irq = 0;
    } else {
        irq = mt7621_pcie_irq[slot];
    }
    u16 cmd;
    pci_write_config_byte(dev, PCI_CACHE_LINE_SIZE, 0x14);
    pci_write_config_byte(dev, PCI_LATENCY_TIMER, 0xff);
    pci_read_config_word(dev, PCI_COMMAND, &cmd);
    cmd |= PCI_COMMAND_IO | PCI_COMMAND_MEMORY | PCI_COMMAND_MASTER;
    pci_write_config_word(dev, PCI_COMMAND, cmd);
    pci_write_config_byte(dev, PCI_INTERRUPT_LINE, (u8)irq);
    return irq;
}

extern "C" int pcibios_map_irq(const struct pci_dev *dev, u8 slot, u8 pin)
{
    switch (mips_machgroup) {
    case MACH_GROUP_MT7621:
        return mt7621_pcibios_map_irq(dev, slot, pin);
    case 7:
        return board_has_two_pcie() && on_second_controller(dev) ? 3 : 2;
    case 4:
        if (slot < 17 || slot > 23 || pin < 1 || pin > 4)
            return -1;
        return ar7240_irq_map[slot - 17][pin - 1];
    default:
        return -1;
    }
}
