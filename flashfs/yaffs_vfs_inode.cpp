// Inodes of the flash file system: binding inodes to objects, the name operations of directories
// (lookup, create, link, unlink, rename), attributes, symlinks and the file-handle export.
#include <cstring>

#include "flashfs/yaffs_trace.h"
#include "flashfs/yaffs_vfs.h"
#include "platform/kernel/fs/cred.h"
#include "platform/kernel/fs/exportfs.h"
#include "platform/kernel/fs/pagemap.h"
#include "platform/kernel/slab.h"

namespace {

// Stamps the in-memory directory inode only. Callers run it once the name operation has succeeded,
// so a failed one leaves the directory's times as they were.
void dir_times_now(struct inode *dir)
{
    dir->i_mtime = dir->i_ctime = current_time(dir);
}

// A missing name is not an error: d_add with a null inode records a negative dentry, so the VFS
// can answer the next lookup of that name without coming here. Returning null tells the VFS to go
// on with the dentry it passed in.
struct dentry *yaffs_lookup(struct inode *dir, struct dentry *dentry, unsigned int)
{
    struct yaffs_dev *dev = yaffs_inode_to_dev(dir);
    yaffs_gross_lock(dev);
    yaffs_trace(YAFFS_TRACE_OS, "yaffs_lookup for %d:%s", (int)yaffs_inode_to_obj(dir)->obj_id,
                dentry->d_name.name);
    struct yaffs_obj *obj = yaffs_find_by_name(yaffs_inode_to_obj(dir), dentry->d_name.name);
    // The inode is keyed by the obj_id of the object returned here, which need not be the entry
    // found under the name. Names that resolve to the same object therefore share one inode.
    obj = yaffs_get_equivalent_obj(obj);
    // The lock has to go before yaffs_get_inode, because yaffs_iget takes it again for a new inode
    // and the mutex is not recursive.
    yaffs_gross_unlock(dev);
    struct inode *inode = nullptr;
    if (obj) {
        yaffs_trace(YAFFS_TRACE_OS, "yaffs_lookup found %d", (int)obj->obj_id);
        inode = yaffs_get_inode(dir->i_sb, (int)obj->yst_mode, 0, obj);
    } else {
        yaffs_trace(YAFFS_TRACE_OS, "yaffs_lookup not found");
    }
    d_add(dentry, inode);
    return nullptr;
}

// Common creation path for files, directories and special nodes. yaffs_create and yaffs_mkdir come
// through here with their type bits added and rdev 0; the S_IFMT bits of mode then choose the
// object to make.
int yaffs_mknod(struct inode *dir, struct dentry *dentry, umode_t mode, u32 rdev)
{
    struct yaffs_obj *parent = yaffs_inode_to_obj(dir);
    struct yaffs_dev *dev = yaffs_inode_to_dev(dir);
    u32 uid = from_kuid(&init_user_ns, current_fsuid());
    u32 gid;
    // A set-group-ID directory passes on its own group instead of the caller's. New subdirectories
    // also get the bit, so the rule carries on down the tree: under a directory with gid 50, a
    // mkdir by a user of group 100 yields gid 50 with S_ISGID set.
    if (dir->i_mode & S_ISGID) {
        gid = i_gid_read(dir);
        if (S_ISDIR(mode))
            mode |= S_ISGID;
    } else {
        gid = from_kgid(&init_user_ns, current_fsgid());
    }
    if (!parent) {
        yaffs_trace(YAFFS_TRACE_OS, "yaffs_mknod: could not get parent object");
        return -EPERM;
    }
    yaffs_trace(YAFFS_TRACE_OS, "yaffs_mknod: parent object %d type %d", (int)parent->obj_id,
                (int)parent->variant_type);
    yaffs_trace(YAFFS_TRACE_OS, "yaffs_mknod: making oject for %s, mode %x dev %x",
                dentry->d_name.name, (unsigned)mode, (unsigned)rdev);
    struct yaffs_obj *obj = nullptr;
    yaffs_gross_lock(dev);
    switch (mode & S_IFMT) {
    case S_IFREG:
        yaffs_trace(YAFFS_TRACE_OS, "yaffs_mknod: making file");
        obj = yaffs_create_file(parent, dentry->d_name.name, mode, uid, gid);
        break;
    case S_IFDIR:
        yaffs_trace(YAFFS_TRACE_OS, "yaffs_mknod: making directory");
        obj = yaffs_create_dir(parent, dentry->d_name.name, mode, uid, gid);
        break;
    // No object is made for this type, so obj stays null and the call ends in the failure path
    // below. A symlink needs its target string, which only yaffs_symlink receives.
    case S_IFLNK:
        yaffs_trace(YAFFS_TRACE_OS, "yaffs_mknod: making symlink");
        break;
    default:
        yaffs_trace(YAFFS_TRACE_OS, "yaffs_mknod: making special");
        // The device number is packed into 16 bits, major in the high byte and minor in the low
        // one: major 4, minor 64 becomes 0x0440. yaffs_fill_inode unpacks the same layout, so the
        // two must change together. The packing holds for majors and minors up to 255.
        obj = yaffs_create_special(parent, dentry->d_name.name, mode, uid, gid,
                                   (u16)((MAJOR(rdev) << 8) | MINOR(rdev)));
        break;
    }
    // Released before yaffs_get_inode, which may take the lock itself.
    yaffs_gross_unlock(dev);
    if (!obj) {
        yaffs_trace(YAFFS_TRACE_OS, "yaffs_mknod failed making object");
        return yaffs_write_error(dev, -ENOMEM);
    }
    struct inode *inode = yaffs_get_inode(dir->i_sb, mode, (int)rdev, obj);
    if (!inode)
        return -ENOMEM;
    // The dentry takes over the reference that yaffs_get_inode returned, so no iput follows.
    d_instantiate(dentry, inode);
    dir_times_now(dir);
    yaffs_trace(YAFFS_TRACE_OS, "yaffs_mknod created object %d count = %d", (int)obj->obj_id,
                inode->i_count);
    yaffs_gross_lock(dev);
    // Copies the parent object's state back into the directory inode, so that its size and link
    // count reflect the new entry. The times are replaced by the object's as well. The lock is
    // needed because yaffs_fill_inode reads and writes the object.
    yaffs_fill_inode(dir, parent);
    yaffs_gross_unlock(dev);
    return 0;
}

int yaffs_create(struct inode *dir, struct dentry *dentry, umode_t mode, bool)
{
    yaffs_trace(YAFFS_TRACE_OS, "yaffs_create");
    // The type bits are added here because yaffs_mknod chooses the kind of object from them.
    return yaffs_mknod(dir, dentry, mode | S_IFREG, 0);
}

int yaffs_mkdir(struct inode *dir, struct dentry *dentry, umode_t mode)
{
    yaffs_trace(YAFFS_TRACE_OS, "yaffs_mkdir");
    return yaffs_mknod(dir, dentry, mode | S_IFDIR, 0);
}

// Unlike yaffs_mknod, this works out the group without touching the mode: a link's mode is fixed
// at S_IFLNK with all permissions, so S_ISGID is not passed on.
int yaffs_symlink(struct inode *dir, struct dentry *dentry, const char *symname)
{
    struct yaffs_dev *dev = yaffs_inode_to_dev(dir);
    u32 uid = from_kuid(&init_user_ns, current_fsuid());
    u32 gid = (dir->i_mode & S_ISGID) ? i_gid_read(dir) : from_kgid(&init_user_ns, current_fsgid());
    yaffs_trace(YAFFS_TRACE_OS, "yaffs_symlink");
    // Scanning at most one byte beyond the limit is enough to tell a name that is too long from
    // one that just fits: exactly YAFFS_MAX_NAME_LENGTH characters pass, one more fails. The
    // target string is checked the same way, both before the lock is taken.
    if (strnlen(dentry->d_name.name, YAFFS_MAX_NAME_LENGTH + 1) > YAFFS_MAX_NAME_LENGTH)
        return -ENAMETOOLONG;
    if (strnlen(symname, YAFFS_MAX_ALIAS_LENGTH + 1) > YAFFS_MAX_ALIAS_LENGTH)
        return -ENAMETOOLONG;
    yaffs_gross_lock(dev);
    struct yaffs_obj *obj = yaffs_create_symlink(yaffs_inode_to_obj(dir), dentry->d_name.name,
                                                 S_IFLNK | S_IRWXUGO, uid, gid, symname);
    yaffs_gross_unlock(dev);
    if (!obj) {
        yaffs_trace(YAFFS_TRACE_OS, "symlink not created");
        return yaffs_write_error(dev, -ENOMEM);
    }
    struct inode *inode = yaffs_get_inode(dir->i_sb, (int)obj->yst_mode, 0, obj);
    if (!inode)
        return -ENOMEM;
    d_instantiate(dentry, inode);
    dir_times_now(dir);
    yaffs_trace(YAFFS_TRACE_OS, "symlink created OK");
    return 0;
}

// Adds a second name for an existing inode. A directory is refused by leaving link null, which
// gives the same -EPERM as a link that yaffs_link_obj could not make.
int yaffs_link(struct dentry *old_dentry, struct inode *dir, struct dentry *dentry)
{
    struct inode *inode = d_inode(old_dentry);
    struct yaffs_dev *dev = yaffs_inode_to_dev(inode);
    struct yaffs_obj *link = nullptr;
    yaffs_trace(YAFFS_TRACE_OS, "yaffs_link");
    yaffs_gross_lock(dev);
    if (!S_ISDIR(inode->i_mode))
        link = yaffs_link_obj(yaffs_inode_to_obj(dir), dentry->d_name.name,
                              yaffs_inode_to_obj(inode));
    if (link) {
        // The count is read back from the object instead of being incremented, so the inode cannot
        // drift from what the object layer holds.
        set_nlink(inode, (u32)yaffs_get_obj_link_count(yaffs_inode_to_obj(inode)));
        d_instantiate(dentry, inode);
        // d_instantiate takes over one reference, but the old dentry still owns the existing one.
        // Without this extra hold, dropping both dentries would release the inode once too often.
        ihold(inode);
        yaffs_trace(YAFFS_TRACE_OS, "yaffs_link link count %d i_count %d", (int)inode->i_nlink,
                    inode->i_count);
    }
    yaffs_gross_unlock(dev);
    if (!link)
        return -EPERM;
    dir_times_now(dir);
    return 0;
}

// Serves rmdir as well as unlink, see yaffs_dir_inode_operations. That is why a refusal by
// yaffs_unlinker is reported as -ENOTEMPTY, whatever the kind of object.
int yaffs_unlink(struct inode *dir, struct dentry *dentry)
{
    struct yaffs_dev *dev = yaffs_inode_to_dev(dir);
    yaffs_trace(YAFFS_TRACE_OS, "yaffs_unlink %d:%s", (int)dir->i_ino, dentry->d_name.name);
    yaffs_gross_lock(dev);
    int ret = yaffs_unlinker(yaffs_inode_to_obj(dir), dentry->d_name.name);
    if (ret == YAFFS_OK) {
        struct inode *inode = d_inode(dentry);
        // When this brings the count to zero, yaffs_evict_inode deletes the object after the last
        // reference is gone, so a file that is still open keeps its inode until it is closed.
        drop_nlink(inode);
        dir->i_version++;
        mark_inode_dirty(inode);
    }
    yaffs_gross_unlock(dev);
    if (ret != YAFFS_OK)
        return -ENOTEMPTY;
    dir_times_now(dir);
    return 0;
}

int yaffs_rename(struct inode *old_dir, struct dentry *old_dentry, struct inode *new_dir,
                 struct dentry *new_dentry, unsigned int flags)
{
    yaffs_trace(YAFFS_TRACE_OS, "yaffs_rename");
    // Exchange and whiteout renames are refused. RENAME_NOREPLACE needs no work here, since the
    // VFS has already rejected an existing target before it calls this method.
    if (flags & ~(unsigned)RENAME_NOREPLACE)
        return -EINVAL;
    struct yaffs_dev *dev = yaffs_inode_to_dev(old_dir);
    int ret = YAFFS_FAIL;
    yaffs_gross_lock(dev);
    // The target has to be looked up before the rename, because afterwards the new name belongs to
    // the moved object.
    struct yaffs_obj *target = yaffs_find_by_name(yaffs_inode_to_obj(new_dir),
                                                  new_dentry->d_name.name);
    // A directory may be replaced only while it has no children. Otherwise ret keeps its initial
    // YAFFS_FAIL and the call ends with -ENOTEMPTY without anything being moved.
    if (target && target->variant_type == YAFFS_OBJECT_TYPE_DIRECTORY &&
        !list_empty(&target->variant.dir_variant.children)) {
        yaffs_trace(YAFFS_TRACE_OS, "target is non-empty dir");
    } else {
        yaffs_trace(YAFFS_TRACE_OS, "calling yaffs_rename_obj");
        ret = yaffs_rename_obj(yaffs_inode_to_obj(old_dir), old_dentry->d_name.name,
                               yaffs_inode_to_obj(new_dir), new_dentry->d_name.name);
    }
    yaffs_gross_unlock(dev);
    if (ret != YAFFS_OK)
        return -ENOTEMPTY;
    // The lock is gone and the rename may have done away with the old object, so target is only
    // tested for null here and must not be dereferenced. Lowering the replaced inode's link count
    // lets yaffs_evict_inode delete its object once unused.
    if (target && d_inode(new_dentry)) {
        drop_nlink(d_inode(new_dentry));
        mark_inode_dirty(d_inode(new_dentry));
    }
    dir_times_now(old_dir);
    // A rename within one directory needs a single stamp.
    if (new_dir != old_dir)
        dir_times_now(new_dir);
    return 0;
}

// The alias is a heap string that belongs to this method. It is copied out after the lock is
// dropped, since writing to user memory can fault and sleep, and is then freed whether or not the
// copy worked.
int yaffs_readlink(struct dentry *dentry, char __user *buffer, int buflen)
{
    struct yaffs_dev *dev = yaffs_inode_to_dev(d_inode(dentry));
    yaffs_gross_lock(dev);
    char *alias = yaffs_get_symlink_alias(yaffs_inode_to_obj(d_inode(dentry)));
    yaffs_gross_unlock(dev);
    if (!alias)
        return -ENOMEM;
    int ret = readlink_copy(buffer, buflen, alias);
    kfree(alias);
    return ret;
}

const char *yaffs_get_link(struct dentry *dentry, struct inode *inode, struct delayed_call *done)
{
    // A null dentry means the VFS is walking the path in RCU mode, where sleeping is forbidden.
    // Taking the gross lock may sleep, so -ECHILD asks for a retry in the ordinary mode.
    if (!dentry)
        return (const char *)ERR_PTR(-ECHILD);
    struct yaffs_dev *dev = yaffs_inode_to_dev(inode);
    yaffs_gross_lock(dev);
    char *alias = yaffs_get_symlink_alias(yaffs_inode_to_obj(inode));
    yaffs_gross_unlock(dev);
    if (!alias)
        return (const char *)ERR_PTR(-ENOMEM);
    // Ownership of the string passes to the delayed call: the VFS still reads it after this return
    // and has kfree_link free it when the walk is done. Freeing it here would leave the caller
    // with a dangling pointer.
    set_delayed_call(done, kfree_link, alias);
    return alias;
}

// Callback with which the generic handle helpers turn a decoded inode number into an inode. The
// generation is ignored, so the object number alone decides the match.
struct inode *yaffs2_nfs_get_inode(struct super_block *sb, u64 ino, u32)
{
    return yaffs_iget(sb, (u32)ino);
}

struct dentry *yaffs2_fh_to_dentry(struct super_block *sb, struct fid *fid, int fh_len,
                                   int fh_type)
{
    return generic_fh_to_dentry(sb, fid, fh_len, fh_type, yaffs2_nfs_get_inode);
}

struct dentry *yaffs2_fh_to_parent(struct super_block *sb, struct fid *fid, int fh_len,
                                   int fh_type)
{
    return generic_fh_to_parent(sb, fid, fh_len, fh_type, yaffs2_nfs_get_inode);
}

// Lets the export code connect a dentry that was found by handle to its directory, going by the
// object's parent pointer. An object without a parent gives -ENOENT.
struct dentry *yaffs2_get_parent(struct dentry *dentry)
{
    struct super_block *sb = dentry->d_sb;
    struct yaffs_dev *dev = yaffs_super_to_dev(sb);
    struct yaffs_obj *d_obj = yaffs_inode_to_obj(d_inode(dentry));
    struct yaffs_obj *parent_obj = d_obj ? d_obj->parent : nullptr;
    if (!parent_obj)
        return (struct dentry *)ERR_PTR(-ENOENT);
    yaffs_gross_lock(dev);
    int ino = yaffs_get_obj_inode(parent_obj);
    // Dropped before yaffs_iget, which takes the lock for an inode that is not yet cached.
    yaffs_gross_unlock(dev);
    struct inode *inode = yaffs_iget(sb, (u32)ino);
    if (IS_ERR(inode))
        return (struct dentry *)inode;
    struct dentry *parent = d_obtain_alias(inode);
    if (IS_ERR(parent))
        return (struct dentry *)ERR_PTR(-ENOMEM); // d_obtain_alias has released the inode
    return parent;
}

} // namespace

// Works in a fixed order: check permission, make sure of flash space, change the inode, then store
// the attributes in the object. The lock is taken separately for the space check and the store,
// not held across both.
int yaffs_setattr(struct dentry *dentry, struct iattr *attr)
{
    struct inode *inode = d_inode(dentry);
    struct yaffs_dev *dev = yaffs_inode_to_dev(inode);
    yaffs_trace(YAFFS_TRACE_OS, "yaffs_setattr of object %d",
                (int)yaffs_inode_to_obj(inode)->obj_id);
    int error = setattr_prepare(dentry, attr);
    if (!error) {
        // The header rewrite (and for a size change a cut chunk or a hole mark) must be able to
        // reach the flash before anything changes: a change that cannot be stored fails whole.
        yaffs_gross_lock(dev);
        // Garbage collection gets its chance before the space check, so that chunks it frees can
        // count.
        yaffs_check_gc(dev, 0);
        // A chmod asks for one chunk, the header; a truncate asks for two, the second for the data
        // or hole mark.
        if (!yaffs_can_alloc_now(dev, (attr->ia_valid & ATTR_SIZE) ? 2 : 1))
            error = -ENOSPC;
        yaffs_gross_unlock(dev);
    }
    if (!error) {
        setattr_copy(inode, attr);
        yaffs_trace(YAFFS_TRACE_OS, "inode_setattr called");
        if (attr->ia_valid & ATTR_SIZE) {
            // Sets i_size and drops cached pages beyond the new end. It must precede the next
            // line, which derives the block count from i_size.
            truncate_setsize(inode, attr->ia_size);
            // Rounds up to 512-byte sectors: 0 bytes give 0, 512 give 1 and 513 give 2.
            // yaffs_fill_inode uses the same formula.
            inode->i_blocks = (u64)(inode->i_size + 511) >> 9;
            yaffs_trace(YAFFS_TRACE_OS, "resize to %d(%x)", (int)attr->ia_size,
                        (unsigned)attr->ia_size);
        }
        yaffs_gross_lock(dev);
        int result = yaffs_set_attribs(yaffs_inode_to_obj(inode), attr);
        yaffs_gross_unlock(dev);
        if (result != 1)
            error = -EPERM;
    }
    yaffs_trace(YAFFS_TRACE_OS, "yaffs_setattr done returning %d", error);
    return error;
}

// Despite its name, error carries whatever yaffs_list_xattrib returns, which by the listxattr
// convention is a length on success and a negative code on failure. The device is taken from the
// object, so the inode must already be bound to one.
ssize_t yaffs_listxattr(struct dentry *dentry, char *buff, size_t size)
{
    struct inode *inode = d_inode(dentry);
    struct yaffs_obj *obj = yaffs_inode_to_obj(inode);
    struct yaffs_dev *dev = obj->my_dev;
    yaffs_trace(YAFFS_TRACE_OS, "yaffs_listxattr of object %d", (int)obj->obj_id);
    yaffs_gross_lock(dev);
    int error = yaffs_list_xattrib(obj, buff, (int)size);
    yaffs_gross_unlock(dev);
    yaffs_trace(YAFFS_TRACE_OS, "yaffs_listxattr done returning %d", error);
    return error;
}

// Loads an inode from its object and ties the two together. yaffs_mknod and yaffs_iget call it
// with the gross lock held, which it relies on because it also corrects the object's mode. With a
// null inode or object it changes nothing.
void yaffs_fill_inode(struct inode *inode, struct yaffs_obj *obj)
{
    if (!inode || !obj) {
        yaffs_trace(YAFFS_TRACE_OS, "yaffs_fill_inode invalid parameters");
        return;
    }
    // The mode's type follows the object's variant.
    switch (obj->variant_type) {
    case YAFFS_OBJECT_TYPE_FILE:
        // Only the type bits are replaced and the permissions survive: a file object stored with
        // mode 0644 and no type becomes 0100644.
        obj->yst_mode = (obj->yst_mode & ~S_IFMT) | S_IFREG;
        break;
    case YAFFS_OBJECT_TYPE_SYMLINK:
        obj->yst_mode = (obj->yst_mode & ~S_IFMT) | S_IFLNK;
        break;
    case YAFFS_OBJECT_TYPE_DIRECTORY:
        obj->yst_mode = (obj->yst_mode & ~S_IFMT) | S_IFDIR;
        break;
    // Other variants keep the stored type bits, which are what tells a FIFO from a device node in
    // the switch further down.
    default:
        break;
    }
    // Reads do not update the access time, which spares the flash a write for each of them.
    inode->i_flags |= S_NOATIME;
    // Inode number and object id are the same value; yaffs_iget depends on this when it searches
    // for the object by ino.
    inode->i_ino = obj->obj_id;
    inode->i_mode = (umode_t)obj->yst_mode;
    i_uid_write(inode, obj->yst_uid);
    i_gid_write(inode, obj->yst_gid);
    // Undoes the packing in yaffs_mknod: 0x0440 gives major 4 and minor 64.
    u32 rdev = obj->yst_rdev & 0xffff;
    inode->i_rdev = MKDEV((rdev >> 8) & 0xff, rdev & 0xff);
    inode->i_atime = {(s64)obj->yst_atime, 0};
    inode->i_mtime = {(s64)obj->yst_mtime, 0};
    inode->i_ctime = {(s64)obj->yst_ctime, 0};
    inode->i_size = yaffs_get_obj_length(obj);
    inode->i_blocks = (u64)(inode->i_size + 511) >> 9;
    set_nlink(inode, (u32)yaffs_get_obj_link_count(obj));
    yaffs_trace(YAFFS_TRACE_OS, "yaffs_fill_inode mode %x uid %d gid %d size %lld count %d",
                (unsigned)inode->i_mode, (int)inode->i_uid, (int)inode->i_gid,
                (long long)inode->i_size, inode->i_count);
    // The type bits select the operation tables. Only regular files get address-space operations
    // here, as their data goes through the page cache.
    switch (inode->i_mode & S_IFMT) {
    case S_IFREG:
        inode->i_op = &yaffs_file_inode_operations;
        inode->i_fop = &yaffs_file_operations;
        inode->i_mapping->a_ops = &yaffs_file_address_operations;
        break;
    case S_IFDIR:
        inode->i_op = &yaffs_dir_inode_operations;
        inode->i_fop = &yaffs_dir_operations;
        break;
    case S_IFLNK:
        inode->i_op = &yaffs_symlink_inode_operations;
        break;
    default:
        // Device nodes and FIFOs keep their mode, owner and times on the flash like files do.
        inode->i_op = &yaffs_file_inode_operations;
        // Installs the kernel's own file operations for the device, FIFO or socket; the inode
        // operations set above still handle its attributes.
        init_special_inode(inode, inode->i_mode, inode->i_rdev);
        break;
    }
    // The link runs both ways, and yaffs_evict_inode clears both ends.
    inode->i_private = obj;
    obj->my_inode = inode;
}

// Returns a referenced inode, or an error pointer rather than null. A cached inode comes back as
// it is; a new one is filled from the object with that number.
struct inode *yaffs_iget(struct super_block *sb, u32 ino)
{
    struct yaffs_dev *dev = yaffs_super_to_dev(sb);
    yaffs_trace(YAFFS_TRACE_OS, "yaffs_iget for %lu", (unsigned long)ino);
    // Must be called without the gross lock. iget_locked can wait for another thread that is still
    // filling or evicting the same inode, and that thread needs the gross lock to finish.
    struct inode *inode = iget_locked(sb, ino);
    if (!inode)
        return (struct inode *)ERR_PTR(-ENOMEM);
    if (!(inode->i_state & I_NEW))
        return inode;
    yaffs_gross_lock(dev);
    struct yaffs_obj *obj = yaffs_find_by_number(dev, ino);
    yaffs_fill_inode(inode, obj);
    yaffs_gross_unlock(dev);
    // Wakes the threads waiting for this inode, so it has to come after the fill; earlier, they
    // would see an inode without operations or object.
    unlock_new_inode(inode);
    return inode;
}

// The mode and device arguments are ignored, since yaffs_fill_inode takes both from the object.
// Failures come back as null, unlike the error pointers of yaffs_iget, so callers test for null.
struct inode *yaffs_get_inode(struct super_block *sb, int, int, struct yaffs_obj *obj)
{
    if (!sb) {
        yaffs_trace(YAFFS_TRACE_OS, "yaffs_get_inode for NULL super_block!!");
        return nullptr;
    }
    if (!obj) {
        yaffs_trace(YAFFS_TRACE_OS, "yaffs_get_inode for NULL object!!");
        return nullptr;
    }
    yaffs_trace(YAFFS_TRACE_OS, "yaffs_get_inode for object %d", (int)obj->obj_id);
    struct inode *inode = yaffs_iget(sb, obj->obj_id);
    return IS_ERR(inode) ? nullptr : inode;
}

// Runs when the last reference to an inode is gone. An inode without links takes its object with
// it; one that still has links is merely unbound, and a later yaffs_iget builds it anew.
void yaffs_evict_inode(struct inode *inode)
{
    struct yaffs_obj *obj = yaffs_inode_to_obj(inode);
    yaffs_trace(YAFFS_TRACE_OS, "yaffs_evict_inode: ino %d, count %d %s", (int)inode->i_ino,
                inode->i_count, obj ? "object exists" : "null object");
    // Decided before the inode is torn down. A bad inode is excluded because its link count says
    // nothing about the object.
    bool deleteme = !inode->i_nlink && !is_bad_inode(inode);
    // The page cache must be empty before clear_inode, which checks for that.
    truncate_inode_pages(inode->i_mapping, 0);
    clear_inode(inode);
    if (deleteme && obj) {
        struct yaffs_dev *dev = obj->my_dev;
        yaffs_gross_lock(dev);
        // The object is still used below, so it must outlive this call; my_inode stays set until
        // then.
        yaffs_del_obj(obj);
        yaffs_gross_unlock(dev);
    }
    if (obj) {
        struct yaffs_dev *dev = obj->my_dev;
        yaffs_gross_lock(dev);
        obj->my_inode = nullptr;
        inode->i_private = nullptr;
        // Comes after my_inode is cleared, so that a free put off while the inode was attached can
        // now go ahead. The object must not be touched after this.
        yaffs_handle_deferred_free(obj);
        yaffs_gross_unlock(dev);
    }
}

// Null entries leave the VFS to its default behaviour, such as the generic permission check and
// getattr. The rmdir and unlink slots share one method.
const struct inode_operations yaffs_dir_inode_operations = {
    .lookup = yaffs_lookup,
    .get_link = nullptr,
    .permission = nullptr,
    .readlink = nullptr,
    .create = yaffs_create,
    .link = yaffs_link,
    .unlink = yaffs_unlink,
    .symlink = yaffs_symlink,
    .mkdir = yaffs_mkdir,
    .rmdir = yaffs_unlink,
    .mknod = yaffs_mknod,
    .rename = yaffs_rename,
    .setattr = yaffs_setattr,
    .getattr = nullptr,
    .listxattr = yaffs_listxattr,
};

const struct inode_operations yaffs_symlink_inode_operations = {
    .lookup = nullptr,
    .get_link = yaffs_get_link,
    .permission = nullptr,
    .readlink = yaffs_readlink,
    .create = nullptr,
    .link = nullptr,
    .unlink = nullptr,
    .symlink = nullptr,
    .mkdir = nullptr,
    .rmdir = nullptr,
    .mknod = nullptr,
    .rename = nullptr,
    .setattr = yaffs_setattr,
    .getattr = nullptr,
    .listxattr = yaffs_listxattr,
};

// Also used for device nodes and FIFOs, whose attributes are stored through the same
// yaffs_setattr.
const struct inode_operations yaffs_file_inode_operations = {
    .lookup = nullptr,
    .get_link = nullptr,
    .permission = nullptr,
    .readlink = nullptr,
    .create = nullptr,
    .link = nullptr,
    .unlink = nullptr,
    .symlink = nullptr,
    .mkdir = nullptr,
    .rmdir = nullptr,
    .mknod = nullptr,
    .rename = nullptr,
    .setattr = yaffs_setattr,
    .getattr = nullptr,
    .listxattr = yaffs_listxattr,
};

// With encode_fh null the kernel writes its standard handle of inode number and generation, the
// format that the generic helpers called by these methods decode.
const struct export_operations yaffs_export_ops = {
    .encode_fh = nullptr,
    .fh_to_dentry = yaffs2_fh_to_dentry,
    .fh_to_parent = yaffs2_fh_to_parent,
    .get_parent = yaffs2_get_parent,
};
