// Block devices and the mount of device-backed file systems: one super block per device, shared
// by later mounts of the same type, and released with the device at the last unmount.
#include "platform/kernel/fs/blkdev.h"

#include <cstdio>
#include <cstring>

#include "platform/kernel/export.h"
#include "platform/kernel/fs/internal.h"
#include "platform/kernel/mtd/mtd.h"
#include "platform/kernel/slab.h"

namespace {

struct block_device *open_bdevs;

bool driver_serves(u32 dev)
{
    if (MAJOR(dev) == MTD_BLOCK_MAJOR)
        return mtd_by_index((int)MINOR(dev)) != nullptr;
    // Other numbers open as devices without a medium behind them; a file system that checks its
    // device type refuses them.
    return MAJOR(dev) != 0;
}

int parse_mtdblock(const char *path, u32 *dev)
{
    const char *prefix = "/dev/mtdblock";
    size_t n = strlen(prefix);
    if (strncmp(path, prefix, n) || !path[n])
        return -ENOENT;
    u32 minor = 0;
    for (const char *p = path + n; *p; p++) {
        if (*p < '0' || *p > '9' || minor > 100000)
            return -ENOENT;
        minor = minor * 10 + (u32)(*p - '0');
    }
    *dev = MKDEV(MTD_BLOCK_MAJOR, minor);
    return 0;
}

} // namespace

extern "C" {

int lookup_bdev(const char *path, u32 *dev)
{
    if (!path || !*path)
        return -EINVAL;
    struct path p;
    kx_vfs_init();
    int err = kern_path(path, LOOKUP_FOLLOW, &p);
    if (err)
        return parse_mtdblock(path, dev) ? err : 0;
    struct inode *inode = p.dentry->d_inode;
    if (!S_ISBLK(inode->i_mode))
        err = -ENOTBLK;
    else
        *dev = inode->i_rdev;
    path_put(&p);
    return err;
}

struct block_device *blkdev_get_by_dev(u32 dev, u32, void *)
{
    vfs_guard g(vfs_lock());
    if (!driver_serves(dev))
        return (struct block_device *)ERR_PTR(-ENXIO);
    for (struct block_device *b = open_bdevs; b; b = b->bd_next)
        if (b->bd_dev == dev) {
            b->bd_openers++;
            return b;
        }
    struct block_device *b = (struct block_device *)kzalloc(sizeof(*b), GFP_KERNEL);
    if (!b)
        return (struct block_device *)ERR_PTR(-ENOMEM);
    b->bd_dev = dev;
    b->bd_openers = 1;
    b->bd_next = open_bdevs;
    open_bdevs = b;
    return b;
}

struct block_device *blkdev_get_by_path(const char *path, u32 mode, void *holder)
{
    u32 dev;
    int err = lookup_bdev(path, &dev);
    if (err)
        return (struct block_device *)ERR_PTR(err);
    return blkdev_get_by_dev(dev, mode, holder);
}

void blkdev_put(struct block_device *bdev, u32)
{
    if (!bdev)
        return;
    vfs_guard g(vfs_lock());
    if (--bdev->bd_openers > 0)
        return;
    for (struct block_device **p = &open_bdevs; *p; p = &(*p)->bd_next)
        if (*p == bdev) {
            *p = bdev->bd_next;
            break;
        }
    kfree(bdev);
}

const char *bdevname(struct block_device *bdev, char *buf)
{
    if (MAJOR(bdev->bd_dev) == MTD_BLOCK_MAJOR)
        snprintf(buf, BDEVNAME_SIZE, "mtdblock%u", MINOR(bdev->bd_dev));
    else
        snprintf(buf, BDEVNAME_SIZE, "unknown-block(%u,%u)", MAJOR(bdev->bd_dev),
                 MINOR(bdev->bd_dev));
    return buf;
}

struct dentry *mount_bdev(struct file_system_type *fs_type, int flags, const char *dev_name,
                          void *data, int (*fill_super)(struct super_block *, void *, int))
{
    u32 mode = FMODE_READ | ((flags & SB_RDONLY) ? 0 : FMODE_WRITE);
    struct block_device *bdev = blkdev_get_by_path(dev_name, mode, fs_type);
    if (IS_ERR(bdev))
        return (struct dentry *)bdev;
    vfs_guard g(vfs_lock());
    struct super_block *sb = bdev->bd_super;
    if (sb) {
        // Mounted already: the same super block again, with the device opened once.
        blkdev_put(bdev, mode);
        if (sb->s_type != fs_type)
            return (struct dentry *)ERR_PTR(-EBUSY);
        if ((flags ^ (int)sb->s_flags) & SB_RDONLY)
            return (struct dentry *)ERR_PTR(-EBUSY);
        sb->s_count++;
        return dget(sb->s_root);
    }
    sb = (struct super_block *)kzalloc(sizeof(*sb), GFP_KERNEL);
    if (!sb) {
        blkdev_put(bdev, mode);
        return (struct dentry *)ERR_PTR(-ENOMEM);
    }
    sb->s_type = fs_type;
    sb->s_flags = (u32)flags;
    sb->s_count = 1;
    sb->s_blocksize = 512;
    sb->s_blocksize_bits = 9;
    sb->s_maxbytes = MAX_LFS_FILESIZE;
    sb->s_time_gran = 1000000000;
    sb->s_dev = bdev->bd_dev;
    sb->s_bdev = bdev;
    bdevname(bdev, sb->s_id);
    bdev->bd_super = sb;
    int err = fill_super(sb, data, flags & SB_SILENT ? 1 : 0);
    if (err) {
        deactivate_locked_super(sb);
        return (struct dentry *)ERR_PTR(err);
    }
    sb->s_flags |= SB_ACTIVE;
    return dget(sb->s_root);
}

void kill_block_super(struct super_block *sb)
{
    struct block_device *bdev = sb->s_bdev;
    generic_shutdown_super(sb);
    if (bdev) {
        bdev->bd_super = nullptr;
        blkdev_put(bdev, FMODE_READ | FMODE_WRITE);
    }
}

} // extern "C"

EXPORT_SYMBOL(lookup_bdev);
EXPORT_SYMBOL(blkdev_get_by_dev);
EXPORT_SYMBOL(blkdev_get_by_path);
EXPORT_SYMBOL(blkdev_put);
EXPORT_SYMBOL(bdevname);
EXPORT_SYMBOL(mount_bdev);
EXPORT_SYMBOL(kill_block_super);
