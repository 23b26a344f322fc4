// The core's test device: driver install, numbering and geometry, tables, buffers, cache and the
// built-in directories, as initialisation would set them up on an erased flash.
#include "tests/flashfs/core/core_fixture.h"

#include <cstring>

#include "flashfs/yaffs_mtdif.h"
#include "platform/kernel/mtd/flash_mtd.h"
#include "platform/kernel/slab.h"

namespace {

// Builds a mounted, empty core by hand on a simulated chip. The constructor stacks chip, MTD and
// driver, installs the tagger functions, derives the geometry and fills the tables before the core
// creates its directories; the destructor takes this down again. The taggers are plain functions
// without a fixture argument, so they reach the write log and the bad-block switch through this
// global, which names the CoreDev built last. Two live devices therefore share one log, and
// destroying either clears the pointer.
CoreDev *g_core;

// Stores the low byte first, whatever the host's byte order: 0x11223344 becomes 44 33 22 11. get32
// must mirror it for tags to survive a round trip.
void put32(u8 *p, u32 v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (u8)(v >> (8 * i));
}

u32 get32(const u8 *p)
{
    return (u32)p[0] | ((u32)p[1] << 8) | ((u32)p[2] << 16) | ((u32)p[3] << 24);
}

// Tags: sequence number, object id, chunk id, n_bytes (16 bits), serial (8 bits), and a flag byte
// whose bits are stored inverted so that deletion marking can program them over the old tags.
int tagger_write(yaffs_dev *dev, int nand_chunk, const u8 *data, const yaffs_ext_tags *tags)
{
    u8 oob[16];
    put32(oob, tags->seq_number);
    put32(oob + 4, tags->obj_id);
    put32(oob + 8, tags->chunk_id);
    oob[12] = (u8)tags->n_bytes;
    oob[13] = (u8)(tags->n_bytes >> 8);
    oob[14] = (u8)tags->serial_number;
    // Live chunks store 0xff and deleted ones 0xfe. Programming NAND can only clear bits, so a
    // deletion mark can go over the old byte without an erase.
    oob[15] = (u8)~(tags->is_deleted ? 1 : 0);
    // Logged before the driver runs, so a write that fails still counts. The tagger receives
    // device numbering; adding chunk_offset turns chunk 0 into internal chunk 64 on NAND. Null
    // data means that only tags are written.
    g_core->writes.push_back({nand_chunk + dev->chunk_offset, *tags, data != nullptr});
    return dev->drv.write_chunk(dev, nand_chunk, data, data ? (int)dev->param.total_bytes_per_chunk : 0,
                                oob, 16);
}

int tagger_read(yaffs_dev *dev, int nand_chunk, u8 *data, yaffs_ext_tags *tags)
{
    u8 oob[16];
    yaffs_ecc_result ecc = YAFFS_ECC_RESULT_UNKNOWN;
    int r = dev->drv.read_chunk(dev, nand_chunk, data,
                                data ? (int)dev->param.total_bytes_per_chunk : 0, oob, 16, &ecc);
    // A caller that passes no tags wants just the data and the driver's result.
    if (!tags)
        return r;
    *tags = {};
    tags->ecc_result = ecc;
    // Sixteen 0xff bytes mean a page never written. Its tags then stay zero, chunk_used included,
    // apart from the ECC result.
    bool erased = true;
    for (u8 b : oob)
        if (b != 0xff)
            erased = false;
    if (!erased) {
        tags->chunk_used = 1;
        tags->seq_number = get32(oob);
        tags->obj_id = get32(oob + 4);
        tags->chunk_id = get32(oob + 8);
        tags->n_bytes = (u32)oob[12] | ((u32)oob[13] << 8);
        tags->serial_number = oob[14];
        tags->is_deleted = (~oob[15]) & 1;
    }
    return r;
}

// Answers "empty" for every block without looking at the chip, so it cannot be used to rediscover
// written data.
int tagger_query(yaffs_dev *, int, yaffs_block_state *state, u32 *seq)
{
    *state = YAFFS_BLOCK_STATE_EMPTY;
    *seq = 0;
    return 1;
}

int tagger_mark_bad(yaffs_dev *dev, int block)
{
    // Clearing mark_bad_result simulates a failed marking, and the chip is then left untouched.
    if (!g_core->mark_bad_result)
        return 0;
    return dev->drv.mark_bad(dev, block);
}

// Gives the base-2 logarithm rounded up: 8192 needs 13 bits, 8256 needs 14. The early return also
// keeps zero away from __builtin_clz, whose result is undefined there.
int bits_needed(u32 v)
{
    if (v <= 1)
        return 0;
    int high = 31 - __builtin_clz(v);
    return (v & ((1u << high) - 1)) ? high + 1 : high;
}

} // namespace

CoreDev::CoreDev(CoreOptions o)
{
    g_core = this;
    flash_geometry g = o.nor ? flash_geo_nor(8, 65536) : flash_geo_nand_2k(16);
    chip = flash_chip_create(&g);
    mtd = flash_mtd_create(chip, "core");

    yaffs_param *p = &dev.param;
    p->name = "core";
    p->total_bytes_per_chunk = g.page_size;
    p->chunks_per_block = g.pages_per_block;
    p->start_block = 0;
    p->end_block = g.block_count - 1;
    p->n_reserved_blocks = 5;
    p->n_caches = o.n_caches;
    p->is_yaffs2 = o.yaffs2;
    p->inband_tags = o.inband;
    dev.driver_context = mtd;
    yaffs_mtd_drv_install(&dev);
    dev.tagger.write_chunk_tags = tagger_write;
    dev.tagger.read_chunk_tags = tagger_read;
    dev.tagger.query_block = tagger_query;
    dev.tagger.mark_bad = tagger_mark_bad;

    // Internal numbers are shifted by one block, so blocks 0 to 127 become 1 to 128. Internal
    // chunk 0 then names no page and can stand for "no chunk" in a tnode.
    dev.internal_start_block = 1;
    dev.internal_end_block = (int)p->end_block + 1;
    dev.block_offset = 1;
    dev.chunk_offset = (int)p->chunks_per_block;

    dev.data_bytes_per_chunk = p->total_bytes_per_chunk - (o.inband ? YAFFS_INBAND_TAGS_SIZE : 0);
    u32 x = dev.data_bytes_per_chunk;
    // Splits the chunk size into a power of two and an odd factor. 2048 gives shift 11, divisor 1
    // and mask 0x7ff; the in-band size 2032 gives shift 4, divisor 127 and mask 15.
    dev.chunk_shift = x ? (u32)__builtin_ctz(x) : 0;
    dev.chunk_div = x >> dev.chunk_shift;
    dev.chunk_mask = (1u << dev.chunk_shift) - 1;

    int bits = bits_needed(p->chunks_per_block * (u32)(dev.internal_end_block + 1));
    // An entry must hold any internal chunk number. On NAND 64 * 129 = 8256 needs 14 bits, which
    // is raised to the minimum of 16; from 16 bits up the width is rounded to an even number, so
    // 17 becomes 18.
    dev.tnode_width = bits < 16 ? 16 : (u32)((bits + 1) & ~1);
    // Width 32 is handled apart because shifting a 32-bit value by 32 is undefined.
    dev.tnode_mask = dev.tnode_width >= 32 ? 0xffffffffu : (1u << dev.tnode_width) - 1;
    // The width chosen above always covers the bits, so this yields 0 and groups of one chunk.
    // Tests that want larger groups set both fields themselves.
    dev.chunk_grp_bits = (u16)(bits > (int)dev.tnode_width ? bits - (int)dev.tnode_width : 0);
    dev.chunk_grp_size = (u16)(1u << dev.chunk_grp_bits);
    // Sixteen entries of tnode_width bits take tnode_width * 2 bytes.
    dev.tnode_size = dev.tnode_width * 2 < 32 ? 32 : dev.tnode_width * 2;

    for (auto &t : dev.temp_buffer)
        t.buffer = (u8 *)kmalloc(p->total_bytes_per_chunk, GFP_NOFS);
    if (p->n_caches > 0) {
        dev.cache = (yaffs_cache *)kzalloc(sizeof(yaffs_cache) * (size_t)p->n_caches, GFP_NOFS);
        for (int i = 0; i < p->n_caches; i++)
            dev.cache[i].data = (u8 *)kmalloc(p->total_bytes_per_chunk, GFP_NOFS);
    }

    int n_blocks = dev.internal_end_block - dev.internal_start_block + 1;
    // One bit per chunk, rounded up to whole bytes: 64 chunks take 8.
    dev.chunk_bit_stride = (int)(p->chunks_per_block + 7) / 8;
    dev.block_info = (yaffs_block_info *)kzalloc(sizeof(yaffs_block_info) * (size_t)n_blocks, GFP_NOFS);
    dev.chunk_bits = (u8 *)kzalloc((size_t)(dev.chunk_bit_stride * n_blocks), GFP_NOFS);
    dev.alloc_block = -1;
    dev.seq_number = YAFFS_LOWEST_SEQUENCE_NUMBER;
    INIT_LIST_HEAD(&dev.dirty_dirs);

    // The allocators must be ready before the directories, which are objects themselves, can be
    // created.
    yaffs_init_tnodes_and_objs(&dev);
    yaffs_create_initial_dir(&dev);

    for (int b = dev.internal_start_block; b <= dev.internal_end_block; b++) {
        yaffs_block_info *bi = yaffs_get_block_info(&dev, b);
        bi->block_state = YAFFS_BLOCK_STATE_EMPTY;
        dev.n_erased_blocks++;
        dev.n_free_chunks += (int)p->chunks_per_block;
    }
    dev.is_mounted = 1;
}

CoreDev::~CoreDev()
{
    for (int b = 0; b < YAFFS_NOBJECT_BUCKETS; b++) {
        list_head *i;
        // Symlink aliases are separate allocations, so they have to be freed while the objects
        // that point to them still exist; the next step releases all objects at once.
        list_for_each(i, &dev.obj_bucket[b].list) {
            yaffs_obj *obj = list_entry(i, yaffs_obj, hash_link);
            if (obj->variant_type == YAFFS_OBJECT_TYPE_SYMLINK)
                kfree(obj->variant.symlink_variant.alias);
        }
    }
    yaffs_deinit_raw_tnodes_and_objs(&dev);
    for (auto &t : dev.temp_buffer)
        kfree(t.buffer);
    for (int i = 0; i < dev.param.n_caches; i++)
        kfree(dev.cache[i].data);
    kfree(dev.cache);
    kfree(dev.block_info);
    kfree(dev.chunk_bits);
    // The MTD device was created on top of the chip, so it goes first.
    flash_mtd_destroy(mtd);
    flash_chip_destroy(chip);
    g_core = nullptr;
}

int CoreDev::data_writes() const
{
    int n = 0;
    // Leaves out headers, whose chunk id is 0, and deletion marks, which carry no data.
    for (const TaggerWrite &w : writes)
        if (w.has_data && w.tags.chunk_id > 0)
            n++;
    return n;
}

void CoreDev::check_invariants()
{
    EXPECT_EQ(dev.n_free_chunks, yaffs_count_free_chunks(&dev));
    int allocating = 0;
    int erased = 0;
    for (int b = dev.internal_start_block; b <= dev.internal_end_block; b++) {
        yaffs_block_info *bi = yaffs_get_block_info(&dev, b);
        yaffs_block_state s = bi->block_state;
        // Dead blocks take no part in the bitmap check or in either tally.
        if (s == YAFFS_BLOCK_STATE_DEAD)
            continue;
        EXPECT_EQ(bi->pages_in_use, yaffs_count_chunk_bits(&dev, b)) << "block " << b;
        if (s == YAFFS_BLOCK_STATE_ALLOCATING) {
            allocating++;
            EXPECT_EQ(b, dev.alloc_block);
        }
        if (s == YAFFS_BLOCK_STATE_EMPTY)
            erased++;
    }
    EXPECT_LE(allocating, 1);
    EXPECT_EQ(erased, dev.n_erased_blocks);
}

u64 CoreDev::chunk_addr(int chunk) const
{
    // Undoes the internal shift: on NAND chunk 64 is at byte 0 and chunk 65 at 2048. The cast
    // comes before the multiplication so that the product is formed in 64 bits.
    return (u64)(chunk - dev.chunk_offset) * dev.param.total_bytes_per_chunk;
}

const u8 *CoreDev::chunk_cells(int chunk)
{
    // Goes straight to the chip, past driver and tagger, so tests can compare what was really
    // programmed.
    return flash_page_cells(chip, (u32)(chunk - dev.chunk_offset));
}
