// The per-file chunk tree: level-0 tnodes of 16 packed entries of tnode_width bits, internal
// tnodes of 8 children; lookup, growth, chunk groups, pruning and soft deletion.
#include <cstring>

#include "flashfs/yaffs_core.h"
#include "flashfs/yaffs_nand.h"
#include "flashfs/yaffs_trace.h"
#include "platform/kernel/bug.h"

namespace {

// Maps a file's chunk indexes to flash chunks through a tree whose leaves are bit-packed arrays. A
// lookup checks that the tree is tall enough, walks down three index bits at a time and unpacks an
// entry; storing a chunk first grows the tree where needed. An entry holds a chunk group's number,
// and 0 means no chunk, so larger groups are searched by reading tags. Pruning removes empty
// tnodes, while soft deletion empties the leaves and moves the block counters. Tnodes taken from
// and returned to the allocator are counted in n_tnodes.
u32 tnode_bytes(const struct yaffs_dev *dev)
{
    u32 n = dev->tnode_size;
    if (n < sizeof(struct yaffs_tnode))
        n = sizeof(struct yaffs_tnode);
    return n;
}

// Levels above level 0 that a chunk index needs: one per 3 significant bits of (index >> 4).
int required_levels(u32 chunk_id)
{
    // Index 15 gives 15 >> 4 = 0 and needs no level above the leaf. Index 127 gives 7 and needs
    // one; index 128 gives 8, which takes two rounds of the loop and needs two.
    int required = 0;
    for (u32 i = chunk_id >> YAFFS_TNODES_LEVEL0_BITS; i; i >>= YAFFS_TNODES_INTERNAL_BITS)
        required++;
    return required;
}

// Picks the child to follow at an internal level of 1 or more. Chunk 300 in a tree of two levels
// goes to child (300 >> 7) & 7 = 2, then to child (300 >> 4) & 7 = 2, and ends in leaf entry 300 &
// 15 = 12.
u32 child_index(u32 chunk_id, int level)
{
    return (chunk_id >> (YAFFS_TNODES_LEVEL0_BITS + (level - 1) * YAFFS_TNODES_INTERNAL_BITS)) &
           YAFFS_TNODES_INTERNAL_MASK;
}

// Finds the exact chunk within a group that starts at the_chunk, and returns -1 for a base of 0 or
// when nothing matches. Tags are read only for chunks whose in-use bit is set.
int yaffs_find_chunk_in_group(struct yaffs_dev *dev, int the_chunk, struct yaffs_ext_tags *tags,
                        u32 obj_id, int inode_chunk)
{
    int cpb = (int)dev->param.chunks_per_block;
    for (int j = 0; the_chunk && j < dev->chunk_grp_size; j++) {
        if (yaffs_check_chunk_bit(dev, the_chunk / cpb, the_chunk % cpb)) {
            // A group of one leaves nothing to tell apart, so the flash read is saved. The tags
            // are then not filled in, and callers that need them must read them themselves.
            if (dev->chunk_grp_size == 1)
                return the_chunk;
            yaffs_rd_chunk_tags_nand(dev, the_chunk, NULL, tags);
            if (tags->obj_id == obj_id && tags->chunk_id == (u32)inode_chunk && !tags->is_deleted)
                return the_chunk;
        }
        the_chunk++;
    }
    return -1;
}

int find_chunk(struct yaffs_obj *in, int inode_chunk, struct yaffs_ext_tags *tags, bool del)
{
    struct yaffs_dev *dev = in->my_dev;
    struct yaffs_ext_tags local_tags = {};
    // The group search needs somewhere to put the tags it compares, even if the caller does not
    // want them.
    struct yaffs_ext_tags *t = tags ? tags : &local_tags;

    struct yaffs_tnode *tn =
        yaffs_find_tnode_0(dev, &in->variant.file_variant, (u32)inode_chunk);
    if (!tn)
        return -1;
    int the_chunk = (int)yaffs_get_group_base(dev, tn, (unsigned)inode_chunk);
    int ret = yaffs_find_chunk_in_group(dev, the_chunk, t, in->obj_id, inode_chunk);
    // Larger groups had their tags read during the search; only the shortcut for a group of one
    // still needs this read.
    if (ret > 0 && tags && dev->chunk_grp_size == 1)
        yaffs_rd_chunk_tags_nand(dev, ret, NULL, tags);
    // Only the tree entry is cleared. The flash chunk and the file's n_data_chunks are left to the
    // caller.
    if (ret > 0 && del)
        yaffs_load_tnode_0(dev, tn, (unsigned)inode_chunk, 0);
    return ret;
}

} // namespace

struct yaffs_tnode *yaffs_get_tnode(struct yaffs_dev *dev)
{
    struct yaffs_tnode *tn = yaffs_alloc_raw_tnode(dev);
    if (tn) {
        // The same tnode may serve as a leaf or as an internal node, so the larger of the two
        // sizes is cleared. Zero then means both no chunk and no child.
        memset(tn, 0, tnode_bytes(dev));
        dev->n_tnodes++;
    }
    // Reset on every change of the tnode population, here and in yaffs_free_tnode, so that a
    // cached size from before the change is not used.
    dev->checkpt_blocks_required = 0;
    return tn;
}

void yaffs_free_tnode(struct yaffs_dev *dev, struct yaffs_tnode *tn)
{
    if (tn) {
        yaffs_free_raw_tnode(dev, tn);
        dev->n_tnodes--;
    }
    dev->checkpt_blocks_required = 0;
}

// Stores a chunk number in a leaf without disturbing its neighbours. pos may be a full chunk
// index, since only its low four bits count.
void yaffs_load_tnode_0(struct yaffs_dev *dev, struct yaffs_tnode *tn, unsigned pos, unsigned val)
{
    u32 *map = (u32 *)tn;
    pos &= YAFFS_TNODES_LEVEL0_MASK;
    // The low bits are dropped, so only the group is remembered. With chunk_grp_bits 2, chunk 1027
    // is stored as 256 and read back as 1024, the first chunk of its group.
    val >>= dev->chunk_grp_bits;

    u32 bit_in_map = pos * dev->tnode_width;
    u32 word_in_map = bit_in_map / 32;
    u32 bit_in_word = bit_in_map & 31;

    u32 mask = dev->tnode_mask << bit_in_word;
    map[word_in_map] &= ~mask;
    map[word_in_map] |= mask & (val << bit_in_word);

    // An entry that straddles two words keeps its high bits at the bottom of the next word.
    if (dev->tnode_width + bit_in_word > 32) {
        // With entries 18 bits wide, entry 3 starts at bit 54, which is bit 22 of word 1. Ten bits
        // fit there, so bit_in_word becomes 10 and the other eight bits go to the bottom of word
        // 2.
        bit_in_word = 32 - bit_in_word;
        word_in_map++;
        mask = dev->tnode_mask >> bit_in_word;
        map[word_in_map] &= ~mask;
        map[word_in_map] |= mask & (val >> bit_in_word);
    }
}

u32 yaffs_get_group_base(struct yaffs_dev *dev, struct yaffs_tnode *tn, unsigned pos)
{
    const u32 *map = (const u32 *)tn;
    pos &= YAFFS_TNODES_LEVEL0_MASK;

    u32 bit_in_map = pos * dev->tnode_width;
    u32 word_in_map = bit_in_map / 32;
    u32 bit_in_word = bit_in_map & 31;

    u32 val = map[word_in_map] >> bit_in_word;
    // Without this test an entry ending on a word boundary could read past the leaf. The shift
    // count is in range too, because an entry no wider than 32 bits can straddle only if
    // bit_in_word is above 0.
    if (dev->tnode_width + bit_in_word > 32)
        val |= map[word_in_map + 1] << (32 - bit_in_word);
    val &= dev->tnode_mask;
    val <<= dev->chunk_grp_bits;
    return val;
}

struct yaffs_tnode *yaffs_find_tnode_0(struct yaffs_dev *, struct yaffs_file_var *file_struct,
                                       u32 chunk_id)
{
    int level = file_struct->top_level;
    if (level < 0 || level > YAFFS_TNODES_MAX_LEVEL)
        return NULL;
    if (chunk_id > YAFFS_MAX_CHUNK_ID)
        return NULL;
    // A chunk beyond the tree's reach must be turned away here: child_index masks off the higher
    // bits, and the walk would end in the leaf of a different chunk.
    if (required_levels(chunk_id) > level)
        return NULL;

    struct yaffs_tnode *tn = file_struct->top;
    while (level > 0 && tn) {
        tn = tn->internal[child_index(chunk_id, level)];
        level--;
    }
    return tn;
}

// Returns the leaf for chunk_id, building missing levels on the way. A passed_tn becomes that leaf
// and then belongs to the tree; if NULL is returned, it has not been taken over.
struct yaffs_tnode *yaffs_add_find_tnode_0(struct yaffs_dev *dev,
                                           struct yaffs_file_var *file_struct, u32 chunk_id,
                                           struct yaffs_tnode *passed_tn)
{
    if (file_struct->top_level < 0 || file_struct->top_level > YAFFS_TNODES_MAX_LEVEL)
        return NULL;
    if (chunk_id > YAFFS_MAX_CHUNK_ID)
        return NULL;

    int required = required_levels(chunk_id);
    while (file_struct->top_level < required) {
        struct yaffs_tnode *tn = yaffs_get_tnode(dev);
        if (!tn) {
            yaffs_trace(YAFFS_TRACE_ERROR, "yaffs: no more tnodes");
            return NULL;
        }
        // The old tree becomes child 0 because the chunks it covers have zeros in the new, higher
        // index bits. Each round leaves a complete tree, so running out of tnodes midway loses no
        // mapping.
        tn->internal[0] = file_struct->top;
        file_struct->top = tn;
        file_struct->top_level++;
    }

    int l = file_struct->top_level;
    struct yaffs_tnode *tn = file_struct->top;
    if (l == 0) {
        if (passed_tn) {
            // In a tree of one leaf the top stays in place, so the passed entries are copied into
            // it and the passed tnode is freed. Sixteen entries of 18 bits make 36 bytes.
            memcpy(tn, passed_tn, (size_t)dev->tnode_width * YAFFS_NTNODES_LEVEL0 / 8);
            yaffs_free_tnode(dev, passed_tn);
        }
        return tn;
    }

    while (l > 0 && tn) {
        u32 x = child_index(chunk_id, l);
        if (l == 1 && passed_tn) {
            if (tn->internal[x])
                yaffs_free_tnode(dev, tn->internal[x]);
            tn->internal[x] = passed_tn;
        } else if (!tn->internal[x]) {
            tn->internal[x] = yaffs_get_tnode(dev);
            if (!tn->internal[x])
                return NULL;
        }
        tn = tn->internal[x];
        l--;
    }
    return tn;
}

int yaffs_find_chunk_in_file(struct yaffs_obj *in, int inode_chunk, struct yaffs_ext_tags *tags)
{
    return find_chunk(in, inode_chunk, tags, false);
}

int yaffs_find_del_file_chunk(struct yaffs_obj *in, int inode_chunk, struct yaffs_ext_tags *tags)
{
    return find_chunk(in, inode_chunk, tags, true);
}

// Enters a flash chunk in the file's tree. in_scan is 0 in normal use, above 0 in a forward scan
// and below 0 in a backward scan.
int yaffs_put_chunk_in_file(struct yaffs_obj *in, int inode_chunk, int nand_chunk, int in_scan)
{
    struct yaffs_dev *dev = in->my_dev;

    if (in->variant_type != YAFFS_OBJECT_TYPE_FILE) {
        if (!in_scan) {
            yaffs_trace(YAFFS_TRACE_ERROR, "yaffs tragedy:attempt to put data chunk into a non-file");
            BUG();
        }
        // During a scan, a data chunk whose object is not a file is discarded and the scan goes
        // on.
        yaffs_chunk_del(dev, nand_chunk, 1, __LINE__);
        return YAFFS_OK;
    }

    struct yaffs_tnode *tn =
        yaffs_add_find_tnode_0(dev, &in->variant.file_variant, (u32)inode_chunk, NULL);
    if (!tn)
        return YAFFS_FAIL;
    // A nand_chunk of 0 asks only for the leaf to exist, so that later calls find the tnodes in
    // place.
    if (!nand_chunk)
        return YAFFS_OK;

    u32 existing_cunk = yaffs_get_group_base(dev, tn, (unsigned)inode_chunk);

    if (in_scan != 0 && existing_cunk) {
        // In a backward scan the first chunk seen is the newest; a forward scan tells the two
        // apart by their serial numbers.
        if (in_scan > 0) {
            struct yaffs_ext_tags new_tags = {};
            struct yaffs_ext_tags existing_tags = {};
            yaffs_rd_chunk_tags_nand(dev, nand_chunk, NULL, &new_tags);
            int existing = yaffs_find_chunk_in_group(dev, (int)existing_cunk, &existing_tags,
                                               in->obj_id, inode_chunk);
            // With a group of one the search returned without reading tags, so the serial number
            // has to be fetched here.
            if (existing > 0 && dev->chunk_grp_size == 1)
                yaffs_rd_chunk_tags_nand(dev, existing, NULL, &existing_tags);
            if (existing <= 0)
                yaffs_trace(YAFFS_TRACE_ERROR, "yaffs tragedy: existing chunk < 0 in scan");
            u32 new_serial = new_tags.serial_number;
            u32 existing_serial = existing_tags.serial_number;
            // Serial numbers wrap at 4: after 3 comes (3 + 1) & 3 = 0. If the new chunk's serial
            // follows the existing one, the new chunk wins; otherwise the new one is dropped and
            // the entry stays.
            if (existing <= 0 || ((existing_serial + 1) & 3) == new_serial) {
                yaffs_chunk_del(dev, existing, 1, __LINE__);
            } else {
                yaffs_chunk_del(dev, nand_chunk, 1, __LINE__);
                return YAFFS_OK;
            }
        } else {
            yaffs_chunk_del(dev, nand_chunk, 1, __LINE__);
            return YAFFS_OK;
        }
    }

    // Replacing a chunk leaves the count alone; only a previously empty entry adds one.
    if (existing_cunk == 0)
        in->n_data_chunks++;
    yaffs_load_tnode_0(dev, tn, (unsigned)inode_chunk, (unsigned)nand_chunk);
    return YAFFS_OK;
}

// Works from the leaves up, so a parent is judged after its empty children are gone. The caller
// must store the returned pointer, which is NULL if the tnode was freed.
struct yaffs_tnode *yaffs_prune_worker(struct yaffs_dev *dev, struct yaffs_tnode *tn, u32 level,
                                       int del0)
{
    if (!tn)
        return tn;

    int has_data = 0;
    if (level > 0) {
        for (int i = 0; i < YAFFS_NTNODES_INTERNAL; i++) {
            if (tn->internal[i])
                tn->internal[i] =
                    yaffs_prune_worker(dev, tn->internal[i], level - 1, i == 0 ? del0 : 1);
            if (tn->internal[i])
                has_data++;
        }
    } else {
        const u32 *map = (const u32 *)tn;
        for (u32 i = 0; !has_data && i < dev->tnode_size / 4; i++)
            if (map[i])
                has_data++;
    }

    if (has_data == 0 && del0) {
        yaffs_free_tnode(dev, tn);
        tn = NULL;
    }
    return tn;
}

int yaffs_prune_tree(struct yaffs_dev *dev, struct yaffs_file_var *file_struct)
{
    if (file_struct->top_level < 1)
        return YAFFS_OK;

    // With del0 0, the top and its chain of first children survive even when empty, which leaves a
    // leaf for the loop below to end on.
    file_struct->top = yaffs_prune_worker(dev, file_struct->top, (u32)file_struct->top_level, 0);

    // A top whose only child is child 0 is one level too many.
    struct yaffs_tnode *tn = file_struct->top;
    while (file_struct->top_level && tn) {
        bool hanging = false;
        for (int i = 1; i < YAFFS_NTNODES_INTERNAL; i++)
            if (tn->internal[i])
                hanging = true;
        if (hanging)
            break;
        // The child must be picked up before the old top is freed. A tree grown to two levels for
        // chunk 200 and cut back to chunk 10 goes through here twice and ends as a single leaf.
        file_struct->top = tn->internal[0];
        file_struct->top_level--;
        yaffs_free_tnode(dev, tn);
        tn = file_struct->top;
    }
    return YAFFS_OK;
}

// Empties the tree below tn and frees the children, but not tn itself, which stays with the
// caller.
int yaffs_soft_del_worker(struct yaffs_obj *in, struct yaffs_tnode *tn, u32 level,
                          int chunk_offset)
{
    struct yaffs_dev *dev = in->my_dev;
    if (!tn)
        return 1;

    if (level > 0) {
        for (int i = YAFFS_NTNODES_INTERNAL - 1; i >= 0; i--) {
            if (tn->internal[i]) {
                yaffs_soft_del_worker(in, tn->internal[i], level - 1,
                                      (chunk_offset << YAFFS_TNODES_INTERNAL_BITS) + i);
                yaffs_free_tnode(dev, tn->internal[i]);
                tn->internal[i] = NULL;
            }
        }
        return 1;
    }

    int cpb = (int)dev->param.chunks_per_block;
    for (int i = YAFFS_NTNODES_LEVEL0 - 1; i >= 0; i--) {
        int the_chunk = (int)yaffs_get_group_base(dev, tn, (unsigned)i);
        if (!the_chunk)
            continue;
        yaffs_trace(YAFFS_TRACE_DELETION, "soft delete chunk %d", the_chunk);
        int block = the_chunk / cpb;
        struct yaffs_block_info *bi = yaffs_get_block_info(dev, block);
        // The flash chunk is not deleted here. It is only counted as soft-deleted in its block and
        // as free on the device.
        bi->soft_del_pages = bi->soft_del_pages + 1;
        dev->n_free_chunks++;
        yaffs2_update_oldest_dirty_seq(dev, (unsigned)block, bi);
        // Clearing the entry keeps a second pass over this leaf from counting the same chunk
        // again.
        yaffs_load_tnode_0(dev, tn, (unsigned)i, 0);
    }
    return 1;
}
