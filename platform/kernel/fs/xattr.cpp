// Extended attribute calls: permission checks, the handler of the name's prefix, and removal as a
// set without a value (XATTR_REPLACE), as the platform's generic handler dispatch does.
#include "platform/kernel/fs/xattr.h"

#include <cstring>

#include "platform/kernel/export.h"
#include "platform/kernel/fs/cred.h"
#include "platform/kernel/fs/internal.h"

namespace {

// Carries out get, set, list and remove of extended attributes on the inode behind a dentry. Get,
// set and remove go through checked_handler, which tests the name's length, then the caller's
// rights in that namespace, and then takes the first entry of the super block's null-terminated
// s_xattr array that matches the name. A handler matched by prefix receives the rest of the name
// as a pointer into the caller's own string, not a copy. Listing involves no name and goes
// straight to the inode's listxattr.
const struct xattr_handler *find_handler(struct super_block *sb, const char **name)
{
    if (!sb->s_xattr)
        return nullptr;
    for (const struct xattr_handler **h = sb->s_xattr; *h; h++) {
        const struct xattr_handler *x = *h;
        if (x->name) {
            if (!strcmp(*name, x->name))
                return x;
            continue;
        }
        size_t n = strlen(x->prefix);
        if (!strncmp(*name, x->prefix, n)) {
            *name += n;
            return x;
        }
    }
    return nullptr;
}

// Who may read or change an attribute of the given namespace.
int xattr_permission(struct inode *inode, const char *name, int mask)
{
    if (!strncmp(name, XATTR_TRUSTED_PREFIX, strlen(XATTR_TRUSTED_PREFIX)))
        return capable(CAP_SYS_ADMIN) ? 0 : -EPERM;
    if (!strncmp(name, XATTR_USER_PREFIX, strlen(XATTR_USER_PREFIX))) {
        // User attributes are limited to regular files and directories. On other inodes a write is
        // refused with -EPERM, while a read answers -ENODATA, as if the attribute were merely
        // missing.
        if (!S_ISREG(inode->i_mode) && !S_ISDIR(inode->i_mode))
            return mask & MAY_WRITE ? -EPERM : -ENODATA;
    }
    if ((mask & MAY_WRITE) && sb_rdonly(inode->i_sb))
        return -EROFS;
    // Comes after the read-only test, so writing a security attribute still gives -EROFS on a
    // read-only file system; apart from that, the inode's mode bits have no say here.
    if (!strncmp(name, XATTR_SECURITY_PREFIX, strlen(XATTR_SECURITY_PREFIX)))
        return 0;
    return inode_permission(inode, mask);
}

// Accepts 1 to 255 bytes, the terminator not counted.
int check_name(const char *name)
{
    size_t n = strlen(name);
    if (!n || n > XATTR_NAME_MAX)
        return -ERANGE;
    return 0;
}

} // namespace

extern "C" {

// Steps back over the prefix that find_handler skipped: for "user.note" the "user." handler got
// "note", and 5 bytes before it the full name begins. This works only with the very pointer the
// handler was given, since a copy has no prefix in front of it.
const char *xattr_full_name(const struct xattr_handler *handler, const char *name)
{
    size_t prefix_len = strlen(handler->prefix ? handler->prefix : handler->name);
    return name - prefix_len;
}

// The handler of `name` on the inode's super block after the name and permission checks; *rest
// is the name after the handler's prefix. An error pointer when a check fails.
static const struct xattr_handler *checked_handler(struct inode *inode, const char *name, int mask,
                                                   const char **rest)
{
    int err = check_name(name);
    if (!err)
        err = xattr_permission(inode, name, mask);
    if (err)
        return (const struct xattr_handler *)ERR_PTR(err);
    *rest = name;
    // No match gives null, which IS_ERR does not catch, so callers test for both and turn null
    // into -EOPNOTSUPP.
    return find_handler(inode->i_sb, rest);
}

ssize_t vfs_getxattr(struct dentry *dentry, const char *name, void *value, size_t size)
{
    struct inode *inode = d_inode(dentry);
    const char *rest = name;
    const struct xattr_handler *h = checked_handler(inode, name, MAY_READ, &rest);
    if (IS_ERR(h))
        return PTR_ERR(h);
    if (!h || !h->get)
        return -EOPNOTSUPP;
    // An oversized buffer is harmless on reading, so the size is capped; vfs_setxattr refuses the
    // same size with -E2BIG.
    if (size > XATTR_SIZE_MAX)
        size = XATTR_SIZE_MAX;
    return h->get(h, dentry, inode, rest, size ? value : nullptr, size);
}

int vfs_setxattr(struct dentry *dentry, const char *name, const void *value, size_t size,
                 int flags)
{
    struct inode *inode = d_inode(dentry);
    if (flags & ~(XATTR_CREATE | XATTR_REPLACE))
        return -EINVAL;
    if (size > XATTR_SIZE_MAX)
        return -E2BIG;
    const char *rest = name;
    const struct xattr_handler *h = checked_handler(inode, name, MAY_WRITE, &rest);
    if (IS_ERR(h))
        return (int)PTR_ERR(h);
    if (!h || !h->set)
        return -EOPNOTSUPP;
    // A null value is how vfs_removexattr asks the same set callback for removal, so null must not
    // reach it from here.
    if (!value)
        value = ""; // an empty value is still a value
    return h->set(h, dentry, inode, rest, value, size, flags);
}

ssize_t vfs_listxattr(struct dentry *dentry, char *list, size_t size)
{
    struct inode *inode = d_inode(dentry);
    if (!inode->i_op->listxattr)
        return -EOPNOTSUPP;
    if (size > XATTR_LIST_MAX)
        size = XATTR_LIST_MAX;
    return inode->i_op->listxattr(dentry, size ? list : nullptr, size);
}

int vfs_removexattr(struct dentry *dentry, const char *name)
{
    struct inode *inode = d_inode(dentry);
    const char *rest = name;
    const struct xattr_handler *h = checked_handler(inode, name, MAY_WRITE, &rest);
    if (IS_ERR(h))
        return (int)PTR_ERR(h);
    if (!h || !h->set)
        return -EOPNOTSUPP;
    return h->set(h, dentry, inode, rest, nullptr, 0, XATTR_REPLACE);
}

} // extern "C"

EXPORT_SYMBOL(xattr_full_name);
EXPORT_SYMBOL(vfs_getxattr);
EXPORT_SYMBOL(vfs_setxattr);
EXPORT_SYMBOL(vfs_listxattr);
EXPORT_SYMBOL(vfs_removexattr);
