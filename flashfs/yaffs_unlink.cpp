// Unlinking and deletion: hard-link promotion, the unlinked and deleted directories, soft deletion
// of files whose chunks wait for garbage collection, and emptying lost+found.
#include "flashfs/yaffs_core.h"
#include "flashfs/yaffs_trace.h"
#include "platform/kernel/bug.h"
#include "platform/kernel/slab.h"

namespace {

// Removes objects of each type, either at once or in stages. Unlink requests pass the
// unlink_allowed check and then a worker that promotes a hard link, parks an object still in use
// in the unlinked directory, or deletes it by type. Those deletions end in yaffs_generic_obj_del,
// which frees the object. Files can take longer: one that still has data chunks is marked deleted
// and its chunks are soft-deleted first. After a successful call the object may be gone, so
// callers must save what they need from it beforehand.
int del_dir(struct yaffs_obj *obj)
{
    if (!list_empty(&obj->variant.dir_variant.dirty)) {
        yaffs_trace(YAFFS_TRACE_BACKGROUND, "Remove object %d from dirty directories",
                    obj->obj_id);
        // The list node lies inside the object, so it must be off the dirty list before the object
        // can be freed.
        list_del_init(&obj->variant.dir_variant.dirty);
    }
    if (yaffs_is_non_empty_dir(obj))
        return YAFFS_FAIL;
    return yaffs_generic_obj_del(obj);
}

int del_symlink(struct yaffs_obj *obj)
{
    kfree(obj->variant.symlink_variant.alias);
    obj->variant.symlink_variant.alias = NULL;
    return yaffs_generic_obj_del(obj);
}

int unlink_worker(struct yaffs_obj *obj)
{
    struct yaffs_dev *dev = obj->my_dev;

    // A hard link has no content of its own: it leaves the list of its target's links and is
    // deleted, while the target stays.
    if (obj->variant_type == YAFFS_OBJECT_TYPE_HARDLINK) {
        list_del_init(&obj->hard_links);
        return yaffs_generic_obj_del(obj);
    }

    if (!list_empty(&obj->hard_links)) {
        // The object lives on under the name and in the directory of its first hard link.
        char name[YAFFS_MAX_NAME_LENGTH + 1];
        struct yaffs_obj *hl = list_entry(obj->hard_links.next, struct yaffs_obj, hard_links);
        yaffs_get_obj_name(hl, name, (int)sizeof(name));
        // The parent is saved because the link is moved to another directory two lines below.
        struct yaffs_obj *parent = hl->parent;
        list_del_init(&hl->hard_links);
        // The link leaves its directory first, so its name is no longer taken there when the
        // object is renamed to it.
        yaffs_add_obj_to_dir(dev->unlinked_dir, hl);
        int ret = yaffs_change_obj_name(obj, parent, name, 0, 0);
        if (ret == YAFFS_OK)
            ret = yaffs_generic_obj_del(hl);
        return ret;
    }

    // An object that still has an inode is in use, so it is moved to the unlinked directory
    // instead of being freed. A directory must be empty even for that.
    if (obj->my_inode) {
        if (yaffs_is_non_empty_dir(obj))
            return YAFFS_FAIL;
        return yaffs_change_obj_name(obj, dev->unlinked_dir, "unlinked", 0, 0);
    }

    switch (obj->variant_type) {
    case YAFFS_OBJECT_TYPE_FILE:
        return yaffs_del_file(obj);
    case YAFFS_OBJECT_TYPE_DIRECTORY:
        list_del_init(&obj->variant.dir_variant.dirty);
        return del_dir(obj);
    case YAFFS_OBJECT_TYPE_SYMLINK:
        return del_symlink(obj);
    case YAFFS_OBJECT_TYPE_SPECIAL:
        return yaffs_generic_obj_del(obj);
    default:
        return YAFFS_FAIL;
    }
}

} // namespace

int yaffs_unlink_obj(struct yaffs_obj *obj)
{
    if (obj && obj->unlink_allowed)
        return unlink_worker(obj);
    return YAFFS_FAIL;
}

int yaffs_unlinker(struct yaffs_obj *dir, const char *name)
{
    struct yaffs_obj *obj = yaffs_find_by_name(dir, name);
    if (!obj || !obj->unlink_allowed)
        return YAFFS_FAIL;
    // Read before the unlink, which may free obj. The parent is updated only after success.
    struct yaffs_obj *parent = obj->parent;
    int ret = yaffs_unlink_obj(obj);
    if (ret == YAFFS_OK)
        yaffs_update_parent(parent);
    return ret;
}

// The last step for an object of any type: it frees the object and always returns YAFFS_OK.
// Type-specific memory, such as a file's tnodes or a symlink's alias, must have been released
// before.
int yaffs_generic_obj_del(struct yaffs_obj *in)
{
    struct yaffs_dev *dev = in->my_dev;

    // Cached chunks of the object are dropped first, as they must not outlive it.
    yaffs_invalidate_whole_cache(in);
    // The deletion header (a shrink header) tells a later scan that the object is gone.
    if (dev->param.is_yaffs2 && in->parent != dev->del_dir)
        yaffs_change_obj_name(in, dev->del_dir, "deleted", 0, 0);

    yaffs_remove_obj_from_dir(in);
    // The header chunk is deleted after the rename, because hdr_chunk must by then name the
    // object's latest header.
    yaffs_chunk_del(dev, in->hdr_chunk, 1, __LINE__);
    in->hdr_chunk = 0;
    yaffs_free_obj(in);
    return YAFFS_OK;
}

void yaffs_soft_del_file(struct yaffs_obj *obj)
{
    // The soft_del test makes a repeated call harmless to the block counters, and a file not yet
    // marked deleted is left alone.
    if (!obj->deleted || obj->variant_type != YAFFS_OBJECT_TYPE_FILE ||
        obj->soft_del)
        return;

    struct yaffs_dev *dev = obj->my_dev;
    // With no data chunks left there is nothing to wait for, so the object is freed here and
    // callers must not touch it afterwards.
    if (obj->n_data_chunks <= 0) {
        yaffs_free_tnode(dev, obj->variant.file_variant.top);
        obj->variant.file_variant.top = NULL;
        yaffs_trace(YAFFS_TRACE_TRACING, "yaffs: Deleting empty file %d", obj->obj_id);
        yaffs_generic_obj_del(obj);
    } else {
        yaffs_soft_del_worker(obj, obj->variant.file_variant.top,
                              (u32)obj->variant.file_variant.top_level, 0);
        // The object and its top tnode stay in memory; only the tree below the top has been
        // emptied.
        obj->soft_del = 1;
    }
}

// Deletes a file at once if it has no data chunks; otherwise it marks the file deleted and starts
// the soft deletion.
int yaffs_del_file(struct yaffs_obj *in)
{
    struct yaffs_dev *dev = in->my_dev;

    // In yaffs2 mode the file is cut to length 0 first, so it normally takes the short path below.
    if (dev->param.is_yaffs2)
        yaffs_resize_file(in, 0);

    if (in->n_data_chunks <= 0) {
        yaffs_free_tnode(dev, in->variant.file_variant.top);
        in->variant.file_variant.top = NULL;
        yaffs_generic_obj_del(in);
        return YAFFS_OK;
    }

    int ret_val = YAFFS_OK;
    // A file already in the unlinked state needs no further move. One without an inode goes
    // straight to the deleted directory, and one with an inode goes to the unlinked directory.
    if (!in->unlinked) {
        if (!in->my_inode) {
            ret_val = yaffs_change_obj_name(in, dev->del_dir, "deleted", 0, 0);
            yaffs_trace(YAFFS_TRACE_TRACING, "yaffs: immediate deletion of file %d", in->obj_id);
            in->deleted = 1;
            dev->n_deleted_files++;
            if (dev->param.is_yaffs2)
                yaffs_resize_file(in, 0);
            // The soft deletion may free the object: nothing of it is read afterwards.
            yaffs_soft_del_file(in);
            return YAFFS_OK;
        }
        ret_val = yaffs_change_obj_name(in, dev->unlinked_dir, "unlinked", 0, 0);
    }

    // A file already marked deleted has been counted in n_deleted_files, so a repeated call ends
    // here.
    if (in->deleted)
        return YAFFS_OK;
    if (ret_val == YAFFS_OK && in->unlinked) {
        in->deleted = 1;
        dev->n_deleted_files++;
        yaffs_soft_del_file(in);
        return YAFFS_OK;
    }
    return YAFFS_FAIL;
}

// Deletes by type without the unlink_allowed check and without promoting a hard link, unlike
// yaffs_unlink_obj. Returns -1 for a type above the maximum and 0 for one without a case.
int yaffs_del_obj(struct yaffs_obj *obj)
{
    if (obj->variant_type > YAFFS_OBJECT_TYPE_MAX)
        return -1;

    switch (obj->variant_type) {
    case YAFFS_OBJECT_TYPE_FILE:
        return yaffs_del_file(obj);
    case YAFFS_OBJECT_TYPE_DIRECTORY:
        return del_dir(obj);
    case YAFFS_OBJECT_TYPE_SYMLINK:
        return del_symlink(obj);
    case YAFFS_OBJECT_TYPE_HARDLINK:
        list_del_init(&obj->hard_links);
        return yaffs_generic_obj_del(obj);
    case YAFFS_OBJECT_TYPE_SPECIAL:
        return yaffs_generic_obj_del(obj);
    default:
        return 0;
    }
}

void yaffs_empty_l_n_f(struct yaffs_obj *lost_n_found)
{
    if (!lost_n_found || lost_n_found->variant_type != YAFFS_OBJECT_TYPE_DIRECTORY)
        BUG();
    struct list_head *i, *n;
    // The safe form of the loop keeps the next node in n, because unlinking takes the current
    // object off this list and may free it.
    list_for_each_safe(i, n, &lost_n_found->variant.dir_variant.children) {
        struct yaffs_obj *l = list_entry(i, struct yaffs_obj, siblings);
        // A subdirectory is emptied before its own unlink, since the worker refuses a directory
        // that still has entries.
        if (l->variant_type == YAFFS_OBJECT_TYPE_DIRECTORY)
            yaffs_empty_l_n_f(l);
        yaffs_trace(YAFFS_TRACE_SCAN, "Deleting lost_found object %d", l->obj_id);
        yaffs_unlink_obj(l);
    }
}
