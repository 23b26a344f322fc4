// Interrupt assignment of a PCI device through its host bridge's swizzle and map hooks. On an
// EN7523 machine the firmware has already written each device's interrupt line, which is kept.
#include "platform/kernel/of.h"
#include "platform/kernel/pci.h"

extern "C" void pci_assign_irq(struct pci_dev *dev)
{
    u8 pin;
    u8 slot = 0xff;
    int irq = 0;
    struct pci_host_bridge *hbrg = pci_find_host_bridge(dev->bus);
    if (!hbrg || !hbrg->map_irq)
        return;
    pci_read_config_byte(dev, PCI_INTERRUPT_PIN, &pin);
    if (pin > 4)
        pin = 1;
    if (pin) {
        if (hbrg->swizzle_irq)
            slot = hbrg->swizzle_irq(dev, &pin);
        irq = hbrg->map_irq(dev, slot, pin);
        if (irq == -1)
            irq = 0;
    }
    if (of_machine_is_compatible("econet,en7523")) {
        u8 line;
        pci_read_config_byte(dev, PCI_INTERRUPT_LINE, &line);
        dev->irq = line;
        return;
    }
    dev->irq = (unsigned int)irq;
    pci_write_config_byte(dev, PCI_INTERRUPT_LINE, (u8)irq);
}
