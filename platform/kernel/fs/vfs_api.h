// The system-call-like entry points of the VFS, for the init stand-in and tests. Paths are absolute
// (a relative path is taken from the root); buffers are user buffers (see platform/kernel/uaccess.h).
// Results are 0, a count, or a negative errno; kx_vfs_open returns a file or an ERR_PTR.
#pragma once

#include "platform/kernel/fs/fs.h"

// The caller's credentials: file-system uid and gid, and whether permission bits are overridden
// (root). Per thread; every thread starts as root.
struct kx_cred {
    u32 fsuid;
    u32 fsgid;
    bool dac_override;
};

// Called for each directory entry; nonzero stops the listing.
typedef int (*kx_readdir_fn)(void *ctx, const char *name, int namelen, u64 ino, unsigned type);

extern "C" {
const struct kx_cred *kx_current_cred(void);
void kx_set_cred(u32 fsuid, u32 fsgid, bool dac_override);

struct file *kx_vfs_open(const char *path, int flags, umode_t mode);
ssize_t kx_vfs_read(struct file *file, void __user *buf, size_t count);
ssize_t kx_vfs_write(struct file *file, const void __user *buf, size_t count);
loff_t kx_vfs_lseek(struct file *file, loff_t offset, int whence);
int kx_vfs_close(struct file *file);
long kx_vfs_ioctl(struct file *file, unsigned int cmd, unsigned long arg);
int kx_vfs_fsync(struct file *file);
// Lists a directory, "." and ".." included.
int kx_vfs_readdir(const char *path, kx_readdir_fn fn, void *ctx);
int kx_vfs_mkdir(const char *path, umode_t mode);
int kx_vfs_mknod(const char *path, umode_t mode, u32 dev);
int kx_vfs_unlink(const char *path);
int kx_vfs_rmdir(const char *path);
int kx_vfs_rename(const char *oldpath, const char *newpath);
int kx_vfs_symlink(const char *target, const char *linkpath);
int kx_vfs_link(const char *oldpath, const char *newpath);
int kx_vfs_readlink(const char *path, char *buf, size_t size);
int kx_vfs_stat(const char *path, struct kstat *st);
int kx_vfs_lstat(const char *path, struct kstat *st);
int kx_vfs_chmod(const char *path, umode_t mode);
// A negative id leaves that id as it is.
int kx_vfs_chown(const char *path, s64 uid, s64 gid);
// times[0] atime, times[1] mtime; NULL sets both to now.
int kx_vfs_utimes(const char *path, const struct timespec64 *times);
int kx_vfs_truncate(const char *path, loff_t size);
int kx_vfs_statfs(const char *path, struct kstatfs *st);
// `flags` are MS_*; MS_REMOUNT changes the flags of the mount at `target` through remount_fs.
int kx_vfs_mount(const char *type, const char *source, const char *target, u32 flags,
                 const void *data);
// `flags` 1 (MNT_FORCE) detaches even while files are open.
int kx_vfs_umount(const char *target, int flags);
int kx_vfs_sync(void);

// Extended attributes of the file at a path (symlinks followed); kernel buffers. A size of 0
// asks for the size that is needed.
ssize_t kx_vfs_getxattr(const char *path, const char *name, void *value, size_t size);
int kx_vfs_setxattr(const char *path, const char *name, const void *value, size_t size,
                    int flags);
ssize_t kx_vfs_listxattr(const char *path, char *list, size_t size);
int kx_vfs_removexattr(const char *path, const char *name);
// Directory entries of an open directory as linux_dirent64 records into a user buffer: the bytes
// filled, 0 at the end, -EINVAL when not even one entry fits.
int kx_vfs_getdents(struct file *dir, void __user *buf, size_t count);

// Reads a whole file into buf (at most size bytes, reading until end of file); returns the byte
// count. kx_vfs_write_file creates or truncates and writes len bytes.
ssize_t kx_vfs_read_file(const char *path, void *buf, size_t size);
ssize_t kx_vfs_write_file(const char *path, const void *data, size_t len);
}

struct linux_dirent64 {
    u64 d_ino;
    s64 d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

#define MNT_FORCE 1
#define MNT_DETACH 2
