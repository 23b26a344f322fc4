// The MT7621 PCI Express host driver: its state and steps, for the interrupt mapping and tests.
#pragma once

#include "platform/kernel/types.h"

struct platform_device;
struct resource;
struct pci_bus;

#define MT7621_PCIE_NR_PORTS 3

extern "C" {
extern int mt7621_pcie_irq[MT7621_PCIE_NR_PORTS];
extern int mt7621_disable_pci;
extern u32 mt7621_pcie_link_status;

int mt7621_pci_driver_init(void);
int disable_pci_setup(char *s);
int mt7621_pci_probe(struct platform_device *pdev);
// Access types 0..2 read a byte, 16 or 32 bits; 3..5 write them; others read a byte.
int mt7621_pci_config_access(unsigned char access_type, u32 bus, u32 devfn, u32 where, u32 *data);
int mt7621_pci_read_config(struct pci_bus *bus, unsigned int devfn, int where, int size, u32 *val);
int mt7621_pci_write_config(struct pci_bus *bus, unsigned int devfn, int where, int size, u32 val);
void mt7621_pcie_phy_init(void);
void mt7621_pcie_phy_fixup(void);
void mt7621_pcie_port_setup(int port);
void mt7621_pcie_cm_region(struct resource *mem);
}
