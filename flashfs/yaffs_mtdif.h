// The MTD drivers of the flash file system: NAND through the OOB calls of the MTD layer, NOR with
// its own chunk layout in the main array, and the install that picks one at mount.
#pragma once

#include "flashfs/yaffs_guts.h"
#include "platform/kernel/mtd/mtd.h"

// The NOR chunk layout: 1024 data bytes and 16 tag bytes per chunk, 63 chunks per 64 KiB block.
#define YAFFS_NOR_BLOCK_SIZE 65536
#define YAFFS_NOR_CHUNK_SIZE 1040
#define YAFFS_NOR_DATA_SIZE 1024
#define YAFFS_NOR_CHUNKS_PER_BLOCK 63
#define YAFFS_NOR_RETRIES 50

void yaffs_mtd_drv_install(struct yaffs_dev *dev);

// NAND driver slots.
int yaffs_mtd_write(struct yaffs_dev *dev, int nand_chunk, const u8 *data, int data_len,
                    const u8 *oob, int oob_len);
int yaffs_mtd_read(struct yaffs_dev *dev, int nand_chunk, u8 *data, int data_len, u8 *oob,
                   int oob_len, enum yaffs_ecc_result *ecc_result);
int yaffs_mtd_erase(struct yaffs_dev *dev, int block_no);
int yaffs_mtd_mark_bad(struct yaffs_dev *dev, int block_no);
int yaffs_mtd_check_bad(struct yaffs_dev *dev, int block_no);
int yaffs_mtd_initialise(struct yaffs_dev *dev);
int yaffs_mtd_deinitialise(struct yaffs_dev *dev);

// NOR driver slots.
int yaffs_mtd_nor_write(struct yaffs_dev *dev, int nand_chunk, const u8 *data, int data_len,
                        const u8 *oob, int oob_len);
int yaffs_mtd_nor_read(struct yaffs_dev *dev, int nand_chunk, u8 *data, int data_len, u8 *oob,
                       int oob_len, enum yaffs_ecc_result *ecc_result);
int yaffs_mtd_nor_erase(struct yaffs_dev *dev, int block_no);
int yaffs_mtd_nor_block_ok(struct yaffs_dev *dev, int block_no);

// Where chunk n of the NOR layout starts on the flash.
static inline loff_t yaffs_nor_chunk_offset(int nand_chunk)
{
    return (loff_t)(nand_chunk / YAFFS_NOR_CHUNKS_PER_BLOCK) * YAFFS_NOR_BLOCK_SIZE +
           (loff_t)(nand_chunk % YAFFS_NOR_CHUNKS_PER_BLOCK) * YAFFS_NOR_CHUNK_SIZE;
}

// Whole-range NOR transfers with up to 50 attempts: 0 or the last attempt's negative errno.
int yaffs_mtd_nor_write_raw(struct mtd_info *mtd, loff_t ofs, size_t len, const u8 *buf);
int yaffs_mtd_nor_read_raw(struct mtd_info *mtd, loff_t ofs, size_t len, u8 *buf);
