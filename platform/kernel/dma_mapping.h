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

extern "C" {
// The device's own operations pointer. struct device carries no slot for it here, so it lives in
// a side table; NULL ops forget the device. Returns 0, or -ENOSPC when the table is full.
int set_dma_ops(struct device *dev, const struct dma_map_ops *ops);
const struct dma_map_ops *kx_dev_dma_ops(const struct device *dev);
}
