// The short-operation chunk cache: partial-chunk writes gather here and are written back when the
// entry is reclaimed (least recently used), flushed, or written through.
//
// A dirty entry whose write-back fails keeps its data and stays dirty (and bound to its object),
// so bytes that write() already accepted are not dropped; the flush reports the failure.
#include "flashfs/yaffs_core.h"

struct yaffs_cache *yaffs_find_chunk_cache(const struct yaffs_obj *obj, int chunk_id)
{
    struct yaffs_dev *dev = obj->my_dev;
    for (int i = 0; i < dev->param.n_caches; i++) {
        if (dev->cache[i].object == obj && dev->cache[i].chunk_id == chunk_id) {
            dev->cache_hits++;
            return &dev->cache[i];
        }
    }
    return NULL;
}

void yaffs_use_cache(struct yaffs_dev *dev, struct yaffs_cache *cache, int is_write)
{
    if (dev->param.n_caches < 1)
        return;
    if (dev->cache_last_use < 0 || dev->cache_last_use > 100000000) {
        dev->cache_last_use = 0;
        for (int i = 1; i < dev->param.n_caches; i++)
            dev->cache[i].last_use = 0;
    }
    dev->cache_last_use++;
    cache->last_use = dev->cache_last_use;
    if (is_write)
        cache->dirty = 1;
}

void yaffs_invalidate_whole_cache(struct yaffs_obj *in)
{
    struct yaffs_dev *dev = in->my_dev;
    for (int i = 0; i < dev->param.n_caches; i++)
        if (dev->cache[i].object == in)
            dev->cache[i].object = NULL;
}

int yaffs_flush_single_cache(struct yaffs_cache *cache, int discard)
{
    if (!cache || cache->locked)
        return YAFFS_OK;
    if (cache->dirty) {
        // Write-back may use the reserve: the data was accepted earlier.
        int chunk = yaffs_wr_data_obj(cache->object, cache->chunk_id, cache->data,
                                      cache->n_bytes, 1);
        if (chunk > 0)
            cache->dirty = 0;
    }
    if (cache->dirty)
        return YAFFS_FAIL;
    if (discard)
        cache->object = NULL;
    return YAFFS_OK;
}

struct yaffs_cache *yaffs_grab_chunk_cache(struct yaffs_dev *dev)
{
    if (dev->param.n_caches < 1)
        return NULL;
    for (int i = 0; i < dev->param.n_caches; i++)
        if (!dev->cache[i].object)
            return &dev->cache[i];

    struct yaffs_cache *cache = NULL;
    for (int i = 0; i < dev->param.n_caches; i++) {
        struct yaffs_cache *c = &dev->cache[i];
        if (!c->locked && (!cache || c->last_use < cache->last_use))
            cache = c;
    }
    if (!cache)
        return NULL;
    if (yaffs_flush_single_cache(cache, 1) == YAFFS_OK)
        return cache;

    // Its write-back failed and it keeps its data: take the oldest clean entry instead.
    cache = NULL;
    for (int i = 0; i < dev->param.n_caches; i++) {
        struct yaffs_cache *c = &dev->cache[i];
        if (!c->locked && !c->dirty && (!cache || c->last_use < cache->last_use))
            cache = c;
    }
    if (cache)
        cache->object = NULL;
    return cache;
}

int yaffs_flush_file_cache(struct yaffs_obj *obj, int discard)
{
    struct yaffs_dev *dev = obj->my_dev;
    int ok = YAFFS_OK;
    // The space for every dirty chunk is made sure of first, so that a device too full for them
    // fails the flush before it writes any. A power cut can still stop it part-way: the chunks go
    // in ascending order, so what reaches the flash is the front of the new data and the chunks
    // still missing lie at the end, beyond all that was written, not in a hole inside the file.
    int n_dirty = 0;
    for (int i = 0; i < dev->param.n_caches; i++)
        if (dev->cache[i].object == obj && dev->cache[i].dirty && !dev->cache[i].locked)
            n_dirty++;
    if (n_dirty) {
        yaffs_check_gc(dev, 0);
        if (!yaffs_can_alloc_now(dev, n_dirty))
            return YAFFS_FAIL;
    }
    for (int done_up_to = -1;;) {
        struct yaffs_cache *lowest = NULL;
        for (int i = 0; i < dev->param.n_caches; i++) {
            struct yaffs_cache *c = &dev->cache[i];
            if (c->object == obj && c->dirty && !c->locked && c->chunk_id > done_up_to &&
                (!lowest || c->chunk_id < lowest->chunk_id))
                lowest = c;
        }
        if (!lowest)
            break;
        done_up_to = lowest->chunk_id;
        if (yaffs_flush_single_cache(lowest, discard) != YAFFS_OK)
            ok = YAFFS_FAIL;
    }
    if (discard)
        for (int i = 0; i < dev->param.n_caches; i++)
            if (dev->cache[i].object == obj && !dev->cache[i].dirty && !dev->cache[i].locked)
                dev->cache[i].object = NULL;
    return ok;
}

int yaffs_flush_whole_cache(struct yaffs_dev *dev, int discard)
{
    // One pass in entry order: an entry whose object was flushed is clean or failed, so every
    // dirty entry is met at most once and a failing write-back cannot make this loop forever.
    int ok = YAFFS_OK;
    for (int i = 0; i < dev->param.n_caches; i++) {
        struct yaffs_cache *c = &dev->cache[i];
        if (c->object && c->dirty && yaffs_flush_file_cache(c->object, discard) != YAFFS_OK)
            ok = YAFFS_FAIL;
    }
    return ok;
}

int yaffs_obj_cache_dirty(struct yaffs_obj *obj)
{
    struct yaffs_dev *dev = obj->my_dev;
    for (int i = 0; i < dev->param.n_caches; i++)
        if (dev->cache[i].object == obj && dev->cache[i].dirty)
            return 1;
    return 0;
}

int yaffs_count_dirty_caches(struct yaffs_dev *dev)
{
    int n = 0;
    for (int i = 0; i < dev->param.n_caches; i++)
        if (dev->cache[i].dirty)
            n++;
    return n;
}
