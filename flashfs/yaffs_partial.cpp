// PARTIAL: the least of the file system's later pieces that the core relies on until they land:
// garbage collection, oldest-dirty tracking and the write-attempt parameter.
// Each says what it leaves out; their own pieces replace them.
#define KX_MODULE_NAME "yaffs"

#include <cstring>

#include "flashfs/yaffs_core.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/moduleparam.h"

extern "C" {
unsigned int yaffs_wr_attempts = 320;
}

module_param(yaffs_wr_attempts, uint, 0644);

// PARTIAL (garbage collection): no collection step yet; blocks are freed only when their last
// live chunk is deleted.
void yaffs_check_gc(struct yaffs_dev *, int)
{
}

void yaffs2_update_oldest_dirty_seq(struct yaffs_dev *dev, unsigned block_no,
                                    struct yaffs_block_info *bi)
{
    if (!dev->param.is_yaffs2)
        return;
    if (dev->oldest_dirty_seq && bi->seq_number < dev->oldest_dirty_seq) {
        dev->oldest_dirty_seq = bi->seq_number;
        dev->oldest_dirty_block = block_no;
    }
}

void yaffs2_clear_oldest_dirty_seq(struct yaffs_dev *dev, struct yaffs_block_info *bi)
{
    if (!dev->param.is_yaffs2)
        return;
    if (!bi || bi->seq_number == dev->oldest_dirty_seq) {
        dev->oldest_dirty_seq = 0;
        dev->oldest_dirty_block = 0;
    }
}

// Headers and tags are little-endian on every build: there is no byte order to configure.
void yaffs_endian_config(struct yaffs_dev *)
{
}
