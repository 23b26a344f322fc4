// System-call-like entry points over the VFS, and the boot-time set-up of the root file system.
#include "platform/kernel/fs/vfs_api.h"

#include <cstring>

#include "platform/kernel/export.h"
#include "platform/kernel/fs/internal.h"
#include "platform/kernel/fs/xattr.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/slab.h"
#include "platform/kernel/uaccess.h"

namespace {

// Turns calls by path name into VFS operations: an entry point resolves its name, calls the
// matching vfs function and gives back the references it took. Calls that add or remove a name use
// lookup_target, which yields the parent and the last component; calls on an existing object use
// lookup. Both run kx_vfs_init first, so the first path used sets up the root file system. Calls
// on an open file work on that file and its stored position. Failures come back as negative error
// numbers, wrapped in ERR_PTR by kx_vfs_open.
bool vfs_ready;

// A parent directory and the dentry of its last component (negative when absent).
struct target {
    struct path parent;
    struct dentry *dentry;
};

// On success the caller owns references on both the parent path and the dentry and returns them
// with put_target; on failure nothing is left to release. A last component of "." or ".." gives
// -EBUSY, which most callers translate into the error that suits their own operation.
int lookup_target(const char *name, struct target *t)
{
    kx_vfs_init();
    const char *last;
    int len;
    int err = path_parentat(name, &t->parent, &last, &len);
    if (err)
        return err;
    if ((len == 1 && last[0] == '.') || (len == 2 && last[0] == '.' && last[1] == '.')) {
        path_put(&t->parent);
        return -EBUSY;
    }
    t->dentry = lookup_child(t->parent.dentry, last, len, LOOKUP_CREATE);
    if (IS_ERR(t->dentry)) {
        path_put(&t->parent);
        return (int)PTR_ERR(t->dentry);
    }
    return 0;
}

void put_target(struct target *t)
{
    dput(t->dentry);
    path_put(&t->parent);
}

int lookup(const char *name, unsigned flags, struct path *p)
{
    kx_vfs_init();
    return path_lookupat(name, flags, p);
}

// Checks an existing object before it is opened. A symlink gets here only when the lookup did not
// follow it, hence -ELOOP. A directory can be opened for reading only, and O_TRUNC on it is
// refused even then.
int may_open(const struct path *path, int flags)
{
    struct inode *inode = path->dentry->d_inode;
    int acc = flags & O_ACCMODE;
    if (S_ISLNK(inode->i_mode))
        return -ELOOP;
    if (S_ISDIR(inode->i_mode) && (acc != O_RDONLY || (flags & O_TRUNC)))
        return -EISDIR;
    if ((flags & O_DIRECTORY) && !S_ISDIR(inode->i_mode))
        return -ENOTDIR;
    int mask = acc == O_RDONLY ? MAY_READ : acc == O_WRONLY ? MAY_WRITE : MAY_READ | MAY_WRITE;
    return inode_permission(inode, mask);
}

// The context is embedded so that readdir_actor, which is given only the context, can get back to
// this state with container_of.
struct readdir_state {
    struct dir_context ctx;
    kx_readdir_fn fn;
    void *arg;
    bool stopped;
    int emitted;
};

int readdir_actor(struct dir_context *ctx, const char *name, int len, loff_t, u64 ino,
                  unsigned type)
{
    readdir_state *s = container_of(ctx, readdir_state, ctx);
    // Counted before the callback runs, because kx_vfs_readdir takes a pass without entries as the
    // end of the directory.
    s->emitted++;
    if (s->fn(s->arg, name, len, ino, type)) {
        s->stopped = true;
        return 1;
    }
    return 0;
}

// buf and left move on together with each record copied. full and err tell apart the two reasons
// for which getdents_actor stops a listing.
struct getdents_state {
    struct dir_context ctx;
    char __user *buf;
    size_t left;
    bool full;
    int err;
};

} // namespace

extern "C" {

void kx_vfs_init(void)
{
    vfs_guard g(vfs_lock());
    if (vfs_ready)
        return;
    // Set before the work is done, because the mkdir and mount calls below come back into this
    // function and must return at once. Other threads wait on vfs_lock until the set-up has
    // finished.
    vfs_ready = true;
    init_ramfs_fs();
    proc_root_init();
    sysfs_init();
    struct vfsmount *root = vfs_kern_mount(get_fs_type("rootfs"), 0, "rootfs", nullptr);
    if (IS_ERR(root) || attach_mount(root, nullptr)) {
        printk(KERN_EMERG "VFS: cannot mount the root file system\n");
        return;
    }
    // The mount points must exist before anything can be mounted on them, and they are made in the
    // new root file system.
    kx_vfs_mkdir("/dev", 0755);
    kx_vfs_mkdir("/proc", 0555);
    kx_vfs_mkdir("/sys", 0555);
    kx_vfs_mount("proc", "proc", "/proc", 0, nullptr);
    kx_vfs_mount("sysfs", "sysfs", "/sys", 0, nullptr);
}

struct file *kx_vfs_open(const char *name, int flags, umode_t mode)
{
    struct path path;
    int err;
    bool created = false;
    if (flags & O_CREAT) {
        kx_vfs_init();
        // Looked up and made under one hold of the lock, so that a name made meanwhile by another
        // thread is opened rather than refused.
        vfs_guard g(vfs_lock());
        struct path parent;
        struct dentry *child = nullptr;
        // A negative result is an error, and zero means that the name is absent and parent and
        // child are filled in. A positive one means that the object exists and path already refers
        // to it.
        err = path_openat_create(name, flags, &parent, &child, &path);
        if (err < 0)
            return (struct file *)ERR_PTR(err);
        if (err == 0) {
            err = vfs_create(parent.dentry->d_inode, child, mode, flags & O_EXCL);
            if (err) {
                dput(child);
                path_put(&parent);
                return (struct file *)ERR_PTR(err);
            }
            created = true;
            // The path needs its own mount reference, as the parent's is dropped just below. The
            // child's reference simply moves into the path.
            path.mnt = mntget(parent.mnt);
            path.dentry = child;
            path_put(&parent);
        }
    } else {
        err = lookup(name, (flags & O_NOFOLLOW ? 0 : LOOKUP_FOLLOW) |
                               (flags & O_DIRECTORY ? LOOKUP_DIRECTORY : 0), &path);
        if (err)
            return (struct file *)ERR_PTR(err);
    }
    // A file made just now skips the permission check, so creating it with mode 0444 and opening
    // it for writing works. It is also empty, so there is nothing to truncate.
    if (!created) {
        err = may_open(&path, flags);
        // Truncation applies to regular files opened for writing; with O_RDONLY the flag has no
        // effect here.
        if (!err && (flags & O_TRUNC) && S_ISREG(path.dentry->d_inode->i_mode) &&
            (flags & O_ACCMODE) != O_RDONLY) {
            struct iattr attr = {};
            attr.ia_valid = ATTR_SIZE | ATTR_OPEN;
            attr.ia_size = 0;
            err = notify_change(path.dentry, &attr);
        }
        if (err) {
            path_put(&path);
            return (struct file *)ERR_PTR(err);
        }
    }
    struct file *f = dentry_open(&path, flags);
    // The lookup's reference is dropped whether or not the open worked; the result, which may be
    // an error pointer, is passed on as it is.
    path_put(&path);
    return f;
}

ssize_t kx_vfs_read(struct file *file, void __user *buf, size_t count)
{
    return vfs_read(file, (char *)buf, count, &file->f_pos);
}

ssize_t kx_vfs_write(struct file *file, const void __user *buf, size_t count)
{
    return vfs_write(file, (const char *)buf, count, &file->f_pos);
}

loff_t kx_vfs_lseek(struct file *file, loff_t offset, int whence)
{
    return vfs_llseek(file, offset, whence);
}

int kx_vfs_close(struct file *file)
{
    if (IS_ERR_OR_NULL(file))
        return -EBADF;
    // As close() on the platform: the flush's error is the caller's (data that could not be
    // written back is reported here, not lost in silence).
    int err = 0;
    if (file->f_op && file->f_op->flush)
        err = file->f_op->flush(file, nullptr);
    // The reference is dropped even when the flush failed, so the caller must not use or close the
    // file again.
    fput(file);
    return err;
}

long kx_vfs_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
    if (!file->f_op || !file->f_op->unlocked_ioctl)
        return -ENOTTY;
    long r = file->f_op->unlocked_ioctl(file, cmd, arg);
    // -ENOIOCTLCMD is an internal code for an unknown command; callers see the usual -ENOTTY.
    return r == -ENOIOCTLCMD ? -ENOTTY : r;
}

int kx_vfs_fsync(struct file *file) { return vfs_fsync(file, 0); }

int kx_vfs_readdir(const char *path, kx_readdir_fn fn, void *arg)
{
    struct file *f = kx_vfs_open(path, O_RDONLY | O_DIRECTORY, 0);
    if (IS_ERR(f))
        return (int)PTR_ERR(f);
    readdir_state s = {};
    s.ctx.actor = readdir_actor;
    s.fn = fn;
    s.arg = arg;
    int err = 0;
    // As getdents does: call the file system again until it has nothing more to give.
    do {
        // Reset for each pass: the loop ends on an error, when the callback asks to stop, or after
        // a pass that brought no entry. A stop by the callback counts as success and returns 0.
        s.emitted = 0;
        err = iterate_dir(f, &s.ctx);
    } while (!err && !s.stopped && s.emitted);
    fput(f);
    return err;
}

int kx_vfs_mkdir(const char *name, umode_t mode)
{
    struct target t;
    int err = lookup_target(name, &t);
    if (err)
        return err == -EBUSY ? -EEXIST : err;
    err = vfs_mkdir(t.parent.dentry->d_inode, t.dentry, mode);
    put_target(&t);
    return err;
}

int kx_vfs_mknod(const char *name, umode_t mode, u32 dev)
{
    struct target t;
    int err = lookup_target(name, &t);
    if (err)
        return err == -EBUSY ? -EEXIST : err;
    // A mode without type bits means a regular file, as for mknod on the platform, and dev is then
    // ignored.
    if (S_ISREG(mode) || !(mode & S_IFMT))
        err = vfs_create(t.parent.dentry->d_inode, t.dentry, mode, false);
    else
        err = vfs_mknod(t.parent.dentry->d_inode, t.dentry, mode, dev);
    put_target(&t);
    return err;
}

int kx_vfs_unlink(const char *name)
{
    struct target t;
    int err = lookup_target(name, &t);
    if (err)
        return err == -EBUSY ? -EISDIR : err;
    err = vfs_unlink(t.parent.dentry->d_inode, t.dentry);
    put_target(&t);
    return err;
}

int kx_vfs_rmdir(const char *name)
{
    struct target t;
    int err = lookup_target(name, &t);
    if (err)
        return err == -EBUSY ? -EINVAL : err;
    err = vfs_rmdir(t.parent.dentry->d_inode, t.dentry);
    put_target(&t);
    return err;
}

int kx_vfs_rename(const char *oldname, const char *newname)
{
    // Error numbers from lookup_target are passed on unchanged here, so "." or ".." as either name
    // gives -EBUSY.
    struct target from, to;
    int err = lookup_target(oldname, &from);
    if (err)
        return err;
    err = lookup_target(newname, &to);
    if (err) {
        put_target(&from);
        return err;
    }
    vfs_guard g(vfs_lock());
    // Compares mounts, not super blocks, so two mounts of the same file system also give -EXDEV.
    if (from.parent.mnt != to.parent.mnt)
        err = -EXDEV;
    else
        err = vfs_rename(from.parent.dentry->d_inode, from.dentry, to.parent.dentry->d_inode,
                         to.dentry, 0);
    put_target(&to);
    put_target(&from);
    return err;
}

int kx_vfs_symlink(const char *target_text, const char *linkpath)
{
    struct target t;
    int err = lookup_target(linkpath, &t);
    if (err)
        return err == -EBUSY ? -EEXIST : err;
    err = vfs_symlink(t.parent.dentry->d_inode, t.dentry, target_text);
    put_target(&t);
    return err;
}

int kx_vfs_link(const char *oldname, const char *newname)
{
    struct path old;
    // The last component is not followed, so linking to a symlink makes a second name for the
    // symlink itself.
    int err = lookup(oldname, 0, &old);
    if (err)
        return err;
    struct target t;
    err = lookup_target(newname, &t);
    if (!err) {
        err = t.parent.mnt != old.mnt ? -EXDEV
                                      : vfs_link(old.dentry, t.parent.dentry->d_inode, t.dentry);
        put_target(&t);
    } else if (err == -EBUSY) {
        err = -EEXIST;
    }
    path_put(&old);
    return err;
}

int kx_vfs_readlink(const char *name, char *buf, size_t size)
{
    struct path p;
    int err = lookup(name, 0, &p);
    if (err)
        return err;
    struct inode *inode = p.dentry->d_inode;
    if (!S_ISLNK(inode->i_mode) || !inode->i_op->get_link) {
        path_put(&p);
        return -EINVAL;
    }
    struct delayed_call done = {};
    const char *link = inode->i_op->get_link(p.dentry, inode, &done);
    if (IS_ERR(link)) {
        err = (int)PTR_ERR(link);
    } else {
        // The text is cut to the buffer and gets no terminator; the result is the number of bytes
        // copied. A 10-byte target read into 4 bytes returns 4, which looks the same as a target
        // of exactly 4 bytes.
        size_t len = strlen(link);
        if (len > size)
            len = size;
        err = copy_to_user(buf, link, len) ? -EFAULT : (int)len;
    }
    // Runs after the copy, because it may free the text: sysfs_get_link, for one, hands over an
    // allocated buffer this way.
    do_delayed_call(&done);
    path_put(&p);
    return err;
}

static int stat_common(const char *name, struct kstat *st, unsigned flags)
{
    struct path p;
    int err = lookup(name, flags, &p);
    if (err)
        return err;
    err = vfs_getattr(&p, st);
    path_put(&p);
    return err;
}

int kx_vfs_stat(const char *name, struct kstat *st) { return stat_common(name, st, LOOKUP_FOLLOW); }
int kx_vfs_lstat(const char *name, struct kstat *st) { return stat_common(name, st, 0); }

// Shared end of chmod, chown, utimes and truncate. It follows symlinks, so the change lands on the
// object the link points to. A size change needs write permission and a regular file; other
// changes are refused with -EROFS on a read-only super block.
static int setattr_path(const char *name, struct iattr *attr)
{
    struct path p;
    int err = lookup(name, LOOKUP_FOLLOW, &p);
    if (err)
        return err;
    // A mode change keeps the file type, as chmod does on the platform.
    if (attr->ia_valid & ATTR_MODE)
        attr->ia_mode = (attr->ia_mode & S_IALLUGO) | (p.dentry->d_inode->i_mode & ~S_IALLUGO);
    if ((attr->ia_valid & ATTR_SIZE)) {
        err = inode_permission(p.dentry->d_inode, MAY_WRITE);
        if (!err && !S_ISREG(p.dentry->d_inode->i_mode))
            err = S_ISDIR(p.dentry->d_inode->i_mode) ? -EISDIR : -EINVAL;
    } else if (sb_rdonly(p.dentry->d_sb)) {
        err = -EROFS;
    }
    if (!err)
        err = notify_change(p.dentry, attr);
    path_put(&p);
    return err;
}

int kx_vfs_chmod(const char *name, umode_t mode)
{
    struct iattr attr = {};
    attr.ia_valid = ATTR_MODE;
    attr.ia_mode = mode & S_IALLUGO;
    return setattr_path(name, &attr);
}

int kx_vfs_chown(const char *name, s64 uid, s64 gid)
{
    struct iattr attr = {};
    // A negative id leaves that owner field alone, so -1 for uid with 100 for gid changes only the
    // group.
    if (uid >= 0) {
        attr.ia_valid |= ATTR_UID;
        attr.ia_uid = (u32)uid;
    }
    if (gid >= 0) {
        attr.ia_valid |= ATTR_GID;
        attr.ia_gid = (u32)gid;
    }
    return setattr_path(name, &attr);
}

int kx_vfs_utimes(const char *name, const struct timespec64 *times)
{
    struct iattr attr = {};
    attr.ia_valid = ATTR_ATIME | ATTR_MTIME;
    // times holds the access time first and the modification time second. Without it the SET flags
    // stay off, which marks the request as one without explicit times.
    if (times) {
        attr.ia_valid |= ATTR_ATIME_SET | ATTR_MTIME_SET;
        attr.ia_atime = times[0];
        attr.ia_mtime = times[1];
    }
    return setattr_path(name, &attr);
}

int kx_vfs_truncate(const char *name, loff_t size)
{
    if (size < 0)
        return -EINVAL;
    struct iattr attr = {};
    attr.ia_valid = ATTR_SIZE;
    attr.ia_size = size;
    return setattr_path(name, &attr);
}

int kx_vfs_statfs(const char *name, struct kstatfs *st)
{
    struct path p;
    int err = lookup(name, LOOKUP_FOLLOW, &p);
    if (err)
        return err;
    err = vfs_statfs(&p, st);
    path_put(&p);
    return err;
}

int kx_vfs_mount(const char *type, const char *source, const char *target_path, u32 flags,
                 const void *data)
{
    kx_vfs_init();
    struct path where;
    int err = lookup(target_path, LOOKUP_FOLLOW, &where);
    if (err)
        return err;
    vfs_guard g(vfs_lock());
    if (flags & MS_REMOUNT) {
        struct super_block *sb = where.dentry->d_sb;
        // A remount has to name the root of a mount, not a directory somewhere inside it.
        if (where.dentry != where.mnt->mnt_root) {
            err = -EINVAL;
        } else {
            int sb_flags = (int)(flags & (SB_RDONLY | SB_NOATIME | SB_SYNCHRONOUS));
            // The file system gets the flags by pointer and may change them; what it leaves there
            // is used below, and only if it reports success.
            if (sb->s_op && sb->s_op->remount_fs) {
                char *opts = data ? kstrdup((const char *)data, GFP_KERNEL) : nullptr;
                err = sb->s_op->remount_fs(sb, &sb_flags, opts);
                kfree(opts);
            }
            if (!err)
                sb->s_flags = (sb->s_flags & ~(SB_RDONLY | SB_NOATIME | SB_SYNCHRONOUS)) |
                              ((u32)sb_flags & (SB_RDONLY | SB_NOATIME | SB_SYNCHRONOUS));
        }
        path_put(&where);
        return err;
    }
    if (!S_ISDIR(where.dentry->d_inode->i_mode)) {
        path_put(&where);
        return -ENOTDIR;
    }
    struct file_system_type *fs = type ? get_fs_type(type) : nullptr;
    if (!fs) {
        path_put(&where);
        return -ENODEV;
    }
    struct vfsmount *mnt = vfs_kern_mount(fs, (int)(flags & ~MS_REMOUNT), source, (void *)data);
    if (IS_ERR(mnt)) {
        path_put(&where);
        return (int)PTR_ERR(mnt);
    }
    err = attach_mount(mnt, &where);
    // A mount that could not be attached is still owned here and has to be put.
    if (err)
        mntput(mnt);
    path_put(&where);
    return err;
}

int kx_vfs_umount(const char *target_path, int flags)
{
    struct path p;
    int err = lookup(target_path, LOOKUP_FOLLOW, &p);
    if (err)
        return err;
    // Taken before the path is released, so the mount is looked at and detached under one hold of
    // the lock.
    vfs_guard g(vfs_lock());
    struct vfsmount *mnt = p.mnt;
    bool is_root = p.dentry == mnt->mnt_root;
    // Dropped before detach_mount runs, so the references of this lookup are not among those it
    // finds. What is needed from the path has been saved above.
    path_put(&p);
    if (!is_root)
        return -EINVAL;
    if (mnt == vfs_root_mount())
        return -EBUSY;
    struct super_block *sb = mnt->mnt_sb;
    if ((flags & MNT_FORCE) && sb->s_op && sb->s_op->umount_begin)
        sb->s_op->umount_begin(sb);
    return detach_mount(mnt, flags & (MNT_FORCE | MNT_DETACH));
}

int kx_vfs_sync(void)
{
    kx_vfs_init();
    return sync_all_mounts();
}

static int xattr_path(const char *name, struct path *p)
{
    return lookup(name, LOOKUP_FOLLOW, p);
}

ssize_t kx_vfs_getxattr(const char *name, const char *attr, void *value, size_t size)
{
    struct path p;
    int err = xattr_path(name, &p);
    if (err)
        return err;
    ssize_t n = vfs_getxattr(p.dentry, attr, value, size);
    path_put(&p);
    return n;
}

int kx_vfs_setxattr(const char *name, const char *attr, const void *value, size_t size, int flags)
{
    struct path p;
    int err = xattr_path(name, &p);
    if (err)
        return err;
    err = vfs_setxattr(p.dentry, attr, value, size, flags);
    path_put(&p);
    return err;
}

ssize_t kx_vfs_listxattr(const char *name, char *list, size_t size)
{
    struct path p;
    int err = xattr_path(name, &p);
    if (err)
        return err;
    ssize_t n = vfs_listxattr(p.dentry, list, size);
    path_put(&p);
    return n;
}

int kx_vfs_removexattr(const char *name, const char *attr)
{
    struct path p;
    int err = xattr_path(name, &p);
    if (err)
        return err;
    err = vfs_removexattr(p.dentry, attr);
    path_put(&p);
    return err;
}

static int getdents_actor(struct dir_context *ctx, const char *name, int len, loff_t offset,
                          u64 ino, unsigned type)
{
    getdents_state *s = container_of(ctx, getdents_state, ctx);
    // Rounds the record up to a multiple of 8, with one byte for the terminator. d_name starts at
    // offset 19, so a 4-byte name takes 24 bytes and a 5-byte name takes 32.
    size_t reclen = (offsetof(struct linux_dirent64, d_name) + (size_t)len + 1 + 7) & ~(size_t)7;
    if (reclen > s->left) {
        s->full = true;
        // Nothing has been copied for this entry; a non-zero return stops the listing here.
        return 1;
    }
    // Large enough for the longest name, NAME_MAX bytes, after rounding. The zero fill supplies
    // the terminator and the padding, so no stale stack bytes reach the caller.
    u8 rec[offsetof(struct linux_dirent64, d_name) + NAME_MAX + 8] = {};
    struct linux_dirent64 *d = (struct linux_dirent64 *)rec;
    d->d_ino = ino;
    d->d_off = offset + 1;
    d->d_reclen = (unsigned short)reclen;
    d->d_type = (unsigned char)type;
    memcpy(d->d_name, name, (size_t)len);
    if (copy_to_user(s->buf, rec, reclen)) {
        s->err = -EFAULT;
        return 1;
    }
    s->buf += reclen;
    s->left -= reclen;
    return 0;
}

int kx_vfs_getdents(struct file *dir, void __user *buf, size_t count)
{
    if (IS_ERR_OR_NULL(dir))
        return -EBADF;
    getdents_state s = {};
    s.ctx.actor = getdents_actor;
    s.buf = (char *)buf;
    s.left = count;
    int err = iterate_dir(dir, &s.ctx);
    size_t filled = count - s.left;
    // Records already copied take precedence: an error is returned only when none were. A buffer
    // too small for even the first entry gives -EINVAL, which keeps it apart from 0, the end of
    // the directory.
    if (s.err && !filled)
        return s.err;
    if (!filled && s.full)
        return -EINVAL;
    return filled ? (int)filled : err;
}

ssize_t kx_vfs_read_file(const char *path, void *buf, size_t size)
{
    struct file *f = kx_vfs_open(path, O_RDONLY, 0);
    if (IS_ERR(f))
        return PTR_ERR(f);
    size_t total = 0;
    ssize_t n = 0;
    // A read may return less than asked, so this goes on until the buffer is full, the file ends
    // or a read fails.
    while (total < size) {
        n = kx_vfs_read(f, (char *)buf + total, size - total);
        if (n <= 0)
            break;
        total += (size_t)n;
    }
    fput(f);
    // An error after some data has arrived is not reported; the caller gets the bytes read so far.
    // The buffer is not terminated.
    return n < 0 && !total ? n : (ssize_t)total;
}

ssize_t kx_vfs_write_file(const char *path, const void *data, size_t len)
{
    struct file *f = kx_vfs_open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (IS_ERR(f))
        return PTR_ERR(f);
    // One write only, so the result may be less than len and the caller has to compare. Mode 0644
    // matters only when the file is created.
    ssize_t n = kx_vfs_write(f, data, len);
    fput(f);
    return n;
}

} // extern "C"

EXPORT_SYMBOL(kx_vfs_init);
