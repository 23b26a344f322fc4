// DMA mapping of a device: the operations record and the per-device pointer to it (none: the
// direct mapping), and the entry points that drivers call. Each entry point looks the device's
// operations up through get_dma_ops; the direct mapping hands out pages of the normal zone, whose
// bus address is their physical address, and gives the CPU their uncached address, which the
// board's arch_dma_set_uncached computes (the devices of these SoCs do not snoop the caches).
#pragma once

#include "platform/kernel/types.h"

struct device;

typedef u32 dma_addr_t;

struct dma_map_ops {
    void *(*alloc)(struct device *dev, size_t size, dma_addr_t *dma_handle, gfp_t gfp,
                   unsigned long attrs);
    void (*free)(struct device *dev, size_t size, void *vaddr, dma_addr_t dma_handle,
                 unsigned long attrs);
    unsigned long (*get_merge_boundary)(struct device *dev);
    size_t (*max_mapping_size)(struct device *dev);
};

#include "platform/kernel/device.h"

extern "C" {
// The device's operations (the kernel's out-of-line lookup).
const struct dma_map_ops *get_dma_ops(struct device *dev) __attribute__((weak));

// Zeroed memory that the device and the CPU share: the CPU's pointer (uncached with the direct
// mapping), the bus address in *dma_handle. NULL when there is no memory.
void *dma_alloc_attrs(struct device *dev, size_t size, dma_addr_t *dma_handle, gfp_t flag,
                      unsigned long attrs);
void dma_free_attrs(struct device *dev, size_t size, void *cpu_addr, dma_addr_t dma_handle,
                    unsigned long attrs);
// The boundary that the device's mappings can be merged up to (0: no merging, as with the
// direct mapping), and the largest mapping it takes (no limit with the direct mapping).
unsigned long dma_get_merge_boundary(struct device *dev);
size_t dma_max_mapping_size(struct device *dev);
}

static inline void *dma_alloc_coherent(struct device *dev, size_t size, dma_addr_t *dma_handle,
                                       gfp_t gfp)
{
    return dma_alloc_attrs(dev, size, dma_handle, gfp, 0);
}
static inline void dma_free_coherent(struct device *dev, size_t size, void *cpu_addr,
                                     dma_addr_t dma_handle)
{
    dma_free_attrs(dev, size, cpu_addr, dma_handle, 0);
}

static inline void set_dma_ops(struct device *dev, const struct dma_map_ops *ops)
{
    dev->dma_ops = ops;
}

// Writing a CPU-filled buffer back for a device (KSEG0 board address). The hardware models read
// RAM directly, so nothing is held in a cache here.
static inline void dma_cache_wback(ulong32 addr, u32 size)
{
    (void)addr;
    (void)size;
}
