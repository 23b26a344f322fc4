// Generic operations of simple in-memory file systems. The dentry cache is never pruned, so a
// positive hashed dentry stays until it is unlinked or its super block is shut down: these helpers
// need no extra pin on the dentries they create.
#include <cstring>

#include "platform/kernel/export.h"
#include "platform/kernel/uaccess.h"
#include "platform/kernel/fs/internal.h"
#include "platform/kernel/slab.h"

namespace {

// Implements listing, lookup, linking, renaming and attribute calls for file systems whose tree
// lives wholly in the dentry cache. Listing positions 0 and 1 stand for the dot entries, and
// higher ones count the positive, hashed children. Each open directory owns a cursor placed among
// those children, so a listing can resume without counting from the start. The unlink, rmdir and
// rename helpers adjust only link counts and times; the caller changes the dentries afterwards.
bool simple_positive(const struct dentry *d) { return d->d_inode && !d_unhashed(d); }

} // namespace

extern "C" {

bool dir_emit_dots(struct file *file, struct dir_context *ctx)
{
    struct dentry *d = file->f_path.dentry;
    // The position moves on only after the emitter accepts an entry, so a refused one is offered
    // again next time. The two tests are separate so that one call can give both entries.
    if (ctx->pos == 0) {
        if (!dir_emit(ctx, ".", 1, d->d_inode->i_ino, DT_DIR))
            return false;
        ctx->pos = 1;
    }
    if (ctx->pos == 1) {
        u64 ino;
        {
            // The parent can change through a rename, so it is read under the lock, which is
            // released before the emitter runs.
            vfs_guard g(vfs_lock());
            ino = d->d_parent->d_inode->i_ino;
        }
        if (!dir_emit(ctx, "..", 2, ino, DT_DIR))
            return false;
        ctx->pos = 2;
    }
    return true;
}

int dcache_dir_open(struct inode *, struct file *file)
{
    file->private_data = d_alloc_cursor(file->f_path.dentry);
    return file->private_data ? 0 : -ENOMEM;
}

int dcache_dir_close(struct inode *, struct file *file)
{
    d_free_cursor((struct dir_cursor *)file->private_data);
    file->private_data = nullptr;
    return 0;
}

loff_t dcache_dir_lseek(struct file *file, loff_t offset, int whence)
{
    loff_t r = generic_file_llseek(file, offset, whence);
    struct dir_cursor *cursor = (struct dir_cursor *)file->private_data;
    // A seek to the current offset also discards the cursor's place, so the next listing counts
    // afresh.
    if (r >= 0 && cursor) {
        vfs_guard g(vfs_lock());
        cursor->pos = -1; // found again, by counting, at the next listing
    }
    return r;
}

} // extern "C"

namespace {

// The first positive child from `d` on (cursors and negative dentries are passed over).
struct dentry *positive_from(struct dentry *d)
{
    // Walks sibling links, so the caller must hold vfs_lock.
    while (d && !simple_positive(d))
        d = d->d_sib_next;
    return d;
}

// Where the listing at `pos` continues: after the cursor when it stands there, else found by
// counting (a fresh listing, or one that was moved by a seek).
struct dentry *listing_start(struct dentry *dir, struct dir_cursor *cursor, loff_t pos)
{
    if (cursor && cursor->pos == pos) {
        // A listing that reached its end stays ended at this position, even if children are added,
        // until a seek resets the cursor.
        if (cursor->at_end)
            return nullptr;
        if (!d_unhashed(&cursor->d))
            return positive_from(cursor->d.d_sib_next);
    }
    struct dentry *c = positive_from(dir->d_child_first);
    // Positions 0 and 1 are the dot entries, so position 2 is the first child. At position 4, n
    // starts at 2, two children are passed and the third is returned.
    for (loff_t n = pos - 2; c && n > 0; n--)
        c = positive_from(c->d_sib_next);
    return c;
}

} // namespace

extern "C" {

int dcache_readdir(struct file *file, struct dir_context *ctx)
{
    // A refusal by the emitter is not an error: 0 is returned and ctx->pos tells where to resume.
    if (!dir_emit_dots(file, ctx))
        return 0;
    struct dentry *dir = file->f_path.dentry;
    struct dir_cursor *cursor = (struct dir_cursor *)file->private_data;
    // The mutex is recursive, so the unlock in the loop truly frees it only if the calling thread
    // does not already hold it.
    std::unique_lock<std::recursive_mutex> g(vfs_lock());
    struct dentry *next = listing_start(dir, cursor, ctx->pos);
    while (next) {
        // The lock is let go while the entry is handed out, so the emitter may change the
        // directory: the cursor stands right before the entry, which is held.
        char name[NAME_MAX + 1];
        int len = (int)next->d_name.len;
        // Name, inode number and type are copied while locked, because a rename or unlink may
        // change them once the lock is let go. The extra byte is the terminator.
        memcpy(name, next->d_name.name, (size_t)len + 1);
        u64 ino = next->d_inode->i_ino;
        unsigned type = fs_umode_to_dtype(next->d_inode->i_mode);
        dget(next);
        if (cursor) {
            d_move_cursor(cursor, next);
            // Records the position of the entry about to be offered, so if it is refused the next
            // call starts from the cursor at this same entry.
            cursor->pos = ctx->pos;
            cursor->at_end = false;
        }
        g.unlock();
        bool ok = dir_emit(ctx, name, len, ino, type);
        g.lock();
        if (!ok) {
            dput(next);
            return 0;
        }
        ctx->pos++;
        struct dentry *after;
        if (cursor) {
            // What follows the cursor now, skipping the entry just given if it is still there.
            after = cursor->d.d_sib_next;
            // Cursors of other open files sit in the same sibling list and are no entries.
            while (after && (after->d_flags & DCACHE_CURSOR))
                after = after->d_sib_next;
            // If the entry was removed meanwhile, the cursor's successor is already the following
            // one, and nothing is skipped.
            if (after == next)
                after = next->d_sib_next;
            after = positive_from(after);
        } else {
            // Without a cursor the place is found by counting from the first child for each entry.
            after = listing_start(dir, nullptr, ctx->pos);
        }
        // Dropped only after its sibling link was read. The lock is held from here to the next
        // dget, so `after` cannot vanish in between.
        dput(next);
        next = after;
    }
    if (cursor) {
        d_move_cursor(cursor, nullptr);
        cursor->pos = ctx->pos;
        cursor->at_end = true;
    }
    return 0;
}

struct dentry *simple_lookup(struct inode *, struct dentry *dentry, unsigned int)
{
    if (dentry->d_name.len > NAME_MAX)
        return (struct dentry *)ERR_PTR(-ENAMETOOLONG);
    // The cache holds the whole tree, so a miss means the name does not exist. A negative dentry
    // is added to record that.
    d_add(dentry, nullptr);
    return nullptr;
}

int simple_statfs(struct dentry *dentry, struct kstatfs *buf)
{
    buf->f_type = (s32)dentry->d_sb->s_magic;
    buf->f_bsize = 4096;
    buf->f_namelen = NAME_MAX;
    return 0;
}

int simple_link(struct dentry *old_dentry, struct inode *dir, struct dentry *dentry)
{
    struct inode *inode = d_inode(old_dentry);
    inode->i_ctime = dir->i_ctime = dir->i_mtime = current_time(inode);
    inc_nlink(inode);
    // The new name needs its own reference on the inode, which d_instantiate hands to the dentry.
    ihold(inode);
    d_instantiate(dentry, inode);
    return 0;
}

int simple_empty(struct dentry *dentry)
{
    vfs_guard g(vfs_lock());
    // Negative dentries and cursors do not count, so a directory that is merely open or was
    // searched for missing names is still empty.
    for (struct dentry *c = dentry->d_child_first; c; c = c->d_sib_next)
        if (simple_positive(c))
            return 0;
    return 1;
}

int simple_unlink(struct inode *dir, struct dentry *dentry)
{
    struct inode *inode = d_inode(dentry);
    inode->i_ctime = dir->i_ctime = dir->i_mtime = current_time(inode);
    drop_nlink(inode);
    return 0;
}

int simple_rmdir(struct inode *dir, struct dentry *dentry)
{
    if (!simple_empty(dentry))
        return -ENOTEMPTY;
    // A directory has two links of its own, its name and its ".": one is dropped here and one by
    // simple_unlink. The parent then loses the link from the child's "..".
    drop_nlink(d_inode(dentry));
    simple_unlink(dir, dentry);
    drop_nlink(dir);
    return 0;
}

int simple_rename(struct inode *old_dir, struct dentry *old_dentry, struct inode *new_dir,
                  struct dentry *new_dentry, unsigned int flags)
{
    if (flags & ~RENAME_NOREPLACE)
        return -EINVAL;
    struct inode *inode = d_inode(old_dentry);
    bool they_are_dirs = S_ISDIR(inode->i_mode);
    if (new_dentry->d_inode && !simple_empty(new_dentry))
        return -ENOTEMPTY;
    if (d_inode(new_dentry)) {
        simple_unlink(new_dir, new_dentry);
        // The replaced directory loses its second link. new_dir loses one ".." and gains another,
        // so its count stays; only old_dir goes down.
        if (they_are_dirs) {
            drop_nlink(d_inode(new_dentry));
            drop_nlink(old_dir);
        }
    } else if (they_are_dirs) {
        // The ".." of the moved directory now points to new_dir. Within a single directory the two
        // changes cancel out.
        drop_nlink(old_dir);
        inc_nlink(new_dir);
    }
    old_dir->i_ctime = old_dir->i_mtime = new_dir->i_ctime = new_dir->i_mtime =
        inode->i_ctime = current_time(old_dir);
    return 0;
}

int simple_setattr(struct dentry *dentry, struct iattr *iattr)
{
    struct inode *inode = d_inode(dentry);
    int err = setattr_prepare(dentry, iattr);
    if (err)
        return err;
    // The size is changed separately, ahead of the other attributes, because cached data beyond
    // the new end must go with it.
    if (iattr->ia_valid & ATTR_SIZE)
        truncate_setsize(inode, iattr->ia_size);
    setattr_copy(inode, iattr);
    mark_inode_dirty(inode);
    return 0;
}

int simple_getattr(const struct path *path, struct kstat *stat, u32, unsigned int)
{
    struct inode *inode = d_inode(path->dentry);
    generic_fillattr(inode, stat);
    // Rounds up to units of 512 bytes: size 0 gives 0, 1 gives 1 and 513 gives 2.
    stat->blocks = (u64)((inode->i_size + 511) / 512);
    return 0;
}

const char *simple_get_link(struct dentry *, struct inode *inode, struct delayed_call *)
{
    // The text belongs to the inode, so no delayed call is set up to free it.
    return inode->i_link;
}

int always_delete_dentry(const struct dentry *) { return 1; }

void kfree_link(void *p) { kfree(p); }

int readlink_copy(char __user *buffer, int buflen, const char *link)
{
    int len = (int)strlen(link);
    // A long target is cut to the buffer and no terminator is written; a target of 10 characters
    // with buflen 4 returns 4.
    if (len > buflen)
        len = buflen;
    if (copy_to_user(buffer, link, (size_t)len))
        return -EFAULT;
    return len;
}

// Open and release belong together: one allocates the cursor in private_data, the other frees it,
// and the seek and listing calls use it in between.
const struct file_operations simple_dir_operations = {
    .llseek = dcache_dir_lseek,
    .read = generic_read_dir,
    .iterate_shared = dcache_readdir,
    .open = dcache_dir_open,
    .release = dcache_dir_close,
};

const struct inode_operations simple_dir_inode_operations = {
    .lookup = simple_lookup,
};

const struct inode_operations simple_symlink_inode_operations = {
    .get_link = simple_get_link,
};

const struct dentry_operations simple_dentry_operations = {
    .d_delete = always_delete_dentry,
};

} // extern "C"

EXPORT_SYMBOL(dir_emit_dots);
EXPORT_SYMBOL(dcache_readdir);
EXPORT_SYMBOL(dcache_dir_lseek);
EXPORT_SYMBOL(dcache_dir_open);
EXPORT_SYMBOL(dcache_dir_close);
EXPORT_SYMBOL(simple_lookup);
EXPORT_SYMBOL(simple_statfs);
EXPORT_SYMBOL(simple_link);
EXPORT_SYMBOL(simple_empty);
EXPORT_SYMBOL(simple_unlink);
EXPORT_SYMBOL(simple_rmdir);
EXPORT_SYMBOL(simple_rename);
EXPORT_SYMBOL(simple_setattr);
EXPORT_SYMBOL(simple_getattr);
EXPORT_SYMBOL(simple_get_link);
EXPORT_SYMBOL(always_delete_dentry);
EXPORT_SYMBOL(kfree_link);
EXPORT_SYMBOL(simple_dir_operations);
EXPORT_SYMBOL(simple_dir_inode_operations);
