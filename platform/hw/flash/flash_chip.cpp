// Flash chip model: geometries, NAND page and NOR byte-range operations, the bad-block table,
// fault injection, power cuts and the counters with their timing model.
#include "platform/hw/flash/flash_chip.h"

#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/hw/flash/flash_internal.h"
#include "platform/kernel/errno.h"

namespace {

// Typical SLC NAND datasheet figures: tR 25 us, tPROG 200 us, tBERS 1.5 ms, 25 ns per byte.
constexpr flash_timing kSlcTiming = {25000, 200000, 1500000, 25, 0};
// MLC parts are slower to read, program and erase.
constexpr flash_timing kMlcTiming = {50000, 900000, 3000000, 25, 0};
// Serial NOR: 256-byte page program 0.4 ms, 64 KiB sector erase 150 ms, 20 ns per byte read.
constexpr flash_timing kNorTiming = {100, 400000, 150000000, 20, 0};

// The size is widened before the shift, as 4096 MiB no longer fits in 32 bits. 128 MiB in blocks
// of 131072 bytes gives 1024 blocks, and a remainder is dropped.
u32 blocks_for(u32 size_mib, u32 block_bytes)
{
    return (u32)(((u64)size_mib << 20) / block_bytes);
}

u32 get_le32(const u8 *p)
{
    return (u32)p[0] | ((u32)p[1] << 8) | ((u32)p[2] << 16) | ((u32)p[3] << 24);
}

void put_le32(u8 *p, u32 v)
{
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
    p[2] = (u8)(v >> 16);
    p[3] = (u8)(v >> 24);
}

// Layout of a block's record: bytes 0-3 hold the erase count, low byte first, byte 4 is the bad
// flag and byte 5 is set as well for a factory-bad block.
u8 *block_meta(const flash_chip *c, u32 block)
{
    return c->block_meta + (size_t)block * FLASH_BLOCK_META;
}

// Counts an operation against an armed power cut. Returns -EIO once power is gone; sets *cut for
// the operation that the cut interrupts (it applies its partial effect, then fails).
int begin_op(flash_chip *c, bool *cut)
{
    *cut = false;
    // Refused operations do not move the countdown, and power_lost stays set through arming a new
    // cut.
    if (c->power_lost)
        return -EIO;
    // A countdown of 0 means no cut is armed. Armed with 3, two operations pass and the third is
    // cut. Setting power_lost is left to the caller, which first applies the partial effect.
    if (c->cut_countdown && --c->cut_countdown == 0)
        *cut = true;
    return 0;
}

// The operations a fault applies to when its own ops field is 0.
u32 natural_ops(flash_fault_kind kind)
{
    switch (kind) {
    case FLASH_FAULT_READ_ERROR:
    case FLASH_FAULT_BITFLIP:
        return FLASH_OP_READ;
    case FLASH_FAULT_PROGRAM_FAIL:
    case FLASH_FAULT_MISPROGRAM:
        return FLASH_OP_PROGRAM;
    case FLASH_FAULT_ERASE_FAIL:
        return FLASH_OP_ERASE;
    case FLASH_FAULT_SHORT:
        return FLASH_OP_READ | FLASH_OP_PROGRAM;
    }
    return 0;
}

// Takes one hit of the first fault of `kind` for operation `op` whose address lies in [lo, hi).
flash_fault *hit_fault(flash_chip *c, flash_fault_kind kind, u32 op, u64 lo, u64 hi)
{
    for (u32 i = 0; i < FLASH_MAX_FAULTS; i++) {
        flash_fault *f = &c->faults[i];
        if (!c->fault_used[i] || f->kind != kind || f->addr < lo || f->addr >= hi)
            continue;
        u32 ops = f->ops ? f->ops : natural_ops(kind);
        if (!(ops & op))
            continue;
        // A count of 0 is a lasting fault that never runs out; a count of 1 serves this hit and
        // frees its slot. The returned pointer is good only until flash_fault_add() takes that
        // slot again.
        if (f->count && --f->count == 0)
            c->fault_used[i] = false; // the caller still reads *f: the slot is only marked free
        return f;
    }
    return nullptr;
}

// Every bit-flip fault in [lo, hi) takes one hit of this read.
void collect_bitflips(flash_chip *c, u64 lo, u64 hi, u32 *data_bits, u32 *oob_bits)
{
    // Unlike hit_fault(), this does not stop at the first match: the bits of overlapping faults
    // add up and may together exceed the ECC strength.
    for (u32 i = 0; i < FLASH_MAX_FAULTS; i++) {
        flash_fault *f = &c->faults[i];
        if (!c->fault_used[i] || f->kind != FLASH_FAULT_BITFLIP || f->addr < lo || f->addr >= hi)
            continue;
        *data_bits += f->bits;
        *oob_bits += f->oob_bits;
        if (f->count && --f->count == 0)
            c->fault_used[i] = false;
    }
}

// Flipped bit k of a buffer: spread over the buffer so that flips land in different bytes.
void flip_bits(u8 *buf, u32 size, u32 nbits)
{
    // An empty buffer has to return here, because the loop takes a remainder by size. For 2048
    // bytes, three flips hit bit 0 of byte 0, bit 1 of byte 61 and bit 2 of byte 122.
    if (!size)
        return;
    for (u32 k = 0; k < nbits; k++)
        buf[(k * 61u) % size] ^= (u8)(1u << (k % 8));
}

// A wear limit of 0 means no limit. With a limit of 3, three erases succeed; after that both
// erasing and programming the block fail.
bool worn_out(const flash_chip *c, u32 block)
{
    return c->wear_limit && flash_block_erase_count(c, block) >= c->wear_limit;
}

// Programming can only turn 1 bits into 0: 0xcc programmed with 0xf0 gives 0xc0. Getting a 1 back
// takes an erase.
void and_into(u8 *cells, const u8 *src, u32 n)
{
    for (u32 i = 0; i < n; i++)
        cells[i] &= src[i];
}

} // namespace

struct flash_geometry flash_geo_nand_2k(u32 size_mib)
{
    flash_geometry g = {};
    g.kind = FLASH_NAND_SLC;
    g.page_size = 2048;
    g.oob_size = 64;
    g.pages_per_block = 64;
    g.block_count = blocks_for(size_mib, 2048 * 64);
    g.ecc_step = 512;
    g.ecc_strength = 1;
    g.bitflip_threshold = 1;
    g.bad_marker = 0;
    g.n_oob_free = 1;
    g.oob_free[0] = {2, 38};
    g.timing = kSlcTiming;
    return g;
}

struct flash_geometry flash_geo_nand_512(u32 size_mib)
{
    flash_geometry g = {};
    g.kind = FLASH_NAND_SLC;
    g.page_size = 512;
    g.oob_size = 16;
    g.pages_per_block = 32;
    g.block_count = blocks_for(size_mib, 512 * 32);
    g.ecc_step = 256;
    g.ecc_strength = 1;
    g.bitflip_threshold = 1;
    // Index within the spare bytes, not the page: marking a block bad clears this byte in the
    // spare area of the block's first page.
    g.bad_marker = 5;
    g.n_oob_free = 1;
    g.oob_free[0] = {8, 8};
    g.timing = kSlcTiming;
    return g;
}

struct flash_geometry flash_geo_mlc_4k(u32 size_mib)
{
    flash_geometry g = {};
    g.kind = FLASH_NAND_MLC;
    g.page_size = 4096;
    g.oob_size = 224;
    g.pages_per_block = 128;
    g.block_count = blocks_for(size_mib, 4096 * 128);
    g.ecc_step = 1024;
    g.ecc_strength = 24;
    g.bitflip_threshold = 18; // MLC parts report corrections only when they near the limit
    g.bad_marker = 0;
    g.n_oob_free = 1;
    g.oob_free[0] = {2, 24};
    g.timing = kMlcTiming;
    return g;
}

struct flash_geometry flash_geo_nor(u32 size_mib, u32 erase_size)
{
    // The zeroed geometry leaves the ECC, spare and bad-marker fields at 0. NOR pages are a model
    // unit: a 64 KiB erase size makes 256 pages per block, and one of 1 to 255 bytes makes none,
    // which flash_chip_alloc() refuses.
    flash_geometry g = {};
    g.kind = FLASH_NOR;
    g.page_size = 256;
    g.oob_size = 0;
    g.pages_per_block = erase_size / 256;
    g.block_count = blocks_for(size_mib, erase_size);
    g.timing = kNorTiming;
    return g;
}

struct flash_chip *flash_chip_alloc(const struct flash_geometry *geo)
{
    // Later code divides by these values, so a zero in one of them is refused here.
    if (!geo->page_size || !geo->pages_per_block || !geo->block_count)
        return nullptr;
    flash_chip *c = (flash_chip *)calloc(1, sizeof(*c));
    if (!c)
        return nullptr;
    c->geo = *geo;
    // The zeroed struct would otherwise name descriptor 0, which is a valid file.
    c->fd = -1;
    // Untouched anonymous memory costs nothing: a block's cells become resident when it is
    // first written, and go back when it is erased.
    c->map_len = flash_cells_bytes(geo);
    void *m = mmap(nullptr, (size_t)c->map_len, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // MAP_FAILED is not a null pointer. Turning it into one lets the check below and
    // flash_chip_destroy() use a plain null test.
    c->map = m == MAP_FAILED ? nullptr : m;
    c->cells = (u8 *)c->map;
    c->page_meta = (u8 *)calloc(flash_pages(geo), 1);
    c->block_meta = (u8 *)calloc(geo->block_count, FLASH_BLOCK_META);
    // One bit per block, rounded up to whole words: 1000 blocks take 32 words. A clear bit means
    // the block reads as 0xff whatever its memory holds, which is needed because fresh anonymous
    // memory is all zeros.
    c->filled = (u32 *)calloc((geo->block_count + 31) / 32, sizeof(u32));
    if (!c->cells || !c->page_meta || !c->block_meta || !c->filled) {
        // Destroying a partly built chip works because every member not yet set is null and fd is
        // -1.
        flash_chip_destroy(c);
        return nullptr;
    }
    return c;
}

// A chip without the bitmap counts every block as filled, so its cells are used as they stand.
static bool block_filled(const flash_chip *c, u32 block)
{
    return !c->filled || (c->filled[block / 32] >> (block % 32)) & 1;
}

// A NAND page of a mapped image that was not programmed since its erase (and is in no bad block,
// whose marker is written without a program) holds 0xff: its cells need not be read at all.
static bool mapped_page_erased(const flash_chip *c, u32 page)
{
    return c->geo.kind != FLASH_NOR && !c->page_meta[page] &&
           !flash_block_is_bad(c, page / c->geo.pages_per_block);
}

void flash_cells_read(const struct flash_chip *c, u64 off, u64 len, u8 *dst)
{
    if (c->file_mapped) {
        u32 stride = flash_page_stride(&c->geo);
        // The shortcut holds only if the whole range lies in one page with its spare bytes, since
        // the test looks at a single page's state.
        if (len <= stride - off % stride && mapped_page_erased(c, (u32)(off / stride))) {
            memset(dst, 0xff, (size_t)len);
            return;
        }
        // Through the file: pages only read stay out of this process.
        if (pread(c->fd, dst, (size_t)len, (off_t)(FLASH_IMAGE_HEADER + off)) == (ssize_t)len)
            return;
    }
    // Reached without a mapped file, or after a short or failed pread(). Each round stops at a
    // block end because the filled bit may differ from block to block: with 1000-byte blocks,
    // offset 900 and length 300 it copies 100 bytes, then 200.
    const u64 bb = flash_block_cells(&c->geo);
    while (len) {
        u32 block = (u32)(off / bb);
        u64 n = (block + 1) * bb - off;
        if (n > len)
            n = len;
        if (block_filled(c, block))
            memcpy(dst, c->cells + off, (size_t)n);
        else
            memset(dst, 0xff, (size_t)n);
        dst += n;
        off += n;
        len -= n;
    }
}

// Call this before changing cells. The first write to an erased block fills the whole block with
// 0xff; without that, programming would AND into zeros and lose the data. Only blocks touched by
// off and len are prepared, so the caller must stay inside that range.
u8 *flash_cells_write(struct flash_chip *c, u64 off, u64 len)
{
    const u64 bb = flash_block_cells(&c->geo);
    if (c->filled && len) {
        // The last block comes from the last byte, so a range ending on a block boundary does not
        // fill the next block. The test for a zero len keeps this subtraction valid.
        for (u32 block = (u32)(off / bb); block <= (u32)((off + len - 1) / bb); block++) {
            if (block_filled(c, block))
                continue;
            memset(c->cells + block * bb, 0xff, (size_t)bb);
            c->filled[block / 32] |= 1u << (block % 32);
        }
    }
    return c->cells + off;
}

void flash_cells_erase(struct flash_chip *c, u32 block)
{
    const u64 bb = flash_block_cells(&c->geo);
    u8 *p = c->cells + block * bb;
    // Without the bitmap the bytes themselves are the state, so they have to be overwritten.
    if (!c->filled) {
        memset(p, 0xff, (size_t)bb);
        return;
    }
    if (!block_filled(c, block))
        return;
    c->filled[block / 32] &= ~(1u << (block % 32));
    // Host pages wholly inside the block go back; the block reads as erased from its bit alone.
    const uintptr_t hp = (uintptr_t)sysconf(_SC_PAGESIZE);
    // The start is rounded up and the end down, as the pages at the edges may hold a neighbour's
    // cells. With 4 KiB host pages, a block from 0x1800 to 0x5800 gives back 0x2000 to 0x5000. Old
    // bytes left at the edges do not matter, because flash_cells_write() refills the block before
    // its next use.
    uintptr_t lo = ((uintptr_t)p + hp - 1) & ~(hp - 1), hi = ((uintptr_t)p + bb) & ~(hp - 1);
    if (hi > lo)
        madvise((void *)lo, hi - lo, MADV_DONTNEED);
}

// Computed from the filled bits, not measured: every filled block counts in full, even if only one
// page of it was written.
u64 flash_chip_resident_bytes(const struct flash_chip *c)
{
    if (!c->filled)
        return c->file_mapped ? 0 : flash_cells_bytes(&c->geo);
    u64 blocks = 0;
    for (u32 i = 0; i < (c->geo.block_count + 31) / 32; i++)
        blocks += (u64)__builtin_popcount(c->filled[i]);
    return blocks * flash_block_cells(&c->geo);
}

struct flash_chip *flash_chip_create(const struct flash_geometry *geo)
{
    return flash_chip_alloc(geo);
}

u8 *flash_page_cells(struct flash_chip *chip, u32 page)
{
    u32 stride = flash_page_stride(&chip->geo);
    // The caller may change the cells: a mapped image must read them from now on.
    if (chip->file_mapped && mapped_page_erased(chip, page))
        chip->page_meta[page] = 1;
    return flash_cells_write(chip, (u64)page * stride, stride);
}

int flash_nand_read_page(struct flash_chip *c, u32 page, u8 *data, u8 *oob)
{
    const flash_geometry *g = &c->geo;
    if (page >= flash_pages(g) || g->kind == FLASH_NOR)
        return -EINVAL;
    bool cut;
    int ret = begin_op(c, &cut);
    if (ret)
        return ret;
    if (cut) {
        c->power_lost = true;
        return -EIO;
    }
    // Either buffer may be null. A read of the spare bytes alone is counted apart from page reads
    // but pays the same array time.
    u32 bytes = (data ? g->page_size : 0) + (oob ? g->oob_size : 0);
    if (data)
        c->counters.page_reads++;
    else
        c->counters.oob_reads++;
    c->counters.bytes_read += bytes;
    // A full page of the 2048-byte geometry with its 64 spare bytes costs 25000 + 2112 * 25 =
    // 77800 ns.
    c->counters.time_ns += g->timing.t_read + (u64)bytes * g->timing.t_byte;

    // Fault addresses count data bytes only, without the spare area: page 3 of 2048-byte pages
    // covers 6144 to 8191. This differs from the offset of its cells, which includes the spare
    // bytes.
    u64 lo = (u64)page * g->page_size, hi = lo + g->page_size;
    // An injected error returns before the buffers are filled, though the read has already been
    // counted and timed.
    flash_fault *f = hit_fault(c, FLASH_FAULT_READ_ERROR, FLASH_OP_READ, lo, hi);
    if (f)
        return f->error ? f->error : -EIO;

    u64 cells = (u64)page * flash_page_stride(g);
    if (data)
        flash_cells_read(c, cells, g->page_size, data);
    if (oob)
        flash_cells_read(c, cells + g->page_size, g->oob_size, oob);

    u32 data_bits = 0, oob_bits = 0;
    collect_bitflips(c, lo, hi, &data_bits, &oob_bits);
    // The spare bytes have no ECC: their flips always come through.
    if (oob)
        flip_bits(oob, g->oob_size, oob_bits);
    if (!data)
        return 0;
    // The data has been copied out by now, so the caller gets the damaged page along with the
    // error. The flag stays until the block is erased.
    if (c->page_meta[page] & FLASH_PAGE_ECC_BROKEN) {
        c->counters.ecc_failed++;
        return -EBADMSG;
    }
    if (!data_bits)
        return 0;
    // Without ECC nobody notices the flips: the caller gets wrong data and a result of 0.
    if (!g->ecc_strength) {
        flip_bits(data, g->page_size, data_bits);
        return 0;
    }
    // With a strength of 1, one flipped bit is corrected and the data arrives unflipped, while two
    // arrive in the data with -EBADMSG.
    if (data_bits > g->ecc_strength) {
        flip_bits(data, g->page_size, data_bits);
        c->counters.ecc_failed++;
        return -EBADMSG;
    }
    c->counters.ecc_corrected++;
    // A positive result is a success that gives the number of corrected bits, so callers must not
    // take every nonzero value for an error. The counter above goes up by one per read, not per
    // bit.
    return (int)data_bits;
}

int flash_nand_program_page(struct flash_chip *c, u32 page, const u8 *data, const u8 *oob)
{
    const flash_geometry *g = &c->geo;
    if (page >= flash_pages(g) || g->kind == FLASH_NOR)
        return -EINVAL;
    bool cut;
    int ret = begin_op(c, &cut);
    if (ret)
        return ret;
    u8 *cells = flash_page_cells(c, page);
    u8 *meta = &c->page_meta[page];
    if (cut) {
        // A torn program leaves the first half of the data in the cells and no spare bytes, and
        // later reads fail their ECC.
        if (c->cut_effect == FLASH_CUT_PARTIAL_PROGRAM && data) {
            and_into(cells, data, g->page_size / 2);
            *meta |= FLASH_PAGE_ECC_BROKEN;
        } else if (c->cut_effect == FLASH_CUT_DATA_NO_OOB && data) {
            // Here the data is complete and readable, but the spare bytes that should go with it
            // are missing.
            and_into(cells, data, g->page_size);
        }
        if (c->cut_effect == FLASH_CUT_PARTIAL_PROGRAM || c->cut_effect == FLASH_CUT_DATA_NO_OOB) {
            if ((*meta & FLASH_PAGE_PROGRAMS_MASK) < FLASH_PAGE_PROGRAMS_MASK)
                (*meta)++;
        }
        c->power_lost = true;
        flash_image_sync_pages(c, page, 1);
        return -EIO;
    }
    u32 bytes = (data ? g->page_size : 0) + (oob ? g->oob_size : 0);
    c->counters.programs++;
    c->counters.bytes_programmed += bytes;
    c->counters.time_ns += g->timing.t_prog + (u64)bytes * g->timing.t_byte;

    u64 lo = (u64)page * g->page_size, hi = lo + g->page_size;
    // A failing program leaves the cells as they were, though its time and bytes are already
    // counted. A worn-out block fails first and uses up no hit of an injected fault.
    if (worn_out(c, page / g->pages_per_block) ||
        hit_fault(c, FLASH_FAULT_PROGRAM_FAIL, FLASH_OP_PROGRAM, lo, hi))
        return -EIO;

    if (data)
        and_into(cells, data, g->page_size);
    if (oob)
        and_into(cells + g->page_size, oob, g->oob_size);
    // The program count shares its byte with the ECC flag, so it stops at the mask's maximum
    // instead of carrying into other bits.
    if ((*meta & FLASH_PAGE_PROGRAMS_MASK) < FLASH_PAGE_PROGRAMS_MASK)
        (*meta)++;
    if ((*meta & FLASH_PAGE_PROGRAMS_MASK) > 1)
        c->counters.partial_programs++;

    flash_fault *f = hit_fault(c, FLASH_FAULT_MISPROGRAM, FLASH_OP_PROGRAM, lo, hi);
    if (f) {
        // A copy: a fault on its last hit frees its slot, which the flips below may take.
        flash_fault mis = *f;
        // Wrong data bits show on later reads through the ECC; wrong spare bits stay unseen.
        if (mis.bits) {
            flash_fault flips = {};
            flips.kind = FLASH_FAULT_BITFLIP;
            flips.addr = lo;
            flips.bits = mis.bits;
            // The flips have a count of 0, so they show on every read until the block is erased.
            // With no free slot left, the page is marked as broken instead, so the misprogram is
            // not lost.
            if (flash_fault_add(c, &flips) < 0)
                *meta |= FLASH_PAGE_ECC_BROKEN;
        }
        flip_bits(cells + g->page_size, g->oob_size, mis.oob_bits);
    }
    return flash_image_sync_pages(c, page, 1);
}

int flash_erase_block(struct flash_chip *c, u32 block)
{
    const flash_geometry *g = &c->geo;
    if (block >= g->block_count)
        return -EINVAL;
    bool cut;
    int ret = begin_op(c, &cut);
    if (ret)
        return ret;
    u32 first = block * g->pages_per_block;
    u32 stride = flash_page_stride(g);
    if (cut) {
        if (c->cut_effect == FLASH_CUT_ERASE_INTERRUPTED) {
            // Only the first half of the pages is erased: of 64, pages 0-31 are empty and 32-63
            // keep their contents. A block of one page has a half of 0, so part of that page is
            // cleared below instead. The erase count does not change.
            u32 half = g->pages_per_block / 2;
            memset(flash_page_cells(c, first), 0xff, (size_t)half * stride);
            memset(&c->page_meta[first], 0, half);
            if (g->pages_per_block == 1)
                memset(flash_page_cells(c, first), 0xff, stride / 2);
        }
        c->power_lost = true;
        flash_image_sync_pages(c, first, g->pages_per_block);
        return -EIO;
    }
    c->counters.erases++;
    c->counters.time_ns += g->timing.t_erase;
    u64 lo = (u64)block * flash_block_size(g), hi = lo + flash_block_size(g);
    if (worn_out(c, block) || hit_fault(c, FLASH_FAULT_ERASE_FAIL, FLASH_OP_ERASE, lo, hi))
        return -EIO;

    flash_cells_erase(c, block);
    // Clears the program counts and ECC flags, so the pages count as unprogrammed again.
    memset(&c->page_meta[first], 0, g->pages_per_block);
    // Lasting bit flips belong to the cells that were just erased.
    for (u32 i = 0; i < FLASH_MAX_FAULTS; i++) {
        flash_fault *f = &c->faults[i];
        // Only flips with a count of 0 go; those with hits left stay armed for later reads of the
        // new contents.
        if (c->fault_used[i] && f->kind == FLASH_FAULT_BITFLIP && !f->count && f->addr >= lo &&
            f->addr < hi)
            c->fault_used[i] = false;
    }
    u8 *bm = block_meta(c, block);
    // Counted only for an erase that succeeded. This is the number worn_out() compares with the
    // limit; the bad flag in the same record is kept, so erasing does not make a bad block good.
    put_le32(bm, get_le32(bm) + 1);
    ret = flash_image_sync_pages(c, first, g->pages_per_block);
    int ret2 = flash_image_sync_block_meta(c, block);
    // Both parts are synced even if the first fails, and the first error is the one returned.
    return ret ? ret : ret2;
}

int flash_nor_read(struct flash_chip *c, u64 ofs, u32 len, u8 *buf, u32 *retlen)
{
    const flash_geometry *g = &c->geo;
    *retlen = 0;
    // Comparing len with what is left after ofs avoids a sum that could wrap. An offset equal to
    // the chip size passes with a length of 0.
    if (g->kind != FLASH_NOR || ofs > flash_chip_bytes(g) || len > flash_chip_bytes(g) - ofs)
        return -EINVAL;
    bool cut;
    int ret = begin_op(c, &cut);
    if (ret)
        return ret;
    if (cut) {
        c->power_lost = true;
        return -EIO;
    }
    c->counters.page_reads++;
    c->counters.bytes_read += len;
    c->counters.time_ns += g->timing.t_read + (u64)len * g->timing.t_byte;
    flash_fault *f = hit_fault(c, FLASH_FAULT_READ_ERROR, FLASH_OP_READ, ofs, ofs + len);
    if (f)
        return f->error ? f->error : -EIO;
    f = hit_fault(c, FLASH_FAULT_SHORT, FLASH_OP_READ, ofs, ofs + len);
    // A short transfer still returns 0; only *retlen tells the caller that fewer bytes arrived.
    u32 n = f && f->len < len ? f->len : len;
    flash_cells_read(c, ofs, n, buf);
    u32 data_bits = 0, oob_bits = 0;
    collect_bitflips(c, ofs, ofs + len, &data_bits, &oob_bits);
    flip_bits(buf, n, data_bits);
    *retlen = n;
    return 0;
}

int flash_nor_program(struct flash_chip *c, u64 ofs, u32 len, const u8 *buf, u32 *retlen)
{
    const flash_geometry *g = &c->geo;
    *retlen = 0;
    if (g->kind != FLASH_NOR || ofs > flash_chip_bytes(g) || len > flash_chip_bytes(g) - ofs)
        return -EINVAL;
    bool cut;
    int ret = begin_op(c, &cut);
    if (ret)
        return ret;
    u32 first_page = (u32)(ofs / g->page_size);
    // Counts the pages touched, not len divided by the page size: 10 bytes at offset 250 touch
    // pages 0 and 1. A length of 0 is handled apart because the subtraction would wrap.
    u32 n_pages = len ? (u32)((ofs + len - 1) / g->page_size) - first_page + 1 : 0;
    if (cut) {
        // A cut program leaves the first half of the bytes in the cells, and *retlen stays 0.
        if (c->cut_effect == FLASH_CUT_PARTIAL_PROGRAM)
            and_into(flash_cells_write(c, ofs, len / 2), buf, len / 2);
        c->power_lost = true;
        flash_image_sync_pages(c, first_page, n_pages);
        return -EIO;
    }
    c->counters.programs++;
    c->counters.bytes_programmed += len;
    c->counters.time_ns += (u64)DIV_ROUND_UP(len, g->page_size) * g->timing.t_prog +
                           (u64)len * (g->timing.t_byte + g->timing.t_prog_per_byte);
    u32 block = (u32)(ofs / flash_block_size(g));
    if (worn_out(c, block) || hit_fault(c, FLASH_FAULT_PROGRAM_FAIL, FLASH_OP_PROGRAM, ofs, ofs + len))
        return -EIO;
    flash_fault *f = hit_fault(c, FLASH_FAULT_SHORT, FLASH_OP_PROGRAM, ofs, ofs + len);
    u32 n = f && f->len < len ? f->len : len;
    u8 *cells = flash_cells_write(c, ofs, n);
    and_into(cells, buf, n);
    f = hit_fault(c, FLASH_FAULT_MISPROGRAM, FLASH_OP_PROGRAM, ofs, ofs + len);
    // The flips go into the cells themselves. NOR reads check no ECC, so they come back as wrong
    // data with a result of 0.
    if (f)
        flip_bits(cells, n, f->bits);
    *retlen = n;
    return flash_image_sync_pages(c, first_page, n_pages);
}

bool flash_block_is_bad(const struct flash_chip *c, u32 block)
{
    return block < c->geo.block_count && block_meta(c, block)[4];
}

// Counts as an operation for an armed power cut, and a cut here leaves the block unmarked.
int flash_block_mark_bad(struct flash_chip *c, u32 block)
{
    const flash_geometry *g = &c->geo;
    if (block >= g->block_count)
        return -EINVAL;
    bool cut;
    int ret = begin_op(c, &cut);
    if (ret)
        return ret;
    if (cut) {
        c->power_lost = true;
        return -EIO;
    }
    block_meta(c, block)[4] = 1;
    u32 page = block * g->pages_per_block;
    if (g->oob_size) {
        // The marker is written straight into the cells and is not counted as a program. A chip
        // without spare bytes has only the flag in the block table.
        flash_page_cells(c, page)[g->page_size + g->bad_marker] = 0;
        flash_image_sync_pages(c, page, 1);
    }
    return flash_image_sync_block_meta(c, block);
}

// Sets up a state the chip was delivered with, so it bypasses the power-cut countdown and works
// even after power is lost.
void flash_chip_set_factory_bad(struct flash_chip *c, u32 block)
{
    if (block >= c->geo.block_count)
        return;
    u8 *bm = block_meta(c, block);
    bm[4] = 1;
    bm[5] = 1;
    u32 page = block * c->geo.pages_per_block;
    if (c->geo.oob_size) {
        flash_page_cells(c, page)[c->geo.page_size + c->geo.bad_marker] = 0;
        flash_image_sync_pages(c, page, 1);
    }
    flash_image_sync_block_meta(c, block);
}

u32 flash_block_erase_count(const struct flash_chip *c, u32 block)
{
    return block < c->geo.block_count ? get_le32(block_meta(c, block)) : 0;
}

u32 flash_page_programs(const struct flash_chip *c, u32 page)
{
    return page < flash_pages(&c->geo) ? c->page_meta[page] & FLASH_PAGE_PROGRAMS_MASK : 0;
}

// Copies the fault into the first free slot and returns that slot's index. With all slots taken it
// returns -ENOSPC and changes nothing.
int flash_fault_add(struct flash_chip *c, const struct flash_fault *fault)
{
    for (u32 i = 0; i < FLASH_MAX_FAULTS; i++) {
        if (!c->fault_used[i]) {
            c->faults[i] = *fault;
            c->fault_used[i] = true;
            return (int)i;
        }
    }
    return -ENOSPC;
}

void flash_fault_clear(struct flash_chip *c)
{
    memset(c->fault_used, 0, sizeof(c->fault_used));
}

void flash_set_wear_limit(struct flash_chip *c, u32 erases)
{
    c->wear_limit = erases;
}

// An nth of 0 disarms a pending cut.
void flash_power_cut_arm(struct flash_chip *c, u32 nth, enum flash_cut_effect effect)
{
    c->cut_countdown = nth;
    c->cut_effect = effect;
}

void flash_counters_reset(struct flash_chip *c)
{
    memset(&c->counters, 0, sizeof(c->counters));
}

void flash_chip_destroy(struct flash_chip *c)
{
    if (!c)
        return;
    // The image is closed while the mapping and the tables still exist, before anything is
    // released.
    flash_image_close(c);
    if (c->map)
        munmap(c->map, (size_t)c->map_len);
    // With a mapped image the two metadata tables are not heap memory of this chip, so they must
    // not be passed to free().
    if (!c->file_mapped) {
        free(c->page_meta);
        free(c->block_meta);
    }
    free(c->filled);
    free(c);
}
