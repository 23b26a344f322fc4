// Inodes: allocation through the super block, the per-super-block inode list, iget/iput with
// eviction, link counts, attributes and permission checks.
#include <cstring>

#include "platform/kernel/export.h"
#include "platform/kernel/fs/hash_chain.h"
#include "platform/kernel/fs/internal.h"
#include "platform/kernel/fs/pagemap.h"
#include "platform/kernel/fs/vfs_api.h"
#include "platform/kernel/jiffies.h"
#include "platform/kernel/slab.h"
#include "platform/kernel/time.h"

namespace {

// Hands out inodes, finds them again by super block and number, and frees them once unused. An
// inode from new_inode sits only on its super block's list; one from iget_locked is also hashed
// and marked I_NEW until the caller has filled it and calls unlock_new_inode, or iget_failed on
// error. When iput takes the count to zero, the inode either stays cached with no references or
// goes through evict, and evict_inodes sweeps up the cached ones at shutdown. List, table and
// count changes run under the recursive VFS lock, so these functions may call each other while
// holding it.
u32 last_ino;

// The multiplication wraps modulo 2^32 and spreads neighbouring numbers; mixing in the super block
// keeps equal numbers of different file systems apart.
u32 ino_hash(const struct super_block *sb, u32 ino)
{
    return kx_hash_ptr(sb, ino * 0x9e3779b1u);
}

// Removal computes this hash again to find the chain head, so i_sb and i_ino must stay as they
// were at insertion for as long as the inode is hashed.
u32 inode_hash(const struct inode *inode)
{
    return ino_hash(inode->i_sb, inode->i_ino);
}

typedef kx_chain_hash<struct inode, &inode::i_hash_next, &inode::i_hash_prev, inode_hash>
    inode_table;

// Inodes that iget_locked finds, under the VFS lock.
inode_table &inode_hashtable()
{
    static inode_table t;
    return t;
}

// Each thread starts as user 0 and group 0 with the override on; kx_set_cred changes the calling
// thread alone.
thread_local struct kx_cred current_cred_state = {0, 0, true};

void sb_list_add(struct super_block *sb, struct inode *inode)
{
    inode->i_sb_prev = nullptr;
    inode->i_sb_next = sb->s_inodes;
    if (sb->s_inodes)
        sb->s_inodes->i_sb_prev = inode;
    sb->s_inodes = inode;
}

void sb_list_del(struct inode *inode)
{
    struct super_block *sb = inode->i_sb;
    // An inode without a predecessor is unlinked only if it really is the list head, so one that
    // was never added leaves the list as it is.
    if (inode->i_sb_prev)
        inode->i_sb_prev->i_sb_next = inode->i_sb_next;
    else if (sb->s_inodes == inode)
        sb->s_inodes = inode->i_sb_next;
    if (inode->i_sb_next)
        inode->i_sb_next->i_sb_prev = inode->i_sb_prev;
    inode->i_sb_next = inode->i_sb_prev = nullptr;
}

struct inode *alloc_inode(struct super_block *sb)
{
    struct inode *inode;
    if (sb->s_op && sb->s_op->alloc_inode)
        inode = sb->s_op->alloc_inode(sb);
    else
        inode = (struct inode *)kmalloc(sizeof(*inode), GFP_KERNEL);
    if (!inode)
        return nullptr;
    // A file system's alloc_inode embeds the inode in its own record: only the inode is reset.
    memset(inode, 0, sizeof(*inode));
    inode->i_sb = sb;
    // The caller owns this first reference and gives it back with iput.
    inode->i_count = 1;
    inode->i_nlink = 1;
    // Without a block size from the super block, 12 bits give blocks of 4096 bytes.
    inode->i_blkbits = sb->s_blocksize_bits ? sb->s_blocksize_bits : 12;
    static const struct inode_operations empty_iops = {};
    static const struct file_operations empty_fops = {};
    // Empty tables instead of null pointers let inode_permission test i_op->permission without
    // testing i_op first.
    inode->i_op = &empty_iops;
    inode->i_fop = &empty_fops;
    inode->i_data.host = inode;
    inode->i_mapping = &inode->i_data;
    return inode;
}

void destroy_inode(struct inode *inode)
{
    struct super_block *sb = inode->i_sb;
    if (sb->s_op && sb->s_op->destroy_inode)
        sb->s_op->destroy_inode(inode);
    else
        kfree(inode);
}

void evict(struct inode *inode)
{
    // Set before the file system's hook runs: the lock is recursive, so a lookup made from inside
    // the hook must already pass this inode over.
    inode->i_state |= I_FREEING;
    const struct super_operations *op = inode->i_sb->s_op;
    if (op && op->evict_inode)
        op->evict_inode(inode);
    else
        clear_inode(inode);
    truncate_inode_pages_final(&inode->i_data);
    // Must come before destroy_inode, since unlinking reads the inode. i_hashed is set even if the
    // table had no memory for buckets; remove then finds the inode at no chain head and changes
    // nothing.
    if (inode->i_hashed)
        inode_hashtable().remove(inode);
    sb_list_del(inode);
    destroy_inode(inode);
}

} // namespace

extern "C" {

const struct kx_cred *kx_current_cred(void) { return &current_cred_state; }
void kx_set_cred(u32 fsuid, u32 fsgid, bool dac_override)
{
    current_cred_state = {fsuid, fsgid, dac_override};
}

void kx_inode_list_lock(void) { vfs_lock().lock(); }
void kx_inode_list_unlock(void) { vfs_lock().unlock(); }

// The first number is 1, and one counter serves all super blocks.
u32 get_next_ino(void)
{
    vfs_guard g(vfs_lock());
    return ++last_ino;
}

struct timespec64 current_time(struct inode *)
{
    // The wall clock, as every other reader of the time has it: the real-time base plus the
    // virtual uptime.
    struct timespec64 t;
    ktime_get_real_ts64(&t);
    return t;
}

// The inode is not hashed and its number is still 0. Unless the file system has a drop_inode hook,
// the last iput therefore evicts it.
struct inode *new_inode(struct super_block *sb)
{
    vfs_guard g(vfs_lock());
    struct inode *inode = alloc_inode(sb);
    if (inode)
        sb_list_add(sb, inode);
    return inode;
}

// Takes a reference for the caller, which also revives a cached inode whose count was 0.
struct inode *ilookup(struct super_block *sb, u32 ino)
{
    vfs_guard g(vfs_lock());
    for (struct inode *i = inode_hashtable().bucket(ino_hash(sb, ino)); i; i = i->i_hash_next)
        if (i->i_sb == sb && i->i_ino == ino && !(i->i_state & I_FREEING)) {
            i->i_count++;
            return i;
        }
    return nullptr;
}

struct inode *iget_locked(struct super_block *sb, u32 ino)
{
    // Held across both the search and the insertion, so two threads asking for the same number
    // cannot each create an inode.
    vfs_guard g(vfs_lock());
    struct inode *inode = ilookup(sb, ino);
    if (inode)
        return inode;
    inode = alloc_inode(sb);
    if (!inode)
        return nullptr;
    // The number has to be in place before the insert below, which hashes it.
    inode->i_ino = ino;
    inode->i_state = I_NEW;
    inode->i_hashed = true;
    inode_hashtable().insert(inode);
    sb_list_add(sb, inode);
    return inode;
}

void unlock_new_inode(struct inode *inode)
{
    vfs_guard g(vfs_lock());
    inode->i_state &= ~I_NEW;
}

void iget_failed(struct inode *inode)
{
    vfs_guard g(vfs_lock());
    // With no links left, iput's default rule evicts the half-filled inode instead of caching it
    // for the next iget_locked.
    inode->i_nlink = 0;
    inode->i_state &= ~I_NEW;
    iput(inode);
}

void ihold(struct inode *inode)
{
    vfs_guard g(vfs_lock());
    inode->i_count++;
}

void iput(struct inode *inode)
{
    if (!inode)
        return;
    vfs_guard g(vfs_lock());
    // A count of 2 drops to 1 and returns here; a count of 1 drops to 0 and the inode's fate is
    // decided below.
    if (--inode->i_count > 0)
        return;
    struct super_block *sb = inode->i_sb;
    bool drop;
    if (sb->s_op && sb->s_op->drop_inode)
        drop = sb->s_op->drop_inode(inode);
    else
        drop = !inode->i_nlink || !inode->i_hashed;
    // Unused inodes of a live super block stay cached for iget_locked.
    if (!drop && (sb->s_flags & SB_ACTIVE))
        return;
    // Also reached by inodes worth caching once SB_ACTIVE is off, so late references free their
    // inode on release.
    evict(inode);
}

void clear_inode(struct inode *inode)
{
    // Assigns rather than adds, so dirty bits and I_NEW vanish while I_FREEING still hides the
    // inode from ilookup.
    inode->i_state = I_FREEING | I_CLEAR;
}

// The link helpers take no lock, so callers must serialize changes to one inode. Reaching zero
// frees nothing by itself; it is the last iput that acts on it.
void set_nlink(struct inode *inode, u32 nlink) { inode->i_nlink = nlink; }
void inc_nlink(struct inode *inode) { inode->i_nlink++; }
void drop_nlink(struct inode *inode)
{
    if (inode->i_nlink)
        inode->i_nlink--;
}
void clear_nlink(struct inode *inode) { inode->i_nlink = 0; }

void mark_inode_dirty(struct inode *inode)
{
    const struct super_operations *op = inode->i_sb->s_op;
    // The hook runs before the flag below is set, so it still sees the earlier state.
    if (op && op->dirty_inode)
        op->dirty_inode(inode, I_DIRTY);
    inode->i_state |= I_DIRTY_SYNC;
}

void inode_init_owner(struct inode *inode, const struct inode *dir, umode_t mode)
{
    inode->i_uid = current_cred_state.fsuid;
    // In a directory with mode 02775 and group 50, a new file of mode 0644 gets group 50 and keeps
    // 0644, while a new subdirectory of mode 0755 becomes 02755 and so passes the group on.
    if (dir && (dir->i_mode & S_ISGID)) {
        inode->i_gid = dir->i_gid;
        if (S_ISDIR(mode))
            mode |= S_ISGID;
    } else {
        inode->i_gid = current_cred_state.fsgid;
    }
    inode->i_mode = mode;
}

void init_special_inode(struct inode *inode, umode_t mode, u32 rdev)
{
    static const struct file_operations special_fops = {};
    inode->i_mode = mode;
    inode->i_fop = &special_fops;
    // For FIFOs and sockets the device number is ignored.
    if (S_ISCHR(mode) || S_ISBLK(mode))
        inode->i_rdev = rdev;
}

void generic_fillattr(struct inode *inode, struct kstat *stat)
{
    stat->result_mask = STATX_BASIC_STATS;
    stat->dev = inode->i_sb->s_dev;
    stat->ino = inode->i_ino;
    stat->mode = inode->i_mode;
    stat->nlink = inode->i_nlink;
    stat->uid = inode->i_uid;
    stat->gid = inode->i_gid;
    stat->rdev = inode->i_rdev;
    stat->size = inode->i_size;
    stat->atime = inode->i_atime;
    stat->mtime = inode->i_mtime;
    stat->ctime = inode->i_ctime;
    stat->blksize = 1u << inode->i_blkbits;
    stat->blocks = inode->i_blocks;
}

int generic_permission(struct inode *inode, int mask)
{
    const struct kx_cred *cred = &current_cred_state;
    umode_t mode = inode->i_mode;
    // The first class that matches decides alone: an owner whose own bits refuse access does not
    // fall back on the group's or others' bits.
    if (cred->fsuid == inode->i_uid)
        mode >>= 6;
    else if (cred->fsgid == inode->i_gid)
        mode >>= 3;
    mask &= MAY_READ | MAY_WRITE | MAY_EXEC;
    // For mode 0640 and a group member, the shift leaves 4 in the low three bits: a read (4)
    // passes, a write (2) leaves a bit over and is refused unless the override applies.
    if ((mask & ~mode & 7) == 0)
        return 0;
    if (cred->dac_override) {
        // Execute of a non-directory still needs one execute bit somewhere.
        if (!(mask & MAY_EXEC) || S_ISDIR(inode->i_mode) || (inode->i_mode & S_IXUGO))
            return 0;
    }
    return -EACCES;
}

int inode_permission(struct inode *inode, int mask)
{
    // Checked before any mode bits, so not even the override gets past it. Device nodes, FIFOs and
    // sockets go on, as writing to them does not change the file system.
    if ((mask & MAY_WRITE) && sb_rdonly(inode->i_sb) &&
        (S_ISREG(inode->i_mode) || S_ISDIR(inode->i_mode) || S_ISLNK(inode->i_mode)))
        return -EROFS;
    if (inode->i_op->permission)
        return inode->i_op->permission(inode, mask);
    return generic_permission(inode, mask);
}

// Only checks and changes nothing; setattr_copy applies the values afterwards. ATTR_FORCE skips
// all the checks, the size limit included.
int setattr_prepare(struct dentry *dentry, struct iattr *attr)
{
    struct inode *inode = d_inode(dentry);
    const struct kx_cred *cred = &current_cred_state;
    if (attr->ia_valid & ATTR_FORCE)
        return 0;
    bool owner = cred->fsuid == inode->i_uid || cred->dac_override;
    // Setting the user ID it already has is allowed to anyone; a real change needs the override.
    if ((attr->ia_valid & ATTR_UID) && attr->ia_uid != inode->i_uid && !cred->dac_override)
        return -EPERM;
    if ((attr->ia_valid & ATTR_GID) && attr->ia_gid != inode->i_gid && !owner)
        return -EPERM;
    if ((attr->ia_valid & ATTR_MODE) && !owner)
        return -EPERM;
    if ((attr->ia_valid & (ATTR_MTIME_SET | ATTR_ATIME_SET)) && !owner)
        return -EPERM;
    if ((attr->ia_valid & ATTR_SIZE) && attr->ia_size > inode->i_sb->s_maxbytes)
        return -EFBIG;
    return 0;
}

// A size change is not applied here; that is the work of truncate_setsize.
void setattr_copy(struct inode *inode, const struct iattr *attr)
{
    u32 v = attr->ia_valid;
    if (v & ATTR_UID)
        inode->i_uid = attr->ia_uid;
    if (v & ATTR_GID)
        inode->i_gid = attr->ia_gid;
    if (v & ATTR_ATIME)
        inode->i_atime = attr->ia_atime;
    if (v & ATTR_MTIME)
        inode->i_mtime = attr->ia_mtime;
    if (v & ATTR_CTIME)
        inode->i_ctime = attr->ia_ctime;
    if (v & ATTR_MODE) {
        umode_t mode = attr->ia_mode;
        // Tests the group just stored above, so the group has to be copied before the mode.
        if (inode->i_gid != current_cred_state.fsgid && !current_cred_state.dac_override)
            mode &= ~S_ISGID;
        // The file type survives: 0100644 with a requested 0600 becomes 0100600.
        inode->i_mode = (inode->i_mode & S_IFMT) | (mode & S_IALLUGO);
    }
}

void truncate_setsize(struct inode *inode, loff_t newsize)
{
    // The new size is published before the pages go, so that readers who check it do not bring
    // back pages beyond the new end.
    i_size_write(inode, newsize);
    truncate_inode_pages(inode->i_mapping, newsize);
}

} // extern "C"

void evict_inodes(struct super_block *sb)
{
    vfs_guard g(vfs_lock());
    struct inode *i = sb->s_inodes;
    while (i) {
        // Read ahead of the eviction, which frees the current inode. Inodes still referenced are
        // passed over and left to their last iput.
        struct inode *next = i->i_sb_next;
        if (i->i_count == 0)
            evict(i);
        i = next;
    }
}

EXPORT_SYMBOL(new_inode);
EXPORT_SYMBOL(iget_locked);
EXPORT_SYMBOL(ilookup);
EXPORT_SYMBOL(unlock_new_inode);
EXPORT_SYMBOL(iget_failed);
EXPORT_SYMBOL(ihold);
EXPORT_SYMBOL(iput);
EXPORT_SYMBOL(clear_inode);
EXPORT_SYMBOL(set_nlink);
EXPORT_SYMBOL(inc_nlink);
EXPORT_SYMBOL(drop_nlink);
EXPORT_SYMBOL(clear_nlink);
EXPORT_SYMBOL(inode_init_owner);
EXPORT_SYMBOL(init_special_inode);
EXPORT_SYMBOL(get_next_ino);
EXPORT_SYMBOL(current_time);
EXPORT_SYMBOL(generic_fillattr);
EXPORT_SYMBOL(setattr_prepare);
EXPORT_SYMBOL(setattr_copy);
EXPORT_SYMBOL(truncate_setsize);
EXPORT_SYMBOL(inode_permission);
EXPORT_SYMBOL(generic_permission);
EXPORT_SYMBOL(mark_inode_dirty);
