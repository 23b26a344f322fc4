// What the yaffs1 and yaffs2 mount scans share.
#include "flashfs/yaffs_core.h"
#include "flashfs/yaffs_trace.h"

struct yaffs_obj *yaffs_scan_parent(struct yaffs_dev *dev, struct yaffs_obj *in, u32 parent_id,
                                    bool *alloc_failed)
{
    struct yaffs_obj *parent = NULL;
    if (parent_id > 0 && parent_id <= YAFFS_MAX_OBJECT_ID && parent_id != in->obj_id) {
        parent = yaffs_find_or_create_by_number(dev, (int)parent_id, YAFFS_OBJECT_TYPE_DIRECTORY);
        if (!parent) {
            *alloc_failed = true;
            return NULL;
        }
        if (parent->variant_type == YAFFS_OBJECT_TYPE_UNKNOWN)
            yaffs_retype_obj(parent, YAFFS_OBJECT_TYPE_DIRECTORY);
    }
    if (!parent || parent->variant_type != YAFFS_OBJECT_TYPE_DIRECTORY) {
        yaffs_trace(YAFFS_TRACE_ERROR,
                    "yaffs tragedy: attempting to use non-directory as a directory in scan. Put in lost+found.");
        parent = dev->lost_n_found;
    }
    return parent;
}
