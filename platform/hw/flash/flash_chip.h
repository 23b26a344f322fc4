// Model of raw flash chips: NAND with a spare area (SLC and MLC) and NOR, with fault injection,
// power cuts, images in memory or in a file, and per-operation counters with a timing model.
//
// Choices of the model where no datasheet is followed:
// - Programming ANDs the new bytes into the cells (only 1 -> 0); erase sets a whole block to 0xff.
//   Every program of a NAND page after the first since its erase counts as a partial program.
// - The chip's ECC is kept beside the cells, not in the spare area: it covers the main data only,
//   so all spare bytes belong to the caller and none of them is corrected. Bit flips are injected
//   as faults; up to `ecc_strength` flipped bits in a page are corrected (reported as a count of
//   bit flips), more are returned as read (-EBADMSG). A page whose program was cut by a power loss
//   fails its ECC (-EBADMSG) until its block is erased. An erased page reads clean, all 0xff.
// - The bad-block table lives in the image, so it survives a reopen; marking a NAND block bad also
//   clears the marker byte in the spare area of its first page. Factory-bad blocks are made with
//   flash_chip_set_factory_bad.
// - Fault settings and counters belong to the open chip, not to the image: a reopen keeps them.
// - NOR has no spare area and no ECC; reads and programs take any byte range.
#pragma once

#include "platform/kernel/types.h"

enum flash_kind {
    FLASH_NAND_SLC = 0,
    FLASH_NAND_MLC = 1,
    FLASH_NOR = 2,
};

#define FLASH_MAX_OOB_FREE 4

struct flash_oob_free {
    u32 offset;
    u32 length;
};

// Timing of each operation, in nanoseconds.
struct flash_timing {
    u32 t_read;         // array to page register (NAND tR); NOR: access setup
    u32 t_prog;         // page program (NAND tPROG); NOR: per program buffer
    u32 t_erase;        // block erase (tBERS)
    u32 t_byte;         // bus transfer of one byte (tRC / tWC)
    u32 t_prog_per_byte; // NOR: extra program time per byte (0 on NAND)
};

struct flash_geometry {
    enum flash_kind kind;
    u32 page_size;       // NAND page; NOR: program buffer size (for the timing only)
    u32 oob_size;        // spare bytes per page; 0 on NOR
    u32 pages_per_block;
    u32 block_count;
    u32 ecc_step;        // bytes covered by one ECC step (0 on NOR)
    u32 ecc_strength;    // bits corrected per step (0: no ECC)
    u32 bitflip_threshold; // corrected flips from which the MTD layer reports -EUCLEAN
    u32 bad_marker;      // spare byte that carries the bad-block marker
    u32 n_oob_free;      // free spare regions (AUTO placement)
    struct flash_oob_free oob_free[FLASH_MAX_OOB_FREE];
    struct flash_timing timing;
};

static inline u32 flash_block_size(const struct flash_geometry *g)
{
    return g->page_size * g->pages_per_block;
}

static inline u64 flash_chip_bytes(const struct flash_geometry *g)
{
    return (u64)flash_block_size(g) * g->block_count;
}

static inline u32 flash_oob_avail(const struct flash_geometry *g)
{
    u32 n = 0;
    for (u32 i = 0; i < g->n_oob_free; i++)
        n += g->oob_free[i].length;
    return n;
}

// Geometries of the chips the boards carry. Sizes are in MiB of main data.
// NAND 2048+64, 64 pages per block (128 KiB), 1-bit ECC per 512 bytes, 38 free spare bytes.
struct flash_geometry flash_geo_nand_2k(u32 size_mib);
// NAND 512+16, 32 pages per block (16 KiB), 1-bit ECC per 256 bytes, marker at spare byte 5.
struct flash_geometry flash_geo_nand_512(u32 size_mib);
// MLC NAND 4096+224, 128 pages per block (512 KiB), 24-bit ECC per 1024 bytes, 24 free bytes.
struct flash_geometry flash_geo_mlc_4k(u32 size_mib);
// NOR with erase blocks of `erase_size` bytes (65536 on the boards).
struct flash_geometry flash_geo_nor(u32 size_mib, u32 erase_size);

// Operations, for faults and counters.
#define FLASH_OP_READ 0x1u
#define FLASH_OP_PROGRAM 0x2u
#define FLASH_OP_ERASE 0x4u
#define FLASH_OP_ALL 0x7u

enum flash_fault_kind {
    FLASH_FAULT_READ_ERROR,   // the read fails with `error` (default -EIO)
    FLASH_FAULT_BITFLIP,      // `bits` flipped data bits (ECC decides), `oob_bits` flipped spare bits
    FLASH_FAULT_PROGRAM_FAIL, // the program fails with -EIO and leaves the cells as they were
    FLASH_FAULT_ERASE_FAIL,   // the erase fails with -EIO and leaves the block as it was
    FLASH_FAULT_MISPROGRAM,   // the program reports success but `bits` data bits come out wrong
    FLASH_FAULT_SHORT,        // NOR: the transfer (ops) moves only `len` bytes and reports success
};

// A fault hits the operations whose byte range holds `addr` (a page, a block or a NOR byte
// address). `count` is how many hits it has left (0: every hit, until cleared); a bit-flip fault
// with count 0 lasts until the page is erased.
struct flash_fault {
    enum flash_fault_kind kind;
    u64 addr;
    u32 count;
    u32 ops;      // FLASH_OP_* for READ_ERROR and SHORT (0: the kind's natural operation)
    int error;    // READ_ERROR: the error returned (0: -EIO)
    u32 bits;
    u32 oob_bits;
    u32 len;
};

// The partial effect of the operation that a power cut interrupts.
enum flash_cut_effect {
    FLASH_CUT_NONE,             // the operation does nothing
    FLASH_CUT_PARTIAL_PROGRAM,  // the first half of the data is programmed, the spare bytes not
    FLASH_CUT_ERASE_INTERRUPTED, // the first half of the block's pages (NOR: bytes) is erased
    FLASH_CUT_DATA_NO_OOB,      // NAND: the data is programmed completely, the spare bytes not
};

struct flash_counters {
    u64 page_reads;   // reads of main data (NOR: read calls)
    u64 oob_reads;    // reads of the spare area alone
    u64 programs;     // page programs (NOR: program calls)
    u64 partial_programs;
    u64 erases;
    u64 bytes_read;
    u64 bytes_programmed;
    u64 ecc_corrected; // pages read with corrected flips
    u64 ecc_failed;    // pages whose ECC failed
    u64 time_ns;       // flash time by the timing model
};

#define FLASH_MAX_FAULTS 32

struct flash_chip {
    struct flash_geometry geo;
    // Per page: page_size data bytes then oob_size spare bytes. In a memory image the cells of a
    // block take host memory only once the block is written: until then `filled` has its bit
    // clear and the block reads as erased. A file image maps its file, cells and meta data alike.
    u8 *cells;
    u8 *page_meta;  // per page: program count (bits 0-6), ECC broken (bit 7)
    u8 *block_meta; // per block: 8 bytes, erase count (u32 LE), bad, factory bad
    u32 *filled;    // memory image: bit per block whose cells hold data; NULL: all of them do
    void *map;      // the mapping of the cells (memory image) or of the whole file (file image)
    u64 map_len;
    bool file_mapped; // a file image whose changes reach the file through its mapping
    int fd;         // image file, or -1 for a memory image
    char *path;
    struct flash_fault faults[FLASH_MAX_FAULTS];
    bool fault_used[FLASH_MAX_FAULTS];
    u32 wear_limit; // erases a block survives; 0: no limit
    u32 cut_countdown; // operations until the power cut; 0: none armed
    enum flash_cut_effect cut_effect;
    bool power_lost;
    struct flash_counters counters;
};

#define FLASH_PAGE_PROGRAMS_MASK 0x7fu
#define FLASH_PAGE_ECC_BROKEN 0x80u

// Images. A file image holds a header with the geometry, the cells, the page and the block meta
// data; it is mapped, so opening it costs nothing in proportion to its size, and every change is
// in the file at once. Create functions return NULL on failure.
struct flash_chip *flash_chip_create(const struct flash_geometry *geo);
struct flash_chip *flash_chip_create_file(const char *path, const struct flash_geometry *geo);
struct flash_chip *flash_chip_open_file(const char *path);
// Power comes back: the cut is cleared; a file image is read again from its file. 0 or -EIO.
int flash_chip_reopen(struct flash_chip *chip);
// Writes the whole image into a new file (a memory image can be saved this way). 0 or -EIO.
int flash_chip_save(const struct flash_chip *chip, const char *path);
void flash_chip_destroy(struct flash_chip *chip);

// NAND page operations. data is page_size bytes, oob oob_size bytes; either may be NULL.
// Reads return the number of corrected bit flips (>= 0), -EBADMSG (data returned as read), or
// -EIO; programs and erases 0 or -EIO. After a power cut everything returns -EIO.
int flash_nand_read_page(struct flash_chip *chip, u32 page, u8 *data, u8 *oob);
int flash_nand_program_page(struct flash_chip *chip, u32 page, const u8 *data, const u8 *oob);
int flash_erase_block(struct flash_chip *chip, u32 block);

// NOR byte-range operations; *retlen gets the bytes moved. 0 or -EIO.
int flash_nor_read(struct flash_chip *chip, u64 ofs, u32 len, u8 *buf, u32 *retlen);
int flash_nor_program(struct flash_chip *chip, u64 ofs, u32 len, const u8 *buf, u32 *retlen);

// Bad-block table.
bool flash_block_is_bad(const struct flash_chip *chip, u32 block);
int flash_block_mark_bad(struct flash_chip *chip, u32 block);
void flash_chip_set_factory_bad(struct flash_chip *chip, u32 block);
u32 flash_block_erase_count(const struct flash_chip *chip, u32 block);
u32 flash_page_programs(const struct flash_chip *chip, u32 page);

// Fault injection. flash_fault_add returns the fault's slot or -ENOSPC.
int flash_fault_add(struct flash_chip *chip, const struct flash_fault *fault);
void flash_fault_clear(struct flash_chip *chip);
void flash_set_wear_limit(struct flash_chip *chip, u32 erases);
// The nth operation from now (1: the next) is cut with `effect`; it and every later one fail.
void flash_power_cut_arm(struct flash_chip *chip, u32 nth, enum flash_cut_effect effect);

void flash_counters_reset(struct flash_chip *chip);

// Direct access to the cells for tests and image tools (no counters, no faults); the page's block
// counts as written from then on, and in a file image a page never programmed since its erase
// counts as programmed once (a mapped image reads such a page as erased without its cells).
u8 *flash_page_cells(struct flash_chip *chip, u32 page);
// Host memory that the cells of a memory image take now, in bytes (written blocks only).
u64 flash_chip_resident_bytes(const struct flash_chip *chip);
