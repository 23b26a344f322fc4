// get_dma_ops out of line, so that a driver asking about no device stops with a clear message.
#include "kernel/dma.h"

#include "platform/kernel/bug.h"
#include "platform/kernel/printk.h"

const struct dma_map_ops *get_dma_ops(struct device *dev)
{
    if (!dev) {
        printk("!!! %s: dev==NULL\n", __func__);
        BUG();
    }
    return dev->dma_ops;
}
