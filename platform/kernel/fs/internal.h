// Private glue between the parts of the VFS: the one VFS lock and the mount-table helpers.
#pragma once

#include <mutex>

#include "platform/kernel/fs/fs.h"

// One recursive lock guards the dentry tree, the inode lists, the super blocks and the mount table.
// Directory operations run under it (as under the platform's directory lock); file reads and writes
// do not, so a file system's own locks may sleep there.
std::recursive_mutex &vfs_lock();
typedef std::lock_guard<std::recursive_mutex> vfs_guard;

// Mount table.
struct vfsmount *vfs_root_mount();
struct vfsmount *lookup_mnt(struct vfsmount *parent, struct dentry *mountpoint);
int attach_mount(struct vfsmount *mnt, const struct path *where);
int detach_mount(struct vfsmount *mnt, bool force);
void get_root_path(struct path *root);
// Syncs the super block of every mount; the first error is returned.
int sync_all_mounts();

// Super blocks.
struct super_block *find_sb_of_type(struct file_system_type *type);
void put_super_ref(struct super_block *sb);
// Frees every dentry below the root of a super block that is being shut down.
void shrink_dcache_for_umount(struct super_block *sb);
// Unused negative dentries are kept, at most this many (the oldest go first).
#define KX_DCACHE_NEGATIVE_MAX 4096u
// The dentries on that list now.
u32 kx_dcache_negative_count();

// Listing cursors of directories whose children are their dentries: a placeholder among the
// children that every walk of them skips. A new name goes to the head of the children, so it is
// never met by a listing that has started.
struct dir_cursor {
    struct dentry d;
    loff_t pos; // the listing position at which the cursor stands; -1: to be found again
    bool at_end;
};
struct dir_cursor *d_alloc_cursor(struct dentry *dir);
void d_free_cursor(struct dir_cursor *cursor);
// Places the cursor right before `next` among its directory's children (NULL: takes it out).
void d_move_cursor(struct dir_cursor *cursor, struct dentry *next);
// Evicts every inode left on a super block that is being shut down.
void evict_inodes(struct super_block *sb);

// Namei: resolves a path; with `parent_out` the last component is left unresolved and returned in
// `last` (the parent directory in `path`).
int path_lookupat(const char *name, unsigned int flags, struct path *path);
int path_parentat(const char *name, struct path *parent, const char **last, int *last_len);
// The last step of an open with O_CREAT (`flags` are O_*): 0 with the directory in `parent` and the
// negative dentry where the file is to be made in `*child`; 1 with the existing file in `*found`
// (mounts crossed, a final symlink followed unless O_NOFOLLOW; never a directory, which is
// -EISDIR); or a negative errno.
int path_openat_create(const char *name, int flags, struct path *parent, struct dentry **child,
                       struct path *found);
// Child of a directory by name: the cached dentry or a fresh lookup (possibly negative).
struct dentry *lookup_child(struct dentry *dir, const char *name, int len, unsigned int flags);

// Registration of the built-in file systems.
void init_ramfs_fs();
void proc_root_init();
void sysfs_init();
