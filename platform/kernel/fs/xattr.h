// Extended attributes: the handlers a super block lists by name prefix, and the dispatch of the
// attribute calls to them and to the inode's listxattr.
#pragma once

#include "platform/kernel/fs/fs.h"

#define XATTR_CREATE 0x1
#define XATTR_REPLACE 0x2
#define XATTR_NAME_MAX 255
#define XATTR_SIZE_MAX 65536
#define XATTR_LIST_MAX 65536
#define XATTR_USER_PREFIX "user."
#define XATTR_TRUSTED_PREFIX "trusted."
#define XATTR_SECURITY_PREFIX "security."

struct xattr_handler {
    const char *name;   // a full name (no prefix), or NULL
    const char *prefix; // "user." and the like
    int flags;
    bool (*list)(struct dentry *dentry);
    int (*get)(const struct xattr_handler *, struct dentry *dentry, struct inode *inode,
               const char *name, void *buffer, size_t size);
    int (*set)(const struct xattr_handler *, struct dentry *dentry, struct inode *inode,
               const char *name, const void *buffer, size_t size, int flags);
};

extern "C" {
// The full name of an attribute whose handler got `name` without its prefix.
const char *xattr_full_name(const struct xattr_handler *handler, const char *name);
// Kernel buffers; results as the getxattr family of system calls.
ssize_t vfs_getxattr(struct dentry *dentry, const char *name, void *value, size_t size);
int vfs_setxattr(struct dentry *dentry, const char *name, const void *value, size_t size,
                 int flags);
ssize_t vfs_listxattr(struct dentry *dentry, char *list, size_t size);
int vfs_removexattr(struct dentry *dentry, const char *name);
}
