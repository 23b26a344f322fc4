// The yaffs1 tagger: chunks with their tags in the 16-byte spare layout, deletion by the page
// status byte, bad blocks by the block status bytes of a block's first two chunks.
#pragma once

#include "flashfs/yaffs_guts.h"

// Fills the empty slots of the device's tagger table; only on devices not in yaffs2 mode.
void yaffs_tags_compat_install(struct yaffs_dev *dev);

int yaffs_tags_compat_wr(struct yaffs_dev *dev, int nand_chunk, const u8 *data,
                         const struct yaffs_ext_tags *ext_tags);
// 1, or 0 when the driver read fails (the tags are then left as they were).
int yaffs_tags_compat_rd(struct yaffs_dev *dev, int nand_chunk, u8 *data,
                         struct yaffs_ext_tags *ext_tags);
int yaffs_tags_compat_query_block(struct yaffs_dev *dev, int block_no,
                                  enum yaffs_block_state *state, u32 *seq_number);
int yaffs_tags_compat_mark_bad(struct yaffs_dev *dev, int block_no);
