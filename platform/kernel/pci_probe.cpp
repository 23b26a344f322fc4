// The bus scan of one MIPS controller: the root bus with the controller's windows, every device
// (vendor id 0xffff or 0 means nothing there), bridges with new bus numbers and the buses behind
// them, BAR sizing, BAR addresses from the windows, and each device's interrupt through the
// host bridge's map hook.
#include "platform/kernel/pci.h"

#include <cstdarg>
#include <cstdio>

#include "platform/kernel/printk.h"
#include "platform/kernel/slab.h"

// Turns a controller's config space into a tree of buses and devices and places the BARs that have
// no address yet. pcibios_scanbus drives it in a fixed order: the recursive scan builds the tree
// and sizes BARs, reserve_assigned steps over addresses already held, assign_bus places the rest,
// and add_devices handles interrupts last. The root bus list, global device list, bridge list and
// next bus number are shared by all controllers and last until kx_pci_reset. Each device sits on
// its bus's list, which the passes walk, and on the global list, which serves the lookups.
void kx_pci_reset_core();

namespace {

LIST_HEAD(root_buses);
// Holds a bus's own devices before those behind its bridges, because scan_child_bus probes every
// slot before it descends.
LIST_HEAD(all_devices);
pci_host_bridge *bridges;
// Carries over between controllers: if the first one ends at bus 2, the next root bus is 3.
int next_busno;

// A bump allocator per window: BARs are placed in scan order, each aligned to its size. Bridge
// windows are not programmed (the root ports of this SoC forward the whole window).
struct window {
    const resource *res;
    // Lowest address not handed out yet; it only moves up, so gaps below it are not reused.
    resource_size_t next;
};

const char *type_name(ulong32 flags) { return (flags & IORESOURCE_IO) ? "io " : "mem"; }

void log_dev(const pci_dev *dev, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void log_dev(const pci_dev *dev, const char *fmt, ...)
{
    char text[160];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    printk(KERN_INFO "pci 0000:%02x:%02x.%d: %s", dev->bus->number, PCI_SLOT(dev->devfn),
           PCI_FUNC(dev->devfn), text);
}

// Sizes BAR `pos` into `res`; returns how many BAR slots it used (2 for a 64-bit BAR).
int read_base(pci_dev *dev, int pos, resource *res, bool rom)
{
    // The ROM mask leaves bit 0, the ROM enable bit, clear while the register is probed.
    u32 l, sz, mask = rom ? 0xfffff800u : ~0u;
    pci_read_config_dword(dev, pos, &l);
    // Standard BAR sizing: address bits the device does not decode read back as zero after all
    // ones are written. The old value must go back afterwards, as the register holds a bogus
    // address in between.
    pci_write_config_dword(dev, pos, mask);
    pci_read_config_dword(dev, pos, &sz);
    pci_write_config_dword(dev, pos, l);
    res->start = res->end = 0;
    res->flags = 0;
    res->name = nullptr;
    if (!sz || sz == 0xffffffffu)
        return 1;
    u32 addr_mask;
    if (rom) {
        addr_mask = 0xfffff800u;
        res->flags = IORESOURCE_MEM;
    } else if (l & PCI_BASE_ADDRESS_SPACE_IO) {
        addr_mask = 0xfffffffcu;
        res->flags = IORESOURCE_IO | (l & 0x3);
    } else {
        addr_mask = 0xfffffff0u;
        res->flags = IORESOURCE_MEM | (l & 0xf);
        if (l & PCI_BASE_ADDRESS_MEM_PREFETCH)
            res->flags |= IORESOURCE_PREFETCH;
        if (l & PCI_BASE_ADDRESS_MEM_TYPE_64)
            res->flags |= IORESOURCE_MEM_64;
    }
    // The lowest writable address bit gives the size: a read-back of 0xfff00000 inverts to
    // 0x000fffff, plus 1 is 0x100000.
    u32 size = ~(sz & addr_mask) + 1;
    // An I/O BAR may leave its upper 16 bits at zero, which would invert to ones: 0x0000ff01 gives
    // 0xffff0100, cut here to 0x100.
    if (res->flags & IORESOURCE_IO)
        size &= 0xffff;
    // Only flag bits came back, so there is no BAR here. Zero flags mark an empty slot for the
    // later passes.
    if (!size) {
        res->flags = 0;
        return 1;
    }
    res->start = l & addr_mask;
    res->end = res->start + size - 1;
    // Address 0 counts as not assigned. The range 0 to size - 1 then just carries the size until
    // assign_bus replaces it.
    if (!res->start) {
        res->flags |= IORESOURCE_UNSET;
        res->end = size - 1;
    }
    log_dev(dev, "reg 0x%x: [%s 0x%08x-0x%08x]\n", pos, type_name(res->flags), res->start, res->end);
    return (res->flags & IORESOURCE_MEM_64) ? 2 : 1;
}

pci_dev *scan_device(pci_bus *bus, unsigned devfn)
{
    u32 id;
    // A nonzero result code from the accessor is treated like an empty slot.
    if (pci_bus_read_config_dword(bus, devfn, PCI_VENDOR_ID, &id))
        return nullptr;
    if (id == 0xffffffffu || id == 0 || (id & 0xffff) == 0xffff || (id & 0xffff) == 0)
        return nullptr;
    pci_dev *dev = (pci_dev *)kzalloc(sizeof(*dev), GFP_KERNEL);
    if (!dev)
        return nullptr;
    dev->bus = bus;
    dev->devfn = devfn;
    dev->vendor = (u16)id;
    dev->device = (u16)(id >> 16);
    u32 cls;
    pci_read_config_dword(dev, PCI_CLASS_REVISION, &cls);
    dev->revision = (u8)cls;
    dev->class_code = cls >> 8;
    pci_read_config_byte(dev, PCI_HEADER_TYPE, &dev->hdr_type);
    pci_read_config_byte(dev, PCI_INTERRUPT_PIN, &dev->pin);
    log_dev(dev, "[%04x:%04x] type %02x class %#08x\n", dev->vendor, dev->device,
            dev->hdr_type & 0x7f, dev->class_code);
    // A bridge has two BARs: the third slot would be 0x10 + 4 * 2 = 0x18, its bus number register,
    // which sizing would overwrite. The mask 0x7f drops the multi-function bit.
    int bars = (dev->hdr_type & 0x7f) == PCI_HEADER_TYPE_BRIDGE ? 2 : PCI_STD_NUM_BARS;
    // read_base supplies the step, so the upper half of a 64-bit BAR is not sized as a BAR of its
    // own; its resource stays zeroed from kzalloc.
    for (int i = 0; i < bars;)
        i += read_base(dev, PCI_BASE_ADDRESS_0 + 4 * i, &dev->resource[i], false);
    if ((dev->hdr_type & 0x7f) <= PCI_HEADER_TYPE_BRIDGE)
        read_base(dev, (dev->hdr_type & 0x7f) ? PCI_ROM_ADDRESS1 : PCI_ROM_ADDRESS,
                  &dev->resource[PCI_ROM_RESOURCE], true);
    list_add_tail(&dev->bus_list, &bus->devices);
    list_add_tail(&dev->global_list, &all_devices);
    return dev;
}

pci_bus *new_bus(pci_bus *parent, pci_dev *self, unsigned char number)
{
    pci_bus *b = (pci_bus *)kzalloc(sizeof(*b), GFP_KERNEL);
    if (!b)
        return nullptr;
    // Zeroed memory is not an empty list; both heads must point to themselves before anything is
    // added or walked.
    INIT_LIST_HEAD(&b->children);
    INIT_LIST_HEAD(&b->devices);
    b->parent = parent;
    b->self = self;
    b->number = number;
    // Provisional end of the bus range, replaced once the scan behind this bus knows the highest
    // number used.
    b->busn_end = 0xff;
    // A root bus has no parent to inherit from, so pcibios_scanbus sets its ops and sysdata and
    // links it itself.
    if (parent) {
        b->ops = parent->ops;
        b->sysdata = parent->sysdata;
        b->primary = parent->number;
        list_add_tail(&b->node, &parent->children);
    }
    return b;
}

unsigned scan_child_bus(pci_bus *bus);

// Gives a bridge the next bus number and scans behind it, as a first scan of unconfigured
// bridges does.
unsigned scan_bridge(pci_bus *bus, pci_dev *dev, unsigned max)
{
    // Bus numbers are eight bits wide; at 0xff there is none left, and the bridge stays without a
    // subordinate bus.
    if (max >= 0xff)
        return max;
    pci_bus *child = new_bus(bus, dev, (unsigned char)(max + 1));
    if (!child)
        return max;
    dev->subordinate = child;
    u32 buses;
    pci_read_config_dword(dev, PCI_PRIMARY_BUS, &buses);
    // Primary, secondary and subordinate numbers fill the low three bytes, and the top byte is
    // kept. The subordinate is opened to 0xff so that the bridge forwards config cycles for buses
    // still to be found; for bus 0 and child 1 the low bytes are 0xff0100.
    buses = (buses & 0xff000000u) | bus->number | (u32)child->number << 8 | 0xffu << 16;
    pci_write_config_dword(dev, PCI_PRIMARY_BUS, buses);
    max = scan_child_bus(child);
    // The highest number found below is now known, so the range shrinks to it and the following
    // numbers are free for sibling bridges.
    child->busn_end = (unsigned char)max;
    pci_write_config_byte(dev, PCI_SUBORDINATE_BUS, (u8)max);
    log_dev(dev, "PCI bridge to [bus %02x-%02x]\n", child->number, child->busn_end);
    return max;
}

// Returns the highest bus number used at or below this bus, which is its own number if it has no
// bridges. Numbering is depth first: if the first bridge on bus 0 leads to buses 1 and 2, the
// second one gets 3.
unsigned scan_child_bus(pci_bus *bus)
{
    unsigned max = bus->number;
    for (unsigned devfn = 0; devfn < 0x100; devfn += 8) {
        pci_dev *dev = scan_device(bus, devfn);
        // Bit 7 of function 0's header type announces further functions. Without it functions 1 to
        // 7 are not probed, since a single-function device may answer for them too.
        if (dev && (dev->hdr_type & 0x80))
            for (unsigned fn = 1; fn < 8; fn++)
                scan_device(bus, devfn + fn);
    }
    pci_dev *dev;
    list_for_each_entry(dev, &bus->devices, bus_list)
        if ((dev->hdr_type & 0x7f) == PCI_HEADER_TYPE_BRIDGE)
            max = scan_bridge(bus, dev, max);
    return max;
}

// Moves each window's start past the BARs that already hold addresses in it.
void reserve_assigned(pci_bus *bus, window *win, int nwin)
{
    pci_dev *dev;
    list_for_each_entry(dev, &bus->devices, bus_list)
        for (const resource &r : dev->resource) {
            if (!r.flags || (r.flags & IORESOURCE_UNSET))
                continue;
            // Only a BAR lying wholly inside a window of its own type counts, and the end test
            // keeps next from moving backwards when BARs are met out of address order.
            for (int k = 0; k < nwin; k++)
                if (win[k].res && resource_type(win[k].res) == resource_type(&r) &&
                    r.start >= win[k].res->start && r.end <= win[k].res->end && r.end >= win[k].next)
                    win[k].next = r.end + 1;
        }
    pci_bus *child;
    list_for_each_entry(child, &bus->children, node)
        reserve_assigned(child, win, nwin);
}

void assign_bus(pci_bus *bus, window *win, int nwin)
{
    pci_dev *dev;
    list_for_each_entry(dev, &bus->devices, bus_list) {
        for (int i = 0; i < PCI_NUM_RESOURCES; i++) {
            resource *r = &dev->resource[i];
            if (!(r->flags & IORESOURCE_UNSET))
                continue;
            resource_size_t size = r->end - r->start + 1;
            window *w = nullptr;
            // A window with no resource is skipped; if none matches the BAR's type, w stays null
            // and the BAR is reported as not placed.
            for (int k = 0; k < nwin; k++)
                if (win[k].res && resource_type(win[k].res) == resource_type(r))
                    w = &win[k];
            // Rounds up to a multiple of the size, which must be a power of two: next 0x10001000
            // with size 0x4000 gives 0x10004000, and next then becomes 0x10008000.
            resource_size_t start = w ? (w->next + size - 1) & ~(size - 1) : 0;
            // A start below next means the rounding wrapped around; the 64-bit sum keeps the end
            // check from wrapping as well. A BAR that fails stays unset and leaves the window
            // untouched, so smaller ones can still fit.
            if (!w || start < w->next || (u64)start + size - 1 > w->res->end) {
                log_dev(dev, "BAR %d: no space for [%s size 0x%08x]\n", i, type_name(r->flags), size);
                log_dev(dev, "BAR %d: failed to assign [%s size 0x%08x]\n", i, type_name(r->flags),
                        size);
                continue;
            }
            r->start = start;
            r->end = start + size - 1;
            r->flags &= ~IORESOURCE_UNSET;
            w->next = r->end + 1;
            int pos = i == PCI_ROM_RESOURCE
                          ? ((dev->hdr_type & 0x7f) ? PCI_ROM_ADDRESS1 : PCI_ROM_ADDRESS)
                          : PCI_BASE_ADDRESS_0 + 4 * i;
            u32 old;
            pci_read_config_dword(dev, pos, &old);
            // Keeps the low bits that are not address: the enable bit of a ROM, the type bits of
            // other BARs.
            pci_write_config_dword(dev, pos, (u32)r->start | (old & (i == PCI_ROM_RESOURCE ? 1u : 0xfu)));
            log_dev(dev, "BAR %d: assigned [%s 0x%08x-0x%08x]\n", i, type_name(r->flags), r->start,
                    r->end);
        }
    }
    pci_bus *child;
    list_for_each_entry(child, &bus->children, node)
        assign_bus(child, win, nwin);
}

// Bus 0's devices first, then each child bus, as the platform adds devices.
void add_devices(pci_bus *bus)
{
    pci_dev *dev;
    // The hook is a weak symbol, so its address is null when no definition is linked in.
    list_for_each_entry(dev, &bus->devices, bus_list)
        if (pci_assign_irq)
            pci_assign_irq(dev);
    list_for_each_entry(dev, &bus->devices, bus_list)
        if (dev->subordinate)
            add_devices(dev->subordinate);
}

// Frees the buses below first, then the devices and the bus. It does not unlink the bus from its
// parent's list, so the caller must drop or reset that list.
void free_bus(pci_bus *bus)
{
    pci_bus *child, *cn;
    list_for_each_entry_safe(child, cn, &bus->children, node)
        free_bus(child);
    pci_dev *dev, *dn;
    list_for_each_entry_safe(dev, dn, &bus->devices, bus_list) {
        list_del(&dev->global_list);
        kfree(dev);
    }
    kfree(bus);
}

} // namespace

extern "C" {

pci_bus *pcibios_scanbus(pci_controller *hose)
{
    pci_host_bridge *br = (pci_host_bridge *)kzalloc(sizeof(*br), GFP_KERNEL);
    // If either allocation fails nothing has been linked yet, and kfree accepts the null br.
    pci_bus *bus = br ? new_bus(nullptr, nullptr, (unsigned char)next_busno) : nullptr;
    if (!bus) {
        kfree(br);
        return nullptr;
    }
    // Must be set before the scan: child buses copy ops and sysdata from their parent.
    bus->ops = hose->pci_ops;
    bus->sysdata = hose;
    list_add_tail(&bus->node, &root_buses);
    br->bus = bus;
    br->swizzle_irq = pci_common_swizzle;
    br->map_irq = pcibios_map_irq;
    br->next = bridges;
    // Linked in before add_devices runs, so pci_find_host_bridge already finds this bridge during
    // interrupt assignment.
    bridges = br;
    hose->kx_bridge = br;
    hose->bus = bus;
    printk(KERN_INFO "PCI host bridge to bus 0000:%02x\n", bus->number);
    const resource *wins[2] = {hose->mem_resource, hose->io_resource};
    for (const resource *r : wins)
        if (r)
            printk(KERN_INFO "pci_bus 0000:%02x: root bus resource [%s 0x%08x-0x%08x]\n",
                   bus->number, type_name(r->flags), r->start, r->end);
    bus->busn_end = (unsigned char)scan_child_bus(bus);
    next_busno = bus->busn_end + 1;
    if (next_busno > 224)
        next_busno = 0;
    window win[2] = {{hose->mem_resource, hose->mem_resource ? hose->mem_resource->start : 0},
                     {hose->io_resource, hose->io_resource ? hose->io_resource->start : 0}};
    // Covers the whole tree before any BAR is placed; otherwise a new address could overlap one
    // held by a device further down.
    reserve_assigned(bus, win, 2);
    assign_bus(bus, win, 2);
    add_devices(bus);
    return bus;
}

struct pci_host_bridge *pci_find_host_bridge(pci_bus *bus)
{
    // Only root buses have a host bridge record, so the search first climbs to the top of the
    // tree.
    while (bus->parent)
        bus = bus->parent;
    for (pci_host_bridge *b = bridges; b; b = b->next)
        if (b->bus == bus)
            return b;
    return nullptr;
}

// Null starts the walk, and null comes back after the last device. The device passed in must still
// be on the list.
pci_dev *pci_get_next_dev(pci_dev *from)
{
    list_head *n = from ? from->global_list.next : all_devices.next;
    return n == &all_devices ? nullptr : list_entry(n, pci_dev, global_list);
}

pci_dev *pci_get_domain_bus_and_slot(int domain, unsigned bus, unsigned devfn)
{
    // All buses here are in domain 0, so any other domain finds nothing.
    if (domain)
        return nullptr;
    for (pci_dev *d = pci_get_next_dev(nullptr); d; d = pci_get_next_dev(d))
        if (d->bus->number == bus && d->devfn == devfn)
            return d;
    return nullptr;
}
}

void kx_pci_reset()
{
    pci_bus *b, *n;
    list_for_each_entry_safe(b, n, &root_buses, node)
        free_bus(b);
    // free_bus left the root buses linked, so the head still points to freed memory until it is
    // reset here.
    INIT_LIST_HEAD(&root_buses);
    INIT_LIST_HEAD(&all_devices);
    while (bridges) {
        pci_host_bridge *next = bridges->next;
        kfree(bridges);
        bridges = next;
    }
    next_busno = 0;
    kx_pci_reset_core();
}
