// Firmware loading: reading a firmware file from the root file system and the record a request
// returns.
#include "platform/kernel/firmware.h"

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/fs/fcntl.h"
#include "platform/kernel/fs/vfs_api.h"
#include "platform/kernel/slab.h"

extern "C" {

int kernel_read_file_from_path(const char *path, void **buf, size_t *size, size_t max_size)
{
    struct kstat st;
    int ret = kx_vfs_stat(path, &st);
    if (ret)
        return ret;
    if (!S_ISREG(st.mode) || st.size <= 0)
        return -EINVAL;
    if ((u64)st.size > max_size)
        return -EFBIG;
    struct file *f = kx_vfs_open(path, O_RDONLY, 0);
    if (IS_ERR(f))
        return (int)PTR_ERR(f);
    size_t want = (size_t)st.size, got = 0;
    u8 *data = (u8 *)kvmalloc(want, GFP_KERNEL);
    if (!data) {
        kx_vfs_close(f);
        return -ENOMEM;
    }
    while (got < want) {
        ssize_t n = kx_vfs_read(f, data + got, want - got);
        if (n < 0) {
            kvfree(data);
            kx_vfs_close(f);
            return (int)n;
        }
        if (n == 0)
            break;
        got += (size_t)n;
    }
    kx_vfs_close(f);
    if (got != want) {
        kvfree(data); // the file changed size while it was read
        return -EIO;
    }
    *buf = data;
    *size = got;
    return 0;
}

struct firmware *kx_firmware_alloc(const char *, void *data, size_t size)
{
    struct firmware *fw = (struct firmware *)kzalloc(sizeof(*fw), GFP_KERNEL);
    if (!fw)
        return nullptr;
    fw->data = (const u8 *)data;
    fw->size = size;
    return fw;
}

void release_firmware(const struct firmware *fw)
{
    if (!fw)
        return;
    kvfree((void *)fw->data);
    kfree(fw);
}

EXPORT_SYMBOL(release_firmware);
}
