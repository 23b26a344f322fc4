// PCI core: configuration accessors, the root resources, the MIPS controller list with its range
// loader and registration, the subsystem-initcall scan of every controller, and the swizzle.
#include "platform/kernel/pci.h"

#include "platform/kernel/export.h"
#include "platform/kernel/init.h"
#include "platform/kernel/io.h"
#include "platform/kernel/of.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/spinlock.h"

extern "C" {
// Keeps the list of PCI controllers and carries configuration accesses to their buses. A
// controller is filled by pci_load_of_ranges and then registered, which claims its memory and I/O
// windows from the two roots below and appends it to the list. Those registered before
// pcibios_init wait for its scan, later ones are scanned at once. Configuration accesses go
// through bus_read and bus_write, which share one lock across the buses.
struct resource iomem_resource = {0, 0xffffffffu, "PCI mem", IORESOURCE_MEM};
struct resource ioport_resource = {0, 0xffffu, "PCI IO", IORESOURCE_IO};
}

namespace {

DEFINE_RAW_SPINLOCK(pci_lock);

pci_controller *hose_head;
// Points at the link to fill next, so appending needs no walk and the scan follows registration
// order.
pci_controller **hose_tail = &hose_head;
bool pci_initialized;

// Resources taken from the two roots (struct resource carries no tree links here).
constexpr int kMaxRequested = 16;
// Holds pointers and not copies, so a claimed resource must stay valid, and a later change of its
// bounds changes what is claimed.
struct requested {
    resource *root;
    resource *res;
} taken[kMaxRequested];
int ntaken;

int request_resource(resource *root, resource *res)
{
    // Both ends are inclusive: 0x1000 to 0x1fff and 0x1fff to 0x2fff share one address and
    // conflict.
    if (res->start > res->end || res->start < root->start || res->end > root->end)
        return -EBUSY;
    for (int i = 0; i < ntaken; i++)
        if (taken[i].root == root && res->start <= taken[i].res->end &&
            taken[i].res->start <= res->end)
            return -EBUSY;
    if (ntaken == kMaxRequested)
        return -ENOMEM;
    taken[ntaken++] = {root, res};
    return 0;
}

void release_resource(resource *res)
{
    for (int i = 0; i < ntaken; i++)
        if (taken[i].res == res) {
            // The last entry fills the gap; the order of the table has no meaning.
            taken[i] = taken[--ntaken];
            return;
        }
}

int bus_read(pci_bus *bus, unsigned devfn, int where, int size, u32 *val)
{
    // size is a power of two, so the mask tests alignment: offset 6 passes for 2 bytes (6 & 1 is
    // 0) but not for 4 (6 & 3 is 2). A refused access doesn't reach the bus.
    if (where & (size - 1))
        return PCIBIOS_BAD_REGISTER_NUMBER;
    u32 flags;
    raw_spin_lock_irqsave(&pci_lock, flags);
    // An accessor that fails without storing a value leaves a defined 0 for the caller.
    u32 data = 0;
    int res = bus->ops->read(bus, devfn, where, size, &data);
    raw_spin_unlock_irqrestore(&pci_lock, flags);
    *val = data;
    return res;
}

int bus_write(pci_bus *bus, unsigned devfn, int where, int size, u32 val)
{
    if (where & (size - 1))
        return PCIBIOS_BAD_REGISTER_NUMBER;
    u32 flags;
    raw_spin_lock_irqsave(&pci_lock, flags);
    int res = bus->ops->write(bus, devfn, where, size, val);
    raw_spin_unlock_irqrestore(&pci_lock, flags);
    return res;
}

// Joins n big-endian 32-bit cells, the most significant first: 0x1 and 0x80000000 give
// 0x180000000. Beyond two cells the upper ones are shifted out.
u64 cells(const u8 *p, int n)
{
    u64 v = 0;
    for (int i = 0; i < n; i++)
        v = v << 32 | be32_to_cpup_of(p + 4 * i);
    return v;
}

int pcibios_init(void)
{
    for (pci_controller *hose = hose_head; hose; hose = hose->next)
        pcibios_scanbus(hose);
    pci_initialized = true;
    return 0;
}
subsys_initcall(pcibios_init);

} // namespace

extern "C" {

int pci_bus_read_config_byte(pci_bus *bus, unsigned devfn, int where, u8 *val)
{
    u32 v = 0;
    int r = bus_read(bus, devfn, where, 1, &v);
    if (r != PCIBIOS_BAD_REGISTER_NUMBER)
        *val = (u8)v;
    return r;
}

int pci_bus_read_config_word(pci_bus *bus, unsigned devfn, int where, u16 *val)
{
    u32 v = 0;
    int r = bus_read(bus, devfn, where, 2, &v);
    if (r != PCIBIOS_BAD_REGISTER_NUMBER) // a misaligned read leaves the caller's value alone
        *val = (u16)v;
    return r;
}

int pci_bus_read_config_dword(pci_bus *bus, unsigned devfn, int where, u32 *val)
{
    return bus_read(bus, devfn, where, 4, val);
}

int pci_bus_write_config_byte(pci_bus *bus, unsigned devfn, int where, u8 val)
{
    return bus_write(bus, devfn, where, 1, val);
}

int pci_bus_write_config_word(pci_bus *bus, unsigned devfn, int where, u16 val)
{
    return bus_write(bus, devfn, where, 2, val);
}

int pci_bus_write_config_dword(pci_bus *bus, unsigned devfn, int where, u32 val)
{
    return bus_write(bus, devfn, where, 4, val);
}

int pci_read_config_byte(const pci_dev *dev, int where, u8 *val)
{
    return pci_bus_read_config_byte(dev->bus, dev->devfn, where, val);
}
int pci_read_config_word(const pci_dev *dev, int where, u16 *val)
{
    return pci_bus_read_config_word(dev->bus, dev->devfn, where, val);
}
int pci_read_config_dword(const pci_dev *dev, int where, u32 *val)
{
    return pci_bus_read_config_dword(dev->bus, dev->devfn, where, val);
}
int pci_write_config_byte(const pci_dev *dev, int where, u8 val)
{
    return pci_bus_write_config_byte(dev->bus, dev->devfn, where, val);
}
int pci_write_config_word(const pci_dev *dev, int where, u16 val)
{
    return pci_bus_write_config_word(dev->bus, dev->devfn, where, val);
}
int pci_write_config_dword(const pci_dev *dev, int where, u32 val)
{
    return pci_bus_write_config_dword(dev->bus, dev->devfn, where, val);
}

void pci_load_of_ranges(pci_controller *hose, device_node *node)
{
    hose->of_node = node;
    int len;
    const u8 *r = (const u8 *)of_get_property(node, "ranges", &len);
    if (!r || len <= 0)
        return;
    // A PCI node's ranges: three PCI address cells, the parent's address cells, two size cells.
    device_node *parent = of_get_parent(node);
    // Without a parent one address cell is assumed.
    int pna = parent ? of_n_addr_cells(parent) : 1;
    of_node_put(parent);
    // One entry in bytes. With one parent cell it is 24: the flags at 0, the PCI address at 4, the
    // CPU address at 12 and the size at 16. A shorter rest at the end of the property is ignored.
    int one = (3 + pna + 2) * 4;
    printk(KERN_INFO "PCI host bridge %s ranges:\n", node->full_name);
    for (int off = 0; off + one <= len; off += one) {
        u32 hi = be32_to_cpup_of(r + off);
        u64 pci_addr = cells(r + off + 4, 2);
        u64 cpu_addr = cells(r + off + 12, pna);
        u64 size = cells(r + off + 12 + 4 * pna, 2);
        resource *res = nullptr;
        ulong32 flags = 0;
        // Bits 24 and 25 of the first cell name the space: 1 is I/O, 2 is 32-bit memory and 3 is
        // 64-bit memory. 0x42000000 gives 2 with the prefetch bit set. Configuration space, 0, is
        // passed over.
        switch ((hi >> 24) & 3) {
        case 1:
            printk(KERN_INFO "  IO 0x%016llx..0x%016llx -> 0x%016llx\n", (unsigned long long)cpu_addr,
                   (unsigned long long)(cpu_addr + size - 1), (unsigned long long)pci_addr);
            hose->io_map_base = kx_iomem_addr(ioremap((phys_addr_t)cpu_addr, (resource_size_t)size));
            res = hose->io_resource;
            flags = IORESOURCE_IO;
            break;
        case 2:
        case 3:
            printk(KERN_INFO " MEM 0x%016llx..0x%016llx -> 0x%016llx\n", (unsigned long long)cpu_addr,
                   (unsigned long long)(cpu_addr + size - 1), (unsigned long long)pci_addr);
            res = hose->mem_resource;
            flags = IORESOURCE_MEM | (((hi >> 24) & 3) == 3 ? IORESOURCE_MEM_64 : 0) |
                    (hi & 0x40000000u ? IORESOURCE_PREFETCH : 0);
            break;
        default:
            break;
        }
        // The controller has one resource per kind, so a later range of the same kind replaces an
        // earlier one.
        if (res) {
            res->name = node->full_name;
            res->flags = flags;
            res->start = (resource_size_t)cpu_addr;
            // The end is inclusive: start 0x20000000 with size 0x10000000 ends at 0x2fffffff.
            res->end = (resource_size_t)(cpu_addr + size - 1);
        }
    }
}

void register_pci_controller(pci_controller *hose)
{
    // Both windows are claimed or neither: if the I/O window conflicts, the memory window is given
    // back so another controller can take it. The bounds have to be filled in before this call.
    if (request_resource(&iomem_resource, hose->mem_resource) < 0)
        goto out;
    if (request_resource(&ioport_resource, hose->io_resource) < 0) {
        release_resource(hose->mem_resource);
        goto out;
    }
    // The list links the caller's own structure, which must therefore stay in place after
    // registration.
    hose->next = nullptr;
    *hose_tail = hose;
    hose_tail = &hose->next;
    if (!hose->io_map_base)
        printk(KERN_WARNING "registering PCI controller with io_map_base unset\n");
    if (pci_initialized)
        pcibios_scanbus(hose);
    return;
out:
    printk(KERN_WARNING "Skipping PCI bus scan due to resource conflict\n");
}

pci_controller *kx_pci_controllers(void) { return hose_head; }

u8 pci_swizzle_interrupt_pin(const pci_dev *dev, u8 pin)
{
    // Pins run from 1 to 4 and rotate by the slot number: pin 2 in slot 3 becomes (1 + 3) % 4 + 1
    // = 1.
    return (u8)((((pin - 1) + PCI_SLOT(dev->devfn)) % 4) + 1);
}

u8 pci_common_swizzle(pci_dev *dev, u8 *pinp)
{
    u8 pin = *pinp;
    // Climbs bridge by bridge to the root bus. Pin 1 in slot 2 behind a bridge in root slot 1
    // becomes pin 3, and the result is slot 1. The bridge's own slot is returned for the caller's
    // interrupt lookup and not swizzled in.
    while (!pci_is_root_bus(dev->bus)) {
        pin = pci_swizzle_interrupt_pin(dev, pin);
        dev = dev->bus->self;
    }
    *pinp = pin;
    return (u8)PCI_SLOT(dev->devfn);
}

EXPORT_SYMBOL(pci_bus_read_config_byte);
EXPORT_SYMBOL(pci_bus_read_config_word);
EXPORT_SYMBOL(pci_bus_read_config_dword);
EXPORT_SYMBOL(pci_bus_write_config_byte);
EXPORT_SYMBOL(pci_bus_write_config_word);
EXPORT_SYMBOL(pci_bus_write_config_dword);
EXPORT_SYMBOL(pci_common_swizzle);
}

void kx_pci_reset_core()
{
    // Head and tail go together; a tail left on an old controller would append to a list that
    // nobody walks.
    hose_head = nullptr;
    hose_tail = &hose_head;
    pci_initialized = false;
    ntaken = 0;
    // The roots are writable from outside, so their bounds are put back along with the dropped
    // claims.
    iomem_resource.start = 0;
    iomem_resource.end = 0xffffffffu;
    ioport_resource.start = 0;
    ioport_resource.end = 0xffffu;
}
