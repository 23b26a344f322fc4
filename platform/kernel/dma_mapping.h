// DMA mapping operations of a device: the operations record and the per-device pointer to it
// (none: the direct mapping).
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
