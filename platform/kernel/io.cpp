// MMIO accessors: cookies back to physical addresses, then through the bus to the models.
#include "platform/kernel/io.h"

#include "platform/hw/bus.h"
#include "platform/kernel/export.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/vmalloc.h"

namespace {

// Carries board MMIO between cookies, physical addresses and the bus. map makes the cookie: null
// for an empty range or one ending past 0xffffffff, a fixed segment address for a range wholly
// below 0x20000000, else an address from kx_vmalloc_map_io. The accessor families all come down to
// readb to readl and writeb to writel, which end in do_read and do_write. Those two undo the
// cookie with kx_iomem_phys and go to the bus, or report a fault if it has no physical address.
void __iomem *map(phys_addr_t phys, resource_size_t size, bool cached)
{
    // The sum is 64-bit so that a range running past 4 GiB shows up instead of wrapping:
    // 0xfffff000 with size 0x1000 ends at 0xffffffff and passes, size 0x2000 ends at 0x100000fff
    // and is refused.
    u64 last = (u64)phys + size - 1;
    if (!size || last > 0xffffffffull)
        return nullptr;
    // As on the board: the low 512 MiB are reached through the unmapped segments.
    if (IS_LOW512(phys) && IS_LOW512((u32)last))
        return kx_iomem(cached ? CKSEG0ADDR(phys) : CKSEG1ADDR(phys));
    // Also taken by a range that only starts low: 0x1ffff000 with size 0x2000 ends at 0x20000fff,
    // so the whole of it is mapped here. The cached flag has no effect on this path.
    u32 va = kx_vmalloc_map_io(phys, size);
    if (!va)
        printk(KERN_ERR "ioremap: no room for 0x%08x bytes at 0x%08x\n", size, phys);
    return va ? kx_iomem(va) : nullptr;
}

// A cookie without a physical address is reported and reads as all ones in the access width: 0xff
// for 1 byte, 0xffff for 2. Width 4 has its own case because shifting a 32-bit value by 32 is
// undefined.
u32 do_read(const volatile void __iomem *addr, unsigned width)
{
    phys_addr_t phys;
    if (!kx_iomem_phys(addr, &phys)) {
        kx_bus_report_fault(kx_iomem_addr(addr), 0, width, KX_BUS_READ);
        return width >= 4 ? 0xffffffffu : (1u << (8 * width)) - 1;
    }
    return kx_bus_read(phys, width);
}

void do_write(volatile void __iomem *addr, u32 value, unsigned width)
{
    phys_addr_t phys;
    // A write that faults is reported with its value and then dropped; the caller gets no sign of
    // it.
    if (!kx_iomem_phys(addr, &phys)) {
        kx_bus_report_fault(kx_iomem_addr(addr), value, width, KX_BUS_WRITE);
        return;
    }
    kx_bus_write(phys, value, width);
}

// The operands are promoted to int, so the cast must drop the bits above 16: 0x1234 gives
// 0x123412, then 0x3412.
u16 swab16(u16 v) { return (u16)((v << 8) | (v >> 8)); }
u32 swab32(u32 v) { return __builtin_bswap32(v); }

} // namespace

// Values above 32 bits, such as a real host pointer, are refused before the cut to u32 could make
// them look like a board address. KSEG0 and KSEG1 lie side by side below KSEG2, so one range test
// covers both, and CPHYSADDR strips the segment: 0xbfbf0000 becomes 0x1fbf0000.
bool kx_iomem_phys(const volatile void __iomem *cookie, phys_addr_t *phys)
{
    uintptr_t c = (uintptr_t)cookie;
    if (c > 0xffffffffu)
        return false;
    u32 va = (u32)c;
    if (va >= KSEG0 && va < KSEG2) {
        *phys = CPHYSADDR(va);
        return true;
    }
    return kx_vmalloc_io_phys(va, phys);
}

extern "C" {

void __iomem *ioremap(phys_addr_t phys, resource_size_t size) { return map(phys, size, false); }
void __iomem *ioremap_nocache(phys_addr_t phys, resource_size_t size) { return map(phys, size, false); }
void __iomem *ioremap_uc(phys_addr_t phys, resource_size_t size) { return map(phys, size, false); }
void __iomem *ioremap_wc(phys_addr_t phys, resource_size_t size) { return map(phys, size, false); }
void __iomem *ioremap_cache(phys_addr_t phys, resource_size_t size) { return map(phys, size, true); }

void iounmap(const volatile void __iomem *addr)
{
    uintptr_t c = (uintptr_t)addr;
    // Null and segment cookies own no mapping, so they are accepted silently; anything else must
    // be a live mapping of kx_vmalloc_unmap_io or the error is printed.
    if (!addr || (c <= 0xffffffffu && (u32)c >= KSEG0 && (u32)c < KSEG2))
        return;
    if (c > 0xffffffffu || kx_vmalloc_unmap_io((u32)c) != 0)
        printk(KERN_ERR "iounmap: bad address %p\n", (const void *)addr);
}

void __iomem *devm_ioremap(struct device *dev, resource_size_t offset, resource_size_t size)
{
    (void)dev;
    return ioremap(offset, size);
}

void __iomem *devm_ioremap_nocache(struct device *dev, resource_size_t offset, resource_size_t size)
{
    (void)dev;
    return ioremap_nocache(offset, size);
}

void devm_iounmap(struct device *dev, void __iomem *addr)
{
    (void)dev;
    iounmap(addr);
}

u8 readb(const volatile void __iomem *addr) { return (u8)do_read(addr, 1); }
u16 readw(const volatile void __iomem *addr) { return (u16)do_read(addr, 2); }
u32 readl(const volatile void __iomem *addr) { return do_read(addr, 4); }
void writeb(u8 value, volatile void __iomem *addr) { do_write(addr, value, 1); }
void writew(u16 value, volatile void __iomem *addr) { do_write(addr, value, 2); }
void writel(u32 value, volatile void __iomem *addr) { do_write(addr, value, 4); }

// Little-endian board: raw and relaxed accessors see the same values as the ordered ones.
u8 __raw_readb(const volatile void __iomem *addr) { return readb(addr); }
u16 __raw_readw(const volatile void __iomem *addr) { return readw(addr); }
u32 __raw_readl(const volatile void __iomem *addr) { return readl(addr); }
void __raw_writeb(u8 value, volatile void __iomem *addr) { writeb(value, addr); }
void __raw_writew(u16 value, volatile void __iomem *addr) { writew(value, addr); }
void __raw_writel(u32 value, volatile void __iomem *addr) { writel(value, addr); }

u8 readb_relaxed(const volatile void __iomem *addr) { return readb(addr); }
u16 readw_relaxed(const volatile void __iomem *addr) { return readw(addr); }
u32 readl_relaxed(const volatile void __iomem *addr) { return readl(addr); }
void writeb_relaxed(u8 value, volatile void __iomem *addr) { writeb(value, addr); }
void writew_relaxed(u16 value, volatile void __iomem *addr) { writew(value, addr); }
void writel_relaxed(u32 value, volatile void __iomem *addr) { writel(value, addr); }

unsigned int ioread8(const void __iomem *addr) { return readb(addr); }
unsigned int ioread16(const void __iomem *addr) { return readw(addr); }
unsigned int ioread32(const void __iomem *addr) { return readl(addr); }
// The big-endian forms swap around the little-endian accessor: a register that readw returns as
// 0x1234 comes back as 0x3412.
unsigned int ioread16be(const void __iomem *addr) { return swab16(readw(addr)); }
unsigned int ioread32be(const void __iomem *addr) { return swab32(readl(addr)); }
void iowrite8(u8 value, void __iomem *addr) { writeb(value, addr); }
void iowrite16(u16 value, void __iomem *addr) { writew(value, addr); }
void iowrite32(u32 value, void __iomem *addr) { writel(value, addr); }
void iowrite16be(u16 value, void __iomem *addr) { writew(swab16(value), addr); }
void iowrite32be(u32 value, void __iomem *addr) { writel(swab32(value), addr); }

// Alignment follows the device side, not dst. A source ending in 2 with count 9 takes two byte
// reads, one word read and three byte reads. Words are stored byte by byte, so dst may have any
// alignment.
void memcpy_fromio(void *dst, const volatile void __iomem *src, size_t count)
{
    u8 *d = (u8 *)dst;
    const volatile u8 __iomem *s = (const volatile u8 __iomem *)src;
    while (count && ((uintptr_t)s & 3)) {
        *d++ = readb(s++);
        count--;
    }
    for (; count >= 4; count -= 4, d += 4, s += 4) {
        u32 v = readl(s);
        d[0] = (u8)v, d[1] = (u8)(v >> 8), d[2] = (u8)(v >> 16), d[3] = (u8)(v >> 24);
    }
    while (count--)
        *d++ = readb(s++);
}

// Mirror of memcpy_fromio: dst sets the alignment, and each word is built lowest byte first so
// that memory order is kept on the little-endian bus.
void memcpy_toio(volatile void __iomem *dst, const void *src, size_t count)
{
    volatile u8 __iomem *d = (volatile u8 __iomem *)dst;
    const u8 *s = (const u8 *)src;
    while (count && ((uintptr_t)d & 3)) {
        writeb(*s++, d++);
        count--;
    }
    for (; count >= 4; count -= 4, d += 4, s += 4)
        writel((u32)s[0] | (u32)s[1] << 8 | (u32)s[2] << 16 | (u32)s[3] << 24, d);
    while (count--)
        writeb(*s++, d++);
}

// Uses byte writes throughout, whatever the alignment or count, and only the low 8 bits of c.
void memset_io(volatile void __iomem *dst, int c, size_t count)
{
    volatile u8 __iomem *d = (volatile u8 __iomem *)dst;
    while (count--)
        writeb((u8)c, d++);
}

} // extern "C"

// These take the address first and the value second, the reverse of writel. An address that is
// neither in a segment nor mapped faults as in do_read and do_write.
u32 kx_mmio_read32(u32 board_va) { return readl(kx_iomem(board_va)); }
u16 kx_mmio_read16(u32 board_va) { return readw(kx_iomem(board_va)); }
u8 kx_mmio_read8(u32 board_va) { return readb(kx_iomem(board_va)); }
void kx_mmio_write32(u32 board_va, u32 value) { writel(value, kx_iomem(board_va)); }
void kx_mmio_write16(u32 board_va, u16 value) { writew(value, kx_iomem(board_va)); }
void kx_mmio_write8(u32 board_va, u8 value) { writeb(value, kx_iomem(board_va)); }

EXPORT_SYMBOL(ioremap);
EXPORT_SYMBOL(ioremap_nocache);
EXPORT_SYMBOL(ioremap_uc);
EXPORT_SYMBOL(ioremap_wc);
EXPORT_SYMBOL(ioremap_cache);
EXPORT_SYMBOL(iounmap);
EXPORT_SYMBOL(devm_ioremap);
EXPORT_SYMBOL(devm_ioremap_nocache);
EXPORT_SYMBOL(devm_iounmap);
EXPORT_SYMBOL(readb);
EXPORT_SYMBOL(readw);
EXPORT_SYMBOL(readl);
EXPORT_SYMBOL(writeb);
EXPORT_SYMBOL(writew);
EXPORT_SYMBOL(writel);
EXPORT_SYMBOL(__raw_readb);
EXPORT_SYMBOL(__raw_readw);
EXPORT_SYMBOL(__raw_readl);
EXPORT_SYMBOL(__raw_writeb);
EXPORT_SYMBOL(__raw_writew);
EXPORT_SYMBOL(__raw_writel);
EXPORT_SYMBOL(readb_relaxed);
EXPORT_SYMBOL(readw_relaxed);
EXPORT_SYMBOL(readl_relaxed);
EXPORT_SYMBOL(writeb_relaxed);
EXPORT_SYMBOL(writew_relaxed);
EXPORT_SYMBOL(writel_relaxed);
EXPORT_SYMBOL(ioread8);
EXPORT_SYMBOL(ioread16);
EXPORT_SYMBOL(ioread32);
EXPORT_SYMBOL(ioread16be);
EXPORT_SYMBOL(ioread32be);
EXPORT_SYMBOL(iowrite8);
EXPORT_SYMBOL(iowrite16);
EXPORT_SYMBOL(iowrite32);
EXPORT_SYMBOL(iowrite16be);
EXPORT_SYMBOL(iowrite32be);
EXPORT_SYMBOL(memcpy_fromio);
EXPORT_SYMBOL(memcpy_toio);
EXPORT_SYMBOL(memset_io);
