// Directories and names: children lists, name sums and short names, lookup by name, lazy loading
// of object details, renaming with shadowing, and the creation of objects in a directory.
#include <cstring>

#include "flashfs/yaffs_core.h"
#include "flashfs/yaffs_nand.h"
#include "flashfs/yaffs_trace.h"
#include "platform/kernel/bug.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/slab.h"

namespace {

// An object that changes directories gets its header rewritten by the caller afterwards, so
// until then the header on flash names the old parent: the checks pass over it as over an
// object being created, and look at its place in the lists only.
bool hold_obj_checks(struct yaffs_obj *obj)
{
    // Saving the earlier value lets holds nest: yaffs_add_obj_to_dir holds the object and may call
    // yaffs_remove_obj_from_dir, which holds it again; the inner release puts back 1, so the outer
    // hold lasts until its own release.
    bool held = obj->being_created;
    obj->being_created = 1;
    return held;
}

void release_obj_checks(struct yaffs_obj *obj, bool held)
{
    obj->being_created = held;
}

} // namespace

// Detaches an object from its parent. The remove_obj_fn hook runs first, while the object is still
// linked and its parent still set, so the hook sees the list as it was. An object without a parent
// is accepted.
void yaffs_remove_obj_from_dir(struct yaffs_obj *obj)
{
    struct yaffs_dev *dev = obj->my_dev;
    if (dev && dev->param.remove_obj_fn)
        dev->param.remove_obj_fn(obj);
    struct yaffs_obj *parent = obj->parent;
    bool held = hold_obj_checks(obj);
    if (parent) {
        yaffs_verify_obj_in_dir(obj);
        yaffs_verify_dir(parent);
    }
    // The node is left pointing at itself, so taking it out again later does no harm.
    list_del_init(&obj->siblings);
    obj->parent = NULL;
    if (parent)
        yaffs_verify_dir(parent);
    release_obj_checks(obj, held);
}

// Moves an object into a directory, leaving any earlier parent first, so that it is never in two
// children lists. A null or non-directory target is a caller error and stops in BUG().
void yaffs_add_obj_to_dir(struct yaffs_obj *directory, struct yaffs_obj *obj)
{
    if (!directory) {
        yaffs_trace(YAFFS_TRACE_ALWAYS,
                    "tragedy: Trying to add an object to a null pointer directory");
        BUG();
    }
    if (directory->variant_type != YAFFS_OBJECT_TYPE_DIRECTORY) {
        yaffs_trace(YAFFS_TRACE_ALWAYS, "tragedy: Trying to add an object to a non-directory");
        BUG();
    }

    bool held = hold_obj_checks(obj);
    yaffs_verify_dir(directory);

    // Leaving through the removal keeps directory readers of the old parent consistent.
    if (obj->parent)
        yaffs_remove_obj_from_dir(obj);
    else
        list_del_init(&obj->siblings);

    // Insertion is at the head, so a later walk meets the newest child first.
    list_add(&obj->siblings, &directory->variant.dir_variant.children);
    obj->parent = directory;

    struct yaffs_dev *dev = directory->my_dev;
    // Entering either of these two directories marks the object unlinked, and clearing
    // rename_allowed makes yaffs_rename_obj refuse it from then on.
    if (directory == dev->unlinked_dir || directory == dev->del_dir) {
        obj->unlinked = 1;
        dev->n_unlinked_files++;
        obj->rename_allowed = 0;
    }

    yaffs_verify_dir(directory);
    yaffs_verify_obj_in_dir(obj);
    release_obj_checks(obj, held);
}

// Sums the low five bits of each byte times its position, counted from 1, modulo 65536. "ab" gives
// 1*1 + 2*2 = 5; so does "AB", since the mask drops the case bit, and so does "e". Equal sums
// therefore only suggest equal names. A null name gives 0, and bytes after the 126th do not count.
u16 yaffs_calc_name_sum(const char *name)
{
    if (!name)
        return 0;
    u16 sum = 0;
    u16 i = 1;
    for (const u8 *bname = (const u8 *)name; *bname && i <= 126; bname++, i++)
        sum = (u16)(sum + (*bname & 0x1f) * i);
    return sum;
}

// Replaces an empty name only: object 300 becomes "obj300". A name already present is left alone.
void yaffs_fix_null_name(struct yaffs_obj *obj, char *name, int buffer_size)
{
    if (buffer_size > 0 && name[0] == 0)
        scnprintf(name, (size_t)buffer_size, "obj%u", obj->obj_id);
}

// Keeps a short name in RAM and the sum of the whole name. A name too long for short_name leaves
// it empty, which tells yaffs_get_obj_name to read the header instead. A null name clears both.
void yaffs_set_obj_name(struct yaffs_obj *obj, const char *name)
{
    char tmp_name[YAFFS_SHORT_NAME_LENGTH + 1];

    memset(obj->short_name, 0, sizeof(obj->short_name));
    if (name && !name[0]) {
        // An empty name is replaced before the sum is taken, so the sum matches the name
        // yaffs_get_obj_name will report.
        memset(tmp_name, 0, sizeof(tmp_name));
        yaffs_fix_null_name(obj, tmp_name, YAFFS_SHORT_NAME_LENGTH);
        name = tmp_name;
    }
    if (name && strnlen(name, YAFFS_SHORT_NAME_LENGTH + 1) <= YAFFS_SHORT_NAME_LENGTH)
        strcpy(obj->short_name, name);
    obj->sum = yaffs_calc_name_sum(name);
}

void yaffs_set_obj_name_from_oh(struct yaffs_obj *obj, const struct yaffs_obj_hdr *oh)
{
    // A damaged header need not terminate its name.
    char name[YAFFS_OH_NAME_BYTES + 1];
    memcpy(name, oh->name, YAFFS_OH_NAME_BYTES);
    name[YAFFS_OH_NAME_BYTES] = 0;
    yaffs_set_obj_name(obj, name);
}

// Tries the sources from cheapest to dearest: the fixed lost+found name, the short name in RAM,
// then the header chunk on flash. If none yields a name, the object number serves. buffer_size
// must be at least 1, because buffer_size - 1 is used as an unsigned count; the initial clearing
// supplies the terminator.
int yaffs_get_obj_name(struct yaffs_obj *obj, char *name, int buffer_size)
{
    memset(name, 0, (size_t)buffer_size);
    yaffs_check_obj_details_loaded(obj);

    if (obj->obj_id == YAFFS_OBJECTID_LOSTNFOUND) {
        strncpy(name, "lost+found", (size_t)buffer_size - 1);
    } else if (obj->short_name[0]) {
        strncpy(name, obj->short_name, (size_t)buffer_size - 1);
    } else if (obj->hdr_chunk > 0) {
        struct yaffs_dev *dev = obj->my_dev;
        u8 *buffer = yaffs_get_temp_buffer(dev);
        if (buffer) {
            // The read result is not checked; with the buffer cleared, a read that stores nothing
            // gives an empty name, which then becomes the object number form.
            memset(buffer, 0, dev->data_bytes_per_chunk);
            yaffs_rd_chunk_tags_nand(dev, obj->hdr_chunk, buffer, NULL);
            size_t n = (size_t)buffer_size - 1;
            // The copy must stop at the end of the header's name field, which may lack a
            // terminator.
            if (n > YAFFS_OH_NAME_BYTES)
                n = YAFFS_OH_NAME_BYTES;
            strncpy(name, (const char *)buffer + YAFFS_OH_NAME, n);
            yaffs_release_temp_buffer(dev, buffer);
        }
    }
    yaffs_fix_null_name(obj, name, buffer_size);
    return (int)strnlen(name, YAFFS_MAX_NAME_LENGTH);
}

// Walks the children and uses the name sum as a filter, so that the full name, perhaps a flash
// read, is fetched for likely matches only. Gives NULL for a null name or no match.
struct yaffs_obj *yaffs_find_by_name(struct yaffs_obj *directory, const char *name)
{
    char buffer[YAFFS_MAX_NAME_LENGTH + 1];

    if (!name)
        return NULL;
    if (!directory) {
        yaffs_trace(YAFFS_TRACE_ALWAYS, "tragedy: yaffs_find_by_name: null pointer directory");
        BUG();
    }
    if (directory->variant_type != YAFFS_OBJECT_TYPE_DIRECTORY) {
        yaffs_trace(YAFFS_TRACE_ALWAYS, "tragedy: yaffs_find_by_name: non-directory");
        BUG();
    }

    u16 sum = yaffs_calc_name_sum(name);
    struct list_head *i;
    list_for_each(i, &directory->variant.dir_variant.children) {
        struct yaffs_obj *l = list_entry(i, struct yaffs_obj, siblings);
        if (l->parent != directory)
            BUG();
        // Loading has to precede the comparison, as it sets the child's sum from its header.
        yaffs_check_obj_details_loaded(l);

        if (l->obj_id == YAFFS_OBJECTID_LOSTNFOUND) {
            if (!strcmp(name, "lost+found"))
                return l;
        } else if (l->sum == sum || l->hdr_chunk <= 0) {
            // An object without a header chunk gets here whatever its sum; for the others, the
            // string comparison settles collisions such as "ab" and "e".
            yaffs_get_obj_name(l, buffer, (int)sizeof(buffer));
            if (!strncmp(name, buffer, YAFFS_MAX_NAME_LENGTH))
                return l;
        }
    }
    return NULL;
}

// Fills in mode, attributes, name and symlink alias from the header, once. lazy_loaded is cleared
// only after a successful read, so a failed read or a missing buffer is tried again at the next
// call.
void yaffs_check_obj_details_loaded(struct yaffs_obj *in)
{
    if (!in || !in->lazy_loaded || in->hdr_chunk < 1)
        return;

    struct yaffs_dev *dev = in->my_dev;
    struct yaffs_ext_tags tags = {};
    u8 *buffer = yaffs_get_temp_buffer(dev);
    if (!buffer)
        return;
    if (yaffs_rd_chunk_tags_nand(dev, in->hdr_chunk, buffer, &tags)) {
        struct yaffs_obj_hdr oh;
        yaffs_oh_decode(buffer, &oh);
        in->lazy_loaded = 0;
        in->yst_mode = oh.yst_mode;
        yaffs_load_attribs(in, &oh);
        yaffs_set_obj_name_from_oh(in, &oh);
        if (in->variant_type == YAFFS_OBJECT_TYPE_SYMLINK) {
            char alias[YAFFS_OH_ALIAS_BYTES];
            memcpy(alias, oh.alias, sizeof(alias));
            alias[YAFFS_MAX_ALIAS_LENGTH] = 0;
            // The object owns its alias, so the previous string is freed before the new copy takes
            // its place.
            kfree(in->variant.symlink_variant.alias);
            in->variant.symlink_variant.alias = yaffs_clone_str(alias);
        }
    }
    yaffs_release_temp_buffer(dev, buffer);
}

// Returns a heap copy that the caller must kfree, cut at YAFFS_MAX_ALIAS_LENGTH; null is copied as
// an empty string, so NULL means only that memory ran out. GFP_NOFS keeps the allocation from
// re-entering the file system while the gross lock is held.
char *yaffs_clone_str(const char *str)
{
    if (!str)
        str = "";
    size_t len = strnlen(str, YAFFS_MAX_ALIAS_LENGTH);
    char *new_str = (char *)kmalloc(len + 1, GFP_NOFS);
    if (new_str) {
        memcpy(new_str, str, len);
        new_str[len] = 0;
    }
    return new_str;
}

// Renames and moves in RAM, then writes a header recording both. A null new_dir keeps the current
// parent. A name already taken in new_dir fails the call, unless force or a shadowed id is given
// or the object goes to the unlinked or deleted directory, where names may repeat.
int yaffs_change_obj_name(struct yaffs_obj *obj, struct yaffs_obj *new_dir, const char *new_name,
                          int force, int shadows)
{
    struct yaffs_dev *dev = obj->my_dev;

    if (!new_dir)
        new_dir = obj->parent;
    if (!new_dir || new_dir->variant_type != YAFFS_OBJECT_TYPE_DIRECTORY) {
        yaffs_trace(YAFFS_TRACE_ALWAYS,
                    "tragedy: yaffs_change_obj_name: new_dir is not a directory");
        BUG();
    }

    bool unlink_op = new_dir == dev->unlinked_dir;
    bool del_op = new_dir == dev->del_dir;
    struct yaffs_obj *existing_target = yaffs_find_by_name(new_dir, new_name);

    if (unlink_op || del_op || force || shadows > 0 || !existing_target) {
        yaffs_set_obj_name(obj, new_name);
        obj->dirty = 1;
        yaffs_add_obj_to_dir(new_dir, obj);
        if (unlink_op)
            obj->unlinked = 1;
        // The name is passed along because a long one is not kept in the object.
        if (yaffs_update_oh(obj, new_name, 0, del_op, shadows, NULL) >= 0)
            return YAFFS_OK;
    }
    return YAFFS_FAIL;
}

// Moves old_name from old_dir to new_name in new_dir, replacing an existing target unless it is a
// non-empty directory. With a null old_name, old_dir is itself the object to rename.
int yaffs_rename_obj(struct yaffs_obj *old_dir, const char *old_name, struct yaffs_obj *new_dir,
                     const char *new_name)
{
    if (!old_dir || old_dir->variant_type != YAFFS_OBJECT_TYPE_DIRECTORY)
        BUG();
    if (!new_dir || new_dir->variant_type != YAFFS_OBJECT_TYPE_DIRECTORY)
        BUG();
    struct yaffs_dev *dev = old_dir->my_dev;

    if (strnlen(new_name, YAFFS_MAX_NAME_LENGTH + 1) > YAFFS_MAX_NAME_LENGTH)
        return YAFFS_FAIL;

    struct yaffs_obj *obj;
    if (old_name) {
        obj = yaffs_find_by_name(old_dir, old_name);
    } else {
        obj = old_dir;
        old_dir = obj->parent;
    }
    if (!obj || !obj->rename_allowed)
        return YAFFS_FAIL;

    struct yaffs_obj *existing_target = yaffs_find_by_name(new_dir, new_name);
    if (existing_target && yaffs_is_non_empty_dir(existing_target))
        return YAFFS_FAIL;
    // Renaming an object to the name it already has finds the object itself, which must not be
    // shadowed and unlinked.
    if (existing_target && existing_target != obj) {
        // The new header records that it replaces the old object before that one goes, so a
        // scan after a power cut keeps exactly one of them.
        dev->gc_disable = 1;
        yaffs_change_obj_name(obj, new_dir, new_name, 1, (int)existing_target->obj_id);
        existing_target->is_shadowed = 1;
        yaffs_unlink_obj(existing_target);
        dev->gc_disable = 0;
    }

    // Writes a header that shadows nothing. Force is needed: after a replacement, the lookup in
    // new_dir finds this same object under the new name.
    int result = yaffs_change_obj_name(obj, new_dir, new_name, 1, 0);
    yaffs_update_parent(old_dir);
    if (new_dir != old_dir)
        yaffs_update_parent(new_dir);
    return result;
}

// Creates an object, links it into parent and writes its first header. NULL covers a name already
// taken, lack of memory and a failed header write.
struct yaffs_obj *yaffs_create_obj(enum yaffs_obj_type type, struct yaffs_obj *parent,
                                   const char *name, u32 mode, u32 uid, u32 gid,
                                   struct yaffs_obj *equiv_obj, const char *alias_str, u32 rdev)
{
    struct yaffs_dev *dev = parent->my_dev;
    char *str = NULL;

    if (yaffs_find_by_name(parent, name))
        return NULL;

    if (type == YAFFS_OBJECT_TYPE_SYMLINK) {
        // Copying the alias before the object exists means a failure here leaves nothing to undo;
        // the object takes the copy over further down.
        str = yaffs_clone_str(alias_str);
        if (!str)
            return NULL;
    }

    struct yaffs_obj *in = yaffs_new_obj(dev, -1, type);
    if (!in) {
        kfree(str);
        return NULL;
    }

    // With no header chunk yet, lookups rely on the name in RAM and lazy loading returns at once.
    in->hdr_chunk = 0;
    in->valid = 1;
    in->variant_type = type;
    in->yst_mode = mode;
    yaffs_attribs_init(in, gid, uid, rdev);
    in->n_data_chunks = 0;
    yaffs_set_obj_name(in, name);
    in->dirty = 1;
    yaffs_add_obj_to_dir(parent, in);
    in->my_dev = parent->my_dev;

    switch (type) {
    case YAFFS_OBJECT_TYPE_SYMLINK:
        in->variant.symlink_variant.alias = str;
        break;
    case YAFFS_OBJECT_TYPE_HARDLINK:
        // A hard link keeps both the pointer and the id of its target and joins the target's list
        // of links, so equiv_obj must not be null for this type.
        in->variant.hardlink_variant.equiv_obj = equiv_obj;
        in->variant.hardlink_variant.equiv_id = equiv_obj->obj_id;
        list_add(&in->hard_links, &equiv_obj->hard_links);
        break;
    default:
        break;
    }

    // The header comes last, once parent, name and variant are set; if it cannot be written, the
    // half-made object is deleted again.
    if (yaffs_update_oh(in, name, 0, 0, 0, NULL) < 0) {
        yaffs_del_obj(in);
        return NULL;
    }
    yaffs_update_parent(parent);
    return in;
}

struct yaffs_obj *yaffs_create_file(struct yaffs_obj *parent, const char *name, u32 mode, u32 uid,
                                    u32 gid)
{
    return yaffs_create_obj(YAFFS_OBJECT_TYPE_FILE, parent, name, mode, uid, gid, NULL, NULL, 0);
}

struct yaffs_obj *yaffs_create_dir(struct yaffs_obj *parent, const char *name, u32 mode, u32 uid,
                                   u32 gid)
{
    return yaffs_create_obj(YAFFS_OBJECT_TYPE_DIRECTORY, parent, name, mode, uid, gid, NULL, NULL,
                            0);
}

struct yaffs_obj *yaffs_create_special(struct yaffs_obj *parent, const char *name, u32 mode,
                                       u32 uid, u32 gid, u32 rdev)
{
    return yaffs_create_obj(YAFFS_OBJECT_TYPE_SPECIAL, parent, name, mode, uid, gid, NULL, NULL,
                            rdev);
}

struct yaffs_obj *yaffs_create_symlink(struct yaffs_obj *parent, const char *name, u32 mode,
                                       u32 uid, u32 gid, const char *alias)
{
    return yaffs_create_obj(YAFFS_OBJECT_TYPE_SYMLINK, parent, name, mode, uid, gid, NULL, alias,
                            0);
}

// Resolves the target first, so a link to a link refers to the real object. Success returns that
// target, not the new link object, whose own mode and owner stay zero.
struct yaffs_obj *yaffs_link_obj(struct yaffs_obj *parent, const char *name,
                                 struct yaffs_obj *equiv_obj)
{
    equiv_obj = yaffs_get_equivalent_obj(equiv_obj);
    if (yaffs_create_obj(YAFFS_OBJECT_TYPE_HARDLINK, parent, name, 0, 0, 0, equiv_obj, NULL, 0))
        return equiv_obj;
    return NULL;
}
