// PCI interrupt mapping: the MT7621 branch through a real bus scan, the other machine groups, and
// the interrupt assignment with its EN7523 branch; the devices in /proc/bus/pci/devices after a
// boot of a model with PCIe.
#include <gtest/gtest.h>

#include <cstring>

#include "board/machine.h"
#include "board/pci/pci-mt7621.h"
#include "platform/boot/start.h"
#include "platform/hw/mt7621_pcie.h"
#include "platform/kernel/fs/fcntl.h"
#include "platform/kernel/fs/vfs_api.h"
#include "platform/kernel/of.h"
#include "platform/kernel/pci.h"
#include "tests/board/pci/pcie_test_util.h"
#include "tests/support/log_capture.h"

// Declared by hand so that a test can call the MT7621 branch directly with a made-up device and
// slot.
extern "C" int mt7621_pcibios_map_irq(const struct pci_dev *dev, u8 slot, u8 pin);

namespace {

// Looks in domain 0 at function 0 only, and gives null for an empty slot, which the tests also use
// to prove absence.
pci_dev *find(unsigned bus, unsigned slot)
{
    return pci_get_domain_bus_and_slot(0, bus, PCI_DEVFN(slot, 0));
}

// Reads the card's own configuration space by port number, so it checks what reached the hardware
// and not the kernel's copy.
void expect_endpoint_setup(int port, int irq)
{
    SCOPED_TRACE(port);
    u32 w0c = kx_mt7621_pcie_card_cfg(port, 0x0c);
    // Byte 0 of this word is the cache line size in 4-byte units, so 0x14 is 80 bytes. Byte 1 is
    // the latency timer, set to its maximum.
    EXPECT_EQ(0x14u, w0c & 0xff);
    EXPECT_EQ(0xffu, (w0c >> 8) & 0xff);
    // The three low command bits enable I/O, memory and bus mastering.
    EXPECT_EQ(0x7u, kx_mt7621_pcie_card_cfg(port, 0x04) & 0x7);
    // The interrupt line register is one byte wide, so only the low 8 bits of the number can be
    // compared.
    EXPECT_EQ((u32)irq & 0xff, kx_mt7621_pcie_card_cfg(port, 0x3c) & 0xff);
}

} // namespace

TEST(Mt7621MapIrq, EndpointsGetTheirPortsInterrupts)
{
    pcie_boot({}); // cards behind ports 0 and 1
    ASSERT_EQ(0, pcie_register_driver());
    // Registration prints lines of its own; clearing here leaves only those of the scan.
    log_reset();
    ASSERT_TRUE(pcie_scan());

    // Root ports on bus 0, each endpoint on the bus behind its port.
    pci_dev *rp0 = find(0, 0), *rp1 = find(0, 1), *ep0 = find(1, 0), *ep1 = find(2, 0);
    // All four pointers are dereferenced below, so a missing device has to end the test here.
    ASSERT_TRUE(rp0 && rp1 && ep0 && ep1);
    // Port 2 has no card, so its root port must not appear on bus 0.
    EXPECT_EQ(nullptr, find(0, 2));
    // The self pointer of a bus is the bridge that leads to it, which ties each endpoint to its
    // port.
    EXPECT_EQ(rp0, ep0->bus->self);
    EXPECT_EQ(rp1, ep1->bus->self);
    EXPECT_EQ((unsigned)mt7621_pcie_irq[0], ep0->irq);
    EXPECT_EQ((unsigned)mt7621_pcie_irq[1], ep1->irq);
    expect_endpoint_setup(0, mt7621_pcie_irq[0]);
    expect_endpoint_setup(1, mt7621_pcie_irq[1]);

    // Root ports: BAR0 cleared through the window, interrupt 0, and the same register set-up.
    EXPECT_EQ(0u, rp0->irq);
    EXPECT_EQ(0u, rp1->irq);
    auto lines = log_lines();
    // Each search starts from the previous hit, so the four lines must appear in this order: BAR0
    // and then the mapping line for slot 0, followed by the same pair for slot 1.
    int a = find_line(lines, "BAR0 at slot 0 = 0");
    int b = find_line(lines, "bus=0x0, slot = 0x0", a);
    int c = find_line(lines, "BAR0 at slot 1 = 0", b);
    int d = find_line(lines, "bus=0x0, slot = 0x1", c);
    EXPECT_TRUE(a >= 0 && b > a && c > b && d > c) << log_text();
    EXPECT_EQ(0u, kx_mt7621_pcie_root_cfg(0, 0x10));
    EXPECT_EQ(0x14u, kx_mt7621_pcie_root_cfg(1, 0x0c) & 0xff);
    EXPECT_EQ(0x7u, kx_mt7621_pcie_root_cfg(1, 0x04) & 0x7);
    EXPECT_TRUE(log_contains("pci 0000:01:00.0: [1e14:0010] type 00 class 0x028000\n"));
    EXPECT_TRUE(log_contains("pci 0000:00:00.0: PCI bridge to [bus 01-01]\n"));
    EXPECT_TRUE(log_contains("pci 0000:01:00.0: BAR 0: assigned [mem 0x60000000-0x600fffff]\n"));
}

TEST(Mt7621MapIrq, ADeviceBehindRootPort2GetsItsInterrupt)
{
    pcie_board b;
    // Bit n stands for a card behind port n, so 0x4 fits port 2 alone.
    b.cards = 0x4;
    pcie_boot(b);
    ASSERT_EQ(0, pcie_register_driver());
    ASSERT_TRUE(pcie_scan());
    // Bus numbers follow the scan, not the port. With a single bridge present, the card behind
    // port 2 sits on bus 1, while the bridge keeps slot 2.
    pci_dev *ep = find(1, 0);
    ASSERT_NE(nullptr, ep);
    ASSERT_NE(nullptr, ep->bus->self);
    EXPECT_EQ(2u, PCI_SLOT(ep->bus->self->devfn));
    EXPECT_EQ((unsigned)mt7621_pcie_irq[2], ep->irq);
    expect_endpoint_setup(2, mt7621_pcie_irq[2]);
}

TEST(Mt7621MapIrq, SlotsFrom3OnGetInterrupt0)
{
    // Only the bus pointer and bus number are filled in; everything else stays zero.
    pci_bus bus{};
    bus.number = 1;
    pci_dev dev{};
    dev.bus = &bus;
    log_reset();
    // Slot 3 is the first one past the three ports, and the trace line is still printed for it.
    EXPECT_EQ(0, mt7621_pcibios_map_irq(&dev, 3, 1));
    EXPECT_TRUE(log_contains("bus=0x1, slot = 0x3\n"));
}

TEST(PcibiosMapIrq, DispatchesByMachineGroup)
{
    struct Case {
        int group;
        u8 slot, pin;
        int irq;
    };
    // The result depends on group, slot and pin together. In group 4, slot 18 with pin 2 gives 49,
    // while slot 21 with pin 2 gives -1. Slot 0 gives 2 in group 7 but -1 in group 9.
    const Case cases[] = {
        {4, 18, 2, 49}, {4, 17, 1, 50}, {4, 20, 2, 48}, {4, 23, 1, 50}, {4, 21, 2, -1},
        {4, 16, 1, -1}, {4, 24, 1, -1}, {7, 0, 1, 2},   {9, 0, 1, -1},  {0, 3, 1, -1},
    };
    pci_bus bus{};
    pci_dev dev{};
    dev.bus = &bus;
    for (const Case &c : cases) {
        // The casts make the byte-sized slot and pin print as numbers, not as characters.
        SCOPED_TRACE(testing::Message() << c.group << " " << (int)c.slot << " " << (int)c.pin);
        // The group is a global that selects the branch, so it has to be set before each call.
        mips_machgroup = c.group;
        EXPECT_EQ(c.irq, pcibios_map_irq(&dev, c.slot, c.pin));
    }
}

namespace {

// A bus 0 whose slot 18 holds one device; configuration space in memory.
u8 cfg[256];
// An absent device reads as all ones in the requested width, with a success code. That is how a
// bus scan recognises an empty slot.
int fake_read(pci_bus *, unsigned devfn, int where, int size, u32 *val)
{
    if (devfn != PCI_DEVFN(18, 0)) {
        *val = size == 4 ? ~0u : size == 2 ? 0xffffu : 0xffu;
        return PCIBIOS_SUCCESSFUL;
    }
    // Starting from zero makes one- and two-byte reads come back zero-extended, given a
    // little-endian host.
    u32 v = 0;
    memcpy(&v, cfg + where, (size_t)size);
    *val = v;
    return PCIBIOS_SUCCESSFUL;
}
int fake_write(pci_bus *, unsigned devfn, int where, int size, u32 val)
{
    // Writes below 0x3c are dropped. The BARs therefore read back as zero when the scan sizes them
    // and count as not implemented, and only the interrupt bytes can change.
    if (devfn == PCI_DEVFN(18, 0) && where >= 0x3c)
        memcpy(cfg + where, &val, (size_t)size);
    return PCIBIOS_SUCCESSFUL;
}
pci_ops fake_ops = {fake_read, fake_write};
resource fake_mem = {0x10000000, 0x1fffffff, "mem", IORESOURCE_MEM};
resource fake_io = {0x1000, 0x1fff, "io", IORESOURCE_IO};
pci_controller fake_hose = {.pci_ops = &fake_ops, .mem_resource = &fake_mem,
                            .io_resource = &fake_io, .io_map_base = 0xa0000000};

void machine(const char *compat)
{
    kx_of_reset();
    device_node *root = kx_of_new_node(nullptr, "");
    // The length includes the terminating zero, as device tree strings are stored with it.
    kx_of_set_property(root, "compatible", compat, (int)strlen(compat) + 1);
}

} // namespace

TEST(PciAssignIrq, MapsThroughTheHookAndKeepsTheLineOnEn7523)
{
    struct Case {
        const char *machine;
        u8 pin;
        unsigned irq; // what the device gets
        u8 line;      // its interrupt-line byte afterwards
    };
    // On the first machine the mapped number replaces the firmware's 9: slot 18 gives 49 for pin 2
    // and 48 for pin 1. Pin 0 means no interrupt, so 0 is stored. On the EN7523 the 9 stays for
    // both pins.
    const Case cases[] = {
        {"kelvara,board", 2, 49, 49},
        {"kelvara,board", 7, 48, 48}, // a pin above 4 counts as 1
        {"kelvara,board", 0, 0, 0},
        {"econet,en7523", 2, 9, 9},
        {"econet,en7523", 0, 9, 9},
    };
    // The group stays the same for all rows, so only the root node's compatible string separates
    // the two behaviours.
    mips_machgroup = 4;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.machine << " pin " << (int)c.pin);
        machine(c.machine);
        // Without this the lookup after the scan could find the device of the previous row.
        kx_pci_reset();
        memset(cfg, 0, sizeof cfg);
        // Configuration space is little-endian, so these bytes read as vendor 0x1234 and device
        // 0x5678.
        cfg[0] = 0x34, cfg[1] = 0x12, cfg[2] = 0x78, cfg[3] = 0x56;
        // The value 9 differs from every mapped result in the table, so a kept byte cannot be
        // mistaken for a written one.
        cfg[0x3c] = 9; // as firmware left it
        cfg[0x3d] = c.pin;
        ASSERT_NE(nullptr, pcibios_scanbus(&fake_hose));
        pci_dev *dev = pci_get_domain_bus_and_slot(0, 0, PCI_DEVFN(18, 0));
        ASSERT_NE(nullptr, dev);
        EXPECT_EQ(c.irq, dev->irq);
        EXPECT_EQ(c.line, cfg[0x3c]);
    }
    // Leaves no made-up machine behind for later tests.
    kx_of_reset();
}

TEST(PciBoot, DevicesShowInProcAndTheLog)
{
    const char *argv[] = {"kernel", "board=kxm1", "HZ=440000000", "kmac=00:11:22:aa:bb:cc"};
    ASSERT_EQ(0, kx_boot_main(4, (char **)argv));
    struct file *f = kx_vfs_open("/proc/bus/pci/devices", KX_O_RDONLY, 0);
    ASSERT_FALSE(IS_ERR(f));
    char buf[4096] = {};
    // One byte is held back so the zeroed buffer stays terminated.
    ssize_t n = kx_vfs_read(f, buf, sizeof buf - 1);
    kx_vfs_close(f);
    ASSERT_GT(n, 0);
    std::string text(buf, (size_t)n);
    // Two root ports and the two default cards, in scan order.
    std::vector<std::string> rows;
    // Cuts the text at each newline and leaves the newline out of the row, so the final one adds
    // no empty row.
    for (size_t at = 0; at < text.size();) {
        size_t nl = text.find('\n', at);
        rows.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    ASSERT_EQ(4u, rows.size()) << text;
    // A find result of 0 means the row begins with this text. The first field is bus and devfn in
    // hex: 0008 is bus 0, slot 1, because the slot is shifted left by 3.
    EXPECT_EQ(0u, rows[0].find("0000\t1e147621\t0\t"));
    EXPECT_EQ(0u, rows[1].find("0008\t1e147621\t0\t"));
    char want[64];
    // The interrupt is printed in hex and each address is padded to 16 columns.
    snprintf(want, sizeof want, "0100\t1e140001\t%x\t        60000000\t", mt7621_pcie_irq[0]);
    EXPECT_EQ(0u, rows[2].find(want)) << rows[2];
    // The second card has two memory BARs, so two start addresses are filled in.
    snprintf(want, sizeof want, "0200\t1e140002\t%x\t        60200000\t        60400000\t",
             mt7621_pcie_irq[1]);
    EXPECT_EQ(0u, rows[3].find(want)) << rows[3];
    // Fields: bus and devfn, ids, irq, 7 starts, 7 sizes, a tab and the driver (none).
    size_t tabs = 0;
    for (char ch : rows[2])
        tabs += ch == '\t';
    // Two tabs separate the first three fields, one comes before each of the 14 starts and sizes,
    // and one before the driver: 2 + 14 + 1 = 17.
    EXPECT_EQ(17u, tabs);
    // This is the size of the first BAR, 0x100000 or 1 MiB.
    EXPECT_NE(std::string::npos, rows[2].find("\t          100000\t"));
    EXPECT_TRUE(log_contains("PCIE0 enabled\n"));
    EXPECT_TRUE(log_contains("pci 0000:02:00.0: [1e14:0002] type 00 class 0x028000\n"));
}
