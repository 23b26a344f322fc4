// Firmware requests along this system's search path.
#pragma once

#include "platform/kernel/firmware.h"

extern "C" {
// Tries `name` + `suffix` in each non-empty directory of the search path, in order: 0 with the
// first file that loads, -ENOENT when none has it, or the error of a path that does not fit.
int fw_get_filesystem_firmware(struct device *device, const char *name, const char *suffix,
                               void **data, size_t *size);
int _request_firmware(const struct firmware **firmware_p, const char *name,
                      struct device *device, u32 opt_flags);
}
