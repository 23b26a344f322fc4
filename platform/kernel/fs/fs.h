// The platform's VFS objects: inodes, dentries, open files, super blocks, file system types and
// mounts, with their operation records and the generic helpers that file systems build on.
#pragma once

#include <sys/stat.h> // host S_IF* first: the values below are the same, and must not be redefined later
#include <dirent.h>   // host DT_* likewise

#include "platform/kernel/types.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/fs/fcntl.h"
#include "platform/kernel/time.h"

#ifndef __user
#define __user
#endif

struct module;
struct seq_file;
struct xattr_handler;
struct export_operations;
struct block_device;
struct writeback_control;
struct vm_area_struct;
struct poll_table_struct;


// Device numbers as in the board's 32-bit dev_t: major 12 bits, minor 20 bits.
#define MINORBITS 20
#define MINORMASK ((1u << MINORBITS) - 1)
#define MAJOR(dev) ((u32)((dev) >> MINORBITS))
#define MINOR(dev) ((u32)((dev) & MINORMASK))
#define MKDEV(ma, mi) (((u32)(ma) << MINORBITS) | (u32)(mi))

// Mode bits (same values on every Linux target).
#ifndef S_IFMT
#define S_IFMT 00170000
#define S_IFSOCK 0140000
#define S_IFLNK 0120000
#define S_IFREG 0100000
#define S_IFBLK 0060000
#define S_IFDIR 0040000
#define S_IFCHR 0020000
#define S_IFIFO 0010000
#define S_ISUID 0004000
#define S_ISGID 0002000
#define S_ISVTX 0001000
#endif
#ifndef S_ISDIR
#define S_ISLNK(m) (((m) & S_IFMT) == S_IFLNK)
#define S_ISREG(m) (((m) & S_IFMT) == S_IFREG)
#define S_ISDIR(m) (((m) & S_IFMT) == S_IFDIR)
#define S_ISCHR(m) (((m) & S_IFMT) == S_IFCHR)
#define S_ISBLK(m) (((m) & S_IFMT) == S_IFBLK)
#define S_ISFIFO(m) (((m) & S_IFMT) == S_IFIFO)
#define S_ISSOCK(m) (((m) & S_IFMT) == S_IFSOCK)
#endif
#ifndef S_IRWXU
#define S_IRWXU 00700
#define S_IRUSR 00400
#define S_IWUSR 00200
#define S_IXUSR 00100
#define S_IRWXG 00070
#define S_IRGRP 00040
#define S_IWGRP 00020
#define S_IXGRP 00010
#define S_IRWXO 00007
#define S_IROTH 00004
#define S_IWOTH 00002
#define S_IXOTH 00001
#endif
#define S_IRWXUGO (S_IRWXU | S_IRWXG | S_IRWXO)
#define S_IALLUGO (S_ISUID | S_ISGID | S_ISVTX | S_IRWXUGO)
#define S_IRUGO (S_IRUSR | S_IRGRP | S_IROTH)
#define S_IWUGO (S_IWUSR | S_IWGRP | S_IWOTH)
#define S_IXUGO (S_IXUSR | S_IXGRP | S_IXOTH)

// Directory entry types of readdir.
#ifndef DT_UNKNOWN
#define DT_UNKNOWN 0
#define DT_FIFO 1
#define DT_CHR 2
#define DT_DIR 4
#define DT_BLK 6
#define DT_REG 8
#define DT_LNK 10
#define DT_SOCK 12
#define DT_WHT 14
#endif

// Access masks of permission checks.
#define MAY_EXEC 0x00000001
#define MAY_WRITE 0x00000002
#define MAY_READ 0x00000004
#define MAY_APPEND 0x00000008

// Open modes of a file.
#define FMODE_READ 0x1u
#define FMODE_WRITE 0x2u
#define FMODE_LSEEK 0x4u
#define FMODE_PREAD 0x8u
#define FMODE_PWRITE 0x10u

// Super block flags (also the mount flags of kx_vfs_mount).
#define SB_RDONLY 1u
#define SB_NOSUID 2u
#define SB_NODEV 4u
#define SB_NOEXEC 8u
#define SB_SYNCHRONOUS 16u
#define SB_MANDLOCK 64u
#define SB_DIRSYNC 128u
#define SB_NOATIME 1024u
#define SB_NODIRATIME 2048u
#define SB_SILENT 32768u
#define SB_POSIXACL (1u << 16)
#define SB_KERNMOUNT (1u << 22)
#define SB_I_VERSION (1u << 23)
#define SB_LAZYTIME (1u << 25)
#define SB_BORN (1u << 29)
#define SB_ACTIVE (1u << 30)
#define SB_NOUSER (1u << 31)
#define MS_RDONLY SB_RDONLY
#define MS_NOSUID SB_NOSUID
#define MS_NODEV SB_NODEV
#define MS_NOEXEC SB_NOEXEC
#define MS_REMOUNT 32u
#define MS_NOATIME SB_NOATIME
#define MS_SILENT SB_SILENT
#define MS_KERNMOUNT SB_KERNMOUNT

// File system type flags.
#define FS_REQUIRES_DEV 1
#define FS_BINARY_MOUNTDATA 2
#define FS_HAS_SUBTYPE 4
#define FS_USERNS_MOUNT 8

// Inode flags (i_flags) and states (i_state).
#define S_SYNC 1u
#define S_NOATIME 2u
#define S_APPEND 4u
#define S_IMMUTABLE 8u
#define S_DEAD 16u
#define I_NEW (1u << 3)
#define I_DIRTY_SYNC (1u << 0)
#define I_DIRTY_DATASYNC (1u << 1)
#define I_DIRTY_PAGES (1u << 2)
#define I_FREEING (1u << 5)
#define I_CLEAR (1u << 6)
#define I_DIRTY (I_DIRTY_SYNC | I_DIRTY_DATASYNC | I_DIRTY_PAGES)

// Attribute change mask of setattr.
#define ATTR_MODE (1u << 0)
#define ATTR_UID (1u << 1)
#define ATTR_GID (1u << 2)
#define ATTR_SIZE (1u << 3)
#define ATTR_ATIME (1u << 4)
#define ATTR_MTIME (1u << 5)
#define ATTR_CTIME (1u << 6)
#define ATTR_ATIME_SET (1u << 7)
#define ATTR_MTIME_SET (1u << 8)
#define ATTR_FORCE (1u << 9)
#define ATTR_KILL_SUID (1u << 11)
#define ATTR_KILL_SGID (1u << 12)
#define ATTR_FILE (1u << 13)
#define ATTR_OPEN (1u << 15)

// Rename flags (the host's <cstdio> may have them already, with the same values).
#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#define RENAME_EXCHANGE (1 << 1)
#define RENAME_WHITEOUT (1 << 2)
#endif

// Lookup flags.
#define LOOKUP_FOLLOW 0x0001u
#define LOOKUP_DIRECTORY 0x0002u
#define LOOKUP_CREATE 0x0200u
#define LOOKUP_EXCL 0x0400u

#define MAX_LFS_FILESIZE ((loff_t)0x7fffffffffffffffLL)
#define NAME_MAX 255
#define KX_PATH_MAX 4096
#define KX_MAXSYMLINKS 8 // symlinks followed in one walk before -ELOOP

struct inode;
struct dentry;
struct file;
struct super_block;
struct vfsmount;
struct kstatfs;

struct qstr {
    const char *name;
    u32 len;
    u32 hash;
};
#define QSTR_INIT(n, l) {.name = (n), .len = (l), .hash = 0}

struct path {
    struct vfsmount *mnt;
    struct dentry *dentry;
};

struct iattr {
    u32 ia_valid;
    umode_t ia_mode;
    u32 ia_uid;
    u32 ia_gid;
    loff_t ia_size;
    struct timespec64 ia_atime;
    struct timespec64 ia_mtime;
    struct timespec64 ia_ctime;
    struct file *ia_file;
};

struct kstat {
    u32 result_mask;
    umode_t mode;
    u32 nlink;
    u32 blksize;
    u64 ino;
    u32 dev;
    u32 rdev;
    u32 uid;
    u32 gid;
    loff_t size;
    struct timespec64 atime;
    struct timespec64 mtime;
    struct timespec64 ctime;
    u64 blocks;
};
#ifndef STATX_BASIC_STATS
#define STATX_BASIC_STATS 0x000007ffU
#endif

struct kstatfs {
    s32 f_type;
    s32 f_bsize;
    u64 f_blocks;
    u64 f_bfree;
    u64 f_bavail;
    u64 f_files;
    u64 f_ffree;
    u32 f_fsid[2];
    s32 f_namelen;
    s32 f_frsize;
    s32 f_flags;
};

// Deferred release of what get_link hands out.
struct delayed_call {
    void (*fn)(void *);
    void *arg;
};
static inline void set_delayed_call(struct delayed_call *call, void (*fn)(void *), void *arg)
{
    call->fn = fn;
    call->arg = arg;
}
static inline void do_delayed_call(struct delayed_call *call)
{
    if (call->fn)
        call->fn(call->arg);
    call->fn = nullptr;
}

// Directory listing: the actor returns 0 to go on, nonzero to stop.
struct dir_context;
typedef int (*filldir_t)(struct dir_context *, const char *, int, loff_t, u64, unsigned int);
struct dir_context {
    filldir_t actor;
    loff_t pos;
};

// One transfer of read_iter and write_iter: the file, its position and one user buffer.
#define IOCB_APPEND (1u << 1)
struct kiocb {
    struct file *ki_filp;
    loff_t ki_pos;
    u32 ki_flags;
};

struct iov_iter {
    char __user *buf;
    size_t count; // bytes left
};

struct page;
struct address_space;
struct pipe_inode_info;

// Operations of a page cache: pages are PAGE_SIZE (4096) bytes, page i covers the file's bytes
// 4096 i .. 4096 i + 4095.
struct address_space_operations {
    int (*writepage)(struct page *page, struct writeback_control *wbc);
    int (*readpage)(struct file *, struct page *);
    int (*write_begin)(struct file *, struct address_space *mapping, loff_t pos, unsigned len,
                       unsigned flags, struct page **pagep, void **fsdata);
    int (*write_end)(struct file *, struct address_space *mapping, loff_t pos, unsigned len,
                     unsigned copied, struct page *page, void *fsdata);
};

struct address_space {
    struct inode *host;
    const struct address_space_operations *a_ops;
    void *kx_pages; // the page cache's own index of the cached pages
    u32 nrpages;
};

struct file_operations {
    struct module *owner;
    loff_t (*llseek)(struct file *, loff_t, int);
    ssize_t (*read)(struct file *, char __user *, size_t, loff_t *);
    ssize_t (*write)(struct file *, const char __user *, size_t, loff_t *);
    ssize_t (*read_iter)(struct kiocb *, struct iov_iter *);
    ssize_t (*write_iter)(struct kiocb *, struct iov_iter *);
    int (*mmap)(struct file *, struct vm_area_struct *);
    ssize_t (*splice_write)(struct pipe_inode_info *, struct file *, loff_t *, size_t, unsigned);
    ssize_t (*splice_read)(struct file *, loff_t *, struct pipe_inode_info *, size_t, unsigned);
    int (*iterate)(struct file *, struct dir_context *);
    int (*iterate_shared)(struct file *, struct dir_context *);
    long (*unlocked_ioctl)(struct file *, unsigned int, unsigned long);
    int (*open)(struct inode *, struct file *);
    int (*flush)(struct file *, void *owner);
    int (*release)(struct inode *, struct file *);
    int (*fsync)(struct file *, loff_t, loff_t, int datasync);
};

struct inode_operations {
    struct dentry *(*lookup)(struct inode *, struct dentry *, unsigned int);
    const char *(*get_link)(struct dentry *, struct inode *, struct delayed_call *);
    int (*permission)(struct inode *, int);
    int (*readlink)(struct dentry *, char __user *, int);
    int (*create)(struct inode *, struct dentry *, umode_t, bool);
    int (*link)(struct dentry *, struct inode *, struct dentry *);
    int (*unlink)(struct inode *, struct dentry *);
    int (*symlink)(struct inode *, struct dentry *, const char *);
    int (*mkdir)(struct inode *, struct dentry *, umode_t);
    int (*rmdir)(struct inode *, struct dentry *);
    int (*mknod)(struct inode *, struct dentry *, umode_t, u32);
    int (*rename)(struct inode *, struct dentry *, struct inode *, struct dentry *, unsigned int);
    int (*setattr)(struct dentry *, struct iattr *);
    int (*getattr)(const struct path *, struct kstat *, u32, unsigned int);
    ssize_t (*listxattr)(struct dentry *, char *, size_t);
};

struct super_operations {
    struct inode *(*alloc_inode)(struct super_block *sb);
    void (*destroy_inode)(struct inode *);
    void (*dirty_inode)(struct inode *, int flags);
    int (*write_inode)(struct inode *, struct writeback_control *wbc);
    int (*drop_inode)(struct inode *);
    void (*evict_inode)(struct inode *);
    void (*put_super)(struct super_block *);
    int (*sync_fs)(struct super_block *sb, int wait);
    int (*statfs)(struct dentry *, struct kstatfs *);
    int (*remount_fs)(struct super_block *, int *, char *);
    void (*umount_begin)(struct super_block *);
    int (*show_options)(struct seq_file *, struct dentry *);
};

struct dentry_operations {
    // 0: the dentry is stale and is looked up again.
    int (*d_revalidate)(struct dentry *, unsigned int);
    // Nonzero: drop the dentry as soon as its last user is gone instead of caching it.
    int (*d_delete)(const struct dentry *);
    void (*d_release)(struct dentry *);
};

struct file_system_type {
    const char *name;
    int fs_flags;
    struct dentry *(*mount)(struct file_system_type *, int, const char *, void *);
    void (*kill_sb)(struct super_block *);
    struct module *owner;
    struct file_system_type *next;
};

struct inode {
    umode_t i_mode;
    u32 i_opflags;
    u32 i_uid;
    u32 i_gid;
    u32 i_flags;
    const struct inode_operations *i_op;
    struct super_block *i_sb;
    u32 i_ino; // the board's unsigned long
    u32 i_nlink;
    u32 i_rdev;
    loff_t i_size;
    struct timespec64 i_atime;
    struct timespec64 i_mtime;
    struct timespec64 i_ctime;
    u32 i_generation;
    u32 i_blkbits;
    u64 i_blocks;
    u32 i_state;
    u64 i_version;
    int i_count;      // references, under the VFS lock
    int i_writecount;
    const struct file_operations *i_fop;
    const char *i_link; // target of a simple symlink (simple_get_link)
    void *i_private;
    // The super block's list of inodes.
    struct inode *i_sb_next;
    struct inode *i_sb_prev;
    bool i_hashed; // found by iget_locked
    // The inode cache's hash chain by (super block, inode number).
    struct inode *i_hash_next;
    struct inode *i_hash_prev;
    struct address_space *i_mapping;
    struct address_space i_data;
};

#define DCACHE_MOUNTED 0x10000u
#define DCACHE_UNHASHED 0x20000u // not (or no longer) among its parent's children
#define DCACHE_DISCONNECTED 0x40000u
#define DCACHE_LRU_LIST 0x80000u // an unused negative dentry, kept on the cache's list
#define DCACHE_CURSOR 0x100000u  // a directory listing's place among the children, not a name

struct dentry {
    u32 d_flags;
    struct dentry *d_parent;
    struct qstr d_name;
    struct inode *d_inode; // NULL: a negative dentry
    const struct dentry_operations *d_op;
    struct super_block *d_sb;
    void *d_fsdata;
    int d_count;
    int d_mounted; // mounts on this dentry
    // Children of this dentry, and the sibling links among its parent's children.
    struct dentry *d_child_first;
    struct dentry *d_sib_next;
    struct dentry *d_sib_prev;
    // The dentry cache's hash chain by (parent, name).
    struct dentry *d_hash_next;
    struct dentry *d_hash_prev;
    // The list of unused negative dentries, oldest first.
    struct dentry *d_lru_next;
    struct dentry *d_lru_prev;
};

struct super_block {
    u32 s_dev;
    u8 s_blocksize_bits;
    u32 s_blocksize;
    loff_t s_maxbytes;
    struct file_system_type *s_type;
    const struct super_operations *s_op;
    const struct dentry_operations *s_d_op; // given to every dentry of this super block
    const struct export_operations *s_export_op;
    const struct xattr_handler **s_xattr;
    u32 s_flags;
    u32 s_iflags;
    u32 s_magic;
    struct dentry *s_root;
    int s_count;
    int s_active; // mounts of this super block
    struct block_device *s_bdev;
    char s_id[32];
    void *s_fs_info;
    u32 s_time_gran;
    struct inode *s_inodes; // every inode of this super block
    struct super_block *s_next;
};

struct vfsmount {
    struct dentry *mnt_root;
    struct super_block *mnt_sb;
    int mnt_flags;
    // Where it is mounted; the root mount has none.
    struct vfsmount *mnt_parent;
    struct dentry *mnt_mountpoint;
    int mnt_count;
    char mnt_devname[64];
    struct vfsmount *mnt_next;
};

struct file {
    struct path f_path;
    struct inode *f_inode;
    const struct file_operations *f_op;
    u32 f_flags;
    u32 f_mode;
    loff_t f_pos;
    u64 f_version;
    void *private_data;
    int f_count;
};

static inline struct inode *file_inode(const struct file *f) { return f->f_inode; }
static inline struct inode *d_inode(const struct dentry *d) { return d->d_inode; }
static inline bool d_really_is_negative(const struct dentry *d) { return !d->d_inode; }
static inline bool d_unhashed(const struct dentry *d) { return d->d_flags & DCACHE_UNHASHED; }
static inline bool d_mountpoint(const struct dentry *d) { return d->d_mounted > 0; }
static inline bool IS_ROOT(const struct dentry *d) { return d->d_parent == d; }
static inline loff_t i_size_read(const struct inode *inode) { return inode->i_size; }
static inline void i_size_write(struct inode *inode, loff_t size) { inode->i_size = size; }
static inline bool sb_rdonly(const struct super_block *sb) { return sb->s_flags & SB_RDONLY; }
static inline unsigned char fs_umode_to_dtype(umode_t mode) { return (mode & S_IFMT) >> 12; }
static inline u32 i_uid_read(const struct inode *inode) { return inode->i_uid; }
static inline u32 i_gid_read(const struct inode *inode) { return inode->i_gid; }
static inline void i_uid_write(struct inode *inode, u32 uid) { inode->i_uid = uid; }
static inline void i_gid_write(struct inode *inode, u32 gid) { inode->i_gid = gid; }

static inline bool dir_emit(struct dir_context *ctx, const char *name, int namelen, u64 ino,
                            unsigned type)
{
    return ctx->actor(ctx, name, namelen, ctx->pos, ino, type) == 0;
}

extern "C" {
// File system types.
int register_filesystem(struct file_system_type *fs);
int unregister_filesystem(struct file_system_type *fs);
struct file_system_type *get_fs_type(const char *name);

// Inodes.
struct inode *new_inode(struct super_block *sb);
struct inode *iget_locked(struct super_block *sb, u32 ino);
struct inode *ilookup(struct super_block *sb, u32 ino);
void unlock_new_inode(struct inode *inode);
void iget_failed(struct inode *inode);
void ihold(struct inode *inode);
void iput(struct inode *inode);
void clear_inode(struct inode *inode);
void set_nlink(struct inode *inode, u32 nlink);
void inc_nlink(struct inode *inode);
void drop_nlink(struct inode *inode);
void clear_nlink(struct inode *inode);
void mark_inode_dirty(struct inode *inode);
void inode_init_owner(struct inode *inode, const struct inode *dir, umode_t mode);
void init_special_inode(struct inode *inode, umode_t mode, u32 rdev);
u32 get_next_ino(void);
struct timespec64 current_time(struct inode *inode);
void generic_fillattr(struct inode *inode, struct kstat *stat);
int setattr_prepare(struct dentry *dentry, struct iattr *attr);
void setattr_copy(struct inode *inode, const struct iattr *attr);
void truncate_setsize(struct inode *inode, loff_t newsize);
int inode_permission(struct inode *inode, int mask);
int generic_permission(struct inode *inode, int mask);

// Dentries.
struct dentry *d_alloc(struct dentry *parent, const struct qstr *name);
struct dentry *d_alloc_name(struct dentry *parent, const char *name);
struct dentry *d_make_root(struct inode *root_inode);
void d_instantiate(struct dentry *dentry, struct inode *inode);
void d_add(struct dentry *dentry, struct inode *inode);
struct dentry *d_splice_alias(struct inode *inode, struct dentry *dentry);
struct dentry *d_obtain_alias(struct inode *inode);
struct dentry *d_find_alias(struct inode *inode);
struct dentry *dget(struct dentry *dentry);
struct dentry *dget_parent(struct dentry *dentry);
void dput(struct dentry *dentry);
void d_drop(struct dentry *dentry);
void d_delete(struct dentry *dentry);
// Child of `parent` by name, with a reference, or NULL; `len` < 0 means strlen.
struct dentry *d_lookup_name(struct dentry *parent, const char *name, int len);
struct dentry *lookup_one_len(const char *name, struct dentry *base, int len);
void d_move(struct dentry *dentry, struct dentry *target);
void d_invalidate(struct dentry *dentry);
// Frees the unused negative dentries below `parent` (before it goes away or is replaced).
void shrink_dcache_parent(struct dentry *parent);

// Super blocks and mounting.
struct super_block *sget_anon(struct file_system_type *type, int flags);
struct dentry *mount_nodev(struct file_system_type *fs_type, int flags, void *data,
                           int (*fill_super)(struct super_block *, void *, int));
struct dentry *mount_single(struct file_system_type *fs_type, int flags, void *data,
                            int (*fill_super)(struct super_block *, void *, int));
void generic_shutdown_super(struct super_block *sb);
void kill_anon_super(struct super_block *sb);
void kill_litter_super(struct super_block *sb);
void deactivate_locked_super(struct super_block *sb);
struct vfsmount *vfs_kern_mount(struct file_system_type *type, int flags, const char *name,
                                void *data);
struct vfsmount *kern_mount(struct file_system_type *type);
void kern_unmount(struct vfsmount *mnt);
int vfs_statfs(const struct path *path, struct kstatfs *buf);
int sync_filesystem(struct super_block *sb);

// Path walking. `flags` are LOOKUP_*; the result holds references (path_put).
int kern_path(const char *name, unsigned int flags, struct path *path);
void path_get(const struct path *path);
void path_put(const struct path *path);
struct vfsmount *mntget(struct vfsmount *mnt);
void mntput(struct vfsmount *mnt);

// Operations on a resolved dentry, with the usual checks.
int vfs_create(struct inode *dir, struct dentry *dentry, umode_t mode, bool want_excl);
int vfs_mkdir(struct inode *dir, struct dentry *dentry, umode_t mode);
int vfs_mknod(struct inode *dir, struct dentry *dentry, umode_t mode, u32 dev);
int vfs_symlink(struct inode *dir, struct dentry *dentry, const char *oldname);
int vfs_link(struct dentry *old_dentry, struct inode *dir, struct dentry *new_dentry);
int vfs_unlink(struct inode *dir, struct dentry *dentry);
int vfs_rmdir(struct inode *dir, struct dentry *dentry);
int vfs_rename(struct inode *old_dir, struct dentry *old_dentry, struct inode *new_dir,
               struct dentry *new_dentry, unsigned int flags);
int vfs_getattr(const struct path *path, struct kstat *stat);
int notify_change(struct dentry *dentry, struct iattr *attr);

// Open files.
struct file *dentry_open(const struct path *path, int flags);
struct file *get_file(struct file *file);
void fput(struct file *file);
ssize_t vfs_read(struct file *file, char __user *buf, size_t count, loff_t *pos);
ssize_t vfs_write(struct file *file, const char __user *buf, size_t count, loff_t *pos);
loff_t vfs_llseek(struct file *file, loff_t offset, int whence);
int iterate_dir(struct file *file, struct dir_context *ctx);
int vfs_fsync(struct file *file, int datasync);

// Generic helpers of simple file systems.
loff_t generic_file_llseek(struct file *file, loff_t offset, int whence);
loff_t generic_file_llseek_size(struct file *file, loff_t offset, int whence, loff_t maxsize,
                                loff_t eof);
loff_t default_llseek(struct file *file, loff_t offset, int whence);
loff_t no_llseek(struct file *file, loff_t offset, int whence);
loff_t noop_llseek(struct file *file, loff_t offset, int whence);
loff_t fixed_size_llseek(struct file *file, loff_t offset, int whence, loff_t size);
ssize_t generic_read_dir(struct file *, char __user *, size_t, loff_t *);
ssize_t simple_read_from_buffer(void __user *to, size_t count, loff_t *ppos, const void *from,
                                size_t available);
ssize_t simple_write_to_buffer(void *to, size_t available, loff_t *ppos,
                               const void __user *from, size_t count);
int simple_open(struct inode *inode, struct file *file);
int nonseekable_open(struct inode *inode, struct file *filp);
int dcache_dir_open(struct inode *, struct file *);
int dcache_dir_close(struct inode *, struct file *);
int dcache_readdir(struct file *, struct dir_context *);
loff_t dcache_dir_lseek(struct file *, loff_t, int);
bool dir_emit_dots(struct file *file, struct dir_context *ctx);
struct dentry *simple_lookup(struct inode *dir, struct dentry *dentry, unsigned int flags);
int simple_statfs(struct dentry *, struct kstatfs *);
int simple_link(struct dentry *, struct inode *, struct dentry *);
int simple_empty(struct dentry *);
int simple_unlink(struct inode *, struct dentry *);
int simple_rmdir(struct inode *, struct dentry *);
int simple_rename(struct inode *, struct dentry *, struct inode *, struct dentry *, unsigned int);
int simple_setattr(struct dentry *, struct iattr *);
int simple_getattr(const struct path *, struct kstat *, u32, unsigned int);
const char *simple_get_link(struct dentry *, struct inode *, struct delayed_call *);
int always_delete_dentry(const struct dentry *);
void kfree_link(void *p);
// Copies a link text into a user buffer: its length (cut to buflen) or -EFAULT.
int readlink_copy(char __user *buffer, int buflen, const char *link);
static inline bool is_bad_inode(struct inode *) { return false; }

extern const struct file_operations simple_dir_operations;
extern const struct inode_operations simple_dir_inode_operations;
extern const struct inode_operations simple_symlink_inode_operations;
extern const struct dentry_operations simple_dentry_operations;

// The lock over the super blocks' inode lists (the VFS lock here; it nests).
void kx_inode_list_lock(void);
void kx_inode_list_unlock(void);

// Boot-time set-up: the root file system (a ramfs) with /proc, /sys and /dev. Idempotent; the
// user-side API calls it on first use.
void kx_vfs_init(void);
}

struct kx_inode_list_guard {
    kx_inode_list_guard() { kx_inode_list_lock(); }
    ~kx_inode_list_guard() { kx_inode_list_unlock(); }
    kx_inode_list_guard(const kx_inode_list_guard &) = delete;
    kx_inode_list_guard &operator=(const kx_inode_list_guard &) = delete;
};
