// Path walking ("." and "..", mount points crossed both ways, symlinks followed a bounded number of
// times) and the checked directory operations built on it.
#include <cstring>

#include "platform/kernel/export.h"
#include "platform/kernel/fs/internal.h"
#include "platform/kernel/slab.h"

namespace {

// Turns path names into a mount and dentry pair and carries out checked changes on directories.
// The path functions take vfs_lock, start at the root and run walk_path, which resolves one
// component at a time through lookup_child and re-enters itself through follow_link for symlinks.
// A resolved path owns a reference on its mount and on its dentry, so code that replaces one puts
// the old pair. The vfs operations that change directories first check state and permission, then
// call the file system, and touch the dentry cache only after its answer. They rely on the lock
// being recursive, as helpers take it again.
bool is_dir(const struct dentry *d) { return d->d_inode && S_ISDIR(d->d_inode->i_mode); }

// Descends through every mount stacked on the dentry of `p`.
void follow_mounts(struct path *p)
{
    // Loops because the root of a mounted file system can itself be covered by another mount.
    while (d_mountpoint(p->dentry)) {
        struct vfsmount *m = lookup_mnt(p->mnt, p->dentry);
        if (!m)
            break;
        // The new references are taken before the old pair is put, since the old pair may be what
        // keeps the mount and its root reachable.
        struct path next = {mntget(m), dget(m->mnt_root)};
        path_put(p);
        *p = next;
    }
}

void follow_dotdot(struct path *p)
{
    struct vfsmount *root = vfs_root_mount();
    while (true) {
        // At the root of the whole tree ".." stays where it is.
        if (p->mnt == root && p->dentry == root->mnt_root)
            break;
        if (p->dentry != p->mnt->mnt_root) {
            // The parent is pinned before the child is let go, because the child's reference may
            // be the one keeping it alive.
            struct dentry *parent = dget(p->dentry->d_parent);
            dput(p->dentry);
            p->dentry = parent;
            break;
        }
        if (!p->mnt->mnt_parent)
            break;
        // At the root of a mount: ".." is taken in the directory it is mounted on.
        struct path up = {mntget(p->mnt->mnt_parent), dget(p->mnt->mnt_mountpoint)};
        // The loop goes round again, since the mount point may itself be the root of its mount;
        // ".." is then taken from there.
        path_put(p);
        *p = up;
    }
    // The directory reached may have something mounted on it, and the walk must land in what is
    // visible there.
    follow_mounts(p);
}

struct walk {
    unsigned int flags;
    // Shared by nested walks, so links that lead to one another still reach the limit.
    int links;
};

int walk_path(struct walk *w, struct path *cur, const char *name, bool want_parent,
              const char **last, int *last_len);

// A copy of the text of the symlink at `link` (kfree it), or an ERR_PTR.
char *link_text(struct walk *w, struct path *link)
{
    if (++w->links > KX_MAXSYMLINKS)
        return (char *)ERR_PTR(-ELOOP);
    struct inode *inode = link->dentry->d_inode;
    if (!inode->i_op->get_link)
        return (char *)ERR_PTR(-EINVAL);
    struct delayed_call done = {};
    const char *target = inode->i_op->get_link(link->dentry, inode, &done);
    if (IS_ERR(target))
        return (char *)target;
    char *copy = target ? kstrdup(target, GFP_KERNEL) : nullptr;
    // The call may free the target's buffer, so the text is copied first and the target is only
    // tested for null afterwards.
    do_delayed_call(&done);
    if (!target)
        return (char *)ERR_PTR(-ENOENT);
    return copy ? copy : (char *)ERR_PTR(-ENOMEM);
}

// Replaces `cur` (the directory holding the link) with what the link at `link` names.
int follow_link(struct walk *w, struct path *cur, struct path *link)
{
    char *copy = link_text(w, link);
    if (IS_ERR(copy))
        return (int)PTR_ERR(copy);
    unsigned int saved = w->flags;
    // Links met as the last component of the target must be followed too. The flags are restored
    // so the outer name still obeys its caller's choice.
    w->flags |= LOOKUP_FOLLOW;
    // A relative target starts in `cur`, the directory holding the link; an absolute one makes
    // walk_path return to the root.
    int err = *copy ? walk_path(w, cur, copy, false, nullptr, nullptr) : -ENOENT;
    w->flags = saved;
    kfree(copy);
    return err;
}

// On failure `cur` still owns valid references, though perhaps to a place further along, so the
// caller puts it exactly once.
int walk_path(struct walk *w, struct path *cur, const char *name, bool want_parent,
              const char **last, int *last_len)
{
    if (*name == '/') {
        path_put(cur);
        get_root_path(cur);
    }
    while (true) {
        while (*name == '/')
            name++;
        // Reached when no component is left. With want_parent that means a name made of slashes
        // alone, which is reported as ".".
        if (!*name) {
            if (want_parent) {
                *last = ".";
                *last_len = 1;
            }
            return is_dir(cur->dentry) || !want_parent ? 0 : -ENOTDIR;
        }
        const char *end = name;
        while (*end && *end != '/')
            end++;
        int len = (int)(end - name);
        const char *rest = end;
        while (*rest == '/')
            rest++;
        // For "a//b/" the first component is "a" with `rest` at "b/", so it is not the last. "b"
        // is the last, and trailing_slash is set because a slash ends it.
        bool is_last = !*rest;
        bool trailing_slash = is_last && *end == '/';
        if (len > NAME_MAX)
            return -ENAMETOOLONG;
        if (!is_dir(cur->dentry))
            return -ENOTDIR;
        // Search permission is needed on each directory passed, also for "." and "..".
        int err = inode_permission(cur->dentry->d_inode, MAY_EXEC);
        if (err)
            return err;
        // The last component is returned unresolved, as a pointer into the name with a length and
        // no terminator of its own.
        if (is_last && want_parent) {
            *last = name;
            *last_len = len;
            return 0;
        }
        // Advanced before the component is handled, so the `continue` branches below already stand
        // at the next one.
        name = rest;
        if (len == 1 && end[-1] == '.')
            continue;
        if (len == 2 && end[-2] == '.' && end[-1] == '.') {
            follow_dotdot(cur);
            continue;
        }
        struct dentry *child = lookup_child(cur->dentry, end - len, len, w->flags);
        if (IS_ERR(child))
            return (int)PTR_ERR(child);
        struct path next = {mntget(cur->mnt), child};
        follow_mounts(&next);
        // Lookup reports a missing name as a dentry without an inode, not as an error.
        if (!next.dentry->d_inode) {
            path_put(&next);
            return -ENOENT;
        }
        // A link in the middle is always followed. A final one is followed only on request, or
        // when a trailing slash demands a directory.
        if (S_ISLNK(next.dentry->d_inode->i_mode) &&
            (!is_last || trailing_slash || (w->flags & LOOKUP_FOLLOW))) {
            err = follow_link(w, cur, &next);
            // follow_link has already moved `cur`, so only the link's own references are dropped.
            path_put(&next);
            if (err)
                return err;
        } else {
            path_put(cur);
            *cur = next;
        }
        if (is_last && (trailing_slash || (w->flags & LOOKUP_DIRECTORY)) && !is_dir(cur->dentry))
            return -ENOTDIR;
    }
}

int start_walk(const char *name, struct path *path)
{
    if (!name)
        return -EFAULT;
    if (!*name)
        return -ENOENT;
    if (strlen(name) >= KX_PATH_MAX)
        return -ENAMETOOLONG;
    // The walk starts at the root even for a name without a leading slash. Errors from this
    // function leave the caller nothing to put.
    get_root_path(path);
    return path->mnt ? 0 : -ENOENT;
}

bool is_ancestor(struct dentry *ancestor, struct dentry *d)
{
    while (true) {
        // A dentry counts as its own ancestor, so moving a directory directly into itself is
        // caught as well. The climb ends at the root of the dentry tree and does not cross mounts.
        if (d == ancestor)
            return true;
        if (IS_ROOT(d))
            return false;
        d = d->d_parent;
    }
}

int may_delete(struct inode *dir, struct dentry *victim, bool want_dir)
{
    if (!victim->d_inode)
        return -ENOENT;
    int err = inode_permission(dir, MAY_WRITE | MAY_EXEC);
    if (err)
        return err;
    // Unlink and rmdir share this check: rmdir on a file gives -ENOTDIR, unlink on a directory
    // gives -EISDIR.
    if (want_dir && !S_ISDIR(victim->d_inode->i_mode))
        return -ENOTDIR;
    if (!want_dir && S_ISDIR(victim->d_inode->i_mode))
        return -EISDIR;
    if (IS_ROOT(victim) || d_mountpoint(victim))
        return -EBUSY;
    return 0;
}

int may_create(struct inode *dir, struct dentry *child)
{
    if (child->d_inode)
        return -EEXIST;
    // A removed directory can still be held by an open file or a path; the flag keeps new entries
    // out of it.
    if (dir->i_flags & S_DEAD)
        return -ENOENT;
    return inode_permission(dir, MAY_WRITE | MAY_EXEC);
}

// After a file system's create, mkdir, mknod, symlink or link: a name that it failed to make is
// looked up afresh next time, since the file system may have made part of it.
int made(struct dentry *dentry, int err)
{
    if (err && !dentry->d_inode)
        d_drop(dentry);
    return err;
}

} // namespace

struct dentry *lookup_child(struct dentry *dir, const char *name, int len, unsigned int flags)
{
    // Held from the cache search to the file system's answer, so two threads cannot both allocate
    // a dentry for the same name.
    vfs_guard g(vfs_lock());
    struct dentry *d = d_lookup_name(dir, name, len);
    // A cached entry its file system calls stale is dropped, and the name is looked up as if it
    // had not been cached.
    if (d && d->d_op && d->d_op->d_revalidate && !d->d_op->d_revalidate(d, flags)) {
        d_invalidate(d);
        dput(d);
        d = nullptr;
    }
    if (d)
        return d;
    struct inode *inode = dir->d_inode;
    if (!inode || (inode->i_flags & S_DEAD))
        return (struct dentry *)ERR_PTR(-ENOENT);
    if (!inode->i_op->lookup)
        return (struct dentry *)ERR_PTR(-ENOTDIR);
    struct qstr q = QSTR_INIT(name, (u32)len);
    d = d_alloc(dir, &q);
    if (!d)
        return (struct dentry *)ERR_PTR(-ENOMEM);
    struct dentry *res = inode->i_op->lookup(inode, d, flags);
    // Null means the dentry passed in was used, possibly left negative. Otherwise the result is
    // another dentry or an error, and the new one is thrown away.
    if (res) {
        d_drop(d);
        dput(d);
        return res;
    }
    return d;
}

int path_lookupat(const char *name, unsigned int flags, struct path *path)
{
    vfs_guard g(vfs_lock());
    int err = start_walk(name, path);
    if (err)
        return err;
    struct walk w = {flags, 0};
    err = walk_path(&w, path, name, false, nullptr, nullptr);
    if (err)
        path_put(path);
    return err;
}

// On success `last` points into `name`, so it is valid only as long as the caller's string.
int path_parentat(const char *name, struct path *parent, const char **last, int *last_len)
{
    vfs_guard g(vfs_lock());
    int err = start_walk(name, parent);
    if (err)
        return err;
    struct walk w = {LOOKUP_FOLLOW, 0};
    err = walk_path(&w, parent, name, true, last, last_len);
    if (err)
        path_put(parent);
    return err;
}

// Returns 0 when the name is missing, with `parent` and the negative `child` held for the caller;
// 1 when it exists, with `found` held and `parent` put; or a negative error with nothing held.
int path_openat_create(const char *name, int flags, struct path *parent, struct dentry **child,
                       struct path *found)
{
    vfs_guard g(vfs_lock());
    int err = start_walk(name, parent);
    if (err)
        return err;
    struct walk w = {LOOKUP_FOLLOW, 0};
    char *text = nullptr; // the target of the last symlink followed
    while (true) {
        const char *last;
        int len;
        // The walk state is shared by all rounds, so final links add to the same count as those
        // inside the path.
        err = walk_path(&w, parent, text ? text : name, true, &last, &len);
        if (err)
            break;
        bool dots = (len == 1 && last[0] == '.') || (len == 2 && last[0] == '.' && last[1] == '.');
        // Tested before the directory case, so an exclusive create of "." reports -EEXIST rather
        // than -EISDIR.
        if (dots && (flags & O_EXCL)) {
            err = -EEXIST;
            break;
        }
        if (dots || last[len] == '/') { // a directory, or a name that must be one
            err = -EISDIR;
            break;
        }
        struct dentry *d = lookup_child(parent->dentry, last, len, LOOKUP_CREATE);
        if (IS_ERR(d)) {
            err = (int)PTR_ERR(d);
            break;
        }
        if (!d->d_inode) {
            *child = d;
            kfree(text);
            return 0;
        }
        // Comes before any link is followed, so an exclusive create also fails on a symlink whose
        // target is missing.
        if (flags & O_EXCL) {
            dput(d);
            err = -EEXIST;
            break;
        }
        struct path next = {mntget(parent->mnt), d};
        follow_mounts(&next);
        if (S_ISDIR(next.dentry->d_inode->i_mode)) {
            path_put(&next);
            err = -EISDIR; // whatever the access mode: a create never opens a directory
            break;
        }
        // With O_NOFOLLOW the symlink itself is returned as `found`, and the caller has to deal
        // with it.
        if (!S_ISLNK(next.dentry->d_inode->i_mode) || (flags & O_NOFOLLOW)) {
            path_put(parent);
            *found = next;
            kfree(text);
            return 1;
        }
        // A final symlink: what it names is opened, or made when it is missing. A relative
        // target is taken from the link's directory, which `parent` still is.
        char *target = link_text(&w, &next);
        path_put(&next);
        if (IS_ERR(target)) {
            err = (int)PTR_ERR(target);
            break;
        }
        // `last` pointed into the old text, so it is freed only now that the lookup is done.
        kfree(text);
        text = target;
        // An empty text would make walk_path report ".", which would end as -EISDIR.
        if (!*text) {
            err = -ENOENT;
            break;
        }
    }
    kfree(text);
    path_put(parent);
    return err;
}

extern "C" {

int kern_path(const char *name, unsigned int flags, struct path *path)
{
    return path_lookupat(name, flags, path);
}

struct dentry *lookup_one_len(const char *name, struct dentry *base, int len)
{
    if (len <= 0 || len > NAME_MAX)
        return (struct dentry *)ERR_PTR(len <= 0 ? -EACCES : -ENAMETOOLONG);
    for (int i = 0; i < len; i++)
        if (name[i] == '/' || !name[i])
            return (struct dentry *)ERR_PTR(-EACCES);
    return lookup_child(base, name, len, 0);
}

int vfs_create(struct inode *dir, struct dentry *dentry, umode_t mode, bool want_excl)
{
    vfs_guard g(vfs_lock());
    int err = may_create(dir, dentry);
    if (err)
        return err;
    if (!dir->i_op->create)
        return -EACCES;
    // Keeps the permission bits and forces the type to a regular file: 0644 becomes 0100644.
    mode = (mode & S_IALLUGO) | S_IFREG;
    return made(dentry, dir->i_op->create(dir, dentry, mode, want_excl));
}

int vfs_mkdir(struct inode *dir, struct dentry *dentry, umode_t mode)
{
    vfs_guard g(vfs_lock());
    int err = may_create(dir, dentry);
    if (err)
        return err;
    if (!dir->i_op->mkdir)
        return -EPERM;
    // The set-user and set-group bits are masked off while the sticky bit stays, so 07755 becomes
    // 01755.
    return made(dentry, dir->i_op->mkdir(dir, dentry, mode & (S_IRWXUGO | S_ISVTX)));
}

int vfs_mknod(struct inode *dir, struct dentry *dentry, umode_t mode, u32 dev)
{
    vfs_guard g(vfs_lock());
    int err = may_create(dir, dentry);
    if (err)
        return err;
    if (S_ISDIR(mode))
        return -EPERM;
    if (!dir->i_op->mknod)
        return -EPERM;
    return made(dentry, dir->i_op->mknod(dir, dentry, mode, dev));
}

int vfs_symlink(struct inode *dir, struct dentry *dentry, const char *oldname)
{
    vfs_guard g(vfs_lock());
    int err = may_create(dir, dentry);
    if (err)
        return err;
    if (!dir->i_op->symlink)
        return -EPERM;
    return made(dentry, dir->i_op->symlink(dir, dentry, oldname));
}

int vfs_link(struct dentry *old_dentry, struct inode *dir, struct dentry *new_dentry)
{
    vfs_guard g(vfs_lock());
    struct inode *inode = old_dentry->d_inode;
    if (!inode)
        return -ENOENT;
    int err = may_create(dir, new_dentry);
    if (err)
        return err;
    // A directory entry can only refer to an inode of its own file system.
    if (dir->i_sb != inode->i_sb)
        return -EXDEV;
    if (S_ISDIR(inode->i_mode))
        return -EPERM;
    if (!dir->i_op->link)
        return -EPERM;
    // A file whose last name is gone may still be open, but it cannot be given a name again.
    if (inode->i_nlink == 0)
        return -ENOENT;
    return made(new_dentry, dir->i_op->link(old_dentry, dir, new_dentry));
}

int vfs_unlink(struct inode *dir, struct dentry *dentry)
{
    vfs_guard g(vfs_lock());
    int err = may_delete(dir, dentry, false);
    if (err)
        return err;
    if (!dir->i_op->unlink)
        return -EPERM;
    err = dir->i_op->unlink(dir, dentry);
    if (!err)
        d_delete(dentry);
    return err;
}

int vfs_rmdir(struct inode *dir, struct dentry *dentry)
{
    vfs_guard g(vfs_lock());
    int err = may_delete(dir, dentry, true);
    if (err)
        return err;
    if (!dir->i_op->rmdir)
        return -EPERM;
    shrink_dcache_parent(dentry);
    err = dir->i_op->rmdir(dir, dentry);
    if (!err) {
        // Marked before d_delete, which may detach the inode from the dentry.
        dentry->d_inode->i_flags |= S_DEAD;
        d_delete(dentry);
    }
    return err;
}

int vfs_rename(struct inode *old_dir, struct dentry *old_dentry, struct inode *new_dir,
               struct dentry *new_dentry, unsigned int flags)
{
    vfs_guard g(vfs_lock());
    struct inode *source = old_dentry->d_inode;
    struct inode *target = new_dentry->d_inode;
    if (!source)
        return -ENOENT;
    // Both names already refer to one inode, for example as hard links, so the rename succeeds and
    // leaves both in place.
    if (source == target)
        return 0;
    bool dir = S_ISDIR(source->i_mode);
    // `dir` comes from the source itself, so the type test cannot fail here. It matters in the
    // check of the target, which must be of the same kind.
    int err = may_delete(old_dir, old_dentry, dir);
    if (err)
        return err;
    if (!target)
        err = may_create(new_dir, new_dentry);
    else if (flags & RENAME_NOREPLACE)
        err = -EEXIST;
    else
        err = may_delete(new_dir, new_dentry, dir);
    if (err)
        return err;
    // A directory cannot move below itself.
    if (dir && is_ancestor(old_dentry, new_dentry->d_parent))
        return -EINVAL;
    if (!old_dir->i_op->rename)
        return -EPERM;
    if (target && S_ISDIR(target->i_mode))
        shrink_dcache_parent(new_dentry);
    err = old_dir->i_op->rename(old_dir, old_dentry, new_dir, new_dentry, flags);
    if (err)
        return made(new_dentry, err);
    // The replaced directory may still be held elsewhere, so it is closed to new entries, as in
    // vfs_rmdir.
    if (target && S_ISDIR(target->i_mode))
        target->i_flags |= S_DEAD;
    // The cache follows only after the file system has agreed, so a failed rename leaves the old
    // name in place.
    d_move(old_dentry, new_dentry);
    return 0;
}

int vfs_getattr(const struct path *path, struct kstat *stat)
{
    struct inode *inode = path->dentry->d_inode;
    // Fields the file system does not fill in read as zero.
    memset(stat, 0, sizeof(*stat));
    if (inode->i_op->getattr)
        return inode->i_op->getattr(path, stat, STATX_BASIC_STATS, 0);
    generic_fillattr(inode, stat);
    return 0;
}

int notify_change(struct dentry *dentry, struct iattr *attr)
{
    struct inode *inode = dentry->d_inode;
    struct timespec64 now = current_time(inode);
    if ((attr->ia_valid & ATTR_SIZE) && S_ISDIR(inode->i_mode))
        return -EISDIR;
    attr->ia_ctime = now;
    attr->ia_valid |= ATTR_CTIME;
    // Without an explicit time the current one is stored. This edits the caller's structure.
    if (!(attr->ia_valid & ATTR_ATIME_SET))
        attr->ia_atime = now;
    if (!(attr->ia_valid & ATTR_MTIME_SET))
        attr->ia_mtime = now;
    // A size change also counts as a modification; ia_mtime already holds a value from the step
    // above.
    if (attr->ia_valid & ATTR_SIZE)
        attr->ia_valid |= ATTR_MTIME;
    if (inode->i_op->setattr)
        return inode->i_op->setattr(dentry, attr);
    return simple_setattr(dentry, attr);
}

} // extern "C"

EXPORT_SYMBOL(kern_path);
EXPORT_SYMBOL(lookup_one_len);
EXPORT_SYMBOL(vfs_create);
EXPORT_SYMBOL(vfs_mkdir);
EXPORT_SYMBOL(vfs_mknod);
EXPORT_SYMBOL(vfs_symlink);
EXPORT_SYMBOL(vfs_link);
EXPORT_SYMBOL(vfs_unlink);
EXPORT_SYMBOL(vfs_rmdir);
EXPORT_SYMBOL(vfs_rename);
EXPORT_SYMBOL(vfs_getattr);
EXPORT_SYMBOL(notify_change);
