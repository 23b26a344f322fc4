// A file system device over a simulated flash chip for the tagger tests: the real MTD driver,
// with its write and read slots wrapped to record the OOB lengths the tagger asks for.
#pragma once

#include <vector>

#include "flashfs/yaffs_guts.h"
#include "platform/hw/flash/flash_chip.h"
#include "platform/kernel/mtd/mtd.h"

struct TagsDev {
    flash_geometry geo;
    flash_chip *chip;
    mtd_info *mtd;
    yaffs_dev dev = {};
    std::vector<int> write_oob_lens;
    std::vector<int> read_oob_lens;
    std::vector<int> write_data_lens;
    int (*real_write)(yaffs_dev *, int, const u8 *, int, const u8 *, int) = nullptr;
    int (*real_read)(yaffs_dev *, int, u8 *, int, u8 *, int, yaffs_ecc_result *) = nullptr;

    // yaffs2 installs the yaffs2 tagger, otherwise the yaffs1 one.
    TagsDev(const flash_geometry &g, bool yaffs2, bool inband = false);
    ~TagsDev();
    TagsDev(const TagsDev &) = delete;
    TagsDev &operator=(const TagsDev &) = delete;

    // The page's spare bytes, and the free bytes the driver packs the OOB data into.
    u8 *spare(int page);
    u8 *free_oob(int page);
    u8 *cells(int page);
};

// Fixed tags of a data chunk.
yaffs_ext_tags data_tags(u32 obj_id, u32 chunk_id, u32 n_bytes, u32 seq);

// Every field of the record is 0 except ecc_result, which is not looked at.
bool ext_tags_are_zero_but_ecc(const yaffs_ext_tags &t);
