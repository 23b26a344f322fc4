// The yaffs1 mount scan: blocks and chunks in ascending order, deleted chunks skipped by their
// page status, two headers of one object told apart by their 2-bit serial numbers, and headers
// that shadow another object fixed up once the scan is over.
#include <cstring>

#include "flashfs/yaffs_core.h"
#include "flashfs/yaffs_nand.h"
#include "flashfs/yaffs_trace.h"
#include "platform/kernel/sched.h"
#include "platform/kernel/slab.h"

namespace {

struct shadow_fixer {
    int obj_id;
    int shadowed_id;
    struct shadow_fixer *next;
};

struct scan1_state {
    struct yaffs_dev *dev;
    u8 *chunk_data;
    struct list_head hard_list;
    struct shadow_fixer *fixers;
};

// 0 when an allocation failed.
int scan_data(struct scan1_state *s, struct yaffs_block_info *bi, int blk, int c,
              const struct yaffs_ext_tags *tags)
{
    struct yaffs_dev *dev = s->dev;
    int chunk = blk * (int)dev->param.chunks_per_block + c;

    yaffs_set_chunk_bit(dev, blk, c);
    bi->pages_in_use = bi->pages_in_use + 1;
    struct yaffs_obj *in =
        yaffs_find_or_create_by_number(dev, (int)tags->obj_id, YAFFS_OBJECT_TYPE_FILE);
    if (!in || !yaffs_put_chunk_in_file(in, (int)tags->chunk_id, chunk, 1))
        return 0;
    // Only the copy of a chunk that is kept gives the file its size: a copy it replaced (left
    // behind by a cut before its deletion was marked) may have been longer.
    if (in->variant_type == YAFFS_OBJECT_TYPE_FILE &&
        yaffs_find_chunk_in_file(in, (int)tags->chunk_id, NULL) == chunk) {
        s64 start = (s64)(tags->chunk_id - 1) * (s64)dev->data_bytes_per_chunk;
        s64 end = start + tags->n_bytes;
        s64 size = in->variant.file_variant.stored_size;
        if (size < end || (size > start && size <= start + (s64)dev->data_bytes_per_chunk)) {
            in->variant.file_variant.stored_size = end;
            in->variant.file_variant.file_size = end;
        }
    }
    return 1;
}

// An object known under another type takes the header's type in memory only: its chunks found so
// far go, nothing is written. A directory keeps its type; false then.
bool scan_retype(struct yaffs_obj *in, u32 type)
{
    if (in->variant_type == YAFFS_OBJECT_TYPE_DIRECTORY)
        return false;
    struct yaffs_dev *dev = in->my_dev;
    if (in->variant_type == YAFFS_OBJECT_TYPE_FILE) {
        yaffs_resize_file_down(in, 0);
        in->variant.file_variant.file_size = 0;
    }
    if (in->hdr_chunk > 0)
        yaffs_chunk_del(dev, in->hdr_chunk, 1, __LINE__);
    in->hdr_chunk = 0;
    in->valid = 0;
    yaffs_retype_obj(in, (enum yaffs_obj_type)type);
    return true;
}

// 0 when an allocation failed.
int scan_header(struct scan1_state *s, struct yaffs_block_info *bi, int blk, int c,
                const struct yaffs_ext_tags *tags)
{
    struct yaffs_dev *dev = s->dev;
    int chunk = blk * (int)dev->param.chunks_per_block + c;

    yaffs_set_chunk_bit(dev, blk, c);
    bi->pages_in_use = bi->pages_in_use + 1;

    struct yaffs_obj_hdr oh;
    bool readable = yaffs_rd_chunk_tags_nand(dev, chunk, s->chunk_data, NULL) != 0;
    if (readable)
        yaffs_oh_decode(s->chunk_data, &oh);
    if (!readable || oh.type == YAFFS_OBJECT_TYPE_UNKNOWN || oh.type > YAFFS_OBJECT_TYPE_MAX ||
        tags->obj_id == YAFFS_OBJECTID_UNLINKED || tags->obj_id == YAFFS_OBJECTID_DELETED) {
        yaffs_trace(YAFFS_TRACE_SCAN, "Chunk %d header of object %d ignored", chunk, tags->obj_id);
        yaffs_chunk_del(dev, chunk, 1, __LINE__);
        return 1;
    }

    struct yaffs_obj *in = yaffs_find_by_number(dev, tags->obj_id);
    if (in && in->variant_type != oh.type && !scan_retype(in, oh.type)) {
        yaffs_chunk_del(dev, chunk, 1, __LINE__);
        return 1;
    }
    if (!in)
        in = yaffs_find_or_create_by_number(dev, (int)tags->obj_id, (enum yaffs_obj_type)oh.type);
    if (!in)
        return 0;

    if ((s32)oh.shadows_obj > 0) {
        struct shadow_fixer *f = (struct shadow_fixer *)kmalloc(sizeof(*f), GFP_NOFS);
        if (!f)
            return 0;
        f->obj_id = (int)tags->obj_id;
        f->shadowed_id = (int)oh.shadows_obj;
        f->next = s->fixers;
        s->fixers = f;
        yaffs_trace(YAFFS_TRACE_SCAN, " Shadow fixer: %d shadows %d", f->obj_id, f->shadowed_id);
    }

    if (in->valid) {
        if (((in->serial + 1) & 3) == tags->serial_number) {
            yaffs_chunk_del(dev, in->hdr_chunk, 1, __LINE__);
            in->valid = 0;
        } else {
            yaffs_chunk_del(dev, chunk, 1, __LINE__);
            return 1;
        }
    }

    in->valid = 1;
    in->variant_type = oh.type;
    in->yst_mode = oh.yst_mode;
    yaffs_load_attribs(in, &oh);
    in->hdr_chunk = chunk;
    in->serial = (u8)tags->serial_number;
    if (tags->obj_id == YAFFS_OBJECTID_ROOT || tags->obj_id == YAFFS_OBJECTID_LOSTNFOUND)
        return 1;

    yaffs_set_obj_name_from_oh(in, &oh);
    in->dirty = 0;
    bool alloc_failed = false;
    struct yaffs_obj *parent = yaffs_scan_parent(dev, in, oh.parent_obj_id, &alloc_failed);
    if (alloc_failed)
        return 0;
    yaffs_add_obj_to_dir(parent, in);

    switch (in->variant_type) {
    case YAFFS_OBJECT_TYPE_HARDLINK:
        in->variant.hardlink_variant.equiv_id = oh.equiv_id;
        list_del_init(&in->hard_links);
        list_add(&in->hard_links, &s->hard_list);
        break;
    case YAFFS_OBJECT_TYPE_SYMLINK: {
        char alias[YAFFS_OH_ALIAS_BYTES];
        memcpy(alias, oh.alias, sizeof(alias));
        alias[YAFFS_MAX_ALIAS_LENGTH] = 0;
        kfree(in->variant.symlink_variant.alias);
        in->variant.symlink_variant.alias = yaffs_clone_str(alias);
        if (!in->variant.symlink_variant.alias)
            return 0;
        break;
    }
    default:
        break;
    }
    return 1;
}

// 0 when an allocation failed.
int scan_block(struct scan1_state *s, int blk)
{
    struct yaffs_dev *dev = s->dev;
    int cpb = (int)dev->param.chunks_per_block;
    struct yaffs_block_info *bi = yaffs_get_block_info(dev, blk);
    bool alloc_failed = false;

    for (int c = 0; c < cpb && !alloc_failed && bi->block_state == YAFFS_BLOCK_STATE_NEEDS_SCAN;
         c++) {
        struct yaffs_ext_tags tags = {};
        if (!yaffs_rd_chunk_tags_nand(dev, blk * cpb + c, NULL, &tags)) {
            // Its space comes back when the block is collected, which counts it as free.
            dev->n_free_chunks++;
            continue;
        }
        if (tags.ecc_result == YAFFS_ECC_RESULT_UNFIXED || tags.is_deleted) {
            dev->n_free_chunks++;
        } else if (!tags.chunk_used) {
            if (c == 0) {
                bi->block_state = YAFFS_BLOCK_STATE_EMPTY;
                dev->n_erased_blocks++;
            } else {
                yaffs_trace(YAFFS_TRACE_SCAN, " Allocating from %d %d", blk, c);
                bi->block_state = YAFFS_BLOCK_STATE_ALLOCATING;
                dev->alloc_block = blk;
                dev->alloc_page = (u32)c;
                dev->alloc_block_finder = blk;
            }
            dev->n_free_chunks += cpb - c;
        } else if (tags.obj_id == 0 || tags.obj_id > YAFFS_MAX_OBJECT_ID ||
                   tags.chunk_id > YAFFS_MAX_CHUNK_ID ||
                   (tags.chunk_id > 0 && tags.n_bytes > dev->data_bytes_per_chunk)) {
            yaffs_trace(YAFFS_TRACE_SCAN,
                        "Chunk (%d:%d) with bad tags:obj = %d, chunk_id = %d, n_bytes = %d, ignored",
                        blk, c, tags.obj_id, tags.chunk_id, tags.n_bytes);
            dev->n_free_chunks++;
        } else if (tags.chunk_id > 0) {
            alloc_failed = !scan_data(s, bi, blk, c, &tags);
        } else {
            alloc_failed = !scan_header(s, bi, blk, c, &tags);
        }
    }

    enum yaffs_block_state state = bi->block_state;
    if (state == YAFFS_BLOCK_STATE_NEEDS_SCAN || state == YAFFS_BLOCK_STATE_ALLOCATING) {
        // A yaffs1 device never continues a block written before the mount.
        if (state == YAFFS_BLOCK_STATE_ALLOCATING)
            dev->alloc_block = -1;
        bi->block_state = YAFFS_BLOCK_STATE_FULL;
    }
    if (bi->block_state == YAFFS_BLOCK_STATE_FULL && bi->pages_in_use == 0 &&
        !bi->has_shrink_hdr)
        yaffs_block_became_dirty(dev, blk);
    return alloc_failed ? 0 : 1;
}

void fix_shadows(struct scan1_state *s)
{
    struct yaffs_dev *dev = s->dev;
    while (s->fixers) {
        struct shadow_fixer *f = s->fixers;
        s->fixers = f->next;
        struct yaffs_obj *shadowed = yaffs_find_by_number(dev, (u32)f->shadowed_id);
        struct yaffs_obj *obj = yaffs_find_by_number(dev, (u32)f->obj_id);
        if (dev->read_only) {
            // Nothing may be written: the shadowed object only leaves the tree.
            if (shadowed && shadowed != obj && shadowed->obj_id > YAFFS_OBJECTID_DELETED)
                yaffs_add_obj_to_dir(dev->unlinked_dir, shadowed);
        } else {
            if (shadowed && shadowed != obj && shadowed->obj_id > YAFFS_OBJECTID_DELETED)
                yaffs_del_obj(shadowed);
            if (obj)
                yaffs_update_oh(obj, NULL, 1, 0, 0, NULL);
        }
        kfree(f);
    }
}

// A file grown by truncate has no data chunk at its end, so the size found from its chunks falls
// short: the kept header holds the size. Chunks cut off by a later truncate were marked deleted,
// so the larger of the two is the file's size.
void sizes_from_headers(struct scan1_state *s)
{
    struct yaffs_dev *dev = s->dev;
    for (int b = 0; b < YAFFS_NOBJECT_BUCKETS; b++) {
        struct list_head *i;
        list_for_each(i, &dev->obj_bucket[b].list) {
            struct yaffs_obj *in = list_entry(i, struct yaffs_obj, hash_link);
            if (in->variant_type != YAFFS_OBJECT_TYPE_FILE || in->hdr_chunk <= 0 ||
                !in->valid ||
                !yaffs_rd_chunk_tags_nand(dev, in->hdr_chunk, s->chunk_data, NULL))
                continue;
            struct yaffs_obj_hdr oh;
            yaffs_oh_decode(s->chunk_data, &oh);
            s64 size = yaffs_oh_to_size(dev, &oh, 0);
            if (oh.parent_obj_id != YAFFS_OBJECTID_UNLINKED &&
                oh.parent_obj_id != YAFFS_OBJECTID_DELETED &&
                in->variant.file_variant.stored_size < size) {
                in->variant.file_variant.stored_size = size;
                in->variant.file_variant.file_size = size;
            }
        }
    }
}

} // namespace

int yaffs1_scan(struct yaffs_dev *dev)
{
    yaffs_trace(YAFFS_TRACE_SCAN, "yaffs1_scan starts  intstartblk %d intendblk %d...",
                dev->internal_start_block, dev->internal_end_block);

    struct scan1_state s = {};
    s.dev = dev;
    INIT_LIST_HEAD(&s.hard_list);
    s.chunk_data = yaffs_get_temp_buffer(dev);
    dev->seq_number = YAFFS_LOWEST_SEQUENCE_NUMBER;
    if (!s.chunk_data)
        return 0;

    for (int blk = dev->internal_start_block; blk <= dev->internal_end_block; blk++) {
        struct yaffs_block_info *bi = yaffs_get_block_info(dev, blk);
        enum yaffs_block_state state = YAFFS_BLOCK_STATE_UNKNOWN;
        u32 seq = 0;
        yaffs_clear_chunk_bits(dev, blk);
        bi->pages_in_use = 0;
        bi->soft_del_pages = 0;
        yaffs_query_init_block_state(dev, blk, &state, &seq);
        bi->block_state = state;
        bi->seq_number = seq;
        yaffs_trace(YAFFS_TRACE_SCAN_DEBUG, "Block scanning block %d state %d seq %d", blk,
                    (int)state, seq);
        if (state == YAFFS_BLOCK_STATE_DEAD) {
            yaffs_trace(YAFFS_TRACE_BAD_BLOCKS, "block %d is bad", blk);
        } else if (state == YAFFS_BLOCK_STATE_EMPTY && yaffs_scan_half_erased(dev, blk)) {
            yaffs_scan_redo_erase(dev, blk);
        } else if (state == YAFFS_BLOCK_STATE_EMPTY) {
            yaffs_trace(YAFFS_TRACE_SCAN_DEBUG, "Block empty ");
            dev->n_erased_blocks++;
            dev->n_free_chunks += (int)dev->param.chunks_per_block;
        }
    }

    bool alloc_failed = false;
    for (int blk = dev->internal_start_block; blk <= dev->internal_end_block && !alloc_failed;
         blk++) {
        cond_resched();
        alloc_failed = !scan_block(&s, blk);
    }

    yaffs_link_fixup(dev, &s.hard_list);
    if (alloc_failed) {
        while (s.fixers) {
            struct shadow_fixer *f = s.fixers;
            s.fixers = f->next;
            kfree(f);
        }
    } else {
        // The sizes first: a shadow fix rewrites the header of the object that shadows, and that
        // header must carry the size its kept header holds, not the shorter one found from its
        // chunks (a file grown by truncate would lose the growth for good).
        sizes_from_headers(&s);
        fix_shadows(&s);
    }

    yaffs_release_temp_buffer(dev, s.chunk_data);
    if (alloc_failed)
        return 0;
    yaffs_trace(YAFFS_TRACE_SCAN, "yaffs1_scan ends");
    return 1;
}
