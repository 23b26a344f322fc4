// The yaffs2 tagger: writes and reads chunks with their packed tags in the OOB bytes (or inband,
// in the chunk's last 16 bytes), queries a block's first chunk and marks blocks bad.
#pragma once

#include "flashfs/yaffs_guts.h"

// Fills the empty slots of the device's tagger table; only on yaffs2-mode devices.
void yaffs_tags_marshall_install(struct yaffs_dev *dev);

// 1 written, 0 failed. With inband tags the 16 packed bytes go into the caller's chunk buffer
// (total_bytes_per_chunk bytes) at data_bytes_per_chunk.
int yaffs_tags_marshall_write(struct yaffs_dev *dev, int nand_chunk, const u8 *data,
                              const struct yaffs_ext_tags *tags);
// 1 OK, 0 when the driver failed or reported unfixed data; the tags' ecc_result says what the
// codes and the driver found. A data buffer holds total_bytes_per_chunk bytes.
int yaffs_tags_marshall_read(struct yaffs_dev *dev, int nand_chunk, u8 *data,
                             struct yaffs_ext_tags *tags);
int yaffs_tags_marshall_query_block(struct yaffs_dev *dev, int block_no,
                                    enum yaffs_block_state *state, u32 *seq_number);
int yaffs_tags_marshall_mark_bad(struct yaffs_dev *dev, int block_no);
