// Tnode and object allocator of the file system core: both come in groups of 100 from the kernel
// heap and go back onto free lists, never to the heap before unmount.
#include <cstring>

#include "flashfs/yaffs_core.h"
#include "flashfs/yaffs_trace.h"
#include "platform/kernel/bug.h"
#include "platform/kernel/slab.h"

#ifdef KX_MIPS
// Serves fixed-size records from two free lists kept in the allocator that hangs off the device.
// Each allocation call pops the head of its list and, when that list is empty, first has a new
// group carved up and threaded onto it; each free call pushes the record back at the head, so the
// last one freed is the next one handed out. Group records remember where each kmalloc block
// starts, which is what teardown walks. Initialisation must come first, since allocating or
// freeing without an allocator ends in BUG().
static_assert(sizeof(struct yaffs_obj) == 136);
#endif

namespace {

// A level-0 tnode needs tnode_size bytes; an internal one holds 8 pointers, which on a 64-bit host
// is more than the smallest tnode_size, so each tnode takes the larger of the two.
u32 tnode_stride(const struct yaffs_dev *dev)
{
    // Tnodes of all groups share one free list, so tnode_size must not grow once any exist: a
    // recycled tnode would be too short for its new use.
    u32 stride = dev->tnode_size;
    if (stride < sizeof(struct yaffs_tnode))
        stride = sizeof(struct yaffs_tnode);
    return stride;
}

struct yaffs_allocator *allocator_of(struct yaffs_dev *dev)
{
    struct yaffs_allocator *allocator = dev->allocator;
    if (!allocator)
        BUG();
    return allocator;
}

int create_tnodes(struct yaffs_dev *dev)
{
    struct yaffs_allocator *allocator = allocator_of(dev);
    u32 stride = tnode_stride(dev);
    u8 *mem = (u8 *)kmalloc((size_t)YAFFS_ALLOCATION_NTNODES * stride, GFP_NOFS);
    if (!mem) {
        yaffs_trace(YAFFS_TRACE_ERROR, "yaffs: Could not allocate Tnodes");
        return YAFFS_FAIL;
    }
    // A free tnode's own first pointer serves as the list link, so the list costs no extra memory.
    // With 100 tnodes, entries 0 to 98 each point to their successor and entry 99 is joined to the
    // old list below.
    for (int i = 0; i < YAFFS_ALLOCATION_NTNODES - 1; i++) {
        struct yaffs_tnode *curr = (struct yaffs_tnode *)&mem[i * stride];
        curr->internal[0] = (struct yaffs_tnode *)&mem[(i + 1) * stride];
    }
    struct yaffs_tnode *last = (struct yaffs_tnode *)&mem[(YAFFS_ALLOCATION_NTNODES - 1) * stride];
    last->internal[0] = allocator->free_tnodes;
    allocator->free_tnodes = (struct yaffs_tnode *)mem;
    allocator->n_free_tnodes += YAFFS_ALLOCATION_NTNODES;
    allocator->n_tnodes_created += YAFFS_ALLOCATION_NTNODES;

    struct yaffs_alloc_group *entry =
        (struct yaffs_alloc_group *)kmalloc(sizeof(*entry), GFP_NOFS);
    if (!entry) {
        yaffs_trace(YAFFS_TRACE_ERROR, "Could not add tnodes to management list");
        return YAFFS_OK;
    }
    // kfree() needs the address that kmalloc() returned, and the free list loses track of it as
    // tnodes are handed out and come back in another order.
    entry->group = mem;
    entry->next = allocator->tnode_groups;
    allocator->tnode_groups = entry;
    yaffs_trace(YAFFS_TRACE_ALLOCATE, "Tnodes added");
    return YAFFS_OK;
}

int create_objs(struct yaffs_dev *dev)
{
    struct yaffs_allocator *allocator = allocator_of(dev);
    struct yaffs_obj *objs =
        (struct yaffs_obj *)kmalloc(sizeof(struct yaffs_obj) * YAFFS_ALLOCATION_NOBJECTS, GFP_NOFS);
    struct yaffs_alloc_group *entry =
        (struct yaffs_alloc_group *)kmalloc(sizeof(*entry), GFP_NOFS);
    // Both allocations are settled before any list or counter changes, so a failure leaves the
    // allocator as it was. kfree() accepts NULL, so it does not matter which of the two failed.
    if (!objs || !entry) {
        kfree(objs);
        kfree(entry);
        yaffs_trace(YAFFS_TRACE_ALLOCATE, "Could not allocate more objects");
        return YAFFS_FAIL;
    }
    for (int i = 0; i < YAFFS_ALLOCATION_NOBJECTS; i++)
        list_add(&objs[i].siblings, &allocator->free_objs);
    allocator->n_free_objects += YAFFS_ALLOCATION_NOBJECTS;
    allocator->n_obj_created += YAFFS_ALLOCATION_NOBJECTS;
    entry->group = objs;
    entry->next = allocator->obj_groups;
    allocator->obj_groups = entry;
    return YAFFS_OK;
}

void free_groups(struct yaffs_alloc_group *g)
{
    while (g) {
        // The link is read before its record is freed.
        struct yaffs_alloc_group *next = g->next;
        kfree(g->group);
        kfree(g);
        g = next;
    }
}

} // namespace

void yaffs_init_raw_tnodes_and_objs(struct yaffs_dev *dev)
{
    if (dev->allocator)
        BUG();
    struct yaffs_allocator *allocator =
        (struct yaffs_allocator *)kzalloc(sizeof(*allocator), GFP_NOFS);
    if (!allocator)
        return;
    // Zeroed memory already makes an empty tnode list, but an empty list_head must point to
    // itself.
    INIT_LIST_HEAD(&allocator->free_objs);
    dev->allocator = allocator;
}

void yaffs_deinit_raw_tnodes_and_objs(struct yaffs_dev *dev)
{
    struct yaffs_allocator *allocator = dev->allocator;
    if (!allocator)
        return;
    // Whole groups go at once, including records still in use, so no tnode or object pointer may
    // be used after this.
    free_groups(allocator->tnode_groups);
    free_groups(allocator->obj_groups);
    kfree(allocator);
    // With the pointer cleared, a second teardown returns early and a later initialisation passes
    // its BUG() check.
    dev->allocator = NULL;
}

struct yaffs_tnode *yaffs_alloc_raw_tnode(struct yaffs_dev *dev)
{
    struct yaffs_allocator *allocator = allocator_of(dev);
    if (!allocator->free_tnodes)
        create_tnodes(dev);
    // The list is tested rather than the result of create_tnodes(), so a failed refill gives NULL.
    // The tnode is not cleared: internal[0] still holds the old link.
    struct yaffs_tnode *tn = allocator->free_tnodes;
    if (tn) {
        allocator->free_tnodes = tn->internal[0];
        allocator->n_free_tnodes--;
    }
    return tn;
}

void yaffs_free_raw_tnode(struct yaffs_dev *dev, struct yaffs_tnode *tn)
{
    struct yaffs_allocator *allocator = allocator_of(dev);
    if (tn) {
        tn->internal[0] = allocator->free_tnodes;
        allocator->free_tnodes = tn;
        allocator->n_free_tnodes++;
    }
    dev->checkpt_blocks_required = 0;
}

struct yaffs_obj *yaffs_alloc_raw_obj(struct yaffs_dev *dev)
{
    struct yaffs_allocator *allocator = allocator_of(dev);
    if (list_empty(&allocator->free_objs))
        create_objs(dev);
    if (list_empty(&allocator->free_objs))
        return NULL;
    struct list_head *lh = allocator->free_objs.next;
    // Leaves siblings pointing to itself, so the caller gets an object that is on no list.
    list_del_init(lh);
    allocator->n_free_objects--;
    return list_entry(lh, struct yaffs_obj, siblings);
}

void yaffs_free_raw_obj(struct yaffs_dev *dev, struct yaffs_obj *obj)
{
    struct yaffs_allocator *allocator = allocator_of(dev);
    // list_add() overwrites the links without unlinking, so the object must already be off its
    // sibling list.
    list_add(&obj->siblings, &allocator->free_objs);
    allocator->n_free_objects++;
}

void yaffs_init_tnodes_and_objs(struct yaffs_dev *dev)
{
    dev->n_obj = 0;
    dev->n_tnodes = 0;
    yaffs_init_raw_tnodes_and_objs(dev);
    for (int i = 0; i < YAFFS_NOBJECT_BUCKETS; i++) {
        INIT_LIST_HEAD(&dev->obj_bucket[i].list);
        dev->obj_bucket[i].count = 0;
    }
}
