// The per-device DMA operations pointers.
#include "platform/kernel/dma_mapping.h"

#include "platform/kernel/errno.h"
#include "platform/kernel/spinlock.h"

namespace {

struct dma_ops_slot {
    const struct device *dev;
    const struct dma_map_ops *ops;
};
dma_ops_slot g_slots[64];
DEFINE_SPINLOCK(g_slots_lock);

} // namespace

int set_dma_ops(struct device *dev, const struct dma_map_ops *ops)
{
    int ret = ops ? -ENOSPC : 0;
    spin_lock(&g_slots_lock);
    for (dma_ops_slot &s : g_slots)
        if (s.dev == dev) {
            s.ops = ops;
            if (!ops)
                s.dev = nullptr;
            ret = 0;
            ops = nullptr;
            break;
        }
    if (ops)
        for (dma_ops_slot &s : g_slots)
            if (!s.dev) {
                s = {dev, ops};
                ret = 0;
                break;
            }
    spin_unlock(&g_slots_lock);
    return ret;
}

const struct dma_map_ops *kx_dev_dma_ops(const struct device *dev)
{
    const struct dma_map_ops *ops = nullptr;
    spin_lock(&g_slots_lock);
    for (const dma_ops_slot &s : g_slots)
        if (s.dev == dev) {
            ops = s.ops;
            break;
        }
    spin_unlock(&g_slots_lock);
    return ops;
}
