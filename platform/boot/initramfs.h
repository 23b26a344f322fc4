// The initial RAM file system: the RAM disk (xz-compressed or plain newc cpio) unpacked into the
// root file system at the rootfs initcall level.
#pragma once

#include "platform/kernel/types.h"

// Unpacks an archive into the root; NULL on success, else what stopped it (entries unpacked
// before the fault stay).
const char *kx_unpack_to_rootfs(const void *buf, u32 len);

// The default initial RAM file system built from the repository's initramfs/ tree.
extern "C" {
extern const u8 kx_initramfs_xz[];
extern const u32 kx_initramfs_xz_size;
}
