// NOR driver of the flash file system: each chunk's data and tags in the main array (1040 bytes
// per chunk, 63 chunks per 64 KiB block), every transfer and erase retried up to 50 times. NOR
// has no ECC and no bad blocks.
#include "flashfs/yaffs_mtdif.h"
#include "flashfs/yaffs_trace.h"
#include "platform/kernel/errno.h"

int yaffs_mtd_nor_write_raw(struct mtd_info *mtd, loff_t ofs, size_t len, const u8 *buf)
{
    int ret = 0;
    for (int i = 0; i < YAFFS_NOR_RETRIES; i++) {
        size_t retlen = 0;
        ret = mtd_write(mtd, ofs, len, &retlen, buf);
        if (ret) {
            yaffs_trace(YAFFS_TRACE_ERROR | YAFFS_TRACE_MTD,
                        "yaffs WARNING: mtd_write failed, mtd error %d", ret);
            continue;
        }
        if (retlen != len) {
            ret = -ENOSPC;
            yaffs_trace(YAFFS_TRACE_ERROR | YAFFS_TRACE_MTD,
                        "yaffs WARNING: mtd_write failed, wrotelen %d != data_len %d\n",
                        (int)retlen, (int)len);
            continue;
        }
        return 0;
    }
    return ret;
}

int yaffs_mtd_nor_read_raw(struct mtd_info *mtd, loff_t ofs, size_t len, u8 *buf)
{
    int ret = 0;
    for (int i = 0; i < YAFFS_NOR_RETRIES; i++) {
        size_t retlen = 0;
        ret = mtd_read(mtd, ofs, len, &retlen, buf);
        if (ret) {
            yaffs_trace(YAFFS_TRACE_ERROR | YAFFS_TRACE_MTD,
                        "yaffs WARNING: mtd_read failed, mtd error %d", ret);
            continue;
        }
        if (retlen != len) {
            ret = -ENOSPC;
            yaffs_trace(YAFFS_TRACE_ERROR | YAFFS_TRACE_MTD,
                        "yaffs WARNING: mtd_read failed, gotlen %d != data_len %d\n", (int)retlen,
                        (int)len);
            continue;
        }
        return 0;
    }
    return ret;
}

int yaffs_mtd_nor_write(struct yaffs_dev *dev, int nand_chunk, const u8 *data, int data_len,
                        const u8 *oob, int oob_len)
{
    struct mtd_info *mtd = (struct mtd_info *)dev->driver_context;
    loff_t ofs = yaffs_nor_chunk_offset(nand_chunk);
    int ret = 0;

    yaffs_trace(YAFFS_TRACE_MTD, "yaffs_mtd_nor_write(%p, %d, %p, %d, %p, %d)\n", (void *)dev,
                nand_chunk, (const void *)data, data_len, (const void *)oob, oob_len);

    if (data && data_len)
        ret = yaffs_mtd_nor_write_raw(mtd, ofs, (size_t)data_len, data);
    // Tags written after failed data would make a half-written chunk look valid.
    if (!ret && oob && oob_len)
        ret = yaffs_mtd_nor_write_raw(mtd, ofs + YAFFS_NOR_DATA_SIZE, (size_t)oob_len, oob);
    if (ret) {
        yaffs_trace(YAFFS_TRACE_ERROR | YAFFS_TRACE_MTD,
                    "yaffs_mtd_nor_write failed, chunk %d, mtd error %d", nand_chunk, ret);
        return YAFFS_FAIL;
    }
    return YAFFS_OK;
}

int yaffs_mtd_nor_read(struct yaffs_dev *dev, int nand_chunk, u8 *data, int data_len, u8 *oob,
                       int oob_len, enum yaffs_ecc_result *ecc_result)
{
    struct mtd_info *mtd = (struct mtd_info *)dev->driver_context;
    loff_t ofs = yaffs_nor_chunk_offset(nand_chunk);
    int ret = 0;

    if (ecc_result)
        *ecc_result = YAFFS_ECC_RESULT_NO_ERROR;
    if (data && data_len)
        ret = yaffs_mtd_nor_read_raw(mtd, ofs, (size_t)data_len, data);
    if (!ret && oob && oob_len)
        ret = yaffs_mtd_nor_read_raw(mtd, ofs + YAFFS_NOR_DATA_SIZE, (size_t)oob_len, oob);
    if (ret) {
        yaffs_trace(YAFFS_TRACE_ERROR | YAFFS_TRACE_MTD,
                    "yaffs_mtd_nor_read failed, chunk %d, mtd error %d", nand_chunk, ret);
        return YAFFS_FAIL;
    }
    return YAFFS_OK;
}

int yaffs_mtd_nor_erase(struct yaffs_dev *dev, int block_no)
{
    struct mtd_info *mtd = (struct mtd_info *)dev->driver_context;
    struct erase_info ei = {};
    int ret = 0;

    ei.addr = (u64)block_no * YAFFS_NOR_BLOCK_SIZE;
    ei.len = YAFFS_NOR_BLOCK_SIZE;
    for (int i = 0; i < YAFFS_NOR_RETRIES; i++) {
        ret = mtd_erase(mtd, &ei);
        if (!ret)
            return YAFFS_OK;
        yaffs_trace(YAFFS_TRACE_ERROR | YAFFS_TRACE_MTD,
                    "yaffs WARNING: mtd_erase failed, mtd error %d", ret);
    }
    yaffs_trace(YAFFS_TRACE_ERROR | YAFFS_TRACE_MTD,
                "yaffs_mtd_nor_erase failed, block %d, mtd error %d", block_no, ret);
    return YAFFS_FAIL;
}

int yaffs_mtd_nor_block_ok(struct yaffs_dev *, int)
{
    return YAFFS_OK;
}
