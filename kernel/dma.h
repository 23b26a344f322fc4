// The out-of-line lookup of a device's DMA operations.
#pragma once

#include "platform/kernel/dma_mapping.h"

extern "C" {
// dev's own DMA operations (NULL: the direct mapping). A NULL dev is a caller's bug: a message
// naming the function, then the fatal trap.
const struct dma_map_ops *get_dma_ops(struct device *dev);
}
