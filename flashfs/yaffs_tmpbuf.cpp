// Temporary chunk buffers of the core: six per device, then buffers from the heap.
#include "flashfs/yaffs_core.h"
#include "flashfs/yaffs_trace.h"
#include "platform/kernel/slab.h"

u8 *yaffs_get_temp_buffer(struct yaffs_dev *dev)
{
    dev->temp_in_use++;
    if (dev->temp_in_use > dev->max_temp)
        dev->max_temp = dev->temp_in_use;

    for (int i = 0; i < YAFFS_N_TEMP_BUFFERS; i++) {
        if (!dev->temp_buffer[i].in_use && dev->temp_buffer[i].buffer) {
            dev->temp_buffer[i].in_use = 1;
            return dev->temp_buffer[i].buffer;
        }
    }

    yaffs_trace(YAFFS_TRACE_BUFFERS, "Out of temp buffers");
    dev->unmanaged_buffer_allocs++;
    // The whole chunk, not only its data: with inband tags the tagger reads and writes the tag
    // bytes behind the data through the same buffer.
    return (u8 *)kmalloc(dev->param.total_bytes_per_chunk, GFP_NOFS);
}

void yaffs_release_temp_buffer(struct yaffs_dev *dev, u8 *buffer)
{
    dev->temp_in_use--;
    for (int i = 0; i < YAFFS_N_TEMP_BUFFERS; i++) {
        if (buffer && dev->temp_buffer[i].buffer == buffer) {
            dev->temp_buffer[i].in_use = 0;
            return;
        }
    }
    if (buffer) {
        yaffs_trace(YAFFS_TRACE_BUFFERS, "Releasing unmanaged temp buffer");
        kfree(buffer);
        dev->unmanaged_buffer_deallocs++;
    }
}
