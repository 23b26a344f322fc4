// NAND driver of the flash file system over the MTD OOB calls, and the driver install. Spare
// areas of 16 bytes take the OOB bytes placed as given; larger ones the free bytes of the layout.
#include "flashfs/yaffs_mtdif.h"

#include "flashfs/yaffs_trace.h"
#include "platform/kernel/errno.h"

namespace {

struct mtd_info *dev_mtd(struct yaffs_dev *dev)
{
    return (struct mtd_info *)dev->driver_context;
}

void fill_oob_ops(struct mtd_info *mtd, struct mtd_oob_ops *ops)
{
    *ops = {};
    ops->mode = mtd->oobsize == 16 ? MTD_OPS_PLACE_OOB : MTD_OPS_AUTO_OOB;
    ops->ooboffs = 0;
}

loff_t block_addr(struct yaffs_dev *dev, int block_no)
{
    return (loff_t)block_no * dev->param.total_bytes_per_chunk * dev->param.chunks_per_block;
}

} // namespace

int yaffs_mtd_write(struct yaffs_dev *dev, int nand_chunk, const u8 *data, int data_len,
                    const u8 *oob, int oob_len)
{
    struct mtd_info *mtd = dev_mtd(dev);
    loff_t addr = (loff_t)nand_chunk * dev->param.total_bytes_per_chunk;
    struct mtd_oob_ops ops;

    yaffs_trace(YAFFS_TRACE_MTD, "yaffs_mtd_write(%p, %d, %p, %d, %p, %d)\n", (void *)dev,
                nand_chunk, (const void *)data, data_len, (const void *)oob, oob_len);

    if (!data || !data_len) {
        data = nullptr;
        data_len = 0;
    }
    if (!oob || !oob_len) {
        oob = nullptr;
        oob_len = 0;
    }
    fill_oob_ops(mtd, &ops);
    ops.len = (size_t)data_len;
    ops.datbuf = const_cast<u8 *>(data);
    ops.ooblen = (size_t)oob_len;
    ops.oobbuf = const_cast<u8 *>(oob);

    int retval = mtd_write_oob(mtd, addr, &ops);
    if (retval) {
        yaffs_trace(YAFFS_TRACE_MTD | YAFFS_TRACE_ERROR,
                    "write_oob failed, chunk %d, mtd error %d", nand_chunk, retval);
        return YAFFS_FAIL;
    }
    return YAFFS_OK;
}

int yaffs_mtd_read(struct yaffs_dev *dev, int nand_chunk, u8 *data, int data_len, u8 *oob,
                   int oob_len, enum yaffs_ecc_result *ecc_result)
{
    struct mtd_info *mtd = dev_mtd(dev);
    loff_t addr = (loff_t)nand_chunk * dev->param.total_bytes_per_chunk;
    struct mtd_oob_ops ops;

    if (!data)
        data_len = 0;
    fill_oob_ops(mtd, &ops);
    ops.len = (size_t)data_len;
    ops.datbuf = data;
    ops.ooblen = (size_t)oob_len;
    ops.oobbuf = oob;

    int retval = mtd_read_oob(mtd, addr, &ops);
    switch (retval) {
    case 0:
        if (ecc_result)
            *ecc_result = YAFFS_ECC_RESULT_NO_ERROR;
        return YAFFS_OK;
    case -EUCLEAN:
        if (ecc_result)
            *ecc_result = YAFFS_ECC_RESULT_FIXED;
        dev->n_ecc_fixed++;
        return YAFFS_OK;
    default:
        yaffs_trace(YAFFS_TRACE_MTD | YAFFS_TRACE_ERROR,
                    "read_oob failed, chunk %d, mtd error %d", nand_chunk, retval);
        dev->n_ecc_unfixed++;
        if (ecc_result)
            *ecc_result = YAFFS_ECC_RESULT_UNFIXED;
        return YAFFS_FAIL;
    }
}

int yaffs_mtd_erase(struct yaffs_dev *dev, int block_no)
{
    struct mtd_info *mtd = dev_mtd(dev);
    u32 block_size = dev->param.total_bytes_per_chunk * dev->param.chunks_per_block;
    struct erase_info ei = {};

    ei.addr = (u64)block_addr(dev, block_no);
    ei.len = block_size;
    int retval = mtd_erase(mtd, &ei);
    yaffs_trace(YAFFS_TRACE_MTD, "yaffs_mtd_erase(%p, %d, %d) = %d\n", (void *)dev, block_no,
                (int)block_size, retval);
    return retval == 0 ? YAFFS_OK : YAFFS_FAIL;
}

int yaffs_mtd_mark_bad(struct yaffs_dev *dev, int block_no)
{
    yaffs_trace(YAFFS_TRACE_BAD_BLOCKS, "marking block %d bad", block_no);
    int retval = mtd_block_markbad(dev_mtd(dev), block_addr(dev, block_no));
    return retval == 0 ? YAFFS_OK : YAFFS_FAIL;
}

int yaffs_mtd_check_bad(struct yaffs_dev *dev, int block_no)
{
    yaffs_trace(YAFFS_TRACE_MTD, "checking block %d bad", block_no);
    int retval = mtd_block_isbad(dev_mtd(dev), block_addr(dev, block_no));
    return retval == 0 ? YAFFS_OK : YAFFS_FAIL;
}

int yaffs_mtd_initialise(struct yaffs_dev *)
{
    return YAFFS_OK;
}

int yaffs_mtd_deinitialise(struct yaffs_dev *)
{
    return YAFFS_OK;
}

void yaffs_mtd_drv_install(struct yaffs_dev *dev)
{
    struct yaffs_driver *drv = &dev->drv;
    struct yaffs_param *param = &dev->param;
    struct mtd_info *mtd = dev_mtd(dev);

    drv->write_chunk = yaffs_mtd_write;
    drv->read_chunk = yaffs_mtd_read;
    drv->erase = yaffs_mtd_erase;
    drv->mark_bad = yaffs_mtd_mark_bad;
    drv->check_bad = yaffs_mtd_check_bad;
    drv->initialise = yaffs_mtd_initialise;
    drv->deinitialise = yaffs_mtd_deinitialise;

    if (mtd->type != MTD_NORFLASH)
        return;

    param->no_tags_ecc = 1;
    drv->write_chunk = yaffs_mtd_nor_write;
    drv->read_chunk = yaffs_mtd_nor_read;
    drv->erase = yaffs_mtd_nor_erase;
    drv->mark_bad = yaffs_mtd_nor_block_ok;
    drv->check_bad = yaffs_mtd_nor_block_ok;

    param->total_bytes_per_chunk = YAFFS_NOR_DATA_SIZE;
    param->chunks_per_block = YAFFS_NOR_CHUNKS_PER_BLOCK;
    param->n_reserved_blocks = 2;
    u32 size_low = (u32)(mtd->size & 0xffffffffu);
    param->end_block = (size_low >> 16) - 1;
    if ((mtd->size >> 32) == 0 && size_low < 0x2000000)
        param->disable_summary = 1;
    param->disable_bad_block_mrk = 1;
    param->defer_erase = 1;
    param->refresh_period = 2160;
    param->always_check_erased = 1;
}
