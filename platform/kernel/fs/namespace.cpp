// The mount table: mounts of super blocks on directories, stacked newest on top, and the root.
#include <cstring>

#include "platform/kernel/export.h"
#include "platform/kernel/fs/internal.h"
#include "platform/kernel/slab.h"

namespace {

// Both pointers are guarded by vfs_lock. New mounts go to the front of mount_list, so a walk meets
// the newest first. A mount made by vfs_kern_mount is on neither until attach_mount.
struct vfsmount *mount_list;
struct vfsmount *root_mnt;

} // namespace

struct vfsmount *vfs_root_mount() { return root_mnt; }

// The newest match wins because attach_mount pushes to the front. The result carries no extra
// reference.
struct vfsmount *lookup_mnt(struct vfsmount *parent, struct dentry *mountpoint)
{
    vfs_guard g(vfs_lock());
    for (struct vfsmount *m = mount_list; m; m = m->mnt_next)
        if (m->mnt_parent == parent && m->mnt_mountpoint == mountpoint)
            return m;
    return nullptr;
}

struct super_block *find_sb_of_type(struct file_system_type *type)
{
    vfs_guard g(vfs_lock());
    for (struct vfsmount *m = mount_list; m; m = m->mnt_next)
        if (m->mnt_sb->s_type == type)
            return m->mnt_sb;
    return nullptr;
}

// Takes over the caller's reference as the table's own: the count is not raised. On an error
// nothing has changed and the caller still owns `mnt`.
int attach_mount(struct vfsmount *mnt, const struct path *where)
{
    vfs_guard g(vfs_lock());
    if (!where) {
        if (root_mnt)
            return -EBUSY;
        root_mnt = mnt;
    } else {
        if (!where->dentry->d_inode || !S_ISDIR(where->dentry->d_inode->i_mode))
            return -ENOTDIR;
        // A directory removed from the tree is unhashed and can't be mounted on; the root dentry
        // of a file system is unhashed too, hence the exception.
        if (d_unhashed(where->dentry) && !IS_ROOT(where->dentry))
            return -ENOENT;
        mnt->mnt_parent = mntget(where->mnt);
        mnt->mnt_mountpoint = dget(where->dentry);
        where->dentry->d_mounted++;
    }
    mnt->mnt_next = mount_list;
    mount_list = mnt;
    return 0;
}

// `force` skips only the reference count check; a mount whose parent is `mnt` still gives -EBUSY.
// With force and a count of 3, the table's reference goes and the mount lives on, detached, until
// the other two are put.
int detach_mount(struct vfsmount *mnt, bool force)
{
    vfs_guard g(vfs_lock());
    // The table holds one reference; any other is an open file, a walk or a mount on top.
    if (!force && mnt->mnt_count > 1)
        return -EBUSY;
    for (struct vfsmount *m = mount_list; m; m = m->mnt_next)
        if (m->mnt_parent == mnt)
            return -EBUSY;
    for (struct vfsmount **p = &mount_list; *p; p = &(*p)->mnt_next)
        if (*p == mnt) {
            *p = mnt->mnt_next;
            break;
        }
    if (mnt == root_mnt)
        root_mnt = nullptr;
    // The root mount was attached without a path, so it has no mountpoint or parent to release.
    if (mnt->mnt_mountpoint) {
        mnt->mnt_mountpoint->d_mounted--;
        dput(mnt->mnt_mountpoint);
        mntput(mnt->mnt_parent);
        mnt->mnt_mountpoint = nullptr;
        mnt->mnt_parent = nullptr;
    }
    // Must come last: this can free `mnt`.
    mntput(mnt);
    return 0;
}

void get_root_path(struct path *root)
{
    vfs_guard g(vfs_lock());
    root->mnt = mntget(root_mnt);
    root->dentry = root_mnt ? dget(root_mnt->mnt_root) : nullptr;
}

// One failure does not stop the walk: results 0, -EIO, -ENOSPC sync all three mounts and return
// -EIO.
int sync_all_mounts()
{
    vfs_guard g(vfs_lock());
    int first = 0;
    for (struct vfsmount *m = mount_list; m; m = m->mnt_next) {
        int err = sync_filesystem(m->mnt_sb);
        if (err && !first)
            first = err;
    }
    return first;
}

extern "C" {

// Callers here already hold vfs_lock, so the lock has to allow nesting.
struct vfsmount *mntget(struct vfsmount *mnt)
{
    if (mnt) {
        vfs_guard g(vfs_lock());
        mnt->mnt_count++;
    }
    return mnt;
}

void mntput(struct vfsmount *mnt)
{
    if (!mnt)
        return;
    vfs_guard g(vfs_lock());
    if (--mnt->mnt_count > 0)
        return;
    // Saved first, because `mnt` is freed before the super block is released.
    struct super_block *sb = mnt->mnt_sb;
    dput(mnt->mnt_root);
    kfree(mnt);
    deactivate_locked_super(sb);
}

void path_get(const struct path *path)
{
    mntget(path->mnt);
    dget(path->dentry);
}

// Dentry before mount: the last mntput may shut down the super block that the dentry belongs to.
void path_put(const struct path *path)
{
    dput(path->dentry);
    mntput(path->mnt);
}

// Returns an unattached mount with one reference, or an ERR_PTR, never NULL. The mount is
// allocated before type->mount runs, so running out of memory leaves no mounted file system to
// undo.
struct vfsmount *vfs_kern_mount(struct file_system_type *type, int flags, const char *name,
                                void *data)
{
    if (!type)
        return (struct vfsmount *)ERR_PTR(-ENODEV);
    struct vfsmount *mnt = (struct vfsmount *)kzalloc(sizeof(*mnt), GFP_KERNEL);
    if (!mnt)
        return (struct vfsmount *)ERR_PTR(-ENOMEM);
    vfs_guard g(vfs_lock());
    struct dentry *root = type->mount(type, flags, name, data);
    if (IS_ERR_OR_NULL(root)) {
        kfree(mnt);
        return (struct vfsmount *)ERR_PTR(root ? PTR_ERR(root) : -EINVAL);
    }
    root->d_sb->s_flags |= SB_ACTIVE | SB_BORN;
    mnt->mnt_root = root;
    mnt->mnt_sb = root->d_sb;
    mnt->mnt_count = 1;
    mnt->mnt_flags = flags;
    strncpy(mnt->mnt_devname, name ? name : "none", sizeof(mnt->mnt_devname) - 1);
    return mnt;
}

struct vfsmount *kern_mount(struct file_system_type *type)
{
    return vfs_kern_mount(type, SB_KERNMOUNT, type->name, nullptr);
}

void kern_unmount(struct vfsmount *mnt)
{
    if (!IS_ERR_OR_NULL(mnt))
        mntput(mnt);
}

} // extern "C"

EXPORT_SYMBOL(mntget);
EXPORT_SYMBOL(mntput);
EXPORT_SYMBOL(path_get);
EXPORT_SYMBOL(path_put);
EXPORT_SYMBOL(vfs_kern_mount);
EXPORT_SYMBOL(kern_mount);
EXPORT_SYMBOL(kern_unmount);
