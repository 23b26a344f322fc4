// Device initialisation and teardown of the file system core: numbering and geometry checks, the
// tagger and driver, derived geometry, tables and buffers, restore or scan, tidying, release.
#include <cstring>

#include "flashfs/yaffs_core.h"
#include "flashfs/yaffs_nand.h"
#include "flashfs/yaffs_tagscompat.h"
#include "flashfs/yaffs_tagsmarshall.h"
#include "flashfs/yaffs_trace.h"
#include "platform/kernel/slab.h"
#include "platform/kernel/vmalloc.h"

namespace {

// Bits needed for v: the highest set bit's position, plus one when a lower bit is set.
int bits_needed(u32 v)
{
    // Also keeps zero away from __builtin_clz, whose result is undefined for it.
    if (v <= 1)
        return 0;
    // Effectively the logarithm to base 2, rounded up: 64 gives 6, and 65 gives 7 because a bit
    // below the highest is set.
    int high = 31 - __builtin_clz(v);
    return (v & ((1u << high) - 1)) ? high + 1 : high;
}

// Reads the internal block range, so yaffs_ll_init must have set the numbering first.
bool geometry_ok(struct yaffs_dev *dev)
{
    const struct yaffs_param *p = &dev->param;
    // A yaffs2 chunk may be smaller than 1024 bytes only when its tags are stored in-band; yaffs1
    // needs 512 bytes and refuses in-band tags.
    if (p->is_yaffs2 && !p->inband_tags && p->total_bytes_per_chunk < 1024)
        return false;
    if (!p->is_yaffs2 && (p->total_bytes_per_chunk < 512 || p->inband_tags))
        return false;
    if (p->chunks_per_block < 2 || p->n_reserved_blocks < 2 || dev->internal_start_block <= 0)
        return false;
    // Leaves room for working blocks beyond the reserve: with 5 reserved blocks and a start at 1,
    // the last block must be 9 or higher.
    return (int)p->n_reserved_blocks + dev->internal_start_block + 2 < dev->internal_end_block;
}

bool driver_ok(struct yaffs_dev *dev)
{
    const struct yaffs_driver *d = &dev->drv;
    if (!d->read_chunk || !d->write_chunk || !d->erase)
        return false;
    if (dev->param.is_yaffs2 && (!d->mark_bad || !d->check_bad))
        return false;
    // Both installers run before the tagger table is tested, so that the entries they put in
    // count. All four entries must be present afterwards.
    yaffs_tags_compat_install(dev);
    yaffs_tags_marshall_install(dev);
    const struct yaffs_tags_handler *t = &dev->tagger;
    return t->write_chunk_tags && t->read_chunk_tags && t->query_block && t->mark_bad;
}

// Needs data_bytes_per_chunk and the internal block range, both set by yaffs_ll_init.
void derive_geometry(struct yaffs_dev *dev)
{
    u32 x = dev->data_bytes_per_chunk;
    // Splits the chunk size into a power of two and an odd rest. 2048 gives shift 11, divisor 1,
    // mask 2047; 2032, which is 2048 less the in-band tags, gives shift 4, divisor 127, mask 15.
    dev->chunk_shift = x ? (u32)__builtin_ctz(x) : 0;
    dev->chunk_div = x >> dev->chunk_shift;
    dev->chunk_mask = (1u << dev->chunk_shift) - 1;

    // A tnode entry must be able to hold the highest chunk number. With 64 chunks per block and a
    // last block of 1024, the product is 65600, which needs 17 bits and is rounded up to an even
    // width of 18.
    int bits = bits_needed(dev->param.chunks_per_block * (u32)(dev->internal_end_block + 1));
    u32 width = bits < YAFFS_TNODES_MIN_WIDTH ? YAFFS_TNODES_MIN_WIDTH : (u32)((bits + 1) & ~1);
    dev->tnode_width = width;
    // A shift by the full 32 bits is undefined, hence the separate case.
    dev->tnode_mask = width >= 32 ? 0xffffffffu : (1u << width) - 1;
    // The width is never below bits, so this comes out as 0 and the group size as 1: an entry
    // names a single chunk.
    dev->chunk_grp_bits = (u16)(bits > (int)width ? bits - (int)width : 0);
    dev->chunk_grp_size = (u16)(1u << dev->chunk_grp_bits);
    // A level-0 node has 16 entries, so its size in bytes is 16 * width / 8, or twice the width:
    // 36 bytes at 18 bits, 32 at the minimum of 16.
    dev->tnode_size = width * 2 < 32 ? 32 : width * 2;
}

// Must run before the tables are built and the flash is scanned, as it would wipe the counts and
// the dirty_dirs list that those steps work on.
void reset_counters(struct yaffs_dev *dev)
{
    dev->all_gcs = 0;
    dev->passive_gc_count = 0;
    dev->oldest_dirty_gc_count = 0;
    dev->bg_gcs = 0;
    dev->gc_block_finder = 0;
    dev->n_deleted_files = 0;
    dev->n_bg_deletions = 0;
    dev->n_unlinked_files = 0;
    dev->n_ecc_fixed = 0;
    dev->n_ecc_unfixed = 0;
    dev->n_tags_ecc_fixed = 0;
    dev->n_tags_ecc_unfixed = 0;
    dev->n_erase_failures = 0;
    dev->n_erased_blocks = 0;
    dev->gc_disable = 0;
    dev->oldest_dirty_seq = 0;
    dev->oldest_dirty_block = 0;
    // The first collection finds out whether a prioritised block exists.
    dev->has_pending_prioritised_gc = 1;
    INIT_LIST_HEAD(&dev->dirty_dirs);
    yaffs_endian_config(dev);
}

bool init_temp_buffers(struct yaffs_dev *dev)
{
    // The clearing lets yaffs_deinitialise free all the slots after a failure halfway: those not
    // reached hold NULL, which kfree ignores.
    memset(dev->temp_buffer, 0, sizeof(dev->temp_buffer));
    for (int i = 0; i < YAFFS_N_TEMP_BUFFERS; i++) {
        dev->temp_buffer[i].buffer = (u8 *)kmalloc(dev->param.total_bytes_per_chunk, GFP_NOFS);
        if (!dev->temp_buffer[i].buffer)
            return false;
    }
    return true;
}

// With n_caches at zero or below no cache is allocated, and that counts as success.
bool init_cache(struct yaffs_dev *dev)
{
    dev->cache_hits = 0;
    if (dev->param.n_caches <= 0)
        return true;
    int n_alloc = dev->param.n_caches;
    // The limit is written back to the parameter because later loops, free_cache among them, run
    // up to it. A request for 30 allocates room for 30 entries, but only 20 get a data buffer.
    if (dev->param.n_caches > YAFFS_MAX_SHORT_OP_CACHES)
        dev->param.n_caches = YAFFS_MAX_SHORT_OP_CACHES;
    // Zeroed memory matters here: if a data buffer cannot be had, free_cache still walks all the
    // entries and meets NULL in the rest.
    dev->cache = (struct yaffs_cache *)kzalloc(sizeof(struct yaffs_cache) * (size_t)n_alloc,
                                               GFP_NOFS);
    if (!dev->cache)
        return false;
    for (int i = 0; i < dev->param.n_caches; i++) {
        dev->cache[i].data = (u8 *)kmalloc(dev->param.total_bytes_per_chunk, GFP_NOFS);
        if (!dev->cache[i].data)
            return false;
    }
    dev->cache_last_use = 0;
    return true;
}

// Releases the buffers without looking at the dirty marks, so cached data must have been written
// out before teardown.
void free_cache(struct yaffs_dev *dev)
{
    if (!dev->cache)
        return;
    for (int i = 0; i < dev->param.n_caches; i++)
        kfree(dev->cache[i].data);
    kfree(dev->cache);
    dev->cache = NULL;
}

// What the allocator does not own: symlink aliases come from the kernel heap.
void free_objects(struct yaffs_dev *dev)
{
    // Without an allocator there are no objects to visit, and the bucket lists may not have been
    // set up yet.
    if (dev->allocator) {
        for (int b = 0; b < YAFFS_NOBJECT_BUCKETS; b++) {
            struct list_head *i;
            list_for_each(i, &dev->obj_bucket[b].list) {
                struct yaffs_obj *obj = list_entry(i, struct yaffs_obj, hash_link);
                if (obj->variant_type == YAFFS_OBJECT_TYPE_SYMLINK) {
                    // Has to happen before the raw objects are released below, since the only
                    // pointer to the alias is inside the object.
                    kfree(obj->variant.symlink_variant.alias);
                    obj->variant.symlink_variant.alias = NULL;
                }
            }
        }
    }
    yaffs_deinit_raw_tnodes_and_objs(dev);
    dev->n_obj = 0;
    dev->n_tnodes = 0;
    // The list heads still point into the released objects, so they are made empty again.
    // scan_afresh relies on this to build a new tree in the same device.
    for (int b = 0; b < YAFFS_NOBJECT_BUCKETS; b++) {
        INIT_LIST_HEAD(&dev->obj_bucket[b].list);
        dev->obj_bucket[b].count = 0;
    }
    // Directories freed above may have been queued for a header update.
    INIT_LIST_HEAD(&dev->dirty_dirs);
    dev->root_dir = NULL;
    dev->lost_n_found = NULL;
    dev->unlinked_dir = NULL;
    dev->del_dir = NULL;
}

// Objects and built-in directories; false when either cannot be had.
bool init_objects(struct yaffs_dev *dev)
{
    yaffs_init_tnodes_and_objs(dev);
    if (!dev->allocator)
        return false;
    return yaffs_create_initial_dir(dev) == YAFFS_OK;
}

// Throws away what a failed restore built, then scans from a fresh tree.
bool scan_afresh(struct yaffs_dev *dev)
{
    // A restore that stopped partway may have filled some of the tables and created some objects.
    // Both go, along with the counts below, so the scan does not add to leftovers; the temporary
    // buffers, the cache and the summary are kept.
    yaffs_deinit_blocks(dev);
    free_objects(dev);
    dev->n_erased_blocks = 0;
    dev->n_free_chunks = 0;
    dev->alloc_block = -1;
    dev->alloc_page = (u32)-1;
    dev->n_deleted_files = 0;
    dev->n_unlinked_files = 0;
    dev->n_bg_deletions = 0;
    dev->is_checkpointed = 0;

    // The tables and built-in directories have to exist before the scan. On failure the caller
    // runs yaffs_deinitialise, which copes with what was already released here because the
    // pointers were cleared.
    if (!yaffs_init_blocks(dev) || !init_objects(dev))
        return false;
    return yaffs2_scan_backwards(dev) != 0;
}

void delete_children(struct yaffs_obj *dir)
{
    struct list_head *i, *n;
    // The safe form fetches the next link beforehand, as deleting an object takes it off this
    // list.
    list_for_each_safe(i, n, &dir->variant.dir_variant.children)
        yaffs_del_obj(list_entry(i, struct yaffs_obj, siblings));
}

// Tells whether an object cannot be reached from the root: it has no parent, something other than
// a directory is above it, or its chain of parents ends early or runs in a loop.
bool is_hanging(struct yaffs_dev *dev, struct yaffs_obj *obj)
{
    struct yaffs_obj *parent = obj->parent;
    if (!parent || parent->variant_type != YAFFS_OBJECT_TYPE_DIRECTORY)
        return true;
    // Direct children of these two directories are in their proper place, so no path to the root
    // is asked of them.
    if (parent == dev->del_dir || parent == dev->unlinked_dir)
        return false;
    // A chain without a loop reaches the root in fewer steps than there are objects; only a
    // loop walks longer. A fixed bound would cut legitimate deep trees off.
    for (int depth = 0; depth <= dev->n_obj && parent && parent != dev->root_dir; depth++) {
        parent = parent->parent;
        if (parent && parent->variant_type != YAFFS_OBJECT_TYPE_DIRECTORY)
            return true;
    }
    // A chain that ended in NULL and a loop that used up the bound both fail this test. With 3
    // objects and two directories that are each other's parent, the walk stops after 4 steps
    // without meeting the root.
    return parent != dev->root_dir;
}

void strip_hanging(struct yaffs_dev *dev)
{
    for (int b = 0; b < YAFFS_NOBJECT_BUCKETS; b++) {
        struct list_head *i;
        // The walk follows hash_link, while membership of a directory uses the separate siblings
        // link, so moving an object to another directory does not have to disturb this list.
        list_for_each(i, &dev->obj_bucket[b].list) {
            struct yaffs_obj *obj = list_entry(i, struct yaffs_obj, hash_link);
            if (obj == dev->del_dir || obj == dev->unlinked_dir || obj == dev->root_dir)
                continue;
            if (is_hanging(dev, obj)) {
                yaffs_trace(YAFFS_TRACE_SCAN, "Hanging object %d moved to lost and found",
                            obj->obj_id);
                yaffs_add_obj_to_dir(dev->lost_n_found, obj);
            }
        }
    }
}

} // namespace

int yaffs_init_blocks(struct yaffs_dev *dev)
{
    // Both ends of the range belong to it: blocks 1 to 1024 make 1024 entries, with block 1 at
    // index 0.
    int n_blocks = dev->internal_end_block - dev->internal_start_block + 1;
    dev->alloc_block = -1;
    dev->read_back_block = 0;

    size_t info_bytes = sizeof(struct yaffs_block_info) * (size_t)n_blocks;
    // A large device may need more contiguous memory than kmalloc can give, so vmalloc is the
    // fallback. The alt flag records which one was used, because yaffs_deinit_blocks must release
    // with the matching call.
    dev->block_info = (struct yaffs_block_info *)kmalloc(info_bytes, GFP_NOFS);
    dev->block_info_alt = 0;
    if (!dev->block_info) {
        dev->block_info = (struct yaffs_block_info *)vmalloc((ulong32)info_bytes);
        dev->block_info_alt = 1;
    }

    // Rounded up to whole bytes: 64 chunks take 8 bytes per block, and 65 would take 9.
    dev->chunk_bit_stride = (int)(dev->param.chunks_per_block + 7) / 8;
    size_t bits_bytes = (size_t)dev->chunk_bit_stride * (size_t)n_blocks;
    dev->chunk_bits = (u8 *)kmalloc(bits_bytes, GFP_NOFS);
    dev->chunk_bits_alt = 0;
    if (!dev->chunk_bits) {
        dev->chunk_bits = (u8 *)vmalloc((ulong32)bits_bytes);
        dev->chunk_bits_alt = 1;
    }

    // One table may have been obtained and the other not. Freeing both is fine, since kfree and
    // vfree ignore NULL.
    if (!dev->block_info || !dev->chunk_bits) {
        yaffs_deinit_blocks(dev);
        return YAFFS_FAIL;
    }
    // Neither allocator clears its memory. Zero means state UNKNOWN, no pages in use and no chunk
    // bit set, which is where a restore or scan starts from.
    memset(dev->block_info, 0, info_bytes);
    memset(dev->chunk_bits, 0, bits_bytes);
    return YAFFS_OK;
}

// Can be called again after a release, as the pointers and flags are reset: scan_afresh calls it,
// and yaffs_deinitialise may follow.
void yaffs_deinit_blocks(struct yaffs_dev *dev)
{
    if (dev->block_info_alt)
        vfree(dev->block_info);
    else
        kfree(dev->block_info);
    dev->block_info = NULL;
    dev->block_info_alt = 0;
    if (dev->chunk_bits_alt)
        vfree(dev->chunk_bits);
    else
        kfree(dev->chunk_bits);
    dev->chunk_bits = NULL;
    dev->chunk_bits_alt = 0;
}

// Allocates no tables itself. The order counts: the numbering feeds the geometry check, the
// geometry is checked before the data size is derived, and the driver is checked before
// yaffs_init_nand.
int yaffs_ll_init(struct yaffs_dev *dev)
{
    yaffs_trace(YAFFS_TRACE_TRACING, "yaffs: yaffs_ll_init()");
    if (!dev) {
        yaffs_trace(YAFFS_TRACE_ALWAYS, "yaffs: Need a device");
        return YAFFS_FAIL;
    }

    dev->internal_start_block = (int)dev->param.start_block;
    dev->internal_end_block = (int)dev->param.end_block;
    dev->block_offset = 0;
    dev->chunk_offset = 0;
    // Block 0 cannot be used (chunk number 0 means "none"), so the range moves up by one.
    if (dev->param.start_block == 0) {
        // For a flash with blocks 0 to 1023 and 64 chunks each, the core works with blocks 1 to
        // 1024. The offsets of 1 block and 64 chunks record the difference from the flash's own
        // numbers.
        dev->internal_start_block = (int)dev->param.start_block + 1;
        dev->internal_end_block = (int)dev->param.end_block + 1;
        dev->block_offset = 1;
        dev->chunk_offset = (int)dev->param.chunks_per_block;
    }
    dev->n_free_chunks = 0;
    dev->gc_block = 0;

    if (!geometry_ok(dev)) {
        yaffs_trace(YAFFS_TRACE_ALWAYS,
                    "NAND geometry problems: chunk size %d, type is yaffs%s, inband_tags %d ",
                    (int)dev->param.total_bytes_per_chunk, dev->param.is_yaffs2 ? "2" : "",
                    dev->param.inband_tags);
        return YAFFS_FAIL;
    }

    dev->data_bytes_per_chunk = dev->param.total_bytes_per_chunk;
    // In-band tags take 16 bytes of each chunk, so a 2048-byte chunk holds 2032 bytes of data.
    if (dev->param.inband_tags)
        dev->data_bytes_per_chunk -= YAFFS_INBAND_TAGS_SIZE;

    if (!driver_ok(dev)) {
        yaffs_trace(YAFFS_TRACE_ALWAYS, "device function(s) missing or wrong");
        return YAFFS_FAIL;
    }

    if (yaffs_init_nand(dev) != YAFFS_OK) {
        yaffs_trace(YAFFS_TRACE_ALWAYS, "InitialiseNAND failed");
        return YAFFS_FAIL;
    }
    return YAFFS_OK;
}

int yaffs_guts_initialise(struct yaffs_dev *dev)
{
    // Checked first: the low-level part resets counts that a mounted device lives on.
    if (dev && dev->is_mounted) {
        yaffs_trace(YAFFS_TRACE_ALWAYS, "device already mounted");
        return YAFFS_FAIL;
    }
    // Also rejects a NULL device, so dev can be used freely from here on.
    if (!yaffs_ll_init(dev))
        return YAFFS_FAIL;
    // Set this early because yaffs_deinitialise does nothing on an unmounted device, and the
    // failure path below depends on it to release partial allocations.
    dev->is_mounted = 1;

    derive_geometry(dev);
    if (dev->chunk_grp_size > dev->param.chunks_per_block) {
        yaffs_trace(YAFFS_TRACE_ALWAYS, "chunk group too large");
        // Nothing is allocated yet; the device is left unmounted rather than half mounted.
        dev->is_mounted = 0;
        return YAFFS_FAIL;
    }

    reset_counters(dev);

    // From here on a failure is only noted in the flag; later steps are skipped and a single exit
    // further down cleans up.
    bool failed = !init_temp_buffers(dev) || !init_cache(dev);
    if (!failed) {
        dev->gc_cleanup_list =
            (u32 *)kmalloc(sizeof(u32) * dev->param.chunks_per_block, GFP_NOFS);
        failed = !dev->gc_cleanup_list;
    }
    if (dev->param.is_yaffs2)
        dev->param.use_header_file_size = 1;
    if (!failed)
        failed = !yaffs_init_blocks(dev);
    if (!failed)
        failed = !init_objects(dev);
    if (!failed && dev->param.is_yaffs2 && !dev->param.disable_summary)
        failed = !yaffs_summary_init(dev);

    bool scanned = false;
    // Cleared again below whether or not the restore or scan succeeded.
    dev->scanning = 1;
    if (!failed) {
        if (dev->param.is_yaffs2) {
            // The checkpoint saves a full scan. If it cannot be used, the flash is scanned from an
            // empty tree; yaffs1 devices have no checkpoint and are always scanned.
            if (yaffs2_checkpt_restore(dev)) {
                yaffs_check_obj_details_loaded(dev->root_dir);
                yaffs_trace(YAFFS_TRACE_CHECKPOINT | YAFFS_TRACE_MOUNT,
                            "yaffs: restored from checkpoint");
                scanned = true;
            } else {
                scanned = scan_afresh(dev);
            }
            if (scanned)
                yaffs_summary_rebuild(dev);
        } else {
            scanned = yaffs1_scan(dev) != 0;
        }
        failed = !scanned;
    }
    dev->scanning = 0;

    // Tidying writes to the flash, so it is left out on read-only devices and after a failed
    // scan, whose incomplete tree must not be acted on.
    if (!failed && !dev->read_only) {
        delete_children(dev->unlinked_dir);
        delete_children(dev->del_dir);
        // Comes before lost and found is emptied, so that hanging objects moved there now are
        // included when empty_lost_n_found is set.
        strip_hanging(dev);
        if (dev->param.empty_lost_n_found)
            yaffs_empty_l_n_f(dev->lost_n_found);
    }

    if (failed) {
        yaffs_trace(YAFFS_TRACE_TRACING, "yaffs: yaffs_guts_initialise() aborted.");
        yaffs_deinitialise(dev);
        return YAFFS_FAIL;
    }

    // Work done during the mount is left out of the statistics, which count from this point.
    dev->n_page_reads = 0;
    dev->n_page_writes = 0;
    dev->n_erasures = 0;
    dev->n_gc_copies = 0;
    dev->n_retried_writes = 0;
    dev->last_write_failed = 0;
    dev->n_retired_blocks = 0;
    yaffs_verify_free_chunks(dev);
    yaffs_verify_blocks(dev);
    yaffs_verify_objects(dev);

    // A stale checkpoint is erased only where writing is allowed.
    if (!dev->is_checkpointed && dev->blocks_in_checkpt > 0 && !dev->read_only)
        yaffs2_checkpt_invalidate(dev);

    yaffs_trace(YAFFS_TRACE_TRACING, "yaffs: yaffs_guts_initialise() done.");
    return YAFFS_OK;
}

// Returns 0 if the device is not mounted, otherwise the result of yaffs_deinit_nand. Also serves
// as the cleanup of a failed initialisation, so each step must accept things that were never
// allocated.
int yaffs_deinitialise(struct yaffs_dev *dev)
{
    if (!dev->is_mounted)
        return 0;

    yaffs_deinit_blocks(dev);
    free_objects(dev);
    yaffs_summary_deinit(dev);
    free_cache(dev);
    kfree(dev->gc_cleanup_list);
    dev->gc_cleanup_list = NULL;
    for (int i = 0; i < YAFFS_N_TEMP_BUFFERS; i++) {
        kfree(dev->temp_buffer[i].buffer);
        dev->temp_buffer[i].buffer = NULL;
        dev->temp_buffer[i].in_use = 0;
    }
    // kvfree takes memory from either kmalloc or vmalloc, so no flag is needed for these two
    // buffers.
    kvfree(dev->checkpt_buffer);
    dev->checkpt_buffer = NULL;
    kvfree(dev->checkpt_block_list);
    dev->checkpt_block_list = NULL;

    dev->is_mounted = 0;
    return yaffs_deinit_nand(dev);
}
