// The NAND access layer: the core's chunk and block operations over the tagger and the driver,
// in internal numbering. Results 1 (success) or 0.
#pragma once

#include "flashfs/yaffs_guts.h"

int yaffs_rd_chunk_tags_nand(struct yaffs_dev *dev, int nand_chunk, u8 *buffer,
                             struct yaffs_ext_tags *tags);
int yaffs_wr_chunk_tags_nand(struct yaffs_dev *dev, int nand_chunk, const u8 *buffer,
                             struct yaffs_ext_tags *tags);
int yaffs_erase_block(struct yaffs_dev *dev, int block_no);
int yaffs_mark_bad(struct yaffs_dev *dev, int block_no);
int yaffs_query_init_block_state(struct yaffs_dev *dev, int block_no,
                                 enum yaffs_block_state *state, u32 *seq_number);
int yaffs_init_nand(struct yaffs_dev *dev);
int yaffs_deinit_nand(struct yaffs_dev *dev);
