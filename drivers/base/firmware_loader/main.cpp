// Firmware requests: the search path of this system (the platform's directories, then those of
// the outside bundles and of the RAM file systems) walked in order for the first file that loads.
#define KX_MODULE_NAME "firmware_class"

#include "drivers/base/firmware_loader/firmware_loader.h"

#include <cstring>

#include "platform/kernel/device.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/moduleparam.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/slab.h"

namespace {

constexpr size_t kPathMax = 4096;

char fw_path_para[256];

const char *const fw_path[] = {
    fw_path_para,
    "/lib/firmware/updates/5.6.3",
    "/lib/firmware/updates",
    "/lib/firmware/5.6.3",
    "/lib/firmware",
    "/bndl/wlan-pa/lib/firmware",
    "/bndl/wlan-pb/lib/firmware",
    "/bndl/wlan-pc/lib/firmware",
    "/bndl/mmwave-pd/lib/firmware",
    "/ram/lib/firmware",
    "/system/ram/lib/firmware",
    "/ram/bndl/sensor-pf/lib/firmware",
    "/ram/bndl/wlan-pg/lib/firmware",
    "/ram/bndl/sensor-pe/lib/firmware",
};

} // namespace

module_param_string(path, fw_path_para, sizeof(fw_path_para), 0644);

extern "C" {

int fw_get_filesystem_firmware(struct device *device, const char *name, const char *suffix,
                               void **data, size_t *size)
{
    char *path = (char *)kmalloc(kPathMax, GFP_KERNEL);
    if (!path)
        return -ENOMEM;
    int rc = -ENOENT;
    for (const char *dir : fw_path) {
        if (!dir[0])
            continue;
        size_t len = (size_t)snprintf_k(path, kPathMax, "%s/%s%s", dir, name, suffix);
        if (len >= kPathMax) {
            rc = -ENAMETOOLONG;
            break;
        }
        rc = kernel_read_file_from_path(path, data, size, KX_FW_MAX_SIZE);
        if (rc) {
            if (rc != -ENOENT)
                dev_warn(device, "loading %s failed with error %d\n", path, rc);
            continue;
        }
        break;
    }
    kfree(path);
    return rc;
}

int _request_firmware(const struct firmware **firmware_p, const char *name,
                      struct device *device, u32 opt_flags)
{
    if (!firmware_p)
        return -EINVAL;
    *firmware_p = nullptr;
    if (!name || !name[0])
        return -EINVAL;
    void *data = nullptr;
    size_t size = 0;
    int ret = fw_get_filesystem_firmware(device, name, "", &data, &size);
    if (ret) {
        if (!(opt_flags & FW_OPT_NO_WARN))
            dev_warn(device, "Direct firmware load for %s failed with error %d\n", name, ret);
        return ret;
    }
    struct firmware *fw = kx_firmware_alloc(name, data, size);
    if (!fw) {
        kvfree(data);
        return -ENOMEM;
    }
    *firmware_p = fw;
    return 0;
}

int request_firmware(const struct firmware **firmware_p, const char *name, struct device *device)
{
    return _request_firmware(firmware_p, name, device, FW_OPT_UEVENT);
}

int request_firmware_direct(const struct firmware **firmware_p, const char *name,
                            struct device *device)
{
    return _request_firmware(firmware_p, name, device,
                             FW_OPT_UEVENT | FW_OPT_NO_WARN | FW_OPT_NOFALLBACK);
}

EXPORT_SYMBOL(request_firmware);
EXPORT_SYMBOL(request_firmware_direct);
}
