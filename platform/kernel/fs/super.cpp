// File system types and super blocks: registration by name, anonymous super blocks for file systems
// without a device, and the generic shutdown order of an unmount.
#include <cstring>

#include "platform/kernel/export.h"
#include "platform/kernel/fs/internal.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/slab.h"

namespace {

// Keeps the registered file system types in a singly linked list and carries a super block from
// mount to release. A mount without a device gets a super block with a count of one from
// sget_anon, has it filled by fill_super, and hands the caller a reference on the root dentry.
// deactivate_locked_super drops a count and at zero runs the type's kill_sb, or
// generic_shutdown_super when there is none, before freeing the memory. Functions here call one
// another with vfs_lock held, so that lock has to be recursive.
struct file_system_type *file_systems;
u32 next_anon_dev = 1;

// Returns the link that points to the match, or the null link at the end of the list, so
// register_filesystem can append through the same pointer. Comparing lengths first keeps "proc"
// from matching "procfs". The caller holds vfs_lock.
struct file_system_type **find_filesystem(const char *name, size_t len)
{
    struct file_system_type **p;
    for (p = &file_systems; *p; p = &(*p)->next)
        if (strlen((*p)->name) == len && !strncmp((*p)->name, name, len))
            break;
    return p;
}

} // namespace

extern "C" {

int register_filesystem(struct file_system_type *fs)
{
    if (!fs || !fs->name || strchr(fs->name, '.') || fs->next)
        return -EINVAL;
    vfs_guard g(vfs_lock());
    struct file_system_type **p = find_filesystem(fs->name, strlen(fs->name));
    if (*p)
        return -EBUSY;
    *p = fs;
    return 0;
}

int unregister_filesystem(struct file_system_type *fs)
{
    vfs_guard g(vfs_lock());
    for (struct file_system_type **p = &file_systems; *p; p = &(*p)->next)
        if (*p == fs) {
            *p = fs->next;
            // A cleared link lets the type pass the fs->next check when it is registered again.
            fs->next = nullptr;
            return 0;
        }
    return -EINVAL;
}

struct file_system_type *get_fs_type(const char *name)
{
    vfs_guard g(vfs_lock());
    return *find_filesystem(name, strlen(name));
}

struct super_block *sget_anon(struct file_system_type *type, int flags)
{
    vfs_guard g(vfs_lock());
    struct super_block *sb = (struct super_block *)kzalloc(sizeof(*sb), GFP_KERNEL);
    if (!sb)
        return nullptr;
    sb->s_type = type;
    sb->s_flags = (u32)flags;
    sb->s_count = 1;
    sb->s_blocksize = 4096;
    sb->s_blocksize_bits = 12;
    sb->s_maxbytes = MAX_LFS_FILESIZE;
    sb->s_time_gran = 1000000000;
    // Anonymous devices use major 0, as on the platform.
    sb->s_dev = MKDEV(0, next_anon_dev++);
    // The block is zeroed and the copy stops one byte short, so a long name is cut but stays
    // terminated.
    strncpy(sb->s_id, type->name, sizeof(sb->s_id) - 1);
    return sb;
}

struct dentry *mount_nodev(struct file_system_type *fs_type, int flags, void *data,
                           int (*fill_super)(struct super_block *, void *, int))
{
    struct super_block *sb = sget_anon(fs_type, flags);
    if (!sb)
        return (struct dentry *)ERR_PTR(-ENOMEM);
    int err = fill_super(sb, data, flags & SB_SILENT ? 1 : 0);
    if (err) {
        // The count is still 1, so this runs kill_sb on a super block that fill_super may have
        // left half set up, possibly without a root.
        deactivate_locked_super(sb);
        return (struct dentry *)ERR_PTR(err);
    }
    sb->s_flags |= SB_ACTIVE;
    return dget(sb->s_root);
}

struct dentry *mount_single(struct file_system_type *fs_type, int flags, void *data,
                            int (*fill_super)(struct super_block *, void *, int))
{
    // One super block per type, shared by all its mounts.
    vfs_guard g(vfs_lock());
    struct super_block *sb = find_sb_of_type(fs_type);
    if (sb) {
        // A later mount only adds a count; its flags, data and fill_super are not used.
        sb->s_count++;
        return dget(sb->s_root);
    }
    return mount_nodev(fs_type, flags, data, fill_super);
}

void generic_shutdown_super(struct super_block *sb)
{
    vfs_guard g(vfs_lock());
    const struct super_operations *sop = sb->s_op;
    if (sb->s_root) {
        shrink_dcache_for_umount(sb);
        sync_filesystem(sb);
        sb->s_flags &= ~SB_ACTIVE;
        evict_inodes(sb);
        // put_super runs after the dentries, the sync and the inodes, so the file system's private
        // data is still there while those steps call into it.
        if (sop && sop->put_super)
            sop->put_super(sb);
        if (sb->s_inodes)
            printk(KERN_ERR "VFS: Busy inodes after unmount of %s. Self-destruct in 5 seconds.  "
                   "Have a nice day...\n", sb->s_id);
    }
}

void kill_anon_super(struct super_block *sb)
{
    generic_shutdown_super(sb);
}

void kill_litter_super(struct super_block *sb)
{
    generic_shutdown_super(sb);
}

void deactivate_locked_super(struct super_block *sb)
{
    vfs_guard g(vfs_lock());
    if (--sb->s_count > 0)
        return;
    if (sb->s_type && sb->s_type->kill_sb)
        sb->s_type->kill_sb(sb);
    else
        generic_shutdown_super(sb);
    kfree(sb);
}

int sync_filesystem(struct super_block *sb)
{
    if (sb_rdonly(sb))
        return 0;
    if (sb->s_op && sb->s_op->sync_fs)
        return sb->s_op->sync_fs(sb, 1);
    return 0;
}

int vfs_statfs(const struct path *path, struct kstatfs *buf)
{
    memset(buf, 0, sizeof(*buf));
    struct super_block *sb = path->dentry->d_sb;
    if (!sb->s_op || !sb->s_op->statfs)
        return -ENOSYS;
    int err = sb->s_op->statfs(path->mnt->mnt_root, buf);
    // A file system that leaves the fragment size at zero gets its block size there.
    if (!err && !buf->f_frsize)
        buf->f_frsize = buf->f_bsize;
    return err;
}

} // extern "C"

EXPORT_SYMBOL(register_filesystem);
EXPORT_SYMBOL(unregister_filesystem);
EXPORT_SYMBOL(get_fs_type);
EXPORT_SYMBOL(mount_nodev);
EXPORT_SYMBOL(mount_single);
EXPORT_SYMBOL(generic_shutdown_super);
EXPORT_SYMBOL(kill_anon_super);
EXPORT_SYMBOL(kill_litter_super);
EXPORT_SYMBOL(deactivate_locked_super);
EXPORT_SYMBOL(sync_filesystem);
EXPORT_SYMBOL(vfs_statfs);
