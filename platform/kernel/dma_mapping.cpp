// The DMA-mapping entry points and the direct mapping of the non-coherent MIPS SoCs.
#include "platform/kernel/dma_mapping.h"

#include <cstring>

#include "platform/kernel/addrspace.h"
#include "platform/kernel/export.h"
#include "platform/kernel/mm.h"
#include "platform/kernel/setup.h"

namespace {

const struct dma_map_ops *ops_of(struct device *dev)
{
    return get_dma_ops ? get_dma_ops(dev) : dev->dma_ops;
}

unsigned int order_of(size_t size)
{
    unsigned int order = 0;
    while (((size_t)PAGE_SIZE << order) < size)
        order++;
    return order;
}

// The uncached address of a KSEG0 buffer: the board's hook, else the plain KSEG1 alias.
u32 uncached(u32 kseg0, size_t size)
{
    return arch_dma_set_uncached ? arch_dma_set_uncached(kseg0, size) : CKSEG1ADDR(kseg0);
}

} // namespace

extern "C" {

void *dma_alloc_attrs(struct device *dev, size_t size, dma_addr_t *dma_handle, gfp_t flag,
                      unsigned long attrs)
{
    const struct dma_map_ops *ops = ops_of(dev);
    if (ops && ops->alloc)
        return ops->alloc(dev, size, dma_handle, flag, attrs);
    if (!size || order_of(size) >= MAX_ORDER)
        return nullptr;
    struct page *page = alloc_pages(flag, order_of(size));
    if (!page)
        return nullptr;
    const phys_addr_t phys = page_to_phys(page);
    // Zeroed through the cached view; nothing is held in a cache here, so the uncached view
    // sees the zeros at once.
    memset(page_address(page), 0, size);
    *dma_handle = (dma_addr_t)phys;
    return kx_board_to_host(uncached(CKSEG0ADDR(phys), size));
}

void dma_free_attrs(struct device *dev, size_t size, void *cpu_addr, dma_addr_t dma_handle,
                    unsigned long attrs)
{
    const struct dma_map_ops *ops = ops_of(dev);
    if (ops && ops->free) {
        ops->free(dev, size, cpu_addr, dma_handle, attrs);
        return;
    }
    if (!cpu_addr)
        return;
    // The bus address is the physical one: it finds the pages whatever alias the CPU used.
    __free_pages(phys_to_page(dma_handle), order_of(size));
}

unsigned long dma_get_merge_boundary(struct device *dev)
{
    const struct dma_map_ops *ops = ops_of(dev);
    return ops && ops->get_merge_boundary ? ops->get_merge_boundary(dev) : 0;
}

size_t dma_max_mapping_size(struct device *dev)
{
    const struct dma_map_ops *ops = ops_of(dev);
    return ops && ops->max_mapping_size ? ops->max_mapping_size(dev) : SIZE_MAX;
}

EXPORT_SYMBOL(dma_alloc_attrs);
EXPORT_SYMBOL(dma_free_attrs);
EXPORT_SYMBOL(dma_get_merge_boundary);
EXPORT_SYMBOL(dma_max_mapping_size);
}
