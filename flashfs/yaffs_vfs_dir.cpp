// Directory listing of the flash file system, with the search contexts that keep a listing off
// objects removed while the gross lock is dropped to emit an entry.
#include <cstring>

#include "flashfs/yaffs_trace.h"
#include "flashfs/yaffs_vfs.h"
#include "platform/kernel/slab.h"
#include "platform/kernel/spinlock.h"

namespace {

// One listing in progress. It stays linked in the mount's search_contexts, where
// yaffs_remove_obj_callback can find it, and next_return is the child to look at next, or null at
// the end.
struct yaffs_search_context {
    struct yaffs_dev *dev;
    struct yaffs_obj *dir_obj;
    struct yaffs_obj *next_return;
    struct list_head others;
};

// Reads the link out of the current child, so that child must still be in the sibling list when
// this runs.
void yaffs_search_advance(struct yaffs_search_context *sc)
{
    if (!sc)
        return;
    struct list_head *children = &sc->dir_obj->variant.dir_variant.children;
    if (!sc->next_return || list_empty(children)) {
        sc->next_return = nullptr;
        return;
    }
    struct list_head *next = sc->next_return->siblings.next;
    sc->next_return = next == children ? nullptr : list_entry(next, struct yaffs_obj, siblings);
}

// The caller holds the gross lock, which guards the context list. GFP_NOFS keeps memory reclaim
// from entering the file system again and waiting for that lock.
struct yaffs_search_context *yaffs_new_search(struct yaffs_obj *dir)
{
    struct yaffs_dev *dev = dir->my_dev;
    struct yaffs_search_context *sc =
        (struct yaffs_search_context *)kzalloc(sizeof(*sc), GFP_NOFS);
    if (!sc)
        return nullptr;
    sc->dir_obj = dir;
    sc->dev = dev;
    struct list_head *children = &dir->variant.dir_variant.children;
    sc->next_return =
        list_empty(children) ? nullptr : list_entry(children->next, struct yaffs_obj, siblings);
    INIT_LIST_HEAD(&sc->others);
    list_add(&sc->others, &yaffs_dev_to_lc(dev)->search_contexts);
    return sc;
}

void yaffs_search_end(struct yaffs_search_context *sc)
{
    if (sc) {
        list_del(&sc->others);
        kfree(sc);
    }
}

} // namespace

// Has to be called before the object leaves its sibling list, because moving a search on follows
// the object's own link.
void yaffs_remove_obj_callback(struct yaffs_obj *obj)
{
    struct yaffs_linux_context *lc = yaffs_dev_to_lc(obj->my_dev);
    if (!lc)
        return;
    struct yaffs_search_context *sc;
    list_for_each_entry(sc, &lc->search_contexts, others) {
        if (sc->next_return == obj)
            yaffs_search_advance(sc);
    }
}

int yaffs_readdir(struct file *file, struct dir_context *ctx)
{
    struct inode *inode = file_inode(file);
    struct yaffs_obj *obj = yaffs_inode_to_obj(inode);
    struct yaffs_dev *dev = obj->my_dev;
    if (ctx->pos == 0) {
        if (!dir_emit(ctx, ".", 1, inode->i_ino, DT_DIR))
            return 0;
        ctx->pos = 1;
    }
    if (ctx->pos == 1) {
        u32 parent_ino = file->f_path.dentry->d_parent->d_inode->i_ino;
        if (!dir_emit(ctx, "..", 2, parent_ino, DT_DIR))
            return 0;
        ctx->pos = 2;
    }
    yaffs_gross_lock(dev);
    struct yaffs_search_context *sc = yaffs_new_search(obj);
    if (!sc) {
        yaffs_gross_unlock(dev);
        return -ENOMEM;
    }
    // The directory changed since this file last listed it, so old positions no longer fit;
    // listing restarts at the first child.
    if (file->f_version != inode->i_version) {
        ctx->pos = 2;
        file->f_version = inode->i_version;
    }
    char name[YAFFS_MAX_NAME_LENGTH + 1];
    // Positions 0 and 1 are the dot entries, so children count from 2. Resuming at position 5
    // passes over three children and emits the fourth.
    loff_t curoffs = 2;
    while (sc->next_return) {
        if (curoffs >= ctx->pos) {
            struct yaffs_obj *l = sc->next_return;
            int this_inode = yaffs_get_obj_inode(l);
            unsigned this_type = yaffs_get_obj_type(l);
            // The name, inode number and type are copied out while the lock is held, since the
            // object may be gone once it is dropped.
            yaffs_get_obj_name(l, name, YAFFS_MAX_NAME_LENGTH + 1);
            yaffs_trace(YAFFS_TRACE_OS, "yaffs_readdir: %s inode %d", name, this_inode);
            // Emitting can fault on the caller's buffer, and serving that fault may need a page of
            // this file system and so this same lock.
            yaffs_gross_unlock(dev);
            bool ok = dir_emit(ctx, name, (int)strlen(name), (u64)this_inode, this_type);
            yaffs_gross_lock(dev);
            // The buffer is full. The position has not moved, so the next call starts with this
            // entry again.
            if (!ok)
                break;
            ctx->pos++;
        }
        curoffs++;
        yaffs_search_advance(sc);
    }
    yaffs_search_end(sc);
    yaffs_gross_unlock(dev);
    return 0;
}
