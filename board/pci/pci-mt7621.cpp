// The MT7621 PCI Express host: PHY, reset and clock bring-up of the three root ports, link
// detection, the coherence region of the memory window, the configuration window and the
// controller handed to the MIPS PCI layer; and the "disable-pci" boot parameter.
#include "board/pci/pci-mt7621.h"

#include "board/machine.h"
#include "platform/kernel/cmdline.h"
#include "platform/kernel/init.h"
#include "platform/kernel/io.h"
#include "platform/kernel/irq.h"
#include "platform/kernel/mips_cm.h"
#include "platform/kernel/pci.h"
#include "platform/kernel/platform_device.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/time.h"

extern "C" {
int mt7621_pcie_irq[MT7621_PCIE_NR_PORTS];
int mt7621_disable_pci;
u32 mt7621_pcie_link_status;
}

namespace {

// System controller, through the uncached segment.
constexpr u32 kChipRevId = 0xbe00000c;
constexpr u32 kSysCfg0 = 0xbe000010;
constexpr u32 kSysCfg1 = 0xbe000014;
constexpr u32 kClkCfg1 = 0xbe000030;
constexpr u32 kRstCtrl = 0xbe000034;
constexpr u32 kGpioMode = 0xbe000060;
constexpr u32 kSys7c = 0xbe00007c;
constexpr u32 kSys80 = 0xbe000080;
constexpr u32 kGpioDir = 0xbe000600;
constexpr u32 kGpioData = 0xbe000620;

// PCIe host and ports.
constexpr u32 kHostCfg = 0xbe140000;
constexpr u32 kHostIntEnable = 0xbe14000c;
constexpr u32 kCfgAddr = 0xbe140020;
constexpr u32 kCfgData = 0xbe140024;
constexpr u32 kMemBase = 0xbe140028;
constexpr u32 kIoBase = 0xbe14002c;
constexpr u32 port_reg(int n, u32 off) { return 0xbe142000 + 0x1000u * n + off; }
constexpr u32 kBar0Setup = 0x10, kBar0ImBase = 0x18, kClassRev = 0x34, kStatus = 0x50;

constexpr u32 kPhyP01 = 0xbe149000;
constexpr u32 kPhyP2 = 0xbe14a000;

constexpr u32 kInvertedResetChip = 0x00030101;
constexpr u32 kPortResets = 0x7u << 24;

void rmw(u32 addr, u32 clear, u32 set) { kx_mmio_write32(addr, (kx_mmio_read32(addr) & ~clear) | set); }
// Bits h..l of the register := v.
void set_field(u32 addr, int h, int l, u32 v)
{
    u32 mask = (h - l == 31 ? ~0u : ((1u << (h - l + 1)) - 1)) << l;
    rmw(addr, mask, (v << l) & mask);
}

bool inverted_reset() { return kx_mmio_read32(kChipRevId) == kInvertedResetChip; }

u32 assert_resets(u32 v, u32 bits) { return inverted_reset() ? v | bits : v & ~bits; }
u32 release_resets(u32 v, u32 bits) { return inverted_reset() ? v & ~bits : v | bits; }

u32 cfg_address(u32 bus, u32 devfn, u32 where)
{
    return 0x80000000u | ((where & 0xf00) << 16) | (bus << 16) | (devfn << 8) | (where & 0xfc);
}

void busy_wait_ms(int n)
{
    for (int i = 0; i < n; i++)
        mdelay(1);
}

struct pci_ops mt7621_pci_ops = {
    .read = mt7621_pci_read_config,
    .write = mt7621_pci_write_config,
};

struct resource mt7621_res_pci_mem1 = {0x60000000, 0x6fffffff, "PCI MEM1", IORESOURCE_MEM};
struct resource mt7621_res_pci_io1 = {0x1e160000, 0x1e16ffff, "PCI I/O1", IORESOURCE_IO};

struct pci_controller mt7621_controller = {
    .pci_ops = &mt7621_pci_ops,
    .mem_resource = &mt7621_res_pci_mem1,
    .mem_offset = 0,
    .io_resource = &mt7621_res_pci_io1,
    .io_offset = 0,
    .io_map_base = 0xa0000000,
};

// The steps of the PHY set-up that both PHY blocks share; `dual` for the block of ports 0 and 1.
void phy_setup(u32 p, bool dual, bool announce)
{
    u32 xtal = (kx_mmio_read32(kSysCfg0) >> 6) & 0x7;
    set_field(p + 0x400, 10, 8, 0x1);
    set_field(p + 0x000, 5, 4, 0x1);
    if (dual)
        set_field(p + 0x100, 5, 4, 0x1);
    bool mhz40 = xtal >= 3 && xtal <= 5;
    if (mhz40 || xtal <= 2) {
        set_field(p + 0x490, 7, 6, mhz40 ? 0x1 : 0x0);
        if (announce)
            printk("***** Xtal %dMHz *****\n", mhz40 ? 40 : 20);
        rmw(p + 0x4a8, ~0xf000f000u, 0x001a001a);
    } else {
        set_field(p + 0x490, 7, 6, 0x0);
        if (announce)
            printk("***** Xtal 25MHz *****\n");
        set_field(p + 0x4bc, 5, 4, 0x1);
        rmw(p + 0x49c, ~0x80000000u, 0x18000000);
        rmw(p + 0x4a4, ~0xffff0000u, 0x018d);
        rmw(p + 0x4a8, ~0xf000f000u, 0x00110011);
    }
    u32 v = kx_mmio_read32(p + 0x490);
    rmw(p + 0x4a0, 0, 0x20);
    set_field(p + 0x4ac, 18, 16, 0x0);
    kx_mmio_write32(p + 0x490, (v & 0xff0300f1u) | 0x00982104);
    if (mhz40)
        set_field(p + 0x414, 7, 5, 0x3);
    set_field(p + 0x414, 29, 28, 0x1);
    set_field(p + 0x000, 5, 4, 0x2);
    if (dual)
        set_field(p + 0x100, 5, 4, 0x2);
}

u32 read_cfg32(u32 bus, u32 devfn, u32 where)
{
    u32 v = 0;
    mt7621_pci_config_access(2, bus, devfn, where, &v);
    return v;
}

void write_cfg32(u32 bus, u32 devfn, u32 where, u32 v)
{
    mt7621_pci_config_access(5, bus, devfn, where, &v);
}

const struct of_device_id mt7621_pci_ids[] = {
    {"", "", "mediatek,mt7621-pci", nullptr},
    {},
};

struct platform_driver mt7621_pci_driver = {
    .probe = mt7621_pci_probe,
    .driver = {.name = "mt7621-pci", .of_match_table = mt7621_pci_ids},
};

} // namespace

extern "C" {

int mt7621_pci_config_access(unsigned char access_type, u32 bus, u32 devfn, u32 where, u32 *data)
{
    kx_mmio_write32(kCfgAddr, cfg_address(bus, devfn, where));
    u32 at = kCfgData + (where & 3);
    switch (access_type) {
    case 1:
        *data = kx_mmio_read16(at);
        break;
    case 2:
        *data = kx_mmio_read32(at);
        break;
    case 3:
        kx_mmio_write8(at, (u8)*data);
        break;
    case 4:
        kx_mmio_write16(at, (u16)*data);
        break;
    case 5:
        kx_mmio_write32(at, *data);
        break;
    default:
        *data = kx_mmio_read8(at);
        break;
    }
    return 0;
}

int mt7621_pci_read_config(struct pci_bus *bus, unsigned int devfn, int where, int size, u32 *val)
{
    u32 data = 0;
    unsigned char type = size == 1 ? 0 : size == 2 ? 1 : 2;
    mt7621_pci_config_access(type, bus->number, devfn, (u32)where, &data);
    *val = data;
    return PCIBIOS_SUCCESSFUL;
}

int mt7621_pci_write_config(struct pci_bus *bus, unsigned int devfn, int where, int size, u32 val)
{
    unsigned char type = size == 1 ? 3 : size == 2 ? 4 : 5;
    mt7621_pci_config_access(type, bus->number, devfn, (u32)where, &val);
    return PCIBIOS_SUCCESSFUL;
}

void mt7621_pcie_phy_fixup(void)
{
    rmw(kPhyP01 + 0x02c, 0, 0x1010);
    rmw(kPhyP01 + 0x12c, 0, 0x1010);
    rmw(kPhyP2 + 0x02c, 0, 0x1010);
}

void mt7621_pcie_phy_init(void)
{
    phy_setup(kPhyP01, true, true);
    phy_setup(kPhyP2, false, false);
}

void mt7621_pcie_port_setup(int port)
{
    u32 devfn = PCI_DEVFN(port, 0);
    write_cfg32(0, devfn, PCI_COMMAND, read_cfg32(0, devfn, PCI_COMMAND) | PCI_COMMAND_MASTER);
    u32 v = read_cfg32(0, devfn, 0x70c);
    write_cfg32(0, devfn, 0x70c, (v & 0xffff0000u) | 0x5000);
    read_cfg32(0, devfn, 0x70c);
}

void mt7621_pcie_cm_region(struct resource *mem)
{
    if (!mips_cm_present() || !mips_cm_numiocu(0))
        return;
    write_gcr_reg1_base(mem->start);
    write_gcr_reg1_mask(~(mem->end - mem->start) | 0x2); // target: I/O coherence unit 0
    printk("PCI coherence region base: 0x%08lx, mask/settings: 0x%08lx\n",
           (unsigned long)read_gcr_reg1_base(), (unsigned long)read_gcr_reg1_mask());
}

int mt7621_pci_probe(struct platform_device *pdev)
{
    for (int i = 0; i < MT7621_PCIE_NR_PORTS; i++)
        mt7621_pcie_irq[i] = (int)irq_of_parse_and_map(pdev->dev.of_node, i);

    iomem_resource.start = 0;
    iomem_resource.end = 0xffffffffu;
    ioport_resource.start = 0;
    ioport_resource.end = 0xffffffffu;

    // The port resets go down and up again with no delay between: the PHYs are set up below.
    u32 v = assert_resets(kx_mmio_read32(kRstCtrl), kPortResets);
    kx_mmio_write32(kRstCtrl, v);
    printk("pull PCIe RST: RALINK_RSTCTRL = %x\n", v);
    set_field(kGpioMode, 11, 10, 0x0);
    v = release_resets(kx_mmio_read32(kRstCtrl), kPortResets);
    kx_mmio_write32(kRstCtrl, v);
    printk("release PCIe RST: RALINK_RSTCTRL = %x\n", v);

    if ((kx_mmio_read32(kChipRevId) & 0xffff) == 0x0101)
        mt7621_pcie_phy_fixup();
    mt7621_pcie_phy_init();
    printk("release PCIe RST: RALINK_RSTCTRL = %x\n", kx_mmio_read32(kRstCtrl));

    if ((mips_machtype == 100 || mips_machtype == 101) && mt7621_disable_pci) {
        // The PCIe reset pin becomes GPIO 19 and is driven high: the slot stays powered down.
        printk("RALINK: disable_pci execute\n");
        set_field(kGpioMode, 11, 10, 0x1);
        busy_wait_ms(100);
        rmw(kGpioDir, 0, 1u << 19);
        rmw(kGpioData, 0, 1u << 19);
        return 0;
    }

    for (int n = 0; n < MT7621_PCIE_NR_PORTS; n++)
        printk("Port %d N_FTS = %x\n", n, read_cfg32(0, PCI_DEVFN(n, 0), 0x70c));

    rmw(kRstCtrl, 0, 1u << 23);
    set_field(kSysCfg1, 5, 4, 0x2);
    set_field(kSys80, 30, 24, 0x0a);
    rmw(kSys7c, 0, 1u << 31);
    mdelay(50);
    rmw(kRstCtrl, 1u << 23, 0);
    rmw(kHostCfg, 0x2, 0); // PERST released
    busy_wait_ms(500);
    busy_wait_ms(500);

    mt7621_pcie_link_status = 0;
    for (int n = 0; n < MT7621_PCIE_NR_PORTS; n++) {
        if (kx_mmio_read32(port_reg(n, kStatus)) & 1) {
            mt7621_pcie_link_status |= 1u << n;
            rmw(kHostIntEnable, 0, 1u << (20 + n));
            continue;
        }
        u32 bit = 1u << (24 + n);
        if (n == 0) {
            // Port 0's reset stays released: only its clock goes.
            printk("PCIE0 no card, disable it(CLK)\n");
        } else {
            printk("PCIE%d no card, disable it(RST&CLK)\n", n);
            kx_mmio_write32(kRstCtrl, assert_resets(kx_mmio_read32(kRstCtrl), bit));
        }
        rmw(kClkCfg1, bit, 0);
        mt7621_pcie_link_status &= ~(1u << n);
    }
    if (!mt7621_pcie_link_status)
        return 0;

    kx_mmio_write32(kMemBase, 0xffffffffu);
    kx_mmio_write32(kIoBase, 0x1e160000);
    for (int n = 0; n < MT7621_PCIE_NR_PORTS; n++) {
        if (!(mt7621_pcie_link_status & (1u << n)))
            continue;
        kx_mmio_write32(port_reg(n, kBar0Setup), 0x7fff0001); // 2 GiB inbound window, enabled
        kx_mmio_write32(port_reg(n, kBar0ImBase), 0);
        kx_mmio_write32(port_reg(n, kClassRev), 0x06040001); // PCI-to-PCI bridge, revision 1
        printk("PCIE%d enabled\n", n);
        mt7621_pcie_port_setup(n);
    }

    pci_load_of_ranges(&mt7621_controller, pdev->dev.of_node);
    mt7621_pcie_cm_region(mt7621_controller.mem_resource);
    register_pci_controller(&mt7621_controller);
    return 0;
}

int disable_pci_setup(char *)
{
    printk("RALINK: disable_pci toggle\n");
    mt7621_disable_pci = 1;
    return 1;
}

int mt7621_pci_driver_init(void) { return platform_driver_register(&mt7621_pci_driver); }
}

__setup("disable-pci", disable_pci_setup);
// After the SoC buses have their devices (plat_of_setup), so the probe runs at once.
arch_initcall_order(mt7621_pci_driver_init, 30);
