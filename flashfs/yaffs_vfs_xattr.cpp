// Extended attribute handlers of the flash file system: "user.", "trusted." and "security."
// names go whole to the core's attribute calls.
#include "flashfs/yaffs_trace.h"
#include "flashfs/yaffs_vfs.h"
#include "platform/kernel/fs/xattr.h"

namespace {

// Passes attribute reads and writes from the platform's extended attribute layer to the flash file
// system's core. The three handlers differ only in their prefix and share one get and one set
// function. Both rebuild the full name, find the object behind the inode and call the core under
// the device's gross lock. A get hands back the core's result unchanged.
int yaffs_getxattr(const struct xattr_handler *handler, struct dentry *, struct inode *inode,
                   const char *name, void *buff, size_t size)
{
    // The platform passes the name without the handler's prefix: "size" under the user handler
    // becomes "user.size" again here.
    name = xattr_full_name(handler, name);
    struct yaffs_obj *obj = yaffs_inode_to_obj(inode);
    struct yaffs_dev *dev = obj->my_dev;
    yaffs_trace(YAFFS_TRACE_OS, "yaffs_getxattr \"%s\" from object %d", name, (int)obj->obj_id);
    yaffs_gross_lock(dev);
    int error = yaffs_get_xattrib(obj, name, buff, (int)size);
    yaffs_gross_unlock(dev);
    yaffs_trace(YAFFS_TRACE_OS, "yaffs_getxattr done returning %d", error);
    return error;
}

int yaffs_setxattr(const struct xattr_handler *handler, struct dentry *, struct inode *inode,
                   const char *name, const void *value, size_t size, int flags)
{
    name = xattr_full_name(handler, name);
    struct yaffs_obj *obj = yaffs_inode_to_obj(inode);
    struct yaffs_dev *dev = obj->my_dev;
    yaffs_trace(YAFFS_TRACE_OS, "yaffs_setxattr of object %d", (int)obj->obj_id);
    yaffs_gross_lock(dev);
    // The platform removes an attribute as a set without a value.
    int result = value ? yaffs_set_xattrib(obj, name, value, (int)size, flags)
                       : yaffs_remove_xattrib(obj, name);
    yaffs_gross_unlock(dev);
    // A positive result of the core is folded into 0; a negative error code goes through.
    int error = result < 0 ? result : 0;
    yaffs_trace(YAFFS_TRACE_OS, "yaffs_setxattr done returning %d", error);
    return error;
}

const struct xattr_handler yaffs_xattr_user_handler = {
    nullptr, XATTR_USER_PREFIX, 0, nullptr, yaffs_getxattr, yaffs_setxattr};
const struct xattr_handler yaffs_xattr_trusted_handler = {
    nullptr, XATTR_TRUSTED_PREFIX, 0, nullptr, yaffs_getxattr, yaffs_setxattr};
const struct xattr_handler yaffs_xattr_security_handler = {
    nullptr, XATTR_SECURITY_PREFIX, 0, nullptr, yaffs_getxattr, yaffs_setxattr};

} // namespace

// The platform walks this list up to the closing null, so a new handler goes before it.
const struct xattr_handler *yaffs_xattr_handlers[] = {
    &yaffs_xattr_user_handler,
    &yaffs_xattr_trusted_handler,
    &yaffs_xattr_security_handler,
    nullptr,
};
