// MTD drivers of the simulated flash chips. NAND reads go page by page through the chip's ECC and
// report the most flips of a page; raw reads ignore the ECC outcome. Writes take whole pages.
// Erasing a bad block is refused, as on the platform. NOR moves byte ranges and passes a short
// transfer through to its caller in *retlen.
#include "platform/kernel/mtd/flash_mtd.h"

#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/slab.h"
#include "platform/kernel/string.h"

namespace {

// One allocation per chip: the embedded mtd_info is what callers hold, and the driver functions
// get back to the rest through to_fm. The lock also guards page_buf and the ECC counters, so
// page_buf may be used only while it is held.
struct flash_mtd {
    struct mtd_info mtd;
    struct flash_chip *chip;
    struct mutex lock; // the chip serves one operation at a time
    char name[64];
    u8 *page_buf;      // page_size + oob_size scratch
};

// Pointer arithmetic on the embedded member, so it is valid only for the mtd_info built by
// flash_mtd_create, not for a partition's own mtd_info; flash_mtd_chip goes through priv for that
// reason.
flash_mtd *to_fm(struct mtd_info *mtd)
{
    return container_of(mtd, flash_mtd, mtd);
}

// Sections are the entries of the chip geometry's free list, in order; -ERANGE past the last one
// is how a caller walking the sections finds the end.
int nand_ooblayout_free(struct mtd_info *mtd, int section, struct mtd_oob_region *r)
{
    const flash_geometry *g = &to_fm(mtd)->chip->geo;
    if (section < 0 || (u32)section >= g->n_oob_free)
        return -ERANGE;
    r->offset = g->oob_free[section].offset;
    r->length = g->oob_free[section].length;
    return 0;
}

// The model keeps its ECC beside the cells: no spare byte holds ECC.
int nand_ooblayout_ecc(struct mtd_info *, int, struct mtd_oob_region *)
{
    return -ERANGE;
}

const struct mtd_ooblayout_ops nand_ooblayout_ops = {
    .ecc = nand_ooblayout_ecc,
    .free = nand_ooblayout_free,
};

// Copies between the caller's OOB bytes and a page's spare area. AUTO mode walks the free regions
// as one run of bytes, starting `skip` bytes into it; PLACE and RAW copy at `skip` directly.
u32 oob_transfer(const flash_geometry *g, unsigned mode, u8 *spare, u8 *user, u32 skip, u32 n,
                 bool to_user)
{
    // The count is clamped to what is left of the spare area after skip, and is 0 when skip lies
    // at or past its end. With 64 spare bytes and skip 16, at most 48 bytes move per page.
    if (mode != MTD_OPS_AUTO_OOB) {
        u32 m = skip < g->oob_size ? g->oob_size - skip : 0;
        if (n > m)
            n = m;
        if (to_user)
            memcpy(user, spare + skip, n);
        else
            memcpy(spare + skip, user, n);
        return n;
    }
    u32 done = 0;
    for (u32 s = 0; s < g->n_oob_free && done < n; s++) {
        u32 off = g->oob_free[s].offset, len = g->oob_free[s].length;
        // Regions wholly inside the skipped run only use up skip; the first one reaching past it
        // is entered part-way, and later ones start at their beginning. With regions (offset 2,
        // length 6) and (offset 10, length 22) and skip 8, the first leaves skip 2 and copying
        // starts at spare byte 12 with 20 bytes available.
        if (skip >= len) {
            skip -= len;
            continue;
        }
        off += skip;
        len -= skip;
        skip = 0;
        u32 k = len < n - done ? len : n - done;
        if (to_user)
            memcpy(user + done, spare + off, k);
        else
            memcpy(spare + off, user + done, k);
        done += k;
    }
    return done;
}

// Walks pages until both the data and the OOB request are used up; either buffer may be NULL,
// which leaves that side out. An uncorrectable page does not stop the walk: its bytes are still
// copied out and -EBADMSG is returned at the end. Other chip errors return at once, with retlen
// and oobretlen counting the pages before.
int nand_read_oob(struct mtd_info *mtd, loff_t from, struct mtd_oob_ops *ops)
{
    flash_mtd *fm = to_fm(mtd);
    const flash_geometry *g = &fm->chip->geo;
    u32 ws = g->page_size;
    u32 page = (u32)((u64)from / ws);
    // The column matters for the first page only. With 2048-byte pages, from 5000 and len 3000
    // give page 2, column 904: 1144 bytes come from page 2 and the other 1856 from the start of
    // page 3.
    u32 col = (u32)((u64)from % ws);
    size_t data_left = ops->datbuf ? ops->len : 0;
    size_t oob_left = ops->oobbuf ? ops->ooblen : 0;
    u32 oob_skip = ops->ooboffs;
    int max_flips = 0;
    bool failed = false;
    u8 *data = fm->page_buf, *spare = fm->page_buf + ws;

    mutex_lock(&fm->lock);
    while (data_left || oob_left) {
        int ret = flash_nand_read_page(fm->chip, page, data_left ? data : nullptr,
                                       oob_left ? spare : nullptr);
        // Clearing the outcome here, before the checks below, keeps raw reads out of ecc_stats and
        // out of the returned flip count; real chip errors still pass through.
        if (ops->mode == MTD_OPS_RAW && (ret > 0 || ret == -EBADMSG))
            ret = 0;
        if (ret == -EBADMSG) {
            mtd->ecc_stats.failed++;
            failed = true;
        } else if (ret < 0) {
            mutex_unlock(&fm->lock);
            return ret;
        } else if (ret > 0) {
            mtd->ecc_stats.corrected += (u32)ret;
            if (ret > max_flips)
                max_flips = ret;
        }
        if (data_left) {
            u32 n = ws - col;
            if (n > data_left)
                n = (u32)data_left;
            memcpy(ops->datbuf + ops->retlen, data + col, n);
            ops->retlen += n;
            data_left -= n;
            col = 0;
        }
        // Each page gives as much OOB as its mode allows, and the rest comes from the next page.
        // ooboffs applies to the first page only, hence the reset of oob_skip.
        if (oob_left) {
            u32 n = oob_transfer(g, ops->mode, spare, ops->oobbuf + ops->oobretlen, oob_skip,
                                 (u32)oob_left, true);
            ops->oobretlen += n;
            oob_left -= n;
            oob_skip = 0;
        }
        page++;
    }
    mutex_unlock(&fm->lock);
    return failed ? -EBADMSG : max_flips;
}

// Programs page by page and stops at the first failure, with retlen and oobretlen counting only
// the pages completed. Data or OOB may be absent, or one may run out before the other; the missing
// side is then passed to the chip as NULL.
int nand_write_oob(struct mtd_info *mtd, loff_t to, struct mtd_oob_ops *ops)
{
    flash_mtd *fm = to_fm(mtd);
    const flash_geometry *g = &fm->chip->geo;
    u32 ws = g->page_size;
    // Only requests with data must be page-aligned; an OOB-only write takes the page that contains
    // the offset.
    if (ops->datbuf && (((u64)to % ws) || (ops->len % ws)))
        return -EINVAL;
    u32 page = (u32)((u64)to / ws);
    size_t data_left = ops->datbuf ? ops->len : 0;
    size_t oob_left = ops->oobbuf ? ops->ooblen : 0;
    u32 oob_skip = ops->ooboffs;
    u8 *spare = fm->page_buf + ws;

    mutex_lock(&fm->lock);
    while (data_left || oob_left) {
        const u8 *data = data_left ? ops->datbuf + ops->retlen : nullptr;
        u32 n = 0;
        if (oob_left) {
            // 0xff is the erased value, so spare bytes the caller does not supply are left
            // unprogrammed. The buffer is refilled for each page because it still holds the
            // previous contents.
            memset(spare, 0xff, g->oob_size);
            n = oob_transfer(g, ops->mode, spare, ops->oobbuf + ops->oobretlen, oob_skip,
                             (u32)oob_left, false);
        }
        int ret = flash_nand_program_page(fm->chip, page, data, oob_left ? spare : nullptr);
        if (ret) {
            mutex_unlock(&fm->lock);
            return ret;
        }
        if (data_left) {
            ops->retlen += ws;
            data_left -= ws;
        }
        // n is 0 when this page carried no OOB, so the counters are then unchanged.
        ops->oobretlen += n;
        oob_left -= n;
        oob_skip = 0;
        page++;
    }
    mutex_unlock(&fm->lock);
    return 0;
}

int nand_read(struct mtd_info *mtd, loff_t from, size_t len, size_t *retlen, u8 *buf)
{
    // Zeroed ops mean no OOB buffer and the PLACE mode, not RAW, so ECC results are counted and
    // reported.
    struct mtd_oob_ops ops = {};
    ops.len = len;
    ops.datbuf = buf;
    int ret = nand_read_oob(mtd, from, &ops);
    *retlen = ops.retlen;
    return ret;
}

int nand_write(struct mtd_info *mtd, loff_t to, size_t len, size_t *retlen, const u8 *buf)
{
    struct mtd_oob_ops ops = {};
    ops.len = len;
    // The cast is needed because mtd_oob_ops serves both directions; the write path only reads
    // from datbuf.
    ops.datbuf = const_cast<u8 *>(buf);
    int ret = nand_write_oob(mtd, to, &ops);
    *retlen = ops.retlen;
    return ret;
}

// Serves both NAND and NOR. Address and length must be whole erase blocks. Blocks go in ascending
// order, and the first failure ends the run with its address in fail_addr; the blocks before it
// are already erased. An -EINVAL return leaves fail_addr untouched.
int chip_erase(struct mtd_info *mtd, struct erase_info *instr)
{
    flash_mtd *fm = to_fm(mtd);
    u32 es = mtd->erasesize;
    if ((instr->addr % es) || (instr->len % es))
        return -EINVAL;
    mutex_lock(&fm->lock);
    for (u64 a = instr->addr; a < instr->addr + instr->len; a += es) {
        u32 block = (u32)(a / es);
        if (mtd->type != MTD_NORFLASH && flash_block_is_bad(fm->chip, block)) {
            // The message gives the block's first page number: block 3 with 64 pages per block
            // prints 0x000000c0.
            printk(KERN_WARNING "nand_erase_nand: attempt to erase a bad block at page 0x%08x\n",
                   block * (es / mtd->writesize));
            instr->fail_addr = a;
            mutex_unlock(&fm->lock);
            return -EIO;
        }
        if (flash_erase_block(fm->chip, block)) {
            instr->fail_addr = a;
            mutex_unlock(&fm->lock);
            return -EIO;
        }
    }
    mutex_unlock(&fm->lock);
    return 0;
}

int nand_block_isbad(struct mtd_info *mtd, loff_t ofs)
{
    flash_mtd *fm = to_fm(mtd);
    mutex_lock(&fm->lock);
    int bad = flash_block_is_bad(fm->chip, (u32)((u64)ofs / mtd->erasesize));
    mutex_unlock(&fm->lock);
    return bad ? 1 : 0;
}

int nand_block_markbad(struct mtd_info *mtd, loff_t ofs)
{
    flash_mtd *fm = to_fm(mtd);
    u32 block = (u32)((u64)ofs / mtd->erasesize);
    mutex_lock(&fm->lock);
    // Marking an already bad block succeeds without touching the chip again. The test and the
    // marking share one hold of the lock, so no other operation comes between them.
    int ret = flash_block_is_bad(fm->chip, block) ? 0 : flash_block_mark_bad(fm->chip, block);
    mutex_unlock(&fm->lock);
    return ret;
}

int nor_read(struct mtd_info *mtd, loff_t from, size_t len, size_t *retlen, u8 *buf)
{
    flash_mtd *fm = to_fm(mtd);
    // The chip counts in u32 while retlen is a size_t, so the count goes through a local; it is
    // stored even when the call fails.
    u32 got = 0;
    mutex_lock(&fm->lock);
    int ret = flash_nor_read(fm->chip, (u64)from, (u32)len, buf, &got);
    mutex_unlock(&fm->lock);
    *retlen = got;
    return ret;
}

int nor_write(struct mtd_info *mtd, loff_t to, size_t len, size_t *retlen, const u8 *buf)
{
    flash_mtd *fm = to_fm(mtd);
    u32 put = 0;
    mutex_lock(&fm->lock);
    int ret = flash_nor_program(fm->chip, (u64)to, (u32)len, buf, &put);
    mutex_unlock(&fm->lock);
    *retlen = put;
    return ret;
}

} // namespace

// Zeroed memory leaves every slot not set here NULL, so a NOR device has no OOB or bad-block
// operations. The chip pointer is kept, so the chip must outlive the device.
struct mtd_info *flash_mtd_create(struct flash_chip *chip, const char *name)
{
    const flash_geometry *g = &chip->geo;
    flash_mtd *fm = (flash_mtd *)kzalloc(sizeof(*fm), GFP_KERNEL);
    if (!fm)
        return nullptr;
    fm->page_buf = (u8 *)kmalloc(g->page_size + g->oob_size, GFP_KERNEL);
    if (!fm->page_buf) {
        kfree(fm);
        return nullptr;
    }
    fm->chip = chip;
    mutex_init(&fm->lock);
    // The name is copied, cut to 63 characters, so the caller's string need not outlive the call.
    strlcpy(fm->name, name, sizeof(fm->name));
    struct mtd_info *m = &fm->mtd;
    m->name = fm->name;
    m->size = flash_chip_bytes(g);
    m->erasesize = flash_block_size(g);
    m->priv = fm;
    m->_erase = chip_erase;
    if (g->kind == FLASH_NOR) {
        m->type = MTD_NORFLASH;
        m->flags = MTD_CAP_NORFLASH;
        // NOR can be written at any byte, so writesize is 1; the page size is given only as the
        // preferred buffer size.
        m->writesize = 1;
        m->writebufsize = g->page_size;
        m->_read = nor_read;
        m->_write = nor_write;
        return m;
    }
    m->type = g->kind == FLASH_NAND_MLC ? MTD_MLCNANDFLASH : MTD_NANDFLASH;
    m->flags = MTD_CAP_NANDFLASH;
    m->writesize = g->page_size;
    m->writebufsize = g->page_size;
    m->oobsize = g->oob_size;
    m->oobavail = flash_oob_avail(g);
    m->ooblayout = &nand_ooblayout_ops;
    m->ecc_step_size = g->ecc_step;
    m->ecc_strength = g->ecc_strength;
    // A geometry without a threshold of its own (0) falls back to the full ECC strength.
    m->bitflip_threshold = g->bitflip_threshold ? g->bitflip_threshold : g->ecc_strength;
    m->_read = nand_read;
    m->_write = nand_write;
    m->_read_oob = nand_read_oob;
    m->_write_oob = nand_write_oob;
    m->_block_isbad = nand_block_isbad;
    m->_block_markbad = nand_block_markbad;
    return m;
}

// Takes the device returned by flash_mtd_create, or NULL. page_buf is freed first because its
// pointer lives in the record; the chip is left to its owner.
void flash_mtd_destroy(struct mtd_info *mtd)
{
    if (!mtd)
        return;
    flash_mtd *fm = to_fm(mtd);
    kfree(fm->page_buf);
    kfree(fm);
}

struct flash_chip *flash_mtd_chip(struct mtd_info *mtd)
{
    // Partitions share their master's private record.
    return ((flash_mtd *)mtd->priv)->chip;
}
