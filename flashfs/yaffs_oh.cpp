// The object header writer, directory timestamp updates (at once or deferred) and the extended
// attribute entry points that go through the header chunk.
#include <cstring>

#include "flashfs/yaffs_core.h"
#include "flashfs/yaffs_nand.h"
#include "flashfs/yaffs_trace.h"
#include "platform/kernel/errno.h"

// Builds and writes an object's header chunk, and sends directory timestamp updates and extended
// attribute changes through that one writer. yaffs_update_oh takes the name and attribute records
// from the previous header chunk, fills the other fields from the object in memory, writes the
// result and only then deletes the old chunk. Directory updates call it at once or queue the
// directory on dirty_dirs until yaffs_update_dirty_dirs runs. Attribute changes travel in a
// yaffs_xattr_mod, whose result field brings the outcome back, while attribute fetches read the
// header chunk directly.
int yaffs_update_oh(struct yaffs_obj *in, const char *name, int force, int is_shrink, int shadows,
                    struct yaffs_xattr_mod *xmod)
{
    struct yaffs_dev *dev = in->my_dev;
    char old_name[YAFFS_OH_NAME_BYTES];

    // The force argument has no other use than to get a fake object other than the root past this
    // test; an attribute change passes it too.
    if (in->fake && in != dev->root_dir && !force && !xmod)
        return 0;

    // Garbage collection can move the header chunk, so hdr_chunk is read only after it has run.
    yaffs_check_gc(dev, 0);
    yaffs_check_obj_details_loaded(in);

    u8 *buffer = yaffs_get_temp_buffer(dev);
    if (!buffer)
        return -1;

    memset(old_name, 0, sizeof(old_name));
    strcpy(old_name, "silly old name");
    int prev_chunk_id = in->hdr_chunk;

    // Only the header part is renewed, so the attribute records behind it carry over.
    if (prev_chunk_id > 0 && yaffs_rd_chunk_tags_nand(dev, prev_chunk_id, buffer, NULL)) {
        memcpy(old_name, buffer + YAFFS_OH_NAME, YAFFS_OH_NAME_BYTES);
        memset(buffer, 0xff, YAFFS_OBJECT_HEADER_SIZE);
    } else {
        // The attribute area is filled here as well, since whatever the buffer held before would
        // otherwise be written out as attribute records.
        memset(buffer, 0xff, dev->data_bytes_per_chunk);
    }

    struct yaffs_obj_hdr oh;
    yaffs_oh_init(&oh);
    oh.type = in->variant_type;
    oh.yst_mode = in->yst_mode;
    oh.shadows_obj = (u32)shadows;
    oh.inband_shadowed_obj_id = (u32)shadows;
    yaffs_load_attribs_oh(&oh, in);
    oh.parent_obj_id = in->parent ? in->parent->obj_id : 0;

    if (name && *name) {
        // A name of 255 characters, the most the VFS passes, keeps all of them and still ends
        // in a NUL inside the 256 bytes, so that lookups find it again.
        memset(oh.name, 0, sizeof(oh.name));
        strncpy(oh.name, name, YAFFS_MAX_NAME_LENGTH);
    } else if (prev_chunk_id > 0) {
        memcpy(oh.name, old_name, sizeof(oh.name));
    } else {
        memset(oh.name, 0, sizeof(oh.name));
    }

    oh.is_shrink = (u32)is_shrink;
    oh.inband_is_shrink = (u32)is_shrink;

    s64 file_size = 0;
    switch (in->variant_type) {
    case YAFFS_OBJECT_TYPE_FILE:
        // Under the deleted or unlinked directory file_size stays 0, both in the header and in the
        // tags' extra_file_size.
        if (oh.parent_obj_id != YAFFS_OBJECTID_DELETED && oh.parent_obj_id != YAFFS_OBJECTID_UNLINKED)
            file_size = in->variant.file_variant.stored_size;
        yaffs_oh_size_set(&oh, file_size);
        break;
    case YAFFS_OBJECT_TYPE_HARDLINK:
        oh.equiv_id = in->variant.hardlink_variant.equiv_id;
        break;
    case YAFFS_OBJECT_TYPE_SYMLINK: {
        const char *alias = in->variant.symlink_variant.alias;
        if (!alias)
            alias = "no alias";
        strncpy(oh.alias, alias, YAFFS_MAX_ALIAS_LENGTH);
        oh.alias[YAFFS_MAX_ALIAS_LENGTH] = 0;
        break;
    }
    default:
        break;
    }

    yaffs_oh_encode(&oh, buffer);

    if (xmod) {
        // The records start right behind the encoded header: with 2048 data bytes per chunk the
        // area has 2048 - 512 = 1536 bytes.
        u8 *area = buffer + YAFFS_OBJECT_HEADER_SIZE;
        int area_size = yaffs_oh_xattr_space(dev);
        // A request without a value removes the attribute.
        if (xmod->data)
            xmod->result = yaffs_nval_set(dev, area, area_size, xmod->name,
                                          (const u8 *)xmod->data, xmod->size, xmod->flags);
        else
            xmod->result = yaffs_nval_del(dev, area, area_size, xmod->name);
        // The area is unchanged then, and so is the header: nothing to write.
        if (xmod->result < 0) {
            yaffs_release_temp_buffer(dev, buffer);
            // The old header stays current. Its number, or 0 if there was none, lets
            // yaffs_set_xattrib tell a refused change, explained by xmod->result, from a failed
            // write.
            return prev_chunk_id > 0 ? prev_chunk_id : 0;
        }
        in->has_xattr = yaffs_nval_hasvalues(dev, area, area_size);
        in->xattr_known = 1;
    }

    // A refused attribute change has returned by now and uses up no serial. yaffs1 tags keep only
    // the low two bits, so serial 5 is stored there as 1.
    in->serial++;
    struct yaffs_ext_tags new_tags = {};
    // Chunk 0 stands for the header. yaffs2 packing folds the extra fields into the tag words only
    // for this chunk_id and with extra_available set.
    new_tags.chunk_id = 0;
    new_tags.obj_id = in->obj_id;
    new_tags.serial_number = in->serial;
    new_tags.extra_available = 1;
    new_tags.extra_parent_id = oh.parent_obj_id;
    new_tags.extra_file_size = file_size;
    new_tags.extra_is_shrink = (u32)is_shrink;
    new_tags.extra_equiv_id = oh.equiv_id;
    // The signed comparison makes 0 and negative values count as shadowing nothing.
    new_tags.extra_shadows = (s32)oh.shadows_obj > 0 ? 1 : 0;
    new_tags.extra_obj_type = in->variant_type;
    yaffs_verify_oh(in, &oh, &new_tags, 0);

    int new_chunk_id = yaffs_write_new_chunk(dev, buffer, &new_tags, prev_chunk_id > 0 ? 1 : 0);
    yaffs_release_temp_buffer(dev, buffer);

    // On failure hdr_chunk still names the old header, which has not been deleted. Deleting before
    // writing would leave a moment with no header on flash.
    if (new_chunk_id < 0)
        return new_chunk_id;

    in->hdr_chunk = new_chunk_id;
    if (prev_chunk_id > 0)
        yaffs_chunk_del(dev, prev_chunk_id, 1, __LINE__);
    // Cached file data not yet written keeps the object dirty even though its header is now
    // stored.
    if (!yaffs_obj_cache_dirty(in))
        in->dirty = 0;
    if (is_shrink) {
        // Chunk numbers run on across blocks: with 64 chunks per block, chunk 200 lies in block 3.
        struct yaffs_block_info *bi =
            yaffs_get_block_info(dev, new_chunk_id / (int)dev->param.chunks_per_block);
        bi->has_shrink_hdr = 1;
    }
    return new_chunk_id;
}

void yaffs_update_parent(struct yaffs_obj *obj)
{
    if (!obj)
        return;
    struct yaffs_dev *dev = obj->my_dev;
    obj->dirty = 1;
    yaffs_load_current_time(obj, 0, 1);

    if (dev->param.deferred_dir_update) {
        struct list_head *link = &obj->variant.dir_variant.dirty;
        // A node that is in no list points to itself, so this test keeps a directory from being
        // queued twice.
        if (list_empty(link)) {
            list_add(link, &dev->dirty_dirs);
            yaffs_trace(YAFFS_TRACE_BACKGROUND, "Added object %d to dirty directories",
                        obj->obj_id);
        }
    } else {
        yaffs_update_oh(obj, NULL, 0, 0, 0, NULL);
    }
}

void yaffs_update_dirty_dirs(struct yaffs_dev *dev)
{
    yaffs_trace(YAFFS_TRACE_BACKGROUND, "Update dirty directories");
    while (!list_empty(&dev->dirty_dirs)) {
        struct list_head *link = dev->dirty_dirs.next;
        // Unlinking comes before the write, so the loop ends even if a write fails, and the
        // reinitialised node lets yaffs_update_parent queue the directory again.
        list_del_init(link);
        struct yaffs_obj *obj = (struct yaffs_obj *)((char *)link -
                                                     offsetof(struct yaffs_obj, variant.dir_variant.dirty));
        yaffs_trace(YAFFS_TRACE_BACKGROUND, "Update directory %d", obj->obj_id);
        // Another header write may have stored the new times since the directory was queued; the
        // cleared flag then saves a second one.
        if (obj->dirty)
            yaffs_update_oh(obj, NULL, 0, 0, 0, NULL);
    }
}

int yaffs_set_xattrib(struct yaffs_obj *obj, const char *name, const void *value, int size,
                      int flags)
{
    struct yaffs_xattr_mod xmod = {name, value, size, flags, -ENOSPC};
    int result = yaffs_update_oh(obj, NULL, 0, 0, 0, &xmod);
    // A positive result means a header chunk stands, new or old, and xmod.result tells success
    // from refusal. Zero with a negative xmod.result is a refusal on an object without a header.
    // After a failed write xmod.result may still report success, so -ENOSPC is returned instead.
    if (result > 0 || (result == 0 && xmod.result < 0))
        return xmod.result;
    return -ENOSPC;
}

int yaffs_remove_xattrib(struct yaffs_obj *obj, const char *name)
{
    return yaffs_set_xattrib(obj, name, NULL, 0, 0);
}

namespace {

int yaffs_do_xattrib_fetch(struct yaffs_obj *obj, const char *name, void *value, int size)
{
    struct yaffs_dev *dev = obj->my_dev;

    if (obj->hdr_chunk < 1)
        return -ENODATA;
    // A known lack of attributes is answered without reading flash: a lookup finds no data, a
    // listing is empty.
    if (obj->xattr_known && !obj->has_xattr)
        return name ? -ENODATA : 0;

    u8 *buffer = yaffs_get_temp_buffer(dev);
    if (!buffer)
        return -ENOMEM;

    int retval;
    struct yaffs_ext_tags tags = {};
    if (yaffs_rd_chunk_tags_nand(dev, obj->hdr_chunk, buffer, &tags) != YAFFS_OK) {
        retval = -ENOENT;
    } else {
        u8 *area = buffer + YAFFS_OBJECT_HEADER_SIZE;
        int area_size = yaffs_oh_xattr_space(dev);
        // The first successful read records whether there are any attributes, which the shortcut
        // above then relies on.
        if (!obj->xattr_known) {
            obj->has_xattr = yaffs_nval_hasvalues(dev, area, area_size);
            obj->xattr_known = 1;
        }
        if (name)
            retval = yaffs_nval_get(dev, area, area_size, name, (u8 *)value, size);
        else
            retval = yaffs_nval_list(dev, area, area_size, (char *)value, size);
    }
    yaffs_release_temp_buffer(dev, buffer);
    return retval;
}

} // namespace

int yaffs_get_xattrib(struct yaffs_obj *obj, const char *name, void *value, int size)
{
    return yaffs_do_xattrib_fetch(obj, name, value, size);
}

int yaffs_list_xattrib(struct yaffs_obj *obj, char *buffer, int size)
{
    return yaffs_do_xattrib_fetch(obj, NULL, buffer, size);
}
