// The platform's SPI-NOR core: chip table records, the chip scan (by name, then by JEDEC
// identification), the lock-and-prepare pair around every operation, and the MTD operations
// (read, page program, block erase) over an SPI device.
#pragma once

#include "platform/kernel/mtd/mtd.h"
#include "platform/kernel/mutex.h"
#include "platform/kernel/spi.h"

#define SPI_NOR_MAX_ID_LEN 6
#define SPI_NOR_MAX_ADDR_WIDTH 4

#define SPINOR_OP_WRSR 0x01
#define SPINOR_OP_PP 0x02
#define SPINOR_OP_READ 0x03
#define SPINOR_OP_WRDI 0x04
#define SPINOR_OP_RDSR 0x05
#define SPINOR_OP_WREN 0x06
#define SPINOR_OP_BE_4K 0x20
#define SPINOR_OP_RDID 0x9f
#define SPINOR_OP_SE 0xd8
#define SR_WIP 0x01

struct flash_info {
    const char *name;
    u8 id[SPI_NOR_MAX_ID_LEN];
    u8 id_len;
    u32 sector_size; // bytes per erase sector
    u16 n_sectors;
    u16 page_size;
    u16 addr_width;  // 0: by size (3 bytes up to 16 MiB, 4 above)
    u16 flags;
};

// One table entry: id as a 24-bit JEDEC value (three bytes, most significant first).
#define SPI_NOR_INFO(_name, _jedec, _sector_size, _n_sectors, _flags)                          \
    {                                                                                          \
        .name = _name,                                                                         \
        .id = {(u8)((_jedec) >> 16), (u8)((_jedec) >> 8), (u8)(_jedec)}, .id_len = 3,          \
        .sector_size = _sector_size, .n_sectors = _n_sectors, .page_size = 256,                \
        .addr_width = 0, .flags = _flags,                                                      \
    }

enum spi_nor_ops {
    SPI_NOR_OPS_READ = 0,
    SPI_NOR_OPS_WRITE,
    SPI_NOR_OPS_ERASE,
    SPI_NOR_OPS_LOCK,
    SPI_NOR_OPS_UNLOCK,
};

struct spi_nor {
    struct mtd_info mtd;
    struct mutex lock;
    struct device *dev;
    struct spi_device *spi;
    const struct flash_info *info;
    u32 page_size;
    u8 addr_width;
    u8 read_opcode;
    u8 program_opcode;
    u8 erase_opcode;
    u8 *bouncebuf;
    size_t bouncebuf_size;
    // Controller hooks around every operation (NULL: nothing to do).
    int (*prepare)(struct spi_nor *nor, enum spi_nor_ops ops);
    void (*unprepare)(struct spi_nor *nor, enum spi_nor_ops ops);
    void *priv;
};

struct flash_platform_data {
    const char *name;
    const struct mtd_partition *parts;
    unsigned int nr_parts;
    const char *type;
};

#define SPI_NOR_PAGE_SIZE 4096u // the platform's page: the first bounce buffer's size

extern "C" {
// Identifies the chip: the entry named `name` in `table` (NULL or not found: the JEDEC reading);
// an entry that carries identification bytes is checked against the reading and, when another
// chip answers, that chip is used with the warning "found %s, expected %s". Sets up the MTD
// device (not registered). -ENODEV for unknown identification bytes.
int spi_nor_scan(struct spi_nor *nor, const char *name, const struct flash_info *table,
                 unsigned int table_len);
int spi_nor_lock_and_prep(struct spi_nor *nor, enum spi_nor_ops ops);
void spi_nor_unlock_and_unprep(struct spi_nor *nor, enum spi_nor_ops ops);
void spi_nor_set_flash_node(struct spi_nor *nor, struct device_node *np);
}

static inline struct spi_nor *mtd_to_spi_nor(struct mtd_info *mtd)
{
    return (struct spi_nor *)mtd->priv;
}
