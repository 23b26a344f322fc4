// PARTIAL: the least of the file system's later pieces that the core relies on until they land:
// the write-attempt parameter and the byte-order setup, which has nothing to do here.
#define KX_MODULE_NAME "yaffs"

#include <cstring>

#include "flashfs/yaffs_core.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/moduleparam.h"

extern "C" {
unsigned int yaffs_wr_attempts = 320;
}

module_param(yaffs_wr_attempts, uint, 0644);

// Headers and tags are little-endian on every build: there is no byte order to configure.
void yaffs_endian_config(struct yaffs_dev *)
{
}
