// MMIO as on the board: ioremap gives a cookie (the KSEG1 address for physical addresses below
// 0x20000000, a vmalloc-range address above), and the read/write accessors turn a cookie back into
// a physical address and reach the hardware models through the bus. A cookie is never dereferenced.
#pragma once

#include "platform/kernel/addrspace.h"
#include "platform/kernel/types.h"

#define __iomem

struct device;

extern "C" {
void __iomem *ioremap(phys_addr_t phys, resource_size_t size);
void __iomem *ioremap_nocache(phys_addr_t phys, resource_size_t size);
void __iomem *ioremap_uc(phys_addr_t phys, resource_size_t size);
void __iomem *ioremap_wc(phys_addr_t phys, resource_size_t size);
// Cached mapping: the KSEG0 address below 0x20000000.
void __iomem *ioremap_cache(phys_addr_t phys, resource_size_t size);
void iounmap(const volatile void __iomem *addr);

// Device-managed variants. KSEG1 cookies need no unmapping, so nothing is recorded against the
// device; a mapping above 0x20000000 stays until iounmap (devm_iounmap).
void __iomem *devm_ioremap(struct device *dev, resource_size_t offset, resource_size_t size);
void __iomem *devm_ioremap_nocache(struct device *dev, resource_size_t offset, resource_size_t size);
void devm_iounmap(struct device *dev, void __iomem *addr);

u8 readb(const volatile void __iomem *addr);
u16 readw(const volatile void __iomem *addr);
u32 readl(const volatile void __iomem *addr);
void writeb(u8 value, volatile void __iomem *addr);
void writew(u16 value, volatile void __iomem *addr);
void writel(u32 value, volatile void __iomem *addr);

u8 __raw_readb(const volatile void __iomem *addr);
u16 __raw_readw(const volatile void __iomem *addr);
u32 __raw_readl(const volatile void __iomem *addr);
void __raw_writeb(u8 value, volatile void __iomem *addr);
void __raw_writew(u16 value, volatile void __iomem *addr);
void __raw_writel(u32 value, volatile void __iomem *addr);

u8 readb_relaxed(const volatile void __iomem *addr);
u16 readw_relaxed(const volatile void __iomem *addr);
u32 readl_relaxed(const volatile void __iomem *addr);
void writeb_relaxed(u8 value, volatile void __iomem *addr);
void writew_relaxed(u16 value, volatile void __iomem *addr);
void writel_relaxed(u32 value, volatile void __iomem *addr);

unsigned int ioread8(const void __iomem *addr);
unsigned int ioread16(const void __iomem *addr);
unsigned int ioread32(const void __iomem *addr);
unsigned int ioread16be(const void __iomem *addr);
unsigned int ioread32be(const void __iomem *addr);
void iowrite8(u8 value, void __iomem *addr);
void iowrite16(u16 value, void __iomem *addr);
void iowrite32(u32 value, void __iomem *addr);
void iowrite16be(u16 value, void __iomem *addr);
void iowrite32be(u32 value, void __iomem *addr);

void memcpy_fromio(void *dst, const volatile void __iomem *src, size_t count);
void memcpy_toio(volatile void __iomem *dst, const void *src, size_t count);
void memset_io(volatile void __iomem *dst, int c, size_t count);
}

// Accessors for raw board addresses (KSEG0, KSEG1 or an ioremap area), as board code reaches
// fixed registers through KSEG1ADDR without an ioremap.
u32 kx_mmio_read32(u32 board_va);
u16 kx_mmio_read16(u32 board_va);
u8 kx_mmio_read8(u32 board_va);
void kx_mmio_write32(u32 board_va, u32 value);
void kx_mmio_write16(u32 board_va, u16 value);
void kx_mmio_write8(u32 board_va, u8 value);

// The cookie of a board address, and back.
static inline void __iomem *kx_iomem(u32 board_va) { return (void __iomem *)(uintptr_t)board_va; }
static inline u32 kx_iomem_addr(const volatile void __iomem *cookie) { return (u32)(uintptr_t)cookie; }
// Physical address behind a cookie; false when it is no MMIO address (the access then faults).
bool kx_iomem_phys(const volatile void __iomem *cookie, phys_addr_t *phys);
