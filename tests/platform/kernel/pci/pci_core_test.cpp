// The PCI core: configuration accessors, windows from "ranges", controller registration, the
// scan through bridges with BAR sizing and addresses, the swizzle and /proc/bus/pci/devices.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board/machine.h"
#include "platform/kernel/addrspace.h"
#include "platform/kernel/fs/fcntl.h"
#include "platform/kernel/fs/fs.h"
#include "platform/kernel/fs/vfs_api.h"
#include "platform/kernel/of.h"
#include "platform/kernel/pci.h"
#include "tests/support/log_capture.h"

namespace {

// A small topology in memory: each function sits on bus 0 or behind a bridge of the table, whose
// secondary bus number register decides the bus it answers on.
struct fake_fn {
    int parent; // index of the bridge in front, -1 on bus 0
    unsigned devfn;
    u8 cfg[256];
    u8 wmask[256];
};

fake_fn fns[6];
int nfns;

void put32(u8 *p, u32 v) { memcpy(p, &v, 4); }

fake_fn *add(int parent, unsigned slot, unsigned fn, u32 id, u8 hdr, u8 pin)
{
    fake_fn *f = &fns[nfns++];
    memset(f, 0, sizeof(*f));
    f->parent = parent;
    f->devfn = PCI_DEVFN(slot, fn);
    put32(f->cfg, id);
    put32(f->cfg + 8, hdr & 0x7f ? 0x06040000u : 0x02000000u);
    f->cfg[0x0e] = hdr;
    f->cfg[0x3d] = pin;
    put32(f->wmask + 0x04, 0x0000ffff);
    f->wmask[0x3c] = 0xff;
    if (hdr & 0x7f)
        put32(f->wmask + 0x18, 0x00ffffff);
    return f;
}

fake_fn *lookup(unsigned bus, unsigned devfn)
{
    for (int i = 0; i < nfns; i++) {
        unsigned b = fns[i].parent < 0 ? 0 : fns[fns[i].parent].cfg[0x19];
        if (b == bus && fns[i].devfn == devfn && (fns[i].parent < 0 || b != 0))
            return &fns[i];
    }
    return nullptr;
}

int reads;
int fake_read(pci_bus *bus, unsigned devfn, int where, int size, u32 *val)
{
    reads++;
    fake_fn *f = lookup(bus->number, devfn);
    u32 v = size == 4 ? ~0u : (1u << (8 * size)) - 1;
    if (f) {
        v = 0;
        memcpy(&v, f->cfg + where, (size_t)size);
    }
    *val = v;
    return PCIBIOS_SUCCESSFUL;
}

int fake_write(pci_bus *bus, unsigned devfn, int where, int size, u32 val)
{
    fake_fn *f = lookup(bus->number, devfn);
    for (int i = 0; f && i < size; i++) {
        u8 b = (u8)(val >> (8 * i));
        u8 &c = f->cfg[where + i];
        c = (u8)((c & ~f->wmask[where + i]) | (b & f->wmask[where + i]));
    }
    return PCIBIOS_SUCCESSFUL;
}

pci_ops fake_ops = {fake_read, fake_write};
resource mem_win = {0x10000000, 0x1fffffff, "mem", IORESOURCE_MEM};
resource io_win = {0x1000, 0x1fff, "io", IORESOURCE_IO};
pci_controller hose = {.pci_ops = &fake_ops, .mem_resource = &mem_win, .io_resource = &io_win,
                       .io_map_base = 0xa0000000};

// Bus 0: an endpoint with a preassigned memory BAR, an I/O BAR and a 64-bit prefetchable BAR at
// slot 0; a bridge at slot 1 leading to a second bridge, behind which a two-function device sits
// at slot 2; at slot 3 a function whose vendor id reads 0xffff.
void build()
{
    nfns = 0;
    fake_fn *ep = add(-1, 0, 0, 0x00011111, 0x00, 1);
    put32(ep->cfg + 0x10, 0x10002000);
    put32(ep->wmask + 0x10, 0xfffff000);
    put32(ep->cfg + 0x14, 0x00000001);
    put32(ep->wmask + 0x14, 0xffffff00);
    put32(ep->cfg + 0x18, 0x0000000c);
    put32(ep->wmask + 0x18, 0xfff00000);
    put32(ep->wmask + 0x1c, 0xffffffff);
    add(-1, 1, 0, 0x00022222, 0x01, 1);
    add(1, 0, 0, 0x00032222, 0x01, 1);
    add(2, 2, 0, 0x00043333, 0x80, 1);
    add(2, 2, 1, 0x00053333, 0x00, 2);
    add(-1, 3, 0, 0x1234ffff, 0x00, 1);
}

std::string hex16(u64 v)
{
    char b[20];
    snprintf(b, sizeof b, "%16llx", (unsigned long long)v);
    return b;
}

} // namespace

TEST(PciScan, FollowsBridgesAndSkipsAbsentFunctions)
{
    build();
    mips_machgroup = 4; // slots below 17 map to no interrupt
    pci_bus *root = pcibios_scanbus(&hose);
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(0, root->number);
    EXPECT_EQ(2, root->busn_end);

    struct Want {
        unsigned bus, devfn;
        u16 vendor, device;
    };
    const Want want[] = {
        {0, 0x00, 0x1111, 0x0001}, {0, 0x08, 0x2222, 0x0002}, {1, 0x00, 0x2222, 0x0003},
        {2, 0x10, 0x3333, 0x0004}, {2, 0x11, 0x3333, 0x0005},
    };
    pci_dev *d = pci_get_next_dev(nullptr);
    for (const Want &w : want) {
        SCOPED_TRACE(testing::Message() << w.bus << ":" << w.devfn);
        ASSERT_NE(nullptr, d);
        EXPECT_EQ(w.bus, d->bus->number);
        EXPECT_EQ(w.devfn, d->devfn);
        EXPECT_EQ(w.vendor, d->vendor);
        EXPECT_EQ(w.device, d->device);
        d = pci_get_next_dev(d);
    }
    EXPECT_EQ(nullptr, d); // slot 3's vendor id 0xffff is nothing there
    EXPECT_FALSE(log_contains("00:03.0"));

    // Bridges carry primary, secondary and subordinate numbers.
    EXPECT_EQ(0x00020100u, (u32)fns[1].cfg[0x18] | fns[1].cfg[0x19] << 8 | fns[1].cfg[0x1a] << 16);
    EXPECT_EQ(0x00020201u, (u32)fns[2].cfg[0x18] | fns[2].cfg[0x19] << 8 | fns[2].cfg[0x1a] << 16);
    EXPECT_TRUE(log_contains("pci 0000:00:01.0: PCI bridge to [bus 01-02]\n"));
    EXPECT_TRUE(log_contains("pci 0000:02:02.1: [3333:0005] type 00 class 0x020000\n"));

    // The swizzle walks up to the root bus: the slot is the root-bus bridge's, the pin rotates by
    // each slot on the way.
    pci_dev *f0 = pci_get_domain_bus_and_slot(0, 2, PCI_DEVFN(2, 0));
    pci_dev *f1 = pci_get_domain_bus_and_slot(0, 2, PCI_DEVFN(2, 1));
    ASSERT_TRUE(f0 && f1);
    u8 pin = 1;
    EXPECT_EQ(1, pci_common_swizzle(f0, &pin));
    EXPECT_EQ(3, pin);
    pin = 2;
    EXPECT_EQ(1, pci_common_swizzle(f1, &pin));
    EXPECT_EQ(4, pin);
    pci_dev *ep = pci_get_domain_bus_and_slot(0, 0, 0);
    pin = 4;
    EXPECT_EQ(0, pci_common_swizzle(ep, &pin));
    EXPECT_EQ(4, pin);
    EXPECT_EQ(pci_find_host_bridge(root), pci_find_host_bridge(f1->bus));
}

TEST(PciScan, SizesBarsAndPlacesTheUnassignedOnesInTheWindows)
{
    build();
    mips_machgroup = 4;
    ASSERT_NE(nullptr, pcibios_scanbus(&hose));
    pci_dev *ep = pci_get_domain_bus_and_slot(0, 0, 0);
    ASSERT_NE(nullptr, ep);
    struct Want {
        int bar;
        u32 start, end, low_flags;
    };
    const Want want[] = {
        {0, 0x10002000, 0x10002fff, 0x0}, // kept where firmware put it
        {1, 0x1000, 0x10ff, 0x1},         // I/O window
        {2, 0x10100000, 0x101fffff, 0xc}, // 64-bit prefetchable, aligned past BAR 0
    };
    for (const Want &w : want) {
        SCOPED_TRACE(w.bar);
        const resource &r = ep->resource[w.bar];
        EXPECT_EQ(w.start, r.start);
        EXPECT_EQ(w.end, r.end);
        EXPECT_EQ(w.low_flags, r.flags & PCI_REGION_FLAG_MASK);
        EXPECT_FALSE(r.flags & IORESOURCE_UNSET);
    }
    EXPECT_TRUE(ep->resource[2].flags & IORESOURCE_MEM_64);
    EXPECT_EQ(0u, ep->resource[3].flags); // the upper half of BAR 2
    u32 bar1, bar2;
    memcpy(&bar1, fns[0].cfg + 0x14, 4);
    memcpy(&bar2, fns[0].cfg + 0x18, 4);
    EXPECT_EQ(0x1001u, bar1);
    EXPECT_EQ(0x1010000cu, bar2);

    // /proc/bus/pci/devices shows the same.
    kx_vfs_init();
    ASSERT_EQ(0, kx_pci_proc_init());
    struct file *f = kx_vfs_open("/proc/bus/pci/devices", KX_O_RDONLY, 0);
    ASSERT_FALSE(IS_ERR(f));
    char buf[2048] = {};
    ssize_t n = kx_vfs_read(f, buf, sizeof buf - 1);
    kx_vfs_close(f);
    ASSERT_GT(n, 0);
    std::string row = "0000\t11110001\t0";
    for (u64 s : {0x10002000ull, 0x1001ull, 0x1010000cull, 0ull, 0ull, 0ull, 0ull})
        {
        row.append("\t");
        row.append(hex16(s));
    }
    for (u64 s : {0x1000ull, 0x100ull, 0x100000ull, 0ull, 0ull, 0ull, 0ull})
        {
        row.append("\t");
        row.append(hex16(s));
    }
    row += "\t\n";
    std::string text(buf, (size_t)n);
    EXPECT_EQ(0u, text.find(row)) << text;
    EXPECT_NE(std::string::npos, text.find("\n0211\t33330005\t0\t"));
}

TEST(PciConfig, MisalignedAccessesAndResultCodes)
{
    build();
    mips_machgroup = 0;
    pci_bus *root = pcibios_scanbus(&hose);
    ASSERT_NE(nullptr, root);
    u16 w;
    u32 d;
    reads = 0;
    EXPECT_EQ(PCIBIOS_BAD_REGISTER_NUMBER, pci_bus_read_config_word(root, 0, 1, &w));
    EXPECT_EQ(PCIBIOS_BAD_REGISTER_NUMBER, pci_bus_read_config_dword(root, 0, 2, &d));
    EXPECT_EQ(PCIBIOS_BAD_REGISTER_NUMBER, pci_bus_write_config_word(root, 0, 3, 0));
    EXPECT_EQ(0, reads); // nothing reached the controller
    EXPECT_EQ(PCIBIOS_SUCCESSFUL, pci_bus_read_config_word(root, 0, 2, &w));
    EXPECT_EQ(0x0001, w);
    struct Case {
        int code, err;
    };
    const Case cases[] = {
        {PCIBIOS_SUCCESSFUL, 0},
        {PCIBIOS_FUNC_NOT_SUPPORTED, -ENOENT},
        {PCIBIOS_BAD_VENDOR_ID, -ENOTTY},
        {PCIBIOS_DEVICE_NOT_FOUND, -ENODEV},
        {PCIBIOS_BAD_REGISTER_NUMBER, -EFAULT},
        {PCIBIOS_SET_FAILED, -EIO},
        {PCIBIOS_BUFFER_TOO_SMALL, -ENOSPC},
        {0x99, -ERANGE},
        {-EINVAL, -EINVAL},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.err, pcibios_err_to_errno(c.code)) << c.code;
}

TEST(PciController, WindowsFromRangesAndResourceConflicts)
{
    kx_of_reset();
    device_node *root = kx_of_new_node(nullptr, "");
    const u8 one[4] = {0, 0, 0, 1};
    kx_of_set_property(root, "#address-cells", one, 4);
    device_node *np = kx_of_new_node(root, "pcie@1e140000");
    // Prefetchable memory at 0x60000000 (256 MiB) and I/O at 0x1e160000 (64 KiB).
    const u32 cells[] = {0x42000000, 0, 0x60000000, 0x60000000, 0, 0x10000000,
                         0x01000000, 0, 0x1e160000, 0x1e160000, 0, 0x00010000};
    u8 be[sizeof cells];
    for (size_t i = 0; i < sizeof cells / 4; i++)
        for (int k = 0; k < 4; k++)
            be[4 * i + k] = (u8)(cells[i] >> (24 - 8 * k));
    kx_of_set_property(np, "ranges", be, sizeof be);

    resource m = {0, 0, "PCI MEM1", IORESOURCE_MEM}, io = {0, 0, "PCI I/O1", IORESOURCE_IO};
    pci_controller h = {.pci_ops = &fake_ops, .mem_resource = &m, .io_resource = &io};
    pci_load_of_ranges(&h, np);
    EXPECT_EQ(np, h.of_node);
    EXPECT_EQ(0x60000000u, m.start);
    EXPECT_EQ(0x6fffffffu, m.end);
    EXPECT_TRUE(m.flags & IORESOURCE_PREFETCH);
    EXPECT_EQ(0x1e160000u, io.start);
    EXPECT_EQ(0x1e16ffffu, io.end);
    EXPECT_EQ(IORESOURCE_IO, resource_type(&io));
    EXPECT_EQ(KSEG1ADDR(0x1e160000), h.io_map_base);
    EXPECT_TRUE(log_contains(" MEM 0x0000000060000000..0x000000006fffffff -> 0x0000000060000000\n"));

    // The I/O window lies above the port-space root until a host opens it.
    log_reset();
    register_pci_controller(&h);
    EXPECT_EQ(nullptr, kx_pci_controllers());
    EXPECT_TRUE(log_contains("Skipping PCI bus scan due to resource conflict\n"));
    ioport_resource.end = 0xffffffffu;
    register_pci_controller(&h);
    EXPECT_EQ(&h, kx_pci_controllers());
    // A second controller over the same memory is refused.
    resource m2 = m, io2 = {0x2000, 0x2fff, "io2", IORESOURCE_IO};
    pci_controller h2 = {.pci_ops = &fake_ops, .mem_resource = &m2, .io_resource = &io2,
                         .io_map_base = 0xa0000000};
    log_reset();
    register_pci_controller(&h2);
    EXPECT_EQ(nullptr, h.next);
    EXPECT_TRUE(log_contains("Skipping PCI bus scan due to resource conflict\n"));
    kx_of_reset();
}
