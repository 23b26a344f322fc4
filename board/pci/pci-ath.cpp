// PCI of the AR7240-family machine groups: the conventional PCI host of group 4 and the one or
// two PCI Express root complexes of group 7, their configuration access with its error checks,
// the bus-error hooks, and the initcall that resets, sets up and registers the controllers.
#include "board/ath.h"
#include "board/machine.h"
#include "platform/kernel/init.h"
#include "platform/kernel/mipsregs.h"
#include "platform/kernel/pci.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/spinlock.h"
#include "platform/kernel/time.h"

namespace {

// Group-4 host registers.
constexpr phys_addr_t kHostBase = 0x17010000;
constexpr u32 kLocalAddr = 0x00, kLocalWdata = 0x04, kCfgAddr = 0x0c, kCfgCmd = 0x10;
constexpr u32 kCfgWdata = 0x14, kCfgRdata = 0x18;
constexpr u32 kPciErr = 0x1c, kPciErrAddr = 0x20, kAhbErr = 0x24, kAhbErrAddr = 0x28;
constexpr u32 kCmdRead = 0xa, kCmdWrite = 0xb;
constexpr u32 kDdrPciWindow = 0x7c;

// Group-7 root complexes.
constexpr phys_addr_t kRcCtl[2] = {0x180c0000, 0x18250000};
constexpr phys_addr_t kRcWindow[2] = {0x14000000, 0x16000000};
constexpr u32 kRcAppOffset = 0x30000, kAppLinkState = 0x18, kAppIntEnable = 0x50;
constexpr u32 kLinkUp = 7;
constexpr u32 kCommandValue = 0x356;

void __iomem *host_regs;
void __iomem *rc_ctl[2];
void __iomem *rc_window[2];
DEFINE_SPINLOCK(ar724x_pci_lock);

u32 size_mask(int size) { return size == 1 ? 0xff : size == 2 ? 0xffff : 0xffffffff; }
void __iomem *at(void __iomem *base, u32 off) { return (u8 *)base + off; }

// Group 4.

int ar7240_check_error(bool report)
{
    u32 pci = readl(at(host_regs, kPciErr)) & 3;
    if (pci) {
        if (report)
            printk("PCI error %d at PCI addr 0x%x\n", pci, readl(at(host_regs, kPciErrAddr)));
        writel(pci, at(host_regs, kPciErr));
    }
    u32 ahb = readl(at(host_regs, kAhbErr)) & 1;
    if (ahb) {
        if (report)
            printk("AHB error at AHB addr 0x%x\n", readl(at(host_regs, kAhbErrAddr)));
        writel(1, at(host_regs, kAhbErr));
    }
    return pci || ahb;
}

// Address and command of one configuration cycle; the byte enables are active low in bits 4-7.
void ar7240_cycle(struct pci_bus *bus, unsigned int devfn, int where, int size, u32 cmd)
{
    u32 addr;
    if (bus->number == 0)
        addr = 1u << PCI_SLOT(devfn) | PCI_FUNC(devfn) << 8 | (where & 0xfc);
    else
        addr = (u32)bus->number << 16 | devfn << 8 | (where & 0xfc) | 1;
    u32 lanes = (size == 1 ? 1u : size == 2 ? 3u : 0xfu) << (where & 3);
    writel(addr, at(host_regs, kCfgAddr));
    writel((0xf0 & ~(lanes << 4)) | cmd, at(host_regs, kCfgCmd));
}

int ar7240_pci_read(struct pci_bus *bus, unsigned int devfn, int where, int size, u32 *val)
{
    // The host itself is hidden from the scan.
    if (bus->number == 0 && devfn == 0) {
        *val = size_mask(size);
        return PCIBIOS_SUCCESSFUL;
    }
    ar7240_cycle(bus, devfn, where, size, kCmdRead);
    if (ar7240_check_error(false)) {
        *val = size_mask(size);
        return PCIBIOS_DEVICE_NOT_FOUND;
    }
    *val = (readl(at(host_regs, kCfgRdata)) >> (8 * (where & 3))) & size_mask(size);
    return PCIBIOS_SUCCESSFUL;
}

int ar7240_pci_write(struct pci_bus *bus, unsigned int devfn, int where, int size, u32 val)
{
    if (bus->number == 0 && devfn == 0)
        return PCIBIOS_SUCCESSFUL;
    ar7240_cycle(bus, devfn, where, size, kCmdWrite);
    writel(val << (8 * (where & 3)), at(host_regs, kCfgWdata));
    readl(at(host_regs, kCfgWdata));
    return ar7240_check_error(false) ? PCIBIOS_DEVICE_NOT_FOUND : PCIBIOS_SUCCESSFUL;
}

struct pci_ops ar7240_pci_ops = {.read = ar7240_pci_read, .write = ar7240_pci_write};

struct resource ar7240_mem = {0x10000000, 0x17ffffff, "PCI memory space", IORESOURCE_MEM};
struct resource ar7240_io = {0x100, 0xffff, "PCI IO space", IORESOURCE_IO};
struct pci_controller ar7240_hose = {
    .pci_ops = &ar7240_pci_ops,
    .mem_resource = &ar7240_mem,
    .io_resource = &ar7240_io,
    .index = 0,
};

// Group 7.

void __iomem *rc_ctl_map(unsigned int c)
{
    if (!rc_ctl[c])
        rc_ctl[c] = ioremap_nocache(kRcCtl[c], 0x1000);
    return rc_ctl[c];
}

void __iomem *rc_app(unsigned int c) { return ioremap_nocache(kRcCtl[c] + kRcAppOffset, 0x1000); }

void __iomem *rc_window_map(unsigned int c)
{
    if (!rc_window[c])
        rc_window[c] = ioremap_nocache(kRcWindow[c], 0x1000);
    return rc_window[c];
}

u32 space_read(void __iomem *base, int where, int size)
{
    u32 flags;
    spin_lock_irqsave(&ar724x_pci_lock, flags);
    u32 v = (readl(at(base, where & ~3u)) >> (8 * (where & 3))) & size_mask(size);
    spin_unlock_irqrestore(&ar724x_pci_lock, flags);
    return v;
}

void space_write(void __iomem *base, int where, int size, u32 val)
{
    u32 flags;
    spin_lock_irqsave(&ar724x_pci_lock, flags);
    u32 shift = 8 * (where & 3), mask = size_mask(size) << shift;
    void __iomem *reg = at(base, where & ~3u);
    writel((readl(reg) & ~mask) | ((val << shift) & mask), reg);
    spin_unlock_irqrestore(&ar724x_pci_lock, flags);
}

unsigned int controller_of(struct pci_bus *bus)
{
    while (bus->parent)
        bus = bus->parent;
    const pci_controller *hose = (const pci_controller *)bus->sysdata;
    return hose && hose->index ? 1 : 0;
}

int ar934x_pcie_read(struct pci_bus *bus, unsigned int devfn, int where, int size, u32 *val)
{
    if (devfn) {
        *val = size_mask(size);
        return PCIBIOS_DEVICE_NOT_FOUND;
    }
    *val = space_read(rc_window_map(controller_of(bus)), where, size);
    return PCIBIOS_SUCCESSFUL;
}

int ar934x_pcie_write(struct pci_bus *bus, unsigned int devfn, int where, int size, u32 val)
{
    if (devfn)
        return PCIBIOS_DEVICE_NOT_FOUND;
    space_write(rc_window_map(controller_of(bus)), where, size, val);
    return PCIBIOS_SUCCESSFUL;
}

struct pci_ops ar934x_pcie_ops = {.read = ar934x_pcie_read, .write = ar934x_pcie_write};

struct resource ar934x_mem[2] = {
    {0x10000000, 0x11ffffff, "PCI memory space", IORESOURCE_MEM},
    {0x12000000, 0x13ffffff, "PCI memory space", IORESOURCE_MEM},
};
struct resource ar934x_io[2] = {
    {0, 0, "PCI IO space", IORESOURCE_IO},
    {1, 1, "PCI IO space", IORESOURCE_IO},
};
struct pci_controller ar934x_hose[2] = {
    {.pci_ops = &ar934x_pcie_ops, .mem_resource = &ar934x_mem[0], .io_resource = &ar934x_io[0], .index = 0},
    {.pci_ops = &ar934x_pcie_ops, .mem_resource = &ar934x_mem[1], .io_resource = &ar934x_io[1], .index = 1},
};

void ar934x_check_error(unsigned int c)
{
    void __iomem *ctl = rc_ctl_map(c);
    u32 pci = readl(at(ctl, kPciErr)) & 3;
    if (pci) {
        printk("PCI error %d at PCI addr 0x%x\n", pci, readl(at(ctl, kPciErrAddr)));
        writel(pci, at(ctl, kPciErr));
        printk("PCI status: %#x\n", space_read(ctl, PCI_COMMAND + 2, 2));
    }
    if (readl(at(ctl, kAhbErr)) & 1) {
        printk("AHB error at AHB address 0x%x\n", readl(at(ctl, kAhbErrAddr)));
        writel(1, at(ctl, kAhbErr));
        printk("PCI status: %#x\n", space_read(ctl, PCI_COMMAND + 2, 2));
    }
}

void ar934x_setup(unsigned int c)
{
    void __iomem *ctl = rc_ctl_map(c);
    void __iomem *app = rc_app(c);
    if ((readl(at(ath_uncached(ATH_PLL_BASE), 0x10)) & BIT(25)) ||
        readl(at(app, kAppLinkState)) != kLinkUp)
        return;
    space_write(ctl, PCI_COMMAND, 4, kCommandValue);
    space_write(rc_window_map(c), PCI_COMMAND, 4, kCommandValue);
    writel(readl(at(app, kAppIntEnable)) | 0x4000, at(app, kAppIntEnable));
    if (!((readl(at(ath_reset_base, ATH_RESET_REVID)) >> 8) & 0xff))
        ar934x_hose[c].mem_offset = 0x10000000;
    register_pci_controller(&ar934x_hose[c]);
}

void ath_reset_rmw(u32 clear, u32 set)
{
    void __iomem *reg = at(ath_reset_base, ath_reset_off);
    writel((readl(reg) & ~clear) | set, reg);
}

} // namespace

extern "C" int ar7240_pci_be_handler(struct pt_regs *, int is_fixup)
{
    if (ar7240_check_error(true))
        return 2;
    return is_fixup ? 1 : 2;
}

extern "C" int ar934x_pcie_be_handler(struct pt_regs *, int is_fixup)
{
    ar934x_check_error(0);
    if (board_has_two_pcie())
        ar934x_check_error(1);
    printk("kx20 data bus error: cause %#x\n", read_c0_cause());
    return is_fixup ? 1 : 2;
}

extern "C" int ath_pci_init(void)
{
    if (!ath_machgroup())
        return 0;
    if (!ath_reset_base)
        ath_reset_base = ath_uncached(ATH_RESET_BASE);
    if (mips_machgroup == MACH_GROUP_AR934X) {
        if (mips_machtype == 37 || mips_machtype == 57 || mips_machtype == 67)
            return 0;
        if (board_has_two_pcie()) {
            printk("kx40_pci_init\n");
            ar934x_setup(1);
        }
        printk("kx20_pci_init\n");
        ar934x_setup(0);
        return 0;
    }
    host_regs = ioremap_nocache(kHostBase, 0x1000);
    ath_reset_rmw(0, 3); // PCI bus and core in reset
    if (mips_machtype == 13 || mips_machtype == 16)
        return 0;
    mdelay(100);
    ath_reset_rmw(3, 0);
    mdelay(100);
    void __iomem *ddr = ath_uncached(ATH_DDR_BASE);
    for (u32 i = 0; i < 8; i++)
        writel(i < 7 ? 0x10000000 + 0x01000000 * i : 0x07000000, at(ddr, kDdrPciWindow + 4 * i));
    mdelay(100);
    writel(0x00010004, at(host_regs, kLocalAddr));
    writel(kCommandValue, at(host_regs, kLocalWdata));
    writel(3, at(host_regs, kPciErr));
    writel(1, at(host_regs, kAhbErr));
    register_pci_controller(&ar7240_hose);
    return 0;
}

arch_initcall_order(ath_pci_init, 25);
