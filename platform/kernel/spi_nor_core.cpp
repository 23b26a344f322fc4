// SPI-NOR core: chip scan and the MTD read, write and erase over plain SPI messages.
#include "platform/kernel/spi_nor.h"

#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/slab.h"
#include "platform/kernel/time.h"

namespace {

// A program or erase gets 40 seconds, polled every 10 ms.
constexpr int kReadyPolls = 4000;
// The limit applies to each page program and each erased block on its own, not to a whole MTD
// request.
constexpr u32 kReadyPollUs = 10000;

// Sends the one-byte opcode, then reads len bytes back within the same message.
int read_reg(struct spi_nor *nor, u8 opcode, u8 *buf, unsigned len)
{
    return spi_write_then_read(nor->spi, &opcode, 1, buf, len);
}

// Sends an opcode with no data phase, as write enable needs.
int write_reg(struct spi_nor *nor, u8 opcode)
{
    return spi_write_then_read(nor->spi, &opcode, 1, nullptr, 0);
}

// Lays out the opcode, then the address with its most significant byte first, and returns the
// length used. Opcode 0x03 at 0x012345 with a 3-byte address gives 03 01 23 45 and returns 4. The
// buffer must hold 1 + addr_width bytes.
unsigned put_cmd(struct spi_nor *nor, u8 opcode, u32 addr, u8 *cmd)
{
    cmd[0] = opcode;
    for (unsigned i = 0; i < nor->addr_width; i++)
        cmd[1 + i] = (u8)(addr >> (8 * (nor->addr_width - 1 - i)));
    return 1u + nor->addr_width;
}

// One message: command and address, then either data out or data in.
int cmd_transfer(struct spi_nor *nor, u8 opcode, u32 addr, const u8 *tx, u8 *rx, unsigned len)
{
    // The command, transfers and message can live on the stack because spi_sync returns only once
    // the message has ended.
    u8 cmd[1 + SPI_NOR_MAX_ADDR_WIDTH];
    struct spi_transfer t[2] = {};
    struct spi_message m;
    spi_message_init(&m);
    t[0].tx_buf = cmd;
    t[0].len = put_cmd(nor, opcode, addr, cmd);
    spi_message_add_tail(&t[0], &m);
    // An erase passes len 0 and sends just the command and address.
    if (len) {
        // Callers give at most one of tx and rx, so no transfer carries both buffers and
        // half-duplex controllers can accept the message.
        t[1].tx_buf = tx;
        t[1].rx_buf = rx;
        t[1].len = len;
        spi_message_add_tail(&t[1], &m);
    }
    return spi_sync(nor->spi, &m);
}

// Polls the status register until the write-in-progress bit clears. A failed status read ends the
// wait at once with that error.
int wait_till_ready(struct spi_nor *nor)
{
    for (int i = 0; i < kReadyPolls; i++) {
        u8 sr;
        int ret = read_reg(nor, SPINOR_OP_RDSR, &sr, 1);
        if (ret)
            return ret;
        if (!(sr & SR_WIP))
            return 0;
        udelay(kReadyPollUs);
    }
    dev_err(nor->dev, "flash operation timed out\n");
    return -ETIMEDOUT;
}

// Reads the full six bytes but compares only id_len of them per entry, and skips entries without
// an id. The first match wins, so an entry with a longer id must stand before a shorter one that
// shares its prefix. Failures come back as ERR_PTR, not null.
const struct flash_info *read_id(struct spi_nor *nor, const struct flash_info *table, unsigned n)
{
    u8 id[SPI_NOR_MAX_ID_LEN];
    int ret = read_reg(nor, SPINOR_OP_RDID, id, SPI_NOR_MAX_ID_LEN);
    if (ret) {
        dev_err(nor->dev, "error %d reading JEDEC ID\n", ret);
        return (const struct flash_info *)ERR_PTR(ret);
    }
    for (unsigned i = 0; i < n; i++)
        if (table[i].id_len && !memcmp(table[i].id, id, table[i].id_len))
            return &table[i];
    dev_err(nor->dev, "unrecognized JEDEC id bytes: %02x %02x %02x %02x %02x %02x\n", id[0], id[1],
            id[2], id[3], id[4], id[5]);
    return (const struct flash_info *)ERR_PTR(-ENODEV);
}

// Reads the whole range with one command, since the chip advances the address itself. On failure
// *retlen is left as the caller set it.
int nor_read(struct mtd_info *mtd, loff_t from, size_t len, size_t *retlen, u8 *buf)
{
    struct spi_nor *nor = mtd_to_spi_nor(mtd);
    int ret = spi_nor_lock_and_prep(nor, SPI_NOR_OPS_READ);
    if (ret)
        return ret;
    ret = cmd_transfer(nor, nor->read_opcode, (u32)from, nullptr, buf, (unsigned)len);
    if (!ret)
        *retlen = len;
    spi_nor_unlock_and_unprep(nor, SPI_NOR_OPS_READ);
    return ret;
}

int nor_write(struct mtd_info *mtd, loff_t to, size_t len, size_t *retlen, const u8 *buf)
{
    struct spi_nor *nor = mtd_to_spi_nor(mtd);
    int ret = spi_nor_lock_and_prep(nor, SPI_NOR_OPS_WRITE);
    if (ret)
        return ret;
    size_t done = 0;
    while (done < len) {
        // A page program stays inside its page.
        u32 addr = (u32)to + (u32)done;
        // Writing 300 bytes at 0x1f0 with 256-byte pages takes programs of 16, 256 and 28 bytes.
        // Past a page end the chip would wrap to the start of that page.
        size_t n = nor->page_size - addr % nor->page_size;
        if (n > len - done)
            n = len - done;
        // The chip drops its write-enable latch after each program, so it must be set again for
        // every page.
        ret = write_reg(nor, SPINOR_OP_WREN);
        if (!ret)
            ret = cmd_transfer(nor, nor->program_opcode, addr, buf + done, nullptr, (unsigned)n);
        if (!ret)
            ret = wait_till_ready(nor);
        if (ret)
            break;
        // Counted only once the chip reports ready, so after an error *retlen covers just the
        // pages that completed.
        done += n;
    }
    *retlen = done;
    spi_nor_unlock_and_unprep(nor, SPI_NOR_OPS_WRITE);
    return ret;
}

int nor_erase(struct mtd_info *mtd, struct erase_info *instr)
{
    struct spi_nor *nor = mtd_to_spi_nor(mtd);
    // Start and length must be whole erase blocks. The check precedes the lock, so this return has
    // nothing to undo.
    if (instr->addr % mtd->erasesize || instr->len % mtd->erasesize)
        return -EINVAL;
    int ret = spi_nor_lock_and_prep(nor, SPI_NOR_OPS_ERASE);
    if (ret)
        return ret;
    for (u64 a = instr->addr; a < instr->addr + instr->len; a += mtd->erasesize) {
        ret = write_reg(nor, SPINOR_OP_WREN);
        if (!ret)
            ret = cmd_transfer(nor, nor->erase_opcode, (u32)a, nullptr, nullptr, 0);
        if (!ret)
            ret = wait_till_ready(nor);
        if (ret) {
            // Records the block that failed; the blocks before it are already erased.
            instr->fail_addr = a;
            break;
        }
    }
    spi_nor_unlock_and_unprep(nor, SPI_NOR_OPS_ERASE);
    return ret;
}

} // namespace

extern "C" {

// On success the lock stays held until spi_nor_unlock_and_unprep. On failure it is already
// released, so the caller must return without calling that function.
int spi_nor_lock_and_prep(struct spi_nor *nor, enum spi_nor_ops ops)
{
    mutex_lock(&nor->lock);
    if (nor->prepare) {
        int ret = nor->prepare(nor, ops);
        if (ret) {
            dev_err(nor->dev, "failed in the preparation.\n");
            mutex_unlock(&nor->lock);
            return ret;
        }
    }
    return 0;
}

void spi_nor_unlock_and_unprep(struct spi_nor *nor, enum spi_nor_ops ops)
{
    // Runs while the lock is still held, so the next operation's prepare cannot start before this
    // one is undone.
    if (nor->unprepare)
        nor->unprepare(nor, ops);
    mutex_unlock(&nor->lock);
}

void spi_nor_set_flash_node(struct spi_nor *nor, struct device_node *np)
{
    nor->mtd.of_node = np;
}

// The caller fills in dev and spi beforehand. The scan's own id reads take no lock and call no
// prepare hook.
int spi_nor_scan(struct spi_nor *nor, const char *name, const struct flash_info *table,
                 unsigned int table_len)
{
    const struct flash_info *info = nullptr;
    if (!nor->dev || !nor->spi)
        return -EINVAL;
    nor->bouncebuf_size = SPI_NOR_PAGE_SIZE;
    // Device-managed memory, released with nor->dev, so the error returns below need not free it.
    nor->bouncebuf = (u8 *)devm_kmalloc(nor->dev, nor->bouncebuf_size, GFP_KERNEL);
    if (!nor->bouncebuf)
        return -ENOMEM;
    if (name)
        for (unsigned i = 0; i < table_len && !info; i++)
            if (!strcmp(table[i].name, name))
                info = &table[i];
    if (!info) {
        info = read_id(nor, table, table_len);
        if (IS_ERR(info))
            return (int)PTR_ERR(info);
    } else if (info->id_len) {
        const struct flash_info *jinfo = read_id(nor, table, table_len);
        if (IS_ERR(jinfo))
            return (int)PTR_ERR(jinfo);
        // Compares table entries by address. The entry matched by id replaces the named one, and
        // its geometry is used from here on.
        if (jinfo != info) {
            dev_warn(nor->dev, "found %s, expected %s\n", jinfo->name, info->name);
            info = jinfo;
        }
    }
    // An entry without a geometry names no chip that can be used.
    if (!info->sector_size || !info->n_sectors || !info->page_size) {
        dev_err(nor->dev, "%s has no geometry\n", info->name);
        return -EINVAL;
    }
    nor->info = info;
    mutex_init(&nor->lock);

    struct mtd_info *mtd = &nor->mtd;
    if (!mtd->name)
        mtd->name = dev_name(nor->dev);
    // The MTD callbacks find their way back to nor through this pointer.
    mtd->priv = nor;
    mtd->type = MTD_NORFLASH;
    // Byte-granular writes are possible because nor_write does the page splitting itself.
    mtd->writesize = 1;
    mtd->flags = MTD_CAP_NORFLASH;
    // Widened before multiplying, so a product of 4 GiB or more does not wrap in 32 bits.
    mtd->size = (u64)info->sector_size * info->n_sectors;
    mtd->erasesize = info->sector_size;
    mtd->writebufsize = info->page_size;
    mtd->_read = nor_read;
    mtd->_write = nor_write;
    mtd->_erase = nor_erase;
    nor->page_size = info->page_size;
    // A width in the table entry takes precedence. Three bytes address 2^24 bytes, so a chip of
    // exactly 16 MiB still gets 3.
    nor->addr_width = info->addr_width ? (u8)info->addr_width : mtd->size > (16u << 20) ? 4 : 3;
    nor->read_opcode = SPINOR_OP_READ;
    nor->program_opcode = SPINOR_OP_PP;
    nor->erase_opcode = SPINOR_OP_SE;
    dev_info(nor->dev, "%s (%lld Kbytes)\n", info->name, (long long)(mtd->size >> 10));
    return 0;
}

EXPORT_SYMBOL(spi_nor_scan);
EXPORT_SYMBOL(spi_nor_lock_and_prep);
EXPORT_SYMBOL(spi_nor_unlock_and_unprep);
}
