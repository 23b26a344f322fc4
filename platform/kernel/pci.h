// The platform's PCI core as far as this kernel uses it: buses and devices, configuration
// accessors with the PCIBIOS result codes, the MIPS controller records (register_pci_controller,
// windows from "ranges", the subsystem-initcall scan), the bus scan that follows bridges, the
// common interrupt swizzle and the map hook of each host bridge.
#pragma once

#include "platform/kernel/device.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/list.h"
#include "platform/kernel/types.h"

#define PCIBIOS_SUCCESSFUL 0x00
#define PCIBIOS_FUNC_NOT_SUPPORTED 0x81
#define PCIBIOS_BAD_VENDOR_ID 0x83
#define PCIBIOS_DEVICE_NOT_FOUND 0x86
#define PCIBIOS_BAD_REGISTER_NUMBER 0x87
#define PCIBIOS_SET_FAILED 0x88
#define PCIBIOS_BUFFER_TOO_SMALL 0x89

#define PCI_DEVFN(slot, func) ((((slot) & 0x1f) << 3) | ((func) & 0x07))
#define PCI_SLOT(devfn) (((devfn) >> 3) & 0x1f)
#define PCI_FUNC(devfn) ((devfn) & 0x07)

#define PCI_VENDOR_ID 0x00
#define PCI_DEVICE_ID 0x02
#define PCI_COMMAND 0x04
#define PCI_COMMAND_IO 0x1
#define PCI_COMMAND_MEMORY 0x2
#define PCI_COMMAND_MASTER 0x4
#define PCI_CLASS_REVISION 0x08
#define PCI_CACHE_LINE_SIZE 0x0c
#define PCI_LATENCY_TIMER 0x0d
#define PCI_HEADER_TYPE 0x0e
#define PCI_HEADER_TYPE_NORMAL 0
#define PCI_HEADER_TYPE_BRIDGE 1
#define PCI_BASE_ADDRESS_0 0x10
#define PCI_BASE_ADDRESS_SPACE_IO 0x01
#define PCI_BASE_ADDRESS_MEM_TYPE_64 0x04
#define PCI_BASE_ADDRESS_MEM_PREFETCH 0x08
#define PCI_PRIMARY_BUS 0x18
#define PCI_SECONDARY_BUS 0x19
#define PCI_SUBORDINATE_BUS 0x1a
#define PCI_ROM_ADDRESS 0x30
#define PCI_ROM_ADDRESS1 0x38
#define PCI_INTERRUPT_LINE 0x3c
#define PCI_INTERRUPT_PIN 0x3d
#define PCI_CLASS_BRIDGE_PCI 0x0604

#define PCI_STD_NUM_BARS 6
#define PCI_ROM_RESOURCE 6
#define PCI_NUM_RESOURCES 7
// Flag bits of a BAR that /proc/bus/pci/devices shows with its start.
#define PCI_REGION_FLAG_MASK 0x0fu
#define IORESOURCE_PREFETCH 0x00002000u
#define IORESOURCE_MEM_64 0x00100000u
#define IORESOURCE_UNSET 0x20000000u

struct pci_bus;
struct pci_dev;
struct device_node;

struct pci_ops {
    int (*read)(struct pci_bus *bus, unsigned int devfn, int where, int size, u32 *val);
    int (*write)(struct pci_bus *bus, unsigned int devfn, int where, int size, u32 val);
};

struct pci_bus {
    struct list_head node;     // on the parent's children, or the root-bus list
    struct pci_bus *parent;
    struct list_head children;
    struct list_head devices;
    struct pci_dev *self;      // the bridge that leads here; NULL on a root bus
    struct pci_ops *ops;
    void *sysdata;             // the pci_controller of a MIPS host
    unsigned char number;
    unsigned char primary;
    unsigned char busn_end;    // subordinate bus number
};

struct pci_dev {
    struct list_head bus_list; // on bus->devices
    struct list_head global_list;
    struct pci_bus *bus;
    struct pci_bus *subordinate; // the bus behind a bridge
    unsigned int devfn;
    u16 vendor;
    u16 device;
    unsigned int class_code; // class, subclass, programming interface
    u8 revision;
    u8 hdr_type;
    u8 pin;
    unsigned int irq;
    struct resource resource[PCI_NUM_RESOURCES];
    const char *driver_name; // what /proc/bus/pci/devices shows as the driver (none here)
};

// The host bridge: the map and swizzle hooks that pci_assign_irq uses.
struct pci_host_bridge {
    struct pci_bus *bus;
    u8 (*swizzle_irq)(struct pci_dev *dev, u8 *pin);
    int (*map_irq)(const struct pci_dev *dev, u8 slot, u8 pin);
    struct pci_host_bridge *next;
};

// A MIPS PCI controller (the platform's record, trimmed to the fields this kernel uses).
struct pci_controller {
    struct pci_controller *next;
    struct pci_bus *bus;
    struct device_node *of_node;
    struct pci_ops *pci_ops;
    struct resource *mem_resource;
    ulong32 mem_offset;
    struct resource *io_resource;
    ulong32 io_offset;
    ulong32 io_map_base;
    unsigned int index;
    struct pci_host_bridge *kx_bridge;
};

static inline bool pci_is_root_bus(const struct pci_bus *bus) { return !bus->parent; }

extern "C" {
// Root resources of memory and port space (a PCI host may open them wider).
extern struct resource iomem_resource;
extern struct resource ioport_resource;

int pci_bus_read_config_byte(struct pci_bus *bus, unsigned int devfn, int where, u8 *val);
int pci_bus_read_config_word(struct pci_bus *bus, unsigned int devfn, int where, u16 *val);
int pci_bus_read_config_dword(struct pci_bus *bus, unsigned int devfn, int where, u32 *val);
int pci_bus_write_config_byte(struct pci_bus *bus, unsigned int devfn, int where, u8 val);
int pci_bus_write_config_word(struct pci_bus *bus, unsigned int devfn, int where, u16 val);
int pci_bus_write_config_dword(struct pci_bus *bus, unsigned int devfn, int where, u32 val);
int pci_read_config_byte(const struct pci_dev *dev, int where, u8 *val);
int pci_read_config_word(const struct pci_dev *dev, int where, u16 *val);
int pci_read_config_dword(const struct pci_dev *dev, int where, u32 *val);
int pci_write_config_byte(const struct pci_dev *dev, int where, u8 val);
int pci_write_config_word(const struct pci_dev *dev, int where, u16 val);
int pci_write_config_dword(const struct pci_dev *dev, int where, u32 val);

// MIPS controllers: the windows and I/O map base from the node's "ranges", registration (the
// scan follows at subsystem-initcall time, or at once when that has passed).
void pci_load_of_ranges(struct pci_controller *hose, struct device_node *node);
void register_pci_controller(struct pci_controller *hose);
struct pci_controller *kx_pci_controllers(void);

u8 pci_swizzle_interrupt_pin(const struct pci_dev *dev, u8 pin);
u8 pci_common_swizzle(struct pci_dev *dev, u8 *pinp);
struct pci_host_bridge *pci_find_host_bridge(struct pci_bus *bus);

// Scans the buses of one controller: devices, bridges and the buses behind them, BAR sizes and
// addresses, then the interrupt of each device.
struct pci_bus *pcibios_scanbus(struct pci_controller *hose);

// Board hooks: the map hook installed on every host bridge, and the interrupt assignment of a
// device that the scan calls for each device found.
int pcibios_map_irq(const struct pci_dev *dev, u8 slot, u8 pin) __attribute__((weak));
void pci_assign_irq(struct pci_dev *dev) __attribute__((weak));

// Every device found, in scan order, and a lookup.
struct pci_dev *pci_get_next_dev(struct pci_dev *from);
struct pci_dev *pci_get_domain_bus_and_slot(int domain, unsigned int bus, unsigned int devfn);

// /proc/bus/pci and its "devices" file (made at the first scan).
int kx_pci_proc_init(void);
}

static inline int pcibios_err_to_errno(int err)
{
    if (err <= PCIBIOS_SUCCESSFUL)
        return err; // already an errno (or success)
    switch (err) {
    case PCIBIOS_FUNC_NOT_SUPPORTED:
        return -ENOENT;
    case PCIBIOS_BAD_VENDOR_ID:
        return -ENOTTY;
    case PCIBIOS_DEVICE_NOT_FOUND:
        return -ENODEV;
    case PCIBIOS_BAD_REGISTER_NUMBER:
        return -EFAULT;
    case PCIBIOS_SET_FAILED:
        return -EIO;
    case PCIBIOS_BUFFER_TOO_SMALL:
        return -ENOSPC;
    }
    return -ERANGE;
}

// Forgets every controller, bus and device (tests).
void kx_pci_reset();
