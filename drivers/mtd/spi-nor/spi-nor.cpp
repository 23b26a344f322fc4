// The SPI-NOR driver: the chip table with the pseudo entry that forces JEDEC identification, the
// factory-register read that carries raw commands, and the probe that installs it.
#include "drivers/mtd/spi-nor/spi-nor.h"

#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/init.h"
#include "platform/kernel/of.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/slab.h"

namespace {

// Longest answer to a raw command.
constexpr size_t kFactMaxRx = 66;
constexpr loff_t kFactMaxCmd = 4;

const struct flash_info spi_nor_ids[] = {
    // Names no chip: a device of this name is identified by its JEDEC reading.
    {.name = "spi_flash_jedec_detection", .id = {0xd3, 0x73, 0xc7}, .id_len = 3,
     .sector_size = 0, .n_sectors = 0, .page_size = 256, .addr_width = 0, .flags = 0},
    SPI_NOR_INFO("nor25q64", 0x5e4017, 64 * 1024, 128, 0),
    SPI_NOR_INFO("nor25q128", 0x5e4018, 64 * 1024, 256, 0),
    SPI_NOR_INFO("nor25l128", 0x5e2018, 64 * 1024, 256, 0),
};

int spi_nor_probe(struct spi_device *spi)
{
    struct flash_platform_data *data = (struct flash_platform_data *)dev_get_platdata(&spi->dev);
    struct spi_nor *nor = (struct spi_nor *)devm_kzalloc(&spi->dev, sizeof(*nor), GFP_KERNEL);
    if (!nor)
        return -ENOMEM;
    nor->spi = spi;
    nor->dev = &spi->dev;
    spi_nor_set_flash_node(nor, spi->dev.of_node);
    spi_set_drvdata(spi, nor);
    if (data && data->name)
        nor->mtd.name = data->name;

    // A platform-data type names the chip; the generic alias leaves it to the JEDEC reading.
    const char *flash_name;
    if (data && data->type)
        flash_name = data->type;
    else if (!strcmp(spi->modalias, "spi-nor"))
        flash_name = nullptr;
    else
        flash_name = spi->modalias;

    int ret = spi_nor_scan(nor, flash_name, spi_nor_ids, ARRAY_SIZE(spi_nor_ids));
    if (ret)
        return ret;
    nor->mtd._read_fact_prot_reg = spi_nor_read_fact;

    if (nor->page_size > nor->bouncebuf_size) {
        devm_kfree(nor->dev, nor->bouncebuf);
        nor->bouncebuf_size = nor->page_size;
        nor->bouncebuf = (u8 *)devm_kmalloc(nor->dev, nor->bouncebuf_size, GFP_KERNEL);
        if (!nor->bouncebuf)
            return -ENOMEM;
    }
    return mtd_device_register(&nor->mtd, data ? data->parts : nullptr,
                               data ? (int)data->nr_parts : 0);
}

const struct spi_device_id spi_nor_dev_ids[] = {
    {"spi_flash_jedec_detection", 0},
    {"spi-nor", 0},
    {"nor25q64", 0},
    {"nor25q128", 0},
    {"nor25l128", 0},
    {},
};

const struct of_device_id spi_nor_of_table[] = {
    {.compatible = "jedec,spi-nor"},
    {},
};

struct spi_driver spi_nor_driver = {
    .id_table = spi_nor_dev_ids,
    .probe = spi_nor_probe,
    .remove = nullptr,
    .driver = {.name = "spi-nor", .of_match_table = spi_nor_of_table},
};

int spi_nor_driver_init(void) { return spi_register_driver(&spi_nor_driver); }

} // namespace

extern "C" int spi_nor_read_fact(struct mtd_info *mtd, loff_t from, size_t len, size_t *retlen,
                                 u8 *buf)
{
    struct spi_nor *nor = mtd_to_spi_nor(mtd);
    int ret = spi_nor_lock_and_prep(nor, SPI_NOR_OPS_READ);
    if (ret)
        return ret;

    if (from == 0 && len <= ~0u - 1) {
        u8 code = SPINOR_OP_RDID;
        ret = spi_write_then_read(nor->spi, &code, 1, buf, (unsigned)len);
    } else if (from >= 1 && from <= kFactMaxCmd && len <= kFactMaxRx && (size_t)from <= len) {
        // The command is the start of the caller's buffer, which the answer then overwrites.
        u8 cmd[kFactMaxCmd];
        memcpy(cmd, buf, (size_t)from);
        memset(buf, 0, len);
        ret = spi_write_then_read(nor->spi, cmd, (unsigned)from, buf, (unsigned)len);
    } else {
        printk("spi_nor_read_fact ERROR: from (%d) > 4 or rx len (%d) > 32\n", (int)(u32)from,
               (int)len);
        ret = -EINVAL;
    }

    spi_nor_unlock_and_unprep(nor, SPI_NOR_OPS_READ);
    *retlen = len;
    return ret;
}

// After the serial start-up rule of the same level.
device_initcall_order(spi_nor_driver_init, 1);
