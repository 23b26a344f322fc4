// The checkpoint's content: what a clean unmount or sync saves of the RAM state, how a mount
// rebuilds it, when it stops being valid, and the blocks kept free so that one always fits.
#include "flashfs/yaffs_checkpt.h"

#include <cstring>

#include "flashfs/yaffs_core.h"
#include "flashfs/yaffs_trace.h"

namespace {

// Closes two kinds of run: in place of a first chunk number it ends a file's tnodes, and as an
// object id it ends the object list.
constexpr u32 kEndMarker = 0xffffffff;
// Eight words of 4 bytes give the 32 bytes of struct yaffs_checkpt_obj. Writer and reader compare
// against the struct size, so the word counts here and the structs must change together.
constexpr int kObjWords = 8;
constexpr int kDevWords = 9;
constexpr int kValidityWords = 4;

// Records are little-endian words on the flash, whatever the processor.
bool wr_words(struct yaffs_dev *dev, const u32 *w, int n)
{
    // Sized for the device record, the longest one passed here, so n must not exceed kDevWords.
    u8 bytes[4 * kDevWords];
    // The low byte goes first: 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < n; i++)
        for (int b = 0; b < 4; b++)
            bytes[4 * i + b] = (u8)(w[i] >> (8 * b));
    // A short count or the stream's -1 for a wrong open mode both differ from 4 * n and so end as
    // false.
    return yaffs2_checkpt_wr(dev, bytes, 4 * n) == 4 * n;
}

// All or nothing: on a short read w is left as it was, so callers must test the result before
// using the words.
bool rd_words(struct yaffs_dev *dev, u32 *w, int n)
{
    u8 bytes[4 * kDevWords];
    if (yaffs2_checkpt_rd(dev, bytes, 4 * n) != 4 * n)
        return false;
    // The casts to u32 come before the shifts because a u8 promotes to int, where a top byte of
    // 0x80 or more shifted by 24 would reach the sign bit.
    for (int i = 0; i < n; i++)
        w[i] = (u32)bytes[4 * i] | ((u32)bytes[4 * i + 1] << 8) | ((u32)bytes[4 * i + 2] << 16) |
               ((u32)bytes[4 * i + 3] << 24);
    return true;
}

// Written with head 1 before the content and head 0 after it, so a stream that broke off in
// between has no closing marker.
bool yaffs2_wr_checkpt_validity_marker(struct yaffs_dev *dev, int head)
{
    const u32 w[kValidityWords] = {sizeof(struct yaffs_checkpt_validity), YAFFS_MAGIC,
                                   YAFFS_CHECKPOINT_VERSION, (u32)head};
    return wr_words(dev, w, kValidityWords);
}

// All four words must match. The closing marker also shows that the reader consumed as many bytes
// as the writer produced: a drift of even one word makes this comparison read other data.
bool yaffs2_rd_checkpt_validity_marker(struct yaffs_dev *dev, int head)
{
    u32 w[kValidityWords];
    return rd_words(dev, w, kValidityWords) && w[0] == sizeof(struct yaffs_checkpt_validity) &&
           w[1] == YAFFS_MAGIC && w[2] == YAFFS_CHECKPOINT_VERSION && w[3] == (u32)head;
}

bool wr_dev_record(struct yaffs_dev *dev)
{
    // The erased block and free chunk counts still include the blocks this checkpoint is about to
    // fill, because yaffs_checkpt_close subtracts them later. A restore reads these higher counts
    // and its own close takes off the same blocks. The order of the words must match the indices
    // in rd_dev_record.
    const u32 w[kDevWords] = {sizeof(struct yaffs_checkpt_dev), (u32)dev->n_erased_blocks,
                              (u32)dev->alloc_block,     dev->alloc_page,
                              (u32)dev->n_free_chunks,   (u32)dev->n_deleted_files,
                              (u32)dev->n_unlinked_files, (u32)dev->n_bg_deletions,
                              dev->seq_number};
    return wr_words(dev, w, kDevWords);
}

bool rd_dev_record(struct yaffs_dev *dev)
{
    u32 w[kDevWords];
    if (!rd_words(dev, w, kDevWords) || w[0] != sizeof(struct yaffs_checkpt_dev))
        return false;
    // The allocator goes on from this chunk: one outside the device would be written blindly.
    int alloc_block = (int)w[2];
    // An alloc_block of -1 means that no block is being filled, and the page is then not checked.
    // Otherwise the page must lie inside the block: with 64 chunks per block, 63 passes and 64
    // fails.
    if (alloc_block != -1 &&
        (alloc_block < dev->internal_start_block || alloc_block > dev->internal_end_block ||
         w[3] >= dev->param.chunks_per_block))
        return false;
    // The device is changed from here on, after the checks, so a rejected record leaves its
    // counters alone.
    dev->n_erased_blocks = (int)w[1];
    dev->alloc_block = alloc_block;
    dev->alloc_page = w[3];
    dev->n_free_chunks = (int)w[4];
    dev->n_deleted_files = (int)w[5];
    dev->n_unlinked_files = (int)w[6];
    dev->n_bg_deletions = (int)w[7];
    dev->seq_number = w[8];
    return true;
}

// Both ends are inclusive, hence the + 1: blocks 1 to 1024 are 1024 blocks.
int n_internal_blocks(struct yaffs_dev *dev)
{
    return dev->internal_end_block - dev->internal_start_block + 1;
}

// The records carry no block number; their position is the index. With 1000 blocks and a stride of
// 8, this writes 8000 bytes of block information and then 8000 bytes of bitmap.
bool wr_block_tables(struct yaffs_dev *dev)
{
    int n_blocks = n_internal_blocks(dev);
    for (int i = 0; i < n_blocks; i++) {
        u8 rec[8];
        yaffs_block_info_encode(&dev->block_info[i], rec);
        if (yaffs2_checkpt_wr(dev, rec, 8) != 8)
            return false;
    }
    int n_bytes = n_blocks * dev->chunk_bit_stride;
    return yaffs2_checkpt_wr(dev, dev->chunk_bits, n_bytes) == n_bytes;
}

// The number of records comes from the device's block range, not from the stream. A false return
// can leave block_info partly overwritten.
bool rd_block_tables(struct yaffs_dev *dev)
{
    int n_blocks = n_internal_blocks(dev);
    for (int i = 0; i < n_blocks; i++) {
        u8 rec[8];
        if (yaffs2_checkpt_rd(dev, rec, 8) != 8)
            return false;
        yaffs_block_info_decode(rec, &dev->block_info[i]);
        // Block states index the per-state tables.
        if (dev->block_info[i].block_state > YAFFS_BLOCK_STATE_DEAD)
            return false;
    }
    int n_bytes = n_blocks * dev->chunk_bit_stride;
    return yaffs2_checkpt_rd(dev, dev->chunk_bits, n_bytes) == n_bytes;
}

// The object's flags as the record's bit field holds them, from bit 3 up.
constexpr u32 kDeletedBit = BIT(3);
constexpr u32 kSoftDelBit = BIT(4);
constexpr u32 kUnlinkedBit = BIT(5);
constexpr u32 kFakeBit = BIT(6);
constexpr u32 kRenameAllowedBit = BIT(7);
constexpr u32 kUnlinkAllowedBit = BIT(8);
// The type takes bits 0 to 2, the flags bits 3 to 8 and the serial the bits from 9 up, so serial 5
// adds 5 << 9 = 2560. The reader's cast to u8 keeps bits 9 to 16.
constexpr int kSerialShift = 9;

// Packs an object into the words that record_to_obj takes apart; the two must agree on every index
// and bit. Name, mode and times are not in the record, only hdr_chunk, from which they can be
// loaded.
void obj_to_record(struct yaffs_obj *obj, u32 w[kObjWords])
{
    u32 bits = obj->variant_type & 7;
    bits |= (obj->deleted ? kDeletedBit : 0) | (obj->soft_del ? kSoftDelBit : 0) |
            (obj->unlinked ? kUnlinkedBit : 0) | (obj->fake ? kFakeBit : 0) |
            (obj->rename_allowed ? kRenameAllowedBit : 0) |
            (obj->unlink_allowed ? kUnlinkAllowedBit : 0);
    bits |= (u32)obj->serial << kSerialShift;

    // Stays 0 for types other than file and hard link.
    u64 size_or_equiv = 0;
    if (obj->variant_type == YAFFS_OBJECT_TYPE_FILE) {
        size_or_equiv = (u64)obj->variant.file_variant.file_size;
    } else if (obj->variant_type == YAFFS_OBJECT_TYPE_HARDLINK) {
        struct yaffs_obj *equiv = obj->variant.hardlink_variant.equiv_obj;
        // A link that is not yet joined to its target has only the id, so that is saved instead.
        size_or_equiv = equiv ? equiv->obj_id : obj->variant.hardlink_variant.equiv_id;
    }
    w[0] = sizeof(struct yaffs_checkpt_obj);
    w[1] = obj->obj_id;
    // 0 stands for no parent, and the reader then links the object into no directory.
    w[2] = obj->parent ? obj->parent->obj_id : 0;
    w[3] = (u32)obj->hdr_chunk;
    w[4] = bits;
    w[5] = (u32)obj->n_data_chunks;
    // The 64-bit value is split with its low half first: a size of 0x100000005 gives w[6] = 5 and
    // w[7] = 1.
    w[6] = (u32)size_or_equiv;
    w[7] = (u32)(size_or_equiv >> 32);
}

// Level-0 tnodes in ascending order of their chunk range, each behind its first chunk number.
bool yaffs2_checkpt_tnode_worker(struct yaffs_dev *dev, struct yaffs_tnode *tn, u32 level, u32 chunk_offset)
{
    // A hole in the file writes nothing. The reader sees no record for that range and adds no
    // tnode there.
    if (!tn)
        return true;
    if (level > 0) {
        // Each level appends the child index to the offset. With 3 internal and 4 level-0 bits,
        // child 2 of child 1 has offset (1 << 3) + 2 = 10, and its tnode starts at chunk 10 << 4 =
        // 160.
        for (u32 i = 0; i < YAFFS_NTNODES_INTERNAL; i++)
            if (!yaffs2_checkpt_tnode_worker(dev, tn->internal[i], level - 1,
                           (chunk_offset << YAFFS_TNODES_INTERNAL_BITS) + i))
                return false;
        return true;
    }
    u32 base = chunk_offset << YAFFS_TNODES_LEVEL0_BITS;
    // Internal tnodes are not saved; the first chunk number is enough for yaffs_add_find_tnode_0
    // to put the level-0 tnode back in its place.
    return wr_words(dev, &base, 1) &&
           yaffs2_checkpt_wr(dev, tn, (int)dev->tnode_size) == (int)dev->tnode_size;
}

// Objects go out in hash bucket order, so a child can precede its parent and a hard link its
// target. The reader is built to cope with both.
bool wr_objects(struct yaffs_dev *dev)
{
    bool ok = true;
    for (int b = 0; ok && b < YAFFS_NOBJECT_BUCKETS; b++) {
        struct list_head *i;
        list_for_each(i, &dev->obj_bucket[b].list) {
            struct yaffs_obj *obj = list_entry(i, struct yaffs_obj, hash_link);
            // An object whose freeing is merely postponed is left out, or the restore would bring
            // it back.
            if (obj->deferred_free)
                continue;
            u32 w[kObjWords];
            obj_to_record(obj, w);
            yaffs_trace(YAFFS_TRACE_CHECKPOINT,
                        "Checkpoint write object %d parent %d type %d chunk %d obj addr %p",
                        (int)w[1], (int)w[2], (int)obj->variant_type, obj->hdr_chunk,
                        (void *)obj);
            // A failure does not leave the inner loop; ok keeps the remaining objects from writing
            // anything more.
            ok = ok && wr_words(dev, w, kObjWords);
            if (ok && obj->variant_type == YAFFS_OBJECT_TYPE_FILE) {
                const struct yaffs_file_var *fv = &obj->variant.file_variant;
                // The end marker follows even for a file without tnodes, because rd_tnodes reads
                // on until it meets one.
                ok = yaffs2_checkpt_tnode_worker(dev, fv->top, (u32)fv->top_level, 0) &&
                     wr_words(dev, &kEndMarker, 1);
            }
        }
    }
    u32 end[kObjWords];
    // Filling with 0xff makes the object id equal to kEndMarker. The size in the first word must
    // still be the real one, as rd_objects checks it before it looks at the id.
    memset(end, 0xff, sizeof(end));
    end[0] = sizeof(struct yaffs_checkpt_obj);
    return ok && wr_words(dev, end, kObjWords);
}

// Reads pairs of first chunk number and tnode until the end marker. The file's tree must be filled
// straight after its record, since the next object record starts right behind the marker.
bool rd_tnodes(struct yaffs_dev *dev, struct yaffs_obj *obj)
{
    struct yaffs_file_var *fv = &obj->variant.file_variant;
    int n_records = 0;
    u32 base = 0;
    bool ok = rd_words(dev, &base, 1);
    while (ok && base != kEndMarker) {
        struct yaffs_tnode *tn = yaffs_get_tnode(dev);
        ok = tn && yaffs2_checkpt_rd(dev, tn, (int)dev->tnode_size) == (int)dev->tnode_size;
        if (ok) {
            // Once added, the tnode belongs to the file's tree; it is freed here only when the
            // tree did not take it.
            if (!yaffs_add_find_tnode_0(dev, fv, base, tn)) {
                yaffs_free_tnode(dev, tn);
                ok = false;
            }
        } else {
            yaffs_free_tnode(dev, tn);
        }
        n_records++;
        // Reading the next number is skipped after a failure, and the loop then ends on ok.
        ok = ok && rd_words(dev, &base, 1);
    }
    yaffs_trace(YAFFS_TRACE_CHECKPOINT, "Checkpoint read tnodes %d records, last %d. ok %d",
                n_records, (int)base, ok);
    return ok;
}

// One object from its record; false when the record cannot stand in the tree built so far.
bool record_to_obj(struct yaffs_dev *dev, const u32 w[kObjWords], struct list_head *hard_list)
{
    u32 bits = w[4];
    enum yaffs_obj_type type = (enum yaffs_obj_type)(bits & 7);
    // Three bits can hold types beyond the last valid one, and id 0 is reserved for "no parent".
    if (type > YAFFS_OBJECT_TYPE_MAX || w[1] == 0 || w[1] > YAFFS_MAX_OBJECT_ID)
        return false;
    // The object may exist already, for example because an earlier child record created it as its
    // parent directory.
    struct yaffs_obj *obj = yaffs_find_or_create_by_number(dev, (int)w[1], type);
    if (!obj)
        return false;
    // An id that an earlier record named as a parent exists as a directory, so a file record with
    // the same id is caught here.
    if (obj->variant_type != type) {
        yaffs_trace(YAFFS_TRACE_ERROR,
                    "Checkpoint read object %d type %d chunk %d does not match existing object type %d",
                    (int)w[1], type, (int)w[3], obj->variant_type);
        return false;
    }
    if (w[2]) {
        // A parent whose own record comes later is created now as an empty directory, and that
        // record then finds it. An object naming itself as parent is refused, since it would form
        // a loop in the tree.
        struct yaffs_obj *parent =
            w[2] == w[1] || w[2] > YAFFS_MAX_OBJECT_ID
                ? NULL
                : yaffs_find_or_create_by_number(dev, (int)w[2], YAFFS_OBJECT_TYPE_DIRECTORY);
        if (!parent)
            return false;
        if (parent->variant_type != YAFFS_OBJECT_TYPE_DIRECTORY) {
            yaffs_trace(YAFFS_TRACE_ALWAYS,
                        "Checkpoint read object %d parent %d type %d chunk %d Parent type, %d, not directory",
                        (int)w[1], (int)w[2], type, (int)w[3], parent->variant_type);
            return false;
        }
        yaffs_add_obj_to_dir(parent, obj);
    }

    obj->hdr_chunk = (int)w[3];
    obj->deleted = (bits & kDeletedBit) != 0;
    obj->soft_del = (bits & kSoftDelBit) != 0;
    obj->unlinked = (bits & kUnlinkedBit) != 0;
    obj->fake = (bits & kFakeBit) != 0;
    obj->rename_allowed = (bits & kRenameAllowedBit) != 0;
    obj->unlink_allowed = (bits & kUnlinkAllowedBit) != 0;
    obj->serial = (u8)(bits >> kSerialShift);
    obj->n_data_chunks = (int)w[5];
    s64 size_or_equiv = (s64)((u64)w[6] | ((u64)w[7] << 32));
    if (type == YAFFS_OBJECT_TYPE_FILE) {
        obj->variant.file_variant.file_size = size_or_equiv;
        // The record holds one size, which serves for both fields.
        obj->variant.file_variant.stored_size = size_or_equiv;
    } else if (type == YAFFS_OBJECT_TYPE_HARDLINK) {
        // The target may not have been read yet, so only its id is kept. The object's hard_links
        // node serves to queue it for yaffs_link_fixup, which runs after the last record.
        obj->variant.hardlink_variant.equiv_id = w[6];
        list_add(&obj->hard_links, hard_list);
    }
    // Name, mode and times come from the header when first asked for.
    if (obj->hdr_chunk > 0)
        obj->lazy_loaded = 1;

    // A file's tnodes lie between its record and the next one, so they must be consumed here;
    // other types have none.
    return type != YAFFS_OBJECT_TYPE_FILE || rd_tnodes(dev, obj);
}

bool rd_objects(struct yaffs_dev *dev)
{
    LIST_HEAD(hard_list);
    // Linking into the unlinked and deleted directories counts again what the device record
    // already counted.
    int n_unlinked_files = dev->n_unlinked_files;
    bool ok = true;
    // The stream holds no object count; the loop ends at the end record or at the first failure.
    for (;;) {
        u32 w[kObjWords];
        if (!rd_words(dev, w, kObjWords)) {
            ok = false;
            break;
        }
        if (w[0] != sizeof(struct yaffs_checkpt_obj)) {
            yaffs_trace(YAFFS_TRACE_CHECKPOINT, "struct size %d instead of %d ok %d", (int)w[0],
                        (int)sizeof(struct yaffs_checkpt_obj), 1);
            ok = false;
            break;
        }
        yaffs_trace(YAFFS_TRACE_CHECKPOINT, "Checkpoint read object %d parent %d type %d chunk %d ",
                    (int)w[1], (int)w[2], (int)(w[4] & 7), (int)w[3]);
        // Tested before record_to_obj, which would refuse this id as being above
        // YAFFS_MAX_OBJECT_ID.
        if (w[1] == kEndMarker)
            break;
        if (!record_to_obj(dev, w, &hard_list)) {
            ok = false;
            break;
        }
    }
    // Runs after a failure too: hard_list lives in this stack frame, and objects may already be
    // queued on it.
    yaffs_link_fixup(dev, &hard_list);
    // With 2 unlinked files in the device record and the same 2 linked again above, the count
    // would otherwise stand at 4.
    dev->n_unlinked_files = n_unlinked_files;
    return ok;
}

bool rd_checksum(struct yaffs_dev *dev)
{
    u32 expected = 0;
    // Taken before the stored word is read, because rd_words adds the bytes it reads to the
    // running sum.
    yaffs2_get_checkpt_sum(dev, &expected);
    u32 stored = 0;
    bool ok = rd_words(dev, &stored, 1) && stored == expected;
    yaffs_trace(YAFFS_TRACE_CHECKPOINT, "read checkpoint checksum %d", ok);
    return ok;
}

// Fixes the order of the stream: opening marker, device record, block tables, objects, closing
// marker, checksum. After a failure the rest is skipped, while the trace lines still appear.
bool wr_checkpt_data(struct yaffs_dev *dev)
{
    yaffs_trace(YAFFS_TRACE_CHECKPOINT, "write checkpoint validity");
    bool ok = yaffs2_wr_checkpt_validity_marker(dev, 1);
    yaffs_trace(YAFFS_TRACE_CHECKPOINT, "write checkpoint device");
    ok = ok && wr_dev_record(dev) && wr_block_tables(dev);
    yaffs_trace(YAFFS_TRACE_CHECKPOINT, "write checkpoint objects");
    ok = ok && wr_objects(dev);
    yaffs_trace(YAFFS_TRACE_CHECKPOINT, "write checkpoint validity");
    ok = ok && yaffs2_wr_checkpt_validity_marker(dev, 0);
    if (ok) {
        u32 sum = 0;
        // The sum covers everything up to and including the closing marker but not itself,
        // matching the point at which rd_checksum takes its own.
        yaffs2_get_checkpt_sum(dev, &sum);
        ok = wr_words(dev, &sum, 1);
    }
    return ok;
}

// Must follow the order of wr_checkpt_data exactly, as the records carry no names. The device
// record also has to precede the objects because rd_objects preserves the n_unlinked_files it set.
bool rd_checkpt_data(struct yaffs_dev *dev)
{
    yaffs_trace(YAFFS_TRACE_CHECKPOINT, "read checkpoint validity");
    if (!yaffs2_rd_checkpt_validity_marker(dev, 1))
        return false;
    yaffs_trace(YAFFS_TRACE_CHECKPOINT, "read checkpoint device");
    if (!rd_dev_record(dev) || !rd_block_tables(dev))
        return false;
    yaffs_trace(YAFFS_TRACE_CHECKPOINT, "read checkpoint objects");
    if (!rd_objects(dev))
        return false;
    yaffs_trace(YAFFS_TRACE_CHECKPOINT, "read checkpoint validity");
    return yaffs2_rd_checkpt_validity_marker(dev, 0) && rd_checksum(dev);
}

void verify_state(struct yaffs_dev *dev)
{
    yaffs_verify_objects(dev);
    yaffs_verify_blocks(dev);
    yaffs_verify_free_chunks(dev);
}

} // namespace

// Both block numbers are inclusive, so a device from block 0 to 99 has 100 blocks and just
// qualifies; smaller ones do without a checkpoint.
int yaffs2_checkpt_required(struct yaffs_dev *dev)
{
    if (!dev->param.is_yaffs2)
        return 0;
    int n_blocks = (int)dev->param.end_block - (int)dev->param.start_block + 1;
    return !dev->param.skip_checkpt_wr && !dev->read_only && n_blocks >= 100;
}

// Returns how many more blocks to keep free for a checkpoint: the estimate less those a checkpoint
// already occupies. With an estimate of 5 and 5 in use it gives 0, and 5 again once these are
// erased.
int yaffs_calc_checkpt_blocks_required(struct yaffs_dev *dev)
{
    if (!dev->param.is_yaffs2)
        return 0;
    // A nonzero estimate is reused as it is; the object and tnode counts are looked at again only
    // when the field is 0.
    if (!dev->checkpt_blocks_required && yaffs2_checkpt_required(dev)) {
        int n_blocks = (int)dev->param.end_block - (int)dev->param.start_block + 1;
        // The 72 bytes are two markers of 16, the device record of 36 and the checksum of 4. An
        // object takes 32 plus 4 for a tnode end marker, and a tnode 4 more than its size. With
        // 1000 blocks, stride 8, 500 objects and 2000 tnodes of 32 bytes this is 106072 bytes;
        // blocks of 131072 bytes give 0 + 3 = 3.
        int n_bytes = 72 + n_blocks * (8 + dev->chunk_bit_stride) + 36 * dev->n_obj +
                      ((int)dev->tnode_size + 4) * dev->n_tnodes;
        dev->checkpt_blocks_required =
            n_bytes / (int)(dev->data_bytes_per_chunk * dev->param.chunks_per_block) + 3;
    }
    int retval = dev->checkpt_blocks_required - dev->blocks_in_checkpt;
    return retval < 0 ? 0 : retval;
}

void yaffs2_checkpt_invalidate(struct yaffs_dev *dev)
{
    // The block count is tested as well because a save that failed midway leaves blocks in
    // checkpoint state without setting is_checkpointed.
    if (dev->is_checkpointed || dev->blocks_in_checkpt > 0) {
        dev->is_checkpointed = 0;
        yaffs2_checkpt_invalidate_stream(dev);
    }
    // Called whether or not there was a checkpoint to drop.
    if (dev->param.sb_dirty_fn)
        dev->param.sb_dirty_fn(dev);
}

int yaffs2_checkpt_save(struct yaffs_dev *dev)
{
    yaffs_trace(YAFFS_TRACE_CHECKPOINT, "save entry: is_checkpointed %d", dev->is_checkpointed);
    verify_state(dev);
    // The flag still being set means that nothing has invalidated the checkpoint since it was
    // saved or restored, so it is not written again.
    if (dev->is_checkpointed)
        return dev->is_checkpointed;

    // The old checkpoint goes first: its blocks return to the erased ones that the new stream
    // draws from, and blocks_in_checkpt starts again at 0. If the save then fails, the old one is
    // no longer there to fall back on.
    yaffs2_checkpt_invalidate(dev);
    bool ok = false;
    if (!yaffs2_checkpt_required(dev)) {
        yaffs_trace(YAFFS_TRACE_CHECKPOINT, "skipping checkpoint write");
    } else if (yaffs2_checkpt_open(dev, 1)) {
        ok = wr_checkpt_data(dev);
    }
    if (!yaffs_checkpt_close(dev))
        ok = false;
    dev->is_checkpointed = ok ? 1 : 0;
    yaffs_trace(YAFFS_TRACE_CHECKPOINT | YAFFS_TRACE_MOUNT, "save exit: is_checkpointed %d",
                dev->is_checkpointed);
    return dev->is_checkpointed;
}

int yaffs2_checkpt_restore(struct yaffs_dev *dev)
{
    yaffs_trace(YAFFS_TRACE_CHECKPOINT, "restore entry: is_checkpointed %d",
                dev->is_checkpointed);
    bool ok = false;
    if (!dev->param.is_yaffs2) {
        // Only yaffs2 devices hold checkpoints.
    } else if (dev->param.skip_checkpt_rd) {
        yaffs_trace(YAFFS_TRACE_CHECKPOINT, "skipping checkpoint read");
    } else if (yaffs2_checkpt_open(dev, 0)) {
        ok = rd_checkpt_data(dev);
        // Closed after a failed read as well, so that the blocks found so far are marked and taken
        // off the free counts.
        if (!yaffs_checkpt_close(dev))
            ok = false;
    }
    dev->is_checkpointed = ok ? 1 : 0;
    // Verified on success only, since a failed read can leave counters, block tables and objects
    // partly filled in.
    if (ok)
        verify_state(dev);
    yaffs_trace(YAFFS_TRACE_CHECKPOINT | YAFFS_TRACE_MOUNT, "restore exit: is_checkpointed %d",
                dev->is_checkpointed);
    return ok ? 1 : 0;
}
