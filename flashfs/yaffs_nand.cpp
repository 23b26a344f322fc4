// NAND access layer: internal to flash numbering, operation counts, read retries and the ECC
// feedback to the block's strike count.
#include "flashfs/yaffs_nand.h"

#include "flashfs/yaffs_trace.h"

int yaffs_rd_chunk_tags_nand(struct yaffs_dev *dev, int nand_chunk, u8 *buffer,
                             struct yaffs_ext_tags *tags)
{
    struct yaffs_ext_tags local_tags = {};
    int flash_chunk = nand_chunk - dev->chunk_offset;

    dev->n_page_reads++;
    if (!tags)
        tags = &local_tags;

    // A read that fails is tried twice more before the core hears about it.
    int result = dev->tagger.read_chunk_tags(dev, flash_chunk, buffer, tags);
    for (int attempt = 1; !result && attempt < 3; attempt++) {
        result = dev->tagger.read_chunk_tags(dev, flash_chunk, buffer, tags);
        if (result)
            yaffs_trace(YAFFS_TRACE_ERROR, "chunk %d recovered after read error", nand_chunk);
    }

    if (tags->ecc_result > YAFFS_ECC_RESULT_NO_ERROR) {
        struct yaffs_block_info *bi =
            yaffs_get_block_info(dev, nand_chunk / (int)dev->param.chunks_per_block);
        yaffs_handle_chunk_error(dev, bi);
    }
    return result;
}

int yaffs_wr_chunk_tags_nand(struct yaffs_dev *dev, int nand_chunk, const u8 *buffer,
                             struct yaffs_ext_tags *tags)
{
    int flash_chunk = nand_chunk - dev->chunk_offset;

    dev->n_page_writes++;
    if (!tags) {
        yaffs_trace(YAFFS_TRACE_ERROR, "Writing with no tags");
        return YAFFS_FAIL;
    }
    tags->seq_number = dev->seq_number;
    tags->chunk_used = 1;
    yaffs_trace(YAFFS_TRACE_WRITE, "Writing chunk %d tags %d %d", nand_chunk, tags->obj_id,
                tags->chunk_id);

    int result = dev->tagger.write_chunk_tags(dev, flash_chunk, buffer, tags);
    yaffs_summary_add(dev, tags, nand_chunk);
    return result;
}

int yaffs_erase_block(struct yaffs_dev *dev, int block_no)
{
    dev->n_erasures++;
    return dev->drv.erase(dev, block_no - dev->block_offset);
}

int yaffs_mark_bad(struct yaffs_dev *dev, int block_no)
{
    dev->n_bad_markings++;
    if (dev->param.disable_bad_block_mrk)
        return YAFFS_OK;
    return dev->tagger.mark_bad(dev, block_no - dev->block_offset);
}

int yaffs_query_init_block_state(struct yaffs_dev *dev, int block_no,
                                 enum yaffs_block_state *state, u32 *seq_number)
{
    return dev->tagger.query_block(dev, block_no - dev->block_offset, state, seq_number);
}

int yaffs_init_nand(struct yaffs_dev *dev)
{
    if (dev->drv.initialise)
        return dev->drv.initialise(dev);
    return YAFFS_OK;
}

int yaffs_deinit_nand(struct yaffs_dev *dev)
{
    if (dev->drv.deinitialise)
        return dev->drv.deinitialise(dev);
    return YAFFS_OK;
}
