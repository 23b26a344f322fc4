// The initial RAM file system: an xz-compressed or plain newc cpio archive unpacked into the root.
#include "fuzz/fuzz_target.h"

#include "platform/boot/initramfs.h"
#include "platform/kernel/fs/vfs_api.h"

KX_FUZZ_TARGET(initrd)
{
    kx_vfs_init();
    kx_unpack_to_rootfs(data, (u32)size);
}
