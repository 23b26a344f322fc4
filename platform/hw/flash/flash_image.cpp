// Flash images in files: a little-endian header with the geometry, then the cells, the page meta
// data and the block meta data (erase counts and the bad-block table). An image is mapped whole,
// so that only the pages used are read and written; where it cannot be mapped it is read in and
// written through on change.
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/hw/flash/flash_internal.h"
#include "platform/kernel/errno.h"

namespace {

constexpr char kMagic[8] = {'K', 'X', 'F', 'L', 'A', 'S', 'H', '1'};

void put32(u8 *p, u32 v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (u8)(v >> (8 * i));
}

u32 get32(const u8 *p)
{
    return (u32)p[0] | ((u32)p[1] << 8) | ((u32)p[2] << 16) | ((u32)p[3] << 24);
}

// Header words after the magic, in this order.
void encode_header(const flash_geometry *g, u8 *h)
{
    memset(h, 0, FLASH_IMAGE_HEADER);
    memcpy(h, kMagic, sizeof(kMagic));
    const u32 words[] = {
        (u32)g->kind, g->page_size, g->oob_size, g->pages_per_block, g->block_count, g->ecc_step,
        g->ecc_strength, g->bitflip_threshold, g->bad_marker, g->n_oob_free,
        g->oob_free[0].offset, g->oob_free[0].length, g->oob_free[1].offset, g->oob_free[1].length,
        g->oob_free[2].offset, g->oob_free[2].length, g->oob_free[3].offset, g->oob_free[3].length,
        g->timing.t_read, g->timing.t_prog, g->timing.t_erase, g->timing.t_byte,
        g->timing.t_prog_per_byte,
    };
    static_assert(8 + sizeof(words) <= FLASH_IMAGE_HEADER);
    for (size_t i = 0; i < ARRAY_SIZE(words); i++)
        put32(h + 8 + 4 * i, words[i]);
}

bool is_pow2(u32 v) { return v && !(v & (v - 1)); }

// Largest image of main data accepted from a file: beyond every board's flash, and mappable.
constexpr u64 kMaxChipBytes = 1ull << 30;
// Largest whole image a 32-bit build opens: it maps the image (or reads it in) in one piece.
constexpr u64 kMaxMapped32 = 640ull << 20;

// What is wrong with a geometry read from a file, or NULL: every word the model and the MTD
// layer compute with is checked here, so that nothing later divides by zero, indexes past a page
// or allocates in proportion to a number nobody checked.
const char *geometry_problem(const u32 *w)
{
    const u32 kind = w[0], page = w[1], oob = w[2], ppb = w[3], blocks = w[4];
    const u32 ecc_step = w[5], ecc_strength = w[6], threshold = w[7], marker = w[8], nfree = w[9];
    if (kind > FLASH_NOR)
        return "unknown flash kind";
    if (!is_pow2(page) || page < 256 || page > 16384)
        return "page size is not a power of two from 256 to 16384";
    if (!is_pow2(ppb) || ppb > 1024)
        return "pages per block is not a power of two up to 1024";
    if (!blocks || (u64)page * ppb * blocks > kMaxChipBytes)
        return "block count is 0 or the chip is larger than 1 GiB";
    if (nfree > FLASH_MAX_OOB_FREE)
        return "too many free spare regions";
    if (kind == FLASH_NOR) {
        if (oob || nfree || ecc_step || ecc_strength || threshold || marker)
            return "NOR flash with a spare area or ECC";
        return nullptr;
    }
    if (page < 512 || !oob || oob > page / 4)
        return "NAND page under 512 bytes or spare area not within a quarter of the page";
    if (ecc_strength && (!is_pow2(ecc_step) || ecc_step < 256 || ecc_step > page))
        return "ECC step is not a power of two from 256 to the page size";
    if (ecc_strength > 64 || threshold > ecc_strength)
        return "ECC strength above 64 bits or bit-flip threshold above it";
    if (marker >= oob)
        return "bad-block marker outside the spare area";
    for (u32 i = 0; i < nfree; i++) {
        u64 off = w[10 + 2 * i], len = w[11 + 2 * i];
        if (!len || off + len > oob)
            return "free spare region empty or outside the spare area";
        if (marker >= off && marker < off + len)
            return "free spare region over the bad-block marker";
    }
    return nullptr;
}

// The geometry of a header, or NULL with *why set.
bool decode_header(const u8 *h, flash_geometry *g, const char **why)
{
    *why = "no flash image header";
    if (memcmp(h, kMagic, sizeof(kMagic)))
        return false;
    u32 w[23];
    for (size_t i = 0; i < ARRAY_SIZE(w); i++)
        w[i] = get32(h + 8 + 4 * i);
    if ((*why = geometry_problem(w)))
        return false;
    *g = {};
    g->kind = (flash_kind)w[0];
    g->page_size = w[1];
    g->oob_size = w[2];
    g->pages_per_block = w[3];
    g->block_count = w[4];
    g->ecc_step = w[5];
    g->ecc_strength = w[6];
    g->bitflip_threshold = w[7];
    g->bad_marker = w[8];
    g->n_oob_free = w[9];
    for (u32 i = 0; i < g->n_oob_free; i++)
        g->oob_free[i] = {w[10 + 2 * i], w[11 + 2 * i]};
    g->timing = {w[18], w[19], w[20], w[21], w[22]};
    return true;
}

bool pwrite_all(int fd, const void *buf, u64 len, u64 off)
{
    const u8 *p = (const u8 *)buf;
    while (len) {
        ssize_t n = pwrite(fd, p, len > (1u << 30) ? (1u << 30) : (size_t)len, (off_t)off);
        if (n <= 0)
            return false;
        p += n;
        len -= (u64)n;
        off += (u64)n;
    }
    return true;
}

bool pread_all(int fd, void *buf, u64 len, u64 off)
{
    u8 *p = (u8 *)buf;
    while (len) {
        ssize_t n = pread(fd, p, len > (1u << 30) ? (1u << 30) : (size_t)len, (off_t)off);
        if (n <= 0)
            return false;
        p += n;
        len -= (u64)n;
        off += (u64)n;
    }
    return true;
}

u64 page_meta_offset(const flash_geometry *g)
{
    return FLASH_IMAGE_HEADER + flash_cells_bytes(g);
}

u64 block_meta_offset(const flash_geometry *g)
{
    return page_meta_offset(g) + flash_pages(g);
}

u64 image_bytes(const flash_geometry *g)
{
    return block_meta_offset(g) + (u64)g->block_count * FLASH_BLOCK_META;
}

// The chip over a mapping of its whole image file; NULL where the file cannot be mapped.
flash_chip *map_image(int fd, const flash_geometry *g)
{
    u64 len = image_bytes(g);
    if (!g->page_size || !g->pages_per_block || !g->block_count || len != (size_t)len)
        return nullptr;
    void *m = mmap(nullptr, (size_t)len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED)
        return nullptr;
    flash_chip *c = (flash_chip *)calloc(1, sizeof(*c));
    if (!c) {
        munmap(m, (size_t)len);
        return nullptr;
    }
    c->geo = *g;
    c->map = m;
    c->map_len = len;
    c->file_mapped = true;
    c->cells = (u8 *)m + FLASH_IMAGE_HEADER;
    c->page_meta = (u8 *)m + page_meta_offset(g);
    c->block_meta = (u8 *)m + block_meta_offset(g);
    c->fd = fd;
    return c;
}

char *dup_path(const char *path)
{
    size_t n = strlen(path) + 1;
    char *p = (char *)malloc(n);
    if (p)
        memcpy(p, path, n);
    return p;
}

// The page meta data as saved. A page written into directly, with no program counted, is saved
// as programmed once: a mapped image reads a page of no programs (outside bad blocks) as erased.
u8 *saved_page_meta(const flash_chip *c)
{
    const flash_geometry *g = &c->geo;
    const u32 stride = flash_page_stride(g);
    u8 *meta = (u8 *)malloc(flash_pages(g));
    u8 *cells = (u8 *)malloc(stride);
    if (!meta || !cells) {
        free(meta);
        free(cells);
        return nullptr;
    }
    memcpy(meta, c->page_meta, flash_pages(g));
    for (u32 p = 0; g->kind != FLASH_NOR && p < flash_pages(g); p++) {
        u32 block = p / g->pages_per_block;
        if (meta[p] || !c->filled || !(c->filled[block / 32] & (1u << (block % 32))) ||
            flash_block_is_bad(c, block))
            continue;
        flash_cells_read(c, (u64)p * stride, stride, cells);
        for (u32 i = 0; i < stride && !meta[p]; i++)
            meta[p] = cells[i] != 0xff;
    }
    free(cells);
    return meta;
}

// The geometry of an image file, checked against the header and the file's size: NULL, or what
// is wrong with it.
const char *image_check(int fd, flash_geometry *g)
{
    u8 h[FLASH_IMAGE_HEADER];
    const char *why = "no flash image header";
    if (!pread_all(fd, h, sizeof(h), 0) || !decode_header(h, g, &why))
        return why;
    // A mapping of a short file would fault past its end: the file must hold the whole image.
    struct stat st;
    if (fstat(fd, &st) || (u64)st.st_size < image_bytes(g))
        return "the file is shorter than its geometry";
    // A 32-bit build has no room for a mapping near 1 GiB beside the board's memory, nor for a
    // copy read in: what it cannot open is refused here, not found missing half-way through a boot.
    if (sizeof(void *) < 8 && image_bytes(g) > kMaxMapped32)
        return "the image is larger than the 640 MiB a 32-bit build can open";
    return nullptr;
}

} // namespace

int flash_image_write_all(const struct flash_chip *c, int fd)
{
    const flash_geometry *g = &c->geo;
    u8 h[FLASH_IMAGE_HEADER];
    encode_header(g, h);
    if (!pwrite_all(fd, h, sizeof(h), 0))
        return -EIO;
    // Block by block: a block never written is all 0xff in the file.
    const u64 bb = flash_block_cells(g);
    u8 *buf = (u8 *)malloc((size_t)bb);
    if (!buf)
        return -ENOMEM;
    bool ok = true;
    for (u32 b = 0; ok && b < g->block_count; b++) {
        flash_cells_read(c, b * bb, bb, buf);
        ok = pwrite_all(fd, buf, bb, FLASH_IMAGE_HEADER + b * bb);
    }
    free(buf);
    u8 *meta = ok ? saved_page_meta(c) : nullptr;
    ok = meta && pwrite_all(fd, meta, flash_pages(g), page_meta_offset(g)) &&
         pwrite_all(fd, c->block_meta, (u64)g->block_count * FLASH_BLOCK_META,
                    block_meta_offset(g));
    free(meta);
    if (!ok)
        return -EIO;
    return 0;
}

int flash_image_read_all(struct flash_chip *c, int fd)
{
    const flash_geometry *g = &c->geo;
    if (!pread_all(fd, c->cells, flash_cells_bytes(g), FLASH_IMAGE_HEADER) ||
        !pread_all(fd, c->page_meta, flash_pages(g), page_meta_offset(g)) ||
        !pread_all(fd, c->block_meta, (u64)g->block_count * FLASH_BLOCK_META, block_meta_offset(g)))
        return -EIO;
    return 0;
}

int flash_image_sync_pages(struct flash_chip *c, u32 first_page, u32 n_pages)
{
    if (c->fd < 0 || c->file_mapped || !n_pages)
        return 0;
    const flash_geometry *g = &c->geo;
    u32 stride = flash_page_stride(g);
    if (!pwrite_all(c->fd, flash_page_cells(c, first_page), (u64)n_pages * stride,
                    FLASH_IMAGE_HEADER + (u64)first_page * stride) ||
        !pwrite_all(c->fd, &c->page_meta[first_page], n_pages, page_meta_offset(g) + first_page))
        return -EIO;
    return 0;
}

int flash_image_sync_block_meta(struct flash_chip *c, u32 block)
{
    if (c->fd < 0 || c->file_mapped)
        return 0;
    const flash_geometry *g = &c->geo;
    if (!pwrite_all(c->fd, c->block_meta + (size_t)block * FLASH_BLOCK_META, FLASH_BLOCK_META,
                    block_meta_offset(g) + (u64)block * FLASH_BLOCK_META))
        return -EIO;
    return 0;
}

void flash_image_close(struct flash_chip *c)
{
    if (c->fd >= 0)
        close(c->fd);
    c->fd = -1;
    free(c->path);
    c->path = nullptr;
}

// An image that cannot be mapped is read in whole and written through on change.
static flash_chip *read_image(int fd, const flash_geometry *g)
{
    flash_chip *c = flash_chip_alloc(g);
    if (!c)
        return nullptr;
    free(c->filled);
    c->filled = nullptr; // every block's cells come from the file
    if (flash_image_read_all(c, fd)) {
        flash_chip_destroy(c);
        return nullptr;
    }
    c->fd = fd;
    return c;
}

struct flash_chip *flash_chip_create_file(const char *path, const struct flash_geometry *geo)
{
    flash_chip *blank = flash_chip_alloc(geo);
    if (!blank)
        return nullptr;
    int fd = open(path, O_RDWR | O_CREAT | O_TRUNC, 0644);
    int err = fd < 0 ? -EIO : flash_image_write_all(blank, fd);
    flash_chip_destroy(blank);
    flash_chip *c = err ? nullptr : map_image(fd, geo);
    if (!err && !c)
        c = read_image(fd, geo);
    if (!c) {
        if (fd >= 0)
            close(fd);
        return nullptr;
    }
    c->path = dup_path(path);
    return c;
}

struct flash_chip *flash_chip_open_file(const char *path)
{
    int fd = open(path, O_RDWR);
    if (fd < 0)
        return nullptr;
    flash_geometry g;
    flash_chip *c = nullptr;
    if (!image_check(fd, &g)) {
        c = map_image(fd, &g);
        if (!c)
            c = read_image(fd, &g);
    }
    if (!c) {
        close(fd);
        return nullptr;
    }
    c->path = dup_path(path);
    return c;
}

int flash_chip_reopen(struct flash_chip *c)
{
    c->power_lost = false;
    c->cut_countdown = 0;
    if (c->fd < 0 || c->file_mapped)
        return 0; // a mapped image is its file already
    return flash_image_read_all(c, c->fd);
}

int flash_chip_save(const struct flash_chip *c, const char *path)
{
    int fd = open(path, O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return -EIO;
    int ret = flash_image_write_all(c, fd);
    close(fd);
    return ret;
}

const char *flash_image_check(const char *path)
{
    // As the driver opens it: an image it could not write to would fail it at the first change.
    int fd = open(path, O_RDWR);
    if (fd < 0)
        return "cannot be opened for reading and writing";
    flash_geometry g;
    const char *why = image_check(fd, &g);
    close(fd);
    return why;
}
