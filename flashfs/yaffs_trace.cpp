// The trace mask of the flash file system, settable on the command line as "yaffs.yaffs_trace_mask".
#define KX_MODULE_NAME "yaffs"

#include "flashfs/yaffs_trace.h"

#include "platform/kernel/moduleparam.h"

extern "C" {
unsigned int yaffs_trace_mask = YAFFS_TRACE_MASK_DEFAULT;
}

module_param(yaffs_trace_mask, uint, 0644);
