// The RAM file system, also the root file system ("rootfs"): directories, regular files held in one
// growing buffer each, symlinks and device nodes (mode only).
#include <cstring>
#include <mutex>
#include <new>

#include "platform/kernel/export.h"
#include "platform/kernel/fs/internal.h"
#include "platform/kernel/slab.h"
#include "platform/kernel/uaccess.h"

// Keeps file contents only in kernel memory, so they last no longer than their inode. Mounting
// runs ramfs_fill_super, which makes the root directory; create, mkdir, mknod and symlink then
// build their inodes through ramfs_get_inode, which picks the operation tables by file type. Read,
// write and resize of a regular file meet in its ramfs_data, whose lock covers both the buffer and
// i_size. Bytes between i_size and cap are kept zero, so a file can grow into them without
// clearing. Eviction frees what the inode owns.
#define RAMFS_MAGIC 0x858458f6u

namespace {

// Exists for regular files only, one per inode. i_size stays at or below cap, and buf is null
// while cap is 0.
struct ramfs_data {
    std::mutex lock;
    char *buf;
    size_t cap;
};

extern const struct inode_operations ramfs_dir_inode_operations;
extern const struct inode_operations ramfs_file_inode_operations;
extern const struct file_operations ramfs_file_operations;
extern const struct super_operations ramfs_ops;

ramfs_data *data_of(struct inode *inode) { return (ramfs_data *)inode->i_private; }

// Grows (or, with `exact`, sets) the buffer to hold `size` bytes; new bytes read as zero.
int reserve(ramfs_data *d, size_t size, bool exact)
{
    if (size <= d->cap && !exact)
        return 0;
    // Doubling keeps reallocations rare: with cap 64, a request for 200 bytes passes 128 and
    // settles on 256.
    size_t cap = exact ? size : (d->cap ? d->cap : 64);
    while (cap < size)
        cap *= 2;
    // krealloc leaves the old block intact when it fails, so buf and cap change only after
    // success.
    char *n = (char *)krealloc(d->buf, cap ? cap : 1, GFP_KERNEL);
    if (!n)
        return -ENOSPC;
    // The added space comes back uncleared, yet a write beyond the end can expose it as a gap.
    // Growing from 64 to 256 clears bytes 64 to 255.
    if (cap > d->cap)
        memset(n + d->cap, 0, cap - d->cap);
    d->buf = n;
    d->cap = cap;
    return 0;
}

struct inode *ramfs_get_inode(struct super_block *sb, const struct inode *dir, umode_t mode,
                              u32 dev)
{
    struct inode *inode = new_inode(sb);
    if (!inode)
        return nullptr;
    inode->i_ino = get_next_ino();
    inode_init_owner(inode, dir, mode);
    inode->i_atime = inode->i_mtime = inode->i_ctime = current_time(inode);
    switch (mode & S_IFMT) {
    case S_IFREG: {
        void *mem = kzalloc(sizeof(ramfs_data), GFP_KERNEL);
        if (!mem) {
            // i_mode already says regular file while i_private is still null, which is why
            // ramfs_evict_inode tests both.
            iput(inode);
            return nullptr;
        }
        // Placement new constructs the mutex in the raw memory and leaves buf null and cap 0. The
        // destructor must therefore be called by hand before kfree.
        inode->i_private = new (mem) ramfs_data();
        inode->i_op = &ramfs_file_inode_operations;
        inode->i_fop = &ramfs_file_operations;
        break;
    }
    case S_IFDIR:
        inode->i_op = &ramfs_dir_inode_operations;
        inode->i_fop = &simple_dir_operations;
        inc_nlink(inode); // "."
        break;
    case S_IFLNK:
        inode->i_op = &simple_symlink_inode_operations;
        break;
    default:
        init_special_inode(inode, mode, dev);
        break;
    }
    return inode;
}

// The type bits in mode decide what gets made; mkdir and create add theirs before calling here.
int ramfs_mknod(struct inode *dir, struct dentry *dentry, umode_t mode, u32 dev)
{
    struct inode *inode = ramfs_get_inode(dir->i_sb, dir, mode, dev);
    if (!inode)
        return -ENOSPC;
    // The dentry takes over the inode reference, so no iput follows.
    d_instantiate(dentry, inode);
    dir->i_mtime = dir->i_ctime = current_time(dir);
    return 0;
}

int ramfs_mkdir(struct inode *dir, struct dentry *dentry, umode_t mode)
{
    int err = ramfs_mknod(dir, dentry, mode | S_IFDIR, 0);
    // The child's ".." counts as a link to the parent: a directory with two subdirectories has 4
    // links, from its name, its "." and two "..".
    if (!err)
        inc_nlink(dir);
    return err;
}

int ramfs_create(struct inode *dir, struct dentry *dentry, umode_t mode, bool)
{
    return ramfs_mknod(dir, dentry, mode | S_IFREG, 0);
}

int ramfs_symlink(struct inode *dir, struct dentry *dentry, const char *symname)
{
    struct inode *inode = ramfs_get_inode(dir->i_sb, dir, S_IFLNK | S_IRWXUGO, 0);
    if (!inode)
        return -ENOSPC;
    // The inode owns this copy until ramfs_evict_inode frees it.
    char *link = kstrdup(symname, GFP_KERNEL);
    if (!link) {
        iput(inode);
        return -ENOSPC;
    }
    inode->i_link = link;
    inode->i_size = (loff_t)strlen(symname);
    d_instantiate(dentry, inode);
    dir->i_mtime = dir->i_ctime = current_time(dir);
    return 0;
}

int ramfs_setattr(struct dentry *dentry, struct iattr *iattr)
{
    struct inode *inode = d_inode(dentry);
    int err = setattr_prepare(dentry, iattr);
    if (err)
        return err;
    if ((iattr->ia_valid & ATTR_SIZE) && S_ISREG(inode->i_mode)) {
        ramfs_data *d = data_of(inode);
        // Taken before i_size is compared, so that a concurrent write cannot move the size or the
        // buffer in between.
        std::lock_guard<std::mutex> g(d->lock);
        size_t size = (size_t)iattr->ia_size;
        if ((loff_t)size > inode->i_size) {
            err = reserve(d, size, false);
            if (err)
                return err;
        } else if (size < d->cap) {
            // Bytes cut off must read as zero if the file grows again.
            memset(d->buf + size, 0, d->cap - size);
        }
        // The size changes only once the buffer can hold it, so a reader never gets an i_size
        // beyond cap.
        truncate_setsize(inode, iattr->ia_size);
    }
    setattr_copy(inode, iattr);
    return 0;
}

ssize_t ramfs_read(struct file *file, char __user *buf, size_t count, loff_t *ppos)
{
    struct inode *inode = file_inode(file);
    ramfs_data *d = data_of(inode);
    std::lock_guard<std::mutex> g(d->lock);
    // i_size bounds the copy, so an empty file yields 0 although its buf is still null.
    ssize_t n = simple_read_from_buffer(buf, count, ppos, d->buf, (size_t)inode->i_size);
    if (n > 0)
        inode->i_atime = current_time(inode);
    return n;
}

ssize_t ramfs_write(struct file *file, const char __user *buf, size_t count, loff_t *ppos)
{
    struct inode *inode = file_inode(file);
    ramfs_data *d = data_of(inode);
    std::lock_guard<std::mutex> g(d->lock);
    // The append position is read under the lock, so two appending writers cannot pick the same
    // offset.
    loff_t pos = (file->f_flags & O_APPEND) ? inode->i_size : *ppos;
    if (!count)
        return 0;
    // May reserve past the current end: writing 10 bytes at 100 into an empty file gives cap 128,
    // and bytes 0 to 99 read as zero.
    int err = reserve(d, (size_t)pos + count, false);
    if (err)
        return err;
    // The result is the number of bytes not copied. With count 100 and left 30, the write succeeds
    // short and returns 70; only a copy that moved nothing fails.
    size_t left = copy_from_user(d->buf + pos, buf, count);
    if (left == count)
        return -EFAULT;
    count -= left;
    *ppos = pos + (loff_t)count;
    // Overwriting inside the file must not shrink it.
    if (*ppos > inode->i_size)
        inode->i_size = *ppos;
    inode->i_mtime = inode->i_ctime = current_time(inode);
    return (ssize_t)count;
}

int ramfs_fsync(struct file *, loff_t, loff_t, int) { return 0; }

void ramfs_evict_inode(struct inode *inode)
{
    if (S_ISREG(inode->i_mode) && inode->i_private) {
        ramfs_data *d = data_of(inode);
        kfree(d->buf);
        // The mutex lives inside the block, so it is destroyed before the block is freed.
        d->~ramfs_data();
        kfree(d);
    }
    if (S_ISLNK(inode->i_mode))
        kfree(inode->i_link);
    clear_inode(inode);
}

int ramfs_fill_super(struct super_block *sb, void *, int)
{
    sb->s_maxbytes = MAX_LFS_FILESIZE;
    sb->s_blocksize = 4096;
    // Must match s_blocksize: 1 << 12 is 4096.
    sb->s_blocksize_bits = 12;
    sb->s_magic = RAMFS_MAGIC;
    sb->s_op = &ramfs_ops;
    sb->s_time_gran = 1;
    struct inode *inode = ramfs_get_inode(sb, nullptr, S_IFDIR | 0755, 0);
    // d_make_root accepts a null inode and returns null, so the single check below covers both
    // failures.
    sb->s_root = d_make_root(inode);
    return sb->s_root ? 0 : -ENOMEM;
}

// mount_nodev makes a new superblock per mount, so two mounts share no files. Mount options are
// ignored by ramfs_fill_super.
struct dentry *ramfs_mount(struct file_system_type *fs_type, int flags, const char *, void *data)
{
    return mount_nodev(fs_type, flags, data, ramfs_fill_super);
}

const struct inode_operations ramfs_dir_inode_operations = {
    .lookup = simple_lookup,
    .create = ramfs_create,
    .link = simple_link,
    .unlink = simple_unlink,
    .symlink = ramfs_symlink,
    .mkdir = ramfs_mkdir,
    .rmdir = simple_rmdir,
    .mknod = ramfs_mknod,
    .rename = simple_rename,
    .setattr = simple_setattr,
};

// Regular files need their own setattr because a size change must also adjust the buffer.
const struct inode_operations ramfs_file_inode_operations = {
    .setattr = ramfs_setattr,
    .getattr = simple_getattr,
};

const struct file_operations ramfs_file_operations = {
    .llseek = generic_file_llseek,
    .read = ramfs_read,
    .write = ramfs_write,
    .fsync = ramfs_fsync,
};

const struct super_operations ramfs_ops = {
    .evict_inode = ramfs_evict_inode,
    .statfs = simple_statfs,
};

struct file_system_type ramfs_fs_type = {
    .name = "ramfs",
    .mount = ramfs_mount,
    .kill_sb = kill_litter_super,
};

struct file_system_type rootfs_fs_type = {
    .name = "rootfs",
    .mount = ramfs_mount,
    .kill_sb = kill_litter_super,
};

// Differs from the two types above in name only, so no size limit is applied.
struct file_system_type tmpfs_fs_type = {
    .name = "tmpfs",
    .mount = ramfs_mount,
    .kill_sb = kill_litter_super,
};

} // namespace

void init_ramfs_fs()
{
    register_filesystem(&rootfs_fs_type);
    register_filesystem(&ramfs_fs_type);
    register_filesystem(&tmpfs_fs_type);
}
