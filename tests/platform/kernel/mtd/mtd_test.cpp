// The MTD layer over the simulated chips: device fields, ECC results, both OOB placements, erase
// and bad blocks, the device table with references, partitions and the block device numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/kernel/errno.h"
#include "platform/kernel/fs/fs.h"
#include "platform/kernel/mtd/flash_mtd.h"

namespace {

struct Dev {
    flash_chip *chip;
    mtd_info *mtd;
    explicit Dev(const flash_geometry &g, const char *name = "nand")
    {
        chip = flash_chip_create(&g);
        mtd = flash_mtd_create(chip, name);
    }
    ~Dev()
    {
        flash_mtd_destroy(mtd);
        flash_chip_destroy(chip);
    }
};

TEST(MtdDevice, FieldsByChipKind)
{
    Dev nand(flash_geo_nand_2k(1)), mlc(flash_geo_mlc_4k(4)), nor(flash_geo_nor(1, 65536));
    EXPECT_EQ(nand.mtd->type, MTD_NANDFLASH);
    EXPECT_EQ(nand.mtd->flags & MTD_WRITEABLE, (u32)MTD_WRITEABLE);
    EXPECT_EQ(nand.mtd->writesize, 2048u);
    EXPECT_EQ(nand.mtd->erasesize, 131072u);
    EXPECT_EQ(nand.mtd->oobsize, 64u);
    EXPECT_EQ(nand.mtd->oobavail, 38u);
    EXPECT_EQ(mtd_ooblayout_count_freebytes(nand.mtd), 38);
    EXPECT_EQ(nand.mtd->size, 1u << 20);
    EXPECT_EQ(mlc.mtd->type, MTD_MLCNANDFLASH);
    EXPECT_EQ(mlc.mtd->oobavail, 24u);
    EXPECT_EQ(nor.mtd->type, MTD_NORFLASH);
    EXPECT_EQ(nor.mtd->flags, (u32)(MTD_WRITEABLE | MTD_BIT_WRITEABLE));
    EXPECT_EQ(nor.mtd->writesize, 1u);
    EXPECT_EQ(nor.mtd->oobsize, 0u);
}

TEST(MtdDevice, ReadReportsEccOutcome)
{
    Dev d(flash_geo_nand_2k(1));
    std::vector<u8> page(2048, 0x11), rd(2048);
    size_t n;
    ASSERT_EQ(mtd_write(d.mtd, 2048 * 4, 2048, &n, page.data()), 0);
    flash_fault one = {FLASH_FAULT_BITFLIP, 2048 * 4, 1, 0, 0, 1, 0, 0};
    flash_fault two = {FLASH_FAULT_BITFLIP, 2048 * 4, 1, 0, 0, 2, 0, 0};
    flash_fault_add(d.chip, &one);
    EXPECT_EQ(mtd_read(d.mtd, 2048 * 4, 2048, &n, rd.data()), -EUCLEAN);
    EXPECT_EQ(rd, page);
    EXPECT_EQ(d.mtd->ecc_stats.corrected, 1u);
    flash_fault_add(d.chip, &two);
    EXPECT_EQ(mtd_read(d.mtd, 2048 * 4, 2048, &n, rd.data()), -EBADMSG);
    EXPECT_EQ(n, 2048u); // the data comes back anyway
    EXPECT_EQ(d.mtd->ecc_stats.failed, 1u);
    EXPECT_EQ(mtd_read(d.mtd, 2048 * 4, 2048, &n, rd.data()), 0);
    // Unaligned reads within and across pages.
    rd.resize(3000);
    EXPECT_EQ(mtd_read(d.mtd, 2048 * 4 + 100, 3000, &n, rd.data()), 0);
    EXPECT_EQ(n, 3000u);
    EXPECT_EQ(rd[1947], 0x11);
    EXPECT_EQ(rd[1948], 0xff);
}

TEST(MtdDevice, OobPlacementModes)
{
    // Two free regions so that AUTO placement has to split the bytes.
    flash_geometry g = flash_geo_nand_2k(1);
    g.n_oob_free = 2;
    g.oob_free[0] = {2, 4};
    g.oob_free[1] = {10, 6};
    Dev d(g);
    u8 tags[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    mtd_oob_ops ops = {};
    ops.mode = MTD_OPS_AUTO_OOB;
    ops.ooblen = sizeof(tags);
    ops.oobbuf = tags;
    ASSERT_EQ(mtd_write_oob(d.mtd, 0, &ops), 0);
    EXPECT_EQ(ops.oobretlen, 10u);
    const u8 *spare = flash_page_cells(d.chip, 0) + 2048;
    const u8 want[16] = {0xff, 0xff, 1, 2, 3, 4, 0xff, 0xff, 0xff, 0xff, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(0, memcmp(spare, want, 16));

    u8 back[10] = {};
    ops = {};
    ops.mode = MTD_OPS_AUTO_OOB;
    ops.ooblen = 7;
    ops.ooboffs = 3;
    ops.oobbuf = back;
    ASSERT_EQ(mtd_read_oob(d.mtd, 0, &ops), 0);
    EXPECT_EQ(0, memcmp(back, tags + 3, 7));

    // PLACE puts the bytes at ooboffs of the spare area, data alongside.
    std::vector<u8> data(2048, 0x77);
    u8 raw[3] = {0xa1, 0xa2, 0xa3};
    ops = {};
    ops.mode = MTD_OPS_PLACE_OOB;
    ops.len = 2048;
    ops.datbuf = data.data();
    ops.ooblen = 3;
    ops.ooboffs = 60;
    ops.oobbuf = raw;
    ASSERT_EQ(mtd_write_oob(d.mtd, 2048, &ops), 0);
    spare = flash_page_cells(d.chip, 1) + 2048;
    EXPECT_EQ(spare[59], 0xff);
    EXPECT_EQ(spare[60], 0xa1);
    EXPECT_EQ(spare[62], 0xa3);
    EXPECT_EQ(flash_page_cells(d.chip, 1)[0], 0x77);

    // OOB bytes past the free bytes of the rest of the device are refused.
    ops = {};
    ops.mode = MTD_OPS_AUTO_OOB;
    ops.ooblen = 11;
    ops.oobbuf = tags;
    EXPECT_EQ(mtd_read_oob(d.mtd, (1 << 20) - 2048, &ops), -EINVAL);
    ops.ooblen = 10;
    ops.ooboffs = 10;
    EXPECT_EQ(mtd_read_oob(d.mtd, 0, &ops), -EINVAL);
}

TEST(MtdDevice, EraseAndBadBlocks)
{
    Dev d(flash_geo_nand_2k(1));
    std::vector<u8> page(2048, 0);
    size_t n;
    EXPECT_EQ(mtd_write(d.mtd, 100, 2048, &n, page.data()), -EINVAL); // pages only
    ASSERT_EQ(mtd_write(d.mtd, 131072, 2048, &n, page.data()), 0);

    erase_info ei = {131072, 4096, 0};
    EXPECT_EQ(mtd_erase(d.mtd, &ei), -EINVAL);
    ei = {131072, 131072, 0};
    EXPECT_EQ(mtd_erase(d.mtd, &ei), 0);
    EXPECT_EQ(flash_page_cells(d.chip, 64)[0], 0xff);
    ei = {(1 << 20) - 131072, 262144, 0};
    EXPECT_EQ(mtd_erase(d.mtd, &ei), -EINVAL);

    flash_chip_set_factory_bad(d.chip, 2);
    EXPECT_EQ(mtd_block_isbad(d.mtd, 2 * 131072 + 4096), 1);
    EXPECT_EQ(mtd_block_isbad(d.mtd, 3 * 131072), 0);
    EXPECT_EQ(mtd_block_isbad(d.mtd, 1 << 20), -EINVAL);
    ei = {131072, 2 * 131072, 0};
    EXPECT_EQ(mtd_erase(d.mtd, &ei), -EIO); // erasing a bad block is refused
    EXPECT_EQ(ei.fail_addr, 2u * 131072);

    EXPECT_EQ(mtd_block_markbad(d.mtd, 5 * 131072), 0);
    EXPECT_EQ(mtd_block_isbad(d.mtd, 5 * 131072), 1);
    EXPECT_EQ(d.mtd->ecc_stats.badblocks, 1u);
}

TEST(MtdTable, ReferencesPartitionsAndBlockDevices)
{
    Dev d(flash_geo_nand_2k(1), "flash");
    const mtd_partition parts[] = {
        {"boot", 2 * 131072, 0, MTD_WRITEABLE},
        {"data", MTDPART_SIZ_FULL, MTDPART_OFS_APPEND, 0},
    };
    ASSERT_EQ(mtd_device_register(d.mtd, parts, 2), 0);
    EXPECT_FALSE(d.mtd->registered); // only the partitions are devices

    mtd_info *boot = get_mtd_device(nullptr, 0);
    mtd_info *data = get_mtd_device_nm("data");
    ASSERT_FALSE(IS_ERR(boot));
    ASSERT_FALSE(IS_ERR(data));
    EXPECT_STREQ(boot->name, "boot");
    EXPECT_EQ(data->index, 1);
    EXPECT_EQ(data->part_offset, 2u * 131072);
    EXPECT_EQ(data->size, 6u * 131072);
    EXPECT_EQ(mtdblock_devt(data), MKDEV(31, 1));
    EXPECT_EQ(PTR_ERR(get_mtd_device(nullptr, 2)), -ENODEV);
    EXPECT_EQ(PTR_ERR(get_mtd_device(data, 0)), -ENODEV);

    std::vector<u8> page(2048, 0x5c);
    size_t n;
    EXPECT_EQ(mtd_write(boot, 0, 2048, &n, page.data()), -EROFS);
    ASSERT_EQ(mtd_write(data, 2048, 2048, &n, page.data()), 0);
    EXPECT_EQ(flash_page_cells(d.chip, 2 * 64 + 1)[0], 0x5c);
    flash_chip_set_factory_bad(d.chip, 3);
    EXPECT_EQ(mtd_block_isbad(data, 131072), 1);
    EXPECT_EQ(flash_mtd_chip(data), d.chip);

    EXPECT_EQ(mtd_device_unregister(d.mtd), -EBUSY); // still held
    put_mtd_device(boot);
    put_mtd_device(data);
    EXPECT_EQ(mtd_device_unregister(d.mtd), 0);
    EXPECT_EQ(mtd_by_index(0), nullptr);
}

} // namespace
