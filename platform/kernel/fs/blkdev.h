// Block devices as far as mounting needs them: a device number resolved from a path, the open
// device with its name, and the mount of a device-backed file system. The only block driver is
// the MTD block device, major 31, minor the MTD index ("/dev/mtdblockN").
#pragma once

#include "platform/kernel/fs/fs.h"

#define BDEVNAME_SIZE 32

struct block_device {
    u32 bd_dev;
    int bd_openers;
    struct super_block *bd_super;
    struct block_device *bd_next;
};

extern "C" {
// The device number of a block device node; a "/dev/mtdblockN" path that has no node names the
// MTD block device N, as the platform's device file system would have made its node.
int lookup_bdev(const char *path, u32 *dev);
// ERR_PTR(-ENXIO) when no driver serves the number.
struct block_device *blkdev_get_by_dev(u32 dev, u32 mode, void *holder);
struct block_device *blkdev_get_by_path(const char *path, u32 mode, void *holder);
void blkdev_put(struct block_device *bdev, u32 mode);
const char *bdevname(struct block_device *bdev, char *buf);

struct dentry *mount_bdev(struct file_system_type *fs_type, int flags, const char *dev_name,
                          void *data, int (*fill_super)(struct super_block *, void *, int));
void kill_block_super(struct super_block *sb);
}
