// Object attributes: ownership, times and device number between an object and its header, the
// clock, attribute changes from the VFS, and the holes left when a file grows past its end.
#include <cstring>

#include "flashfs/yaffs_core.h"
#include "platform/kernel/fs/fs.h"
#include "platform/kernel/time.h"

// Moves attributes between the object in memory and its header, and applies changes to them. The
// two load functions are mirror images, each taking its destination as the first argument; neither
// copies yst_mode. Attribute changes are made in the object first and then written out through a
// header update, while growth past the old end is either filled with zeros or recorded by a
// header.
void yaffs_load_attribs(struct yaffs_obj *obj, const struct yaffs_obj_hdr *oh)
{
    obj->yst_uid = oh->yst_uid;
    obj->yst_gid = oh->yst_gid;
    obj->yst_atime = oh->yst_atime;
    obj->yst_mtime = oh->yst_mtime;
    obj->yst_ctime = oh->yst_ctime;
    obj->yst_rdev = oh->yst_rdev;
}

void yaffs_load_attribs_oh(struct yaffs_obj_hdr *oh, const struct yaffs_obj *obj)
{
    oh->yst_uid = obj->yst_uid;
    oh->yst_gid = obj->yst_gid;
    oh->yst_atime = obj->yst_atime;
    oh->yst_mtime = obj->yst_mtime;
    oh->yst_ctime = obj->yst_ctime;
    oh->yst_rdev = obj->yst_rdev;
}

void yaffs_load_current_time(struct yaffs_obj *obj, int do_a, int do_c)
{
    // Times are kept as 32-bit seconds, so the value wraps to 0 at 4294967296.
    u32 now = (u32)ktime_get_real_seconds();
    obj->yst_mtime = now;
    if (do_a)
        obj->yst_atime = now;
    if (do_c)
        obj->yst_ctime = now;
}

// The group comes before the user here, and as both are u32 the compiler will not notice swapped
// arguments.
void yaffs_attribs_init(struct yaffs_obj *obj, u32 gid, u32 uid, u32 rdev)
{
    yaffs_load_current_time(obj, 1, 1);
    obj->yst_rdev = rdev;
    obj->yst_uid = uid;
    obj->yst_gid = gid;
}

int yaffs_set_attribs(struct yaffs_obj *obj, const struct iattr *attr)
{
    u32 valid = attr->ia_valid;
    if (valid & ATTR_MODE)
        obj->yst_mode = attr->ia_mode;
    if (valid & ATTR_UID)
        obj->yst_uid = attr->ia_uid;
    if (valid & ATTR_GID)
        obj->yst_gid = attr->ia_gid;
    if (valid & ATTR_ATIME)
        obj->yst_atime = (u32)attr->ia_atime.tv_sec;
    if (valid & ATTR_CTIME)
        obj->yst_ctime = (u32)attr->ia_ctime.tv_sec;
    if (valid & ATTR_MTIME)
        obj->yst_mtime = (u32)attr->ia_mtime.tv_sec;
    if (valid & ATTR_SIZE)
        yaffs_resize_file(obj, attr->ia_size);
    // The header is written last, so it is built after the resize and all the field changes above.
    yaffs_update_oh(obj, NULL, 1, 0, 0, NULL);
    return 1;
}

int yaffs2_handle_hole(struct yaffs_obj *obj, s64 new_size)
{
    if (obj->variant_type != YAFFS_OBJECT_TYPE_FILE)
        return 0;
    struct yaffs_dev *dev = obj->my_dev;
    s64 old_size = obj->variant.file_variant.file_size;
    if (!dev->param.is_yaffs2 || new_size <= old_size)
        return 1;

    int dbpc = (int)dev->data_bytes_per_chunk;
    s64 increase = new_size - old_size;
    // With 2048-byte chunks the limit is 8191 bytes. Started on the last byte of a chunk, that
    // many bytes touch five chunks, which is the number asked for below.
    bool small_increase = increase < 4 * (s64)dbpc;

    if (small_increase && yaffs_check_alloc_available(dev, 5)) {
        u8 *local_buffer = yaffs_get_temp_buffer(dev);
        if (local_buffer) {
            memset(local_buffer, 0, (size_t)dbpc);
            s64 pos = old_size;
            bool ok = true;
            while (increase > 0 && ok) {
                // Growing from 5000 to 9000 with 2048-byte chunks writes 2048 zeros at 5000, then
                // 1952 at 7048.
                int this_write = increase > dbpc ? dbpc : (int)increase;
                int written = yaffs_do_file_wr(obj, local_buffer, pos, this_write, 0);
                ok = written == this_write;
                pos += this_write;
                increase -= this_write;
            }
            yaffs_release_temp_buffer(dev, local_buffer);
            if (ok)
                return 1;
            // Drops the zeros that did get written and returns to the old size, so that the header
            // below describes the whole range as a hole.
            yaffs_resize_file_down(obj, old_size);
        }
    }

    // A shrink-marked header at the old size tells a later scan where the hole starts, so that
    // stale chunks of the file inside it are not brought back.
    if (obj->parent && obj->parent->obj_id != YAFFS_OBJECTID_UNLINKED &&
        obj->parent->obj_id != YAFFS_OBJECTID_DELETED)
        yaffs_update_oh(obj, NULL, 0, 1, 0, NULL);
    return 1;
}
