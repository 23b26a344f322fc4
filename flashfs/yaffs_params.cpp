// The flash file system's six module parameters, "yaffs.<name>" on the kernel command line and
// /sys/module/yaffs/parameters/<name> at run time. Each takes effect at its next use.
#define KX_MODULE_NAME "yaffs"

#include "flashfs/yaffs_trace.h"
#include "flashfs/yaffs_vfs.h"
#include "platform/kernel/moduleparam.h"

extern "C" {
unsigned int inband_tags = 0;
unsigned int yaffs_bg_enable = 1;
unsigned int yaffs_gc_control = 1;
unsigned int yaffs_auto_checkpoint = 0;
unsigned int yaffs_wr_attempts = 320;
unsigned int yaffs_trace_mask = YAFFS_TRACE_MASK_DEFAULT;
}

module_param(inband_tags, uint, 0644);
module_param(yaffs_bg_enable, uint, 0644);
module_param(yaffs_gc_control, uint, 0644);
module_param(yaffs_auto_checkpoint, uint, 0644);
module_param(yaffs_wr_attempts, uint, 0644);
module_param(yaffs_trace_mask, uint, 0644);
