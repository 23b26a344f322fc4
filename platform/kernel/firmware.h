// Firmware loading as on the platform: a driver asks for a file by name and gets its contents,
// read from the root file system along the firmware search path (no user-space fallback here).
#pragma once

#include "platform/kernel/types.h"

struct device;

struct firmware {
    size_t size;
    const u8 *data;
    void *priv;
};

// Options of _request_firmware.
#define FW_OPT_UEVENT BIT(0)
#define FW_OPT_NOWAIT BIT(1)
#define FW_OPT_USERHELPER BIT(2)
#define FW_OPT_NO_WARN BIT(3)
#define FW_OPT_NOCACHE BIT(4)
#define FW_OPT_NOFALLBACK BIT(5)

// Largest firmware file read.
#define KX_FW_MAX_SIZE (64u << 20)

extern "C" {
// 0 and *firmware_p set, or a negative errno (-ENOENT when no directory has the file).
int request_firmware(const struct firmware **firmware_p, const char *name, struct device *device);
int request_firmware_direct(const struct firmware **firmware_p, const char *name,
                            struct device *device);
void release_firmware(const struct firmware *fw);

// The platform's reader: the whole regular file at `path` into a kvmalloc'd buffer. -ENOENT when
// missing, -EINVAL for an empty or irregular file, -EFBIG above max_size.
int kernel_read_file_from_path(const char *path, void **buf, size_t *size, size_t max_size);
// The record a successful load returns (owns `data`), or NULL without memory.
struct firmware *kx_firmware_alloc(const char *name, void *data, size_t size);
}
