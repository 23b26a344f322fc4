// Objects of the core: ids and hash buckets, creation and release, the built-in directories,
// lookup by number, the queries of the VFS layer and the object support of scans and checkpoints.
#include <cstring>

#include "flashfs/yaffs_core.h"
#include "flashfs/yaffs_trace.h"
#include "platform/kernel/bug.h"
#include "platform/kernel/fs/fs.h"
#include "platform/kernel/slab.h"

namespace {

int hash_fn(int n)
{
    if (n < 0)
        n = -n;
    return n % YAFFS_NOBJECT_BUCKETS;
}

// An uncrowded bucket, looking at no more than 10 and stopping at one with at most 4 objects.
int find_free_bucket(struct yaffs_dev *dev)
{
    int lowest = 999999;
    int l = -1;
    for (int i = 0; i < 10 && lowest > 4; i++) {
        dev->bucket_finder = (dev->bucket_finder + 1) % YAFFS_NOBJECT_BUCKETS;
        if (dev->obj_bucket[dev->bucket_finder].count < lowest) {
            lowest = dev->obj_bucket[dev->bucket_finder].count;
            l = (int)dev->bucket_finder;
        }
    }
    return l;
}

int new_obj_id(struct yaffs_dev *dev)
{
    int bucket = find_free_bucket(dev);
    u32 n = (u32)bucket;
    bool found = false;
    while (!found) {
        found = true;
        n += YAFFS_NOBJECT_BUCKETS;
        struct list_head *i;
        list_for_each(i, &dev->obj_bucket[bucket].list) {
            if (list_entry(i, struct yaffs_obj, hash_link)->obj_id == n)
                found = false;
        }
    }
    return (int)n;
}

void hash_obj(struct yaffs_obj *in)
{
    int bucket = hash_fn((int)in->obj_id);
    struct yaffs_dev *dev = in->my_dev;
    list_add(&in->hash_link, &dev->obj_bucket[bucket].list);
    dev->obj_bucket[bucket].count++;
}

void unhash_obj(struct yaffs_obj *obj)
{
    struct yaffs_dev *dev = obj->my_dev;
    int bucket = hash_fn((int)obj->obj_id);
    if (!list_empty(&obj->hash_link)) {
        list_del_init(&obj->hash_link);
        dev->obj_bucket[bucket].count--;
    }
}

struct yaffs_obj *alloc_empty_obj(struct yaffs_dev *dev)
{
    struct yaffs_obj *obj = yaffs_alloc_raw_obj(dev);
    if (!obj)
        return NULL;
    dev->n_obj++;

    memset(obj, 0, sizeof(*obj));
    obj->being_created = 1;
    obj->my_dev = dev;
    obj->hdr_chunk = 0;
    obj->variant_type = YAFFS_OBJECT_TYPE_UNKNOWN;
    INIT_LIST_HEAD(&obj->hard_links);
    INIT_LIST_HEAD(&obj->hash_link);
    INIT_LIST_HEAD(&obj->siblings);

    // A new object stays in lost+found until it is placed.
    if (dev->root_dir) {
        obj->parent = dev->root_dir;
        list_add(&obj->siblings, &dev->root_dir->variant.dir_variant.children);
    }
    if (dev->lost_n_found)
        yaffs_add_obj_to_dir(dev->lost_n_found, obj);

    obj->being_created = 0;
    dev->checkpt_blocks_required = 0;
    return obj;
}

} // namespace

struct yaffs_obj *yaffs_new_obj(struct yaffs_dev *dev, int number, enum yaffs_obj_type type)
{
    struct yaffs_tnode *tn = NULL;

    if (number < 0)
        number = new_obj_id(dev);

    if (type == YAFFS_OBJECT_TYPE_FILE) {
        tn = yaffs_get_tnode(dev);
        if (!tn)
            return NULL;
    }

    struct yaffs_obj *the_obj = alloc_empty_obj(dev);
    if (!the_obj) {
        if (tn)
            yaffs_free_tnode(dev, tn);
        return NULL;
    }

    the_obj->fake = 0;
    the_obj->rename_allowed = 1;
    the_obj->unlink_allowed = 1;
    the_obj->obj_id = (u32)number;
    hash_obj(the_obj);
    the_obj->variant_type = type;
    yaffs_load_current_time(the_obj, 1, 1);

    switch (type) {
    case YAFFS_OBJECT_TYPE_FILE:
        the_obj->variant.file_variant.file_size = 0;
        the_obj->variant.file_variant.stored_size = 0;
        the_obj->variant.file_variant.shrink_size = yaffs_max_file_size(dev);
        the_obj->variant.file_variant.top_level = 0;
        the_obj->variant.file_variant.top = tn;
        break;
    case YAFFS_OBJECT_TYPE_DIRECTORY:
        INIT_LIST_HEAD(&the_obj->variant.dir_variant.children);
        INIT_LIST_HEAD(&the_obj->variant.dir_variant.dirty);
        break;
    default:
        break;
    }
    return the_obj;
}

struct yaffs_obj *yaffs_find_by_number(struct yaffs_dev *dev, u32 number)
{
    int bucket = hash_fn((int)number);
    struct list_head *i;
    list_for_each(i, &dev->obj_bucket[bucket].list) {
        struct yaffs_obj *in = list_entry(i, struct yaffs_obj, hash_link);
        if (in->obj_id == number) {
            if (in->deferred_free)
                return NULL;
            return in;
        }
    }
    return NULL;
}

struct yaffs_obj *yaffs_find_or_create_by_number(struct yaffs_dev *dev, int number,
                                                 enum yaffs_obj_type type)
{
    struct yaffs_obj *the_obj = NULL;
    if (number > 0)
        the_obj = yaffs_find_by_number(dev, (u32)number);
    if (!the_obj)
        the_obj = yaffs_new_obj(dev, number, type);
    return the_obj;
}

struct yaffs_obj *yaffs_create_fake_dir(struct yaffs_dev *dev, int number, u32 mode)
{
    struct yaffs_obj *obj = yaffs_new_obj(dev, number, YAFFS_OBJECT_TYPE_DIRECTORY);
    if (!obj)
        return NULL;
    obj->fake = 1;
    obj->rename_allowed = 0;
    obj->unlink_allowed = 0;
    obj->deleted = 0;
    obj->unlinked = 0;
    obj->yst_mode = mode;
    obj->my_dev = dev;
    obj->hdr_chunk = 0;
    return obj;
}

int yaffs_create_initial_dir(struct yaffs_dev *dev)
{
    dev->lost_n_found = NULL;
    dev->root_dir = NULL;
    dev->unlinked_dir = yaffs_create_fake_dir(dev, YAFFS_OBJECTID_UNLINKED, S_IFDIR);
    dev->del_dir = yaffs_create_fake_dir(dev, YAFFS_OBJECTID_DELETED, S_IFDIR);
    dev->root_dir = yaffs_create_fake_dir(dev, YAFFS_OBJECTID_ROOT, S_IFDIR | 0755);
    dev->lost_n_found = yaffs_create_fake_dir(dev, YAFFS_OBJECTID_LOSTNFOUND, S_IFDIR | 0700);
    if (dev->lost_n_found && dev->root_dir && dev->unlinked_dir && dev->del_dir) {
        yaffs_add_obj_to_dir(dev->root_dir, dev->lost_n_found);
        return YAFFS_OK;
    }
    return YAFFS_FAIL;
}

void yaffs_free_obj(struct yaffs_obj *obj)
{
    if (!obj)
        BUG();
    struct yaffs_dev *dev = obj->my_dev;
    yaffs_trace(YAFFS_TRACE_OS, "FreeObject %p inode %p", (void *)obj, obj->my_inode);
    if (obj->parent || !list_empty(&obj->siblings))
        BUG();

    if (obj->my_inode) {
        // The inode still refers to it: it goes when the inode does.
        obj->deferred_free = 1;
        return;
    }
    // A symlink's alias comes from the heap; a header rewrite on the way to deletion may have
    // loaded it again after the deleter freed it.
    if (obj->variant_type == YAFFS_OBJECT_TYPE_SYMLINK) {
        kfree(obj->variant.symlink_variant.alias);
        obj->variant.symlink_variant.alias = NULL;
    }
    unhash_obj(obj);
    yaffs_free_raw_obj(dev, obj);
    dev->n_obj--;
    dev->checkpt_blocks_required = 0;
}

void yaffs_handle_deferred_free(struct yaffs_obj *obj)
{
    if (obj->deferred_free)
        yaffs_free_obj(obj);
}

// An unresolved hard link (its target was not found at mount) answers for itself.
struct yaffs_obj *yaffs_get_equivalent_obj(struct yaffs_obj *obj)
{
    if (obj && obj->variant_type == YAFFS_OBJECT_TYPE_HARDLINK &&
        obj->variant.hardlink_variant.equiv_obj) {
        obj = obj->variant.hardlink_variant.equiv_obj;
        yaffs_check_obj_details_loaded(obj);
    }
    return obj;
}

s64 yaffs_get_obj_length(struct yaffs_obj *obj)
{
    obj = yaffs_get_equivalent_obj(obj);
    if (obj->variant_type == YAFFS_OBJECT_TYPE_FILE)
        return obj->variant.file_variant.file_size;
    if (obj->variant_type == YAFFS_OBJECT_TYPE_SYMLINK) {
        if (!obj->variant.symlink_variant.alias)
            return 0;
        return (s64)strnlen(obj->variant.symlink_variant.alias, YAFFS_MAX_ALIAS_LENGTH);
    }
    return obj->my_dev->data_bytes_per_chunk;
}

int yaffs_get_obj_link_count(struct yaffs_obj *obj)
{
    obj = yaffs_get_equivalent_obj(obj);
    int count = obj->unlinked ? 0 : 1;
    struct list_head *i;
    list_for_each(i, &obj->hard_links)
        count++;
    return count;
}

int yaffs_get_obj_inode(struct yaffs_obj *obj)
{
    obj = yaffs_get_equivalent_obj(obj);
    return (int)obj->obj_id;
}

unsigned yaffs_get_obj_type(struct yaffs_obj *obj)
{
    obj = yaffs_get_equivalent_obj(obj);
    switch (obj->variant_type) {
    case YAFFS_OBJECT_TYPE_DIRECTORY:
        return 4;
    case YAFFS_OBJECT_TYPE_SYMLINK:
        return 10;
    case YAFFS_OBJECT_TYPE_SPECIAL:
        if (S_ISFIFO(obj->yst_mode))
            return 1;
        if (S_ISCHR(obj->yst_mode))
            return 2;
        if (S_ISBLK(obj->yst_mode))
            return 6;
        if (S_ISSOCK(obj->yst_mode))
            return 12;
        return 8;
    default:
        return 8;
    }
}

char *yaffs_get_symlink_alias(struct yaffs_obj *obj)
{
    obj = yaffs_get_equivalent_obj(obj);
    if (obj->variant_type == YAFFS_OBJECT_TYPE_SYMLINK)
        return yaffs_clone_str(obj->variant.symlink_variant.alias);
    return yaffs_clone_str("");
}

int yaffs_is_non_empty_dir(struct yaffs_obj *obj)
{
    return obj && obj->variant_type == YAFFS_OBJECT_TYPE_DIRECTORY &&
           !list_empty(&obj->variant.dir_variant.children);
}

void yaffs_link_fixup(struct yaffs_dev *dev, struct list_head *hard_list)
{
    struct list_head *lh, *save;
    list_for_each_safe(lh, save, hard_list) {
        struct yaffs_obj *hl = list_entry(lh, struct yaffs_obj, hard_links);
        struct yaffs_obj *in = yaffs_find_by_number(dev, hl->variant.hardlink_variant.equiv_id);
        if (in) {
            hl->variant.hardlink_variant.equiv_obj = in;
            list_add(&hl->hard_links, &in->hard_links);
        } else {
            hl->variant.hardlink_variant.equiv_obj = NULL;
            INIT_LIST_HEAD(&hl->hard_links);
        }
    }
}

void yaffs_handle_shadowed_obj(struct yaffs_dev *dev, int obj_id, int backward_scanning)
{
    if (backward_scanning && yaffs_find_by_number(dev, (u32)obj_id))
        return;
    struct yaffs_obj *obj = yaffs_find_or_create_by_number(dev, obj_id, YAFFS_OBJECT_TYPE_FILE);
    if (!obj)
        return;
    obj->is_shadowed = 1;
    yaffs_add_obj_to_dir(dev->unlinked_dir, obj);
    obj->variant.file_variant.shrink_size = 0;
    obj->valid = 1;
}

struct yaffs_obj *yaffs_retype_obj(struct yaffs_obj *obj, enum yaffs_obj_type type)
{
    struct yaffs_dev *dev = obj->my_dev;

    switch (obj->variant_type) {
    case YAFFS_OBJECT_TYPE_DIRECTORY:
        return obj;
    case YAFFS_OBJECT_TYPE_FILE:
        yaffs_resize_file(obj, 0);
        yaffs_free_tnode(dev, obj->variant.file_variant.top);
        obj->variant.file_variant.top = NULL;
        break;
    case YAFFS_OBJECT_TYPE_SYMLINK:
        kfree(obj->variant.symlink_variant.alias);
        obj->variant.symlink_variant.alias = NULL;
        break;
    case YAFFS_OBJECT_TYPE_HARDLINK:
        list_del_init(&obj->hard_links);
        break;
    default:
        break;
    }

    memset(&obj->variant, 0, sizeof(obj->variant));
    if (type == YAFFS_OBJECT_TYPE_DIRECTORY) {
        INIT_LIST_HEAD(&obj->variant.dir_variant.children);
        INIT_LIST_HEAD(&obj->variant.dir_variant.dirty);
    }
    obj->variant_type = type;
    return obj;
}

s64 yaffs_oh_to_size(struct yaffs_dev *, const struct yaffs_obj_hdr *oh, int)
{
    // Headers are little-endian on every build, so the byte-order flag changes nothing here.
    return yaffs_oh_size_load(oh);
}
