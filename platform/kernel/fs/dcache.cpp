// The dentry tree: names bound to inodes, cached while hashed among their parent's children and
// found through a hash by (parent, name).
#include <cstring>

#include "platform/kernel/export.h"
#include "platform/kernel/fs/hash_chain.h"
#include "platform/kernel/fs/internal.h"
#include "platform/kernel/slab.h"

std::recursive_mutex &vfs_lock()
{
    static std::recursive_mutex lock;
    return lock;
}

namespace {

u32 name_hash(const struct dentry *parent, const char *name, u32 len)
{
    u32 h = 2166136261u; // FNV-1a
    for (u32 i = 0; i < len; i++)
        h = (h ^ (u8)name[i]) * 16777619u;
    return kx_hash_ptr(parent, h);
}

u32 dentry_hash(const struct dentry *d)
{
    return name_hash(d->d_parent, d->d_name.name, d->d_name.len);
}

typedef kx_chain_hash<struct dentry, &dentry::d_hash_next, &dentry::d_hash_prev, dentry_hash>
    dentry_table;

// Under the VFS lock.
dentry_table &dentry_hashtable()
{
    static dentry_table t;
    return t;
}

void link_child(struct dentry *parent, struct dentry *d)
{
    d->d_sib_prev = nullptr;
    d->d_sib_next = parent->d_child_first;
    if (parent->d_child_first)
        parent->d_child_first->d_sib_prev = d;
    parent->d_child_first = d;
    d->d_flags &= ~DCACHE_UNHASHED;
    dentry_hashtable().insert(d);
}

void unlink_child(struct dentry *d)
{
    if (d->d_flags & DCACHE_UNHASHED)
        return;
    struct dentry *parent = d->d_parent;
    if (parent != d)
        dentry_hashtable().remove(d);
    if (d->d_sib_prev)
        d->d_sib_prev->d_sib_next = d->d_sib_next;
    else if (parent != d)
        parent->d_child_first = d->d_sib_next;
    if (d->d_sib_next)
        d->d_sib_next->d_sib_prev = d->d_sib_prev;
    d->d_sib_next = d->d_sib_prev = nullptr;
    d->d_flags |= DCACHE_UNHASHED;
}

bool set_name(struct dentry *d, const char *name, u32 len)
{
    char *n = (char *)kmalloc(len + 1, GFP_KERNEL);
    if (!n)
        return false;
    memcpy(n, name, len);
    n[len] = '\0';
    kfree(d->d_name.name);
    d->d_name.name = n;
    d->d_name.len = len;
    return true;
}

// Unused negative dentries, oldest first. A name that the file system has once said is absent is
// not asked of it again (a create right after a failed stat or open asks once); like the
// platform's shrinker, the oldest go once there are more than KX_DCACHE_NEGATIVE_MAX. A dentry
// that was taken again or became positive stays on the list until it reaches its head, where it
// is only taken off.
struct dentry *lru_first, *lru_last;
u32 lru_count;

void lru_del(struct dentry *d)
{
    if (!(d->d_flags & DCACHE_LRU_LIST))
        return;
    if (d->d_lru_prev)
        d->d_lru_prev->d_lru_next = d->d_lru_next;
    else
        lru_first = d->d_lru_next;
    if (d->d_lru_next)
        d->d_lru_next->d_lru_prev = d->d_lru_prev;
    else
        lru_last = d->d_lru_prev;
    d->d_lru_next = d->d_lru_prev = nullptr;
    d->d_flags &= ~DCACHE_LRU_LIST;
    lru_count--;
}

void lru_add(struct dentry *d)
{
    if (d->d_flags & DCACHE_LRU_LIST)
        return;
    d->d_lru_next = nullptr;
    d->d_lru_prev = lru_last;
    if (lru_last)
        lru_last->d_lru_next = d;
    else
        lru_first = d;
    lru_last = d;
    d->d_flags |= DCACHE_LRU_LIST;
    lru_count++;
}

bool unused_negative(const struct dentry *d)
{
    return d->d_count == 0 && !d->d_inode && !d_unhashed(d) && !IS_ROOT(d) && !d->d_child_first &&
           !d_mountpoint(d);
}

void d_free(struct dentry *d);

void prune_negatives()
{
    static bool pruning; // freeing a dentry puts its parent, which may come back here
    if (pruning)
        return;
    pruning = true;
    while (lru_count > KX_DCACHE_NEGATIVE_MAX) {
        struct dentry *d = lru_first;
        lru_del(d);
        if (unused_negative(d)) {
            unlink_child(d);
            d_free(d);
        }
    }
    pruning = false;
}

void d_free(struct dentry *d)
{
    lru_del(d);
    if (d->d_op && d->d_op->d_release)
        d->d_op->d_release(d);
    struct inode *inode = d->d_inode;
    struct dentry *parent = d->d_parent;
    d->d_inode = nullptr;
    kfree(d->d_name.name);
    kfree(d);
    if (inode)
        iput(inode);
    if (parent != d)
        dput(parent);
}

} // namespace

extern "C" {

struct dentry *d_alloc(struct dentry *parent, const struct qstr *name)
{
    vfs_guard g(vfs_lock());
    struct dentry *d = (struct dentry *)kzalloc(sizeof(*d), GFP_KERNEL);
    if (!d)
        return nullptr;
    if (!set_name(d, name->name, name->len)) {
        kfree(d);
        return nullptr;
    }
    d->d_count = 1;
    d->d_flags = DCACHE_UNHASHED;
    if (parent) {
        d->d_parent = dget(parent);
        d->d_sb = parent->d_sb;
        d->d_op = parent->d_sb ? parent->d_sb->s_d_op : nullptr;
        link_child(parent, d);
    } else {
        d->d_parent = d;
    }
    return d;
}

struct dentry *d_alloc_name(struct dentry *parent, const char *name)
{
    struct qstr q = QSTR_INIT(name, (u32)strlen(name));
    return d_alloc(parent, &q);
}

struct dentry *d_make_root(struct inode *root_inode)
{
    if (!root_inode)
        return nullptr;
    struct qstr q = QSTR_INIT("/", 1);
    struct dentry *d = d_alloc(nullptr, &q);
    if (!d) {
        iput(root_inode);
        return nullptr;
    }
    d->d_sb = root_inode->i_sb;
    d->d_op = d->d_sb->s_d_op;
    d->d_flags &= ~DCACHE_UNHASHED;
    d->d_inode = root_inode;
    return d;
}

void d_instantiate(struct dentry *dentry, struct inode *inode)
{
    vfs_guard g(vfs_lock());
    dentry->d_inode = inode;
}

void d_add(struct dentry *dentry, struct inode *inode)
{
    vfs_guard g(vfs_lock());
    dentry->d_inode = inode;
    if (d_unhashed(dentry) && !IS_ROOT(dentry))
        link_child(dentry->d_parent, dentry);
}

struct dentry *d_find_alias(struct inode *inode)
{
    vfs_guard g(vfs_lock());
    // Only directories are looked for: they have one name, found from the super block's root.
    struct super_block *sb = inode->i_sb;
    if (!sb || !sb->s_root)
        return nullptr;
    struct dentry *stack[64];
    int n = 0;
    stack[n++] = sb->s_root;
    while (n) {
        struct dentry *d = stack[--n];
        if (d->d_inode == inode)
            return dget(d);
        for (struct dentry *c = d->d_child_first; c && n < 64; c = c->d_sib_next)
            if (c->d_inode && S_ISDIR(c->d_inode->i_mode))
                stack[n++] = c;
    }
    return nullptr;
}

struct dentry *d_splice_alias(struct inode *inode, struct dentry *dentry)
{
    if (IS_ERR(inode))
        return (struct dentry *)inode;
    vfs_guard g(vfs_lock());
    if (inode && S_ISDIR(inode->i_mode)) {
        struct dentry *alias = d_find_alias(inode);
        if (alias) {
            iput(inode);
            return alias;
        }
    }
    d_add(dentry, inode);
    return nullptr;
}

struct dentry *d_obtain_alias(struct inode *inode)
{
    if (!inode)
        return (struct dentry *)ERR_PTR(-ESTALE);
    if (IS_ERR(inode))
        return (struct dentry *)inode;
    vfs_guard g(vfs_lock());
    struct dentry *alias = d_find_alias(inode);
    if (alias) {
        iput(inode);
        return alias;
    }
    struct qstr q = QSTR_INIT("/", 1);
    struct dentry *d = d_alloc(nullptr, &q);
    if (!d) {
        iput(inode);
        return (struct dentry *)ERR_PTR(-ENOMEM);
    }
    d->d_sb = inode->i_sb;
    d->d_op = d->d_sb->s_d_op;
    d->d_flags |= DCACHE_DISCONNECTED;
    d->d_inode = inode;
    return d;
}

struct dentry *dget(struct dentry *dentry)
{
    if (dentry) {
        vfs_guard g(vfs_lock());
        dentry->d_count++;
    }
    return dentry;
}

struct dentry *dget_parent(struct dentry *dentry)
{
    vfs_guard g(vfs_lock());
    return dget(dentry->d_parent);
}

void dput(struct dentry *dentry)
{
    if (!dentry)
        return;
    vfs_guard g(vfs_lock());
    if (--dentry->d_count > 0)
        return;
    // Unused: those of file systems that do not cache are dropped now; negative ones are kept, a
    // bounded number of them.
    if (!d_unhashed(dentry) && !IS_ROOT(dentry) && !d_mountpoint(dentry) &&
        !dentry->d_child_first) {
        if (dentry->d_op && dentry->d_op->d_delete && dentry->d_op->d_delete(dentry)) {
            unlink_child(dentry);
        } else if (!dentry->d_inode) {
            lru_add(dentry);
            prune_negatives();
            return;
        }
    }
    if (d_unhashed(dentry) || IS_ROOT(dentry)) {
        if (IS_ROOT(dentry) && dentry->d_sb && dentry->d_sb->s_root == dentry)
            return; // the root lives until its super block is shut down
        d_free(dentry);
    }
}

void d_drop(struct dentry *dentry)
{
    vfs_guard g(vfs_lock());
    if (IS_ROOT(dentry) || d_unhashed(dentry))
        return;
    unlink_child(dentry);
    if (dentry->d_count == 0) // the tree was its only owner
        d_free(dentry);
}

void d_delete(struct dentry *dentry)
{
    vfs_guard g(vfs_lock());
    struct inode *inode = dentry->d_inode;
    // The caller alone holds it: the name stays cached, as absent. Otherwise users still holding
    // the dentry keep it (and its inode) until they let go, and the name is looked up afresh.
    if (inode && dentry->d_count == 1 && !IS_ROOT(dentry) && !d_unhashed(dentry) &&
        !d_mountpoint(dentry) && !dentry->d_child_first &&
        !(dentry->d_op && dentry->d_op->d_delete)) {
        dentry->d_inode = nullptr;
        iput(inode);
        return;
    }
    d_drop(dentry);
}

void d_invalidate(struct dentry *dentry)
{
    d_drop(dentry);
}

void shrink_dcache_parent(struct dentry *parent)
{
    vfs_guard g(vfs_lock());
    for (struct dentry *c = parent->d_child_first, *next; c; c = next) {
        next = c->d_sib_next;
        if (unused_negative(c)) {
            unlink_child(c);
            d_free(c);
        }
    }
}

struct dentry *d_lookup_name(struct dentry *parent, const char *name, int len)
{
    if (len < 0)
        len = (int)strlen(name);
    vfs_guard g(vfs_lock());
    for (struct dentry *c = dentry_hashtable().bucket(name_hash(parent, name, (u32)len)); c;
         c = c->d_hash_next)
        if (c->d_parent == parent && c->d_name.len == (u32)len &&
            !memcmp(c->d_name.name, name, len))
            return dget(c);
    return nullptr;
}

void d_move(struct dentry *dentry, struct dentry *target)
{
    vfs_guard g(vfs_lock());
    // `target` (the new name) disappears; `dentry` takes its name and place.
    struct dentry *new_parent = target->d_parent;
    bool moved_parent = new_parent != dentry->d_parent;
    d_drop(target);
    unlink_child(dentry);
    set_name(dentry, target->d_name.name, target->d_name.len);
    if (moved_parent) {
        struct dentry *old_parent = dentry->d_parent;
        dentry->d_parent = dget(new_parent);
        dput(old_parent);
    }
    link_child(dentry->d_parent, dentry);
}

} // extern "C"

namespace {

void shrink_below(struct dentry *d)
{
    while (struct dentry *c = d->d_child_first) {
        dget(c);
        shrink_below(c);
        unlink_child(c);
        dput(c);
    }
}

} // namespace

struct dir_cursor *d_alloc_cursor(struct dentry *dir)
{
    struct dir_cursor *c = (struct dir_cursor *)kzalloc(sizeof(*c), GFP_KERNEL);
    if (!c)
        return nullptr;
    // No reference on the directory: the open file that owns the cursor holds it.
    c->d.d_parent = dir;
    c->d.d_sb = dir->d_sb;
    c->d.d_flags = DCACHE_CURSOR | DCACHE_UNHASHED;
    c->d.d_count = 1;
    c->d.d_name.name = "";
    c->pos = -1;
    return c;
}

void d_free_cursor(struct dir_cursor *cursor)
{
    if (!cursor)
        return;
    d_move_cursor(cursor, nullptr);
    kfree(cursor);
}

void d_move_cursor(struct dir_cursor *cursor, struct dentry *next)
{
    vfs_guard g(vfs_lock());
    struct dentry *c = &cursor->d;
    if (!d_unhashed(c)) {
        if (c->d_sib_prev)
            c->d_sib_prev->d_sib_next = c->d_sib_next;
        else
            c->d_parent->d_child_first = c->d_sib_next;
        if (c->d_sib_next)
            c->d_sib_next->d_sib_prev = c->d_sib_prev;
        c->d_sib_next = c->d_sib_prev = nullptr;
        c->d_flags |= DCACHE_UNHASHED;
    }
    if (!next)
        return;
    c->d_sib_next = next;
    c->d_sib_prev = next->d_sib_prev;
    if (next->d_sib_prev)
        next->d_sib_prev->d_sib_next = c;
    else
        next->d_parent->d_child_first = c;
    next->d_sib_prev = c;
    c->d_flags &= ~DCACHE_UNHASHED;
}

u32 kx_dcache_negative_count()
{
    vfs_guard g(vfs_lock());
    return lru_count;
}

void shrink_dcache_for_umount(struct super_block *sb)
{
    vfs_guard g(vfs_lock());
    struct dentry *root = sb->s_root;
    if (!root)
        return;
    shrink_below(root);
    sb->s_root = nullptr;
    dput(root);
}

EXPORT_SYMBOL(d_alloc);
EXPORT_SYMBOL(d_alloc_name);
EXPORT_SYMBOL(d_make_root);
EXPORT_SYMBOL(d_instantiate);
EXPORT_SYMBOL(d_add);
EXPORT_SYMBOL(d_splice_alias);
EXPORT_SYMBOL(d_obtain_alias);
EXPORT_SYMBOL(d_find_alias);
EXPORT_SYMBOL(dget_parent);
EXPORT_SYMBOL(dput);
EXPORT_SYMBOL(d_drop);
EXPORT_SYMBOL(d_delete);
EXPORT_SYMBOL(d_move);
EXPORT_SYMBOL(d_invalidate);
EXPORT_SYMBOL(shrink_dcache_parent);
