// The byte-order set-up of a device: headers and tags are little-endian on every build.
#include "flashfs/yaffs_core.h"

// There is no byte order to configure.
void yaffs_endian_config(struct yaffs_dev *)
{
}
