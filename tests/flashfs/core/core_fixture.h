// A fresh file system core over a simulated chip (NAND of 128 blocks, or NOR), set up as a mount
// of an erased device would leave it, with a plain 16-byte tagger that records every write.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "flashfs/yaffs_core.h"
#include "platform/hw/flash/flash_chip.h"
#include "platform/kernel/mtd/mtd.h"

struct CoreOptions {
    bool nor = false;
    bool yaffs2 = true;
    int n_caches = 10;
    bool inband = false;
};

struct TaggerWrite {
    int chunk; // internal numbering
    yaffs_ext_tags tags;
    bool has_data;
};

struct CoreDev {
    flash_chip *chip = nullptr;
    mtd_info *mtd = nullptr;
    yaffs_dev dev = {};
    std::vector<TaggerWrite> writes;
    int mark_bad_result = 1;

    explicit CoreDev(CoreOptions o = {});
    ~CoreDev();
    CoreDev(const CoreDev &) = delete;
    CoreDev &operator=(const CoreDev &) = delete;

    yaffs_obj *root() { return dev.root_dir; }
    int cpb() const { return (int)dev.param.chunks_per_block; }
    int dbpc() const { return (int)dev.data_bytes_per_chunk; }
    // Data chunks (chunk_id > 0) the tagger was asked to write.
    int data_writes() const;
    // Free-chunk count against a recount, pages_in_use against the bitmap, one allocating
    // block at most (the one being filled), erased blocks against the empty ones.
    void check_invariants();
    // Flash byte offset of an internal chunk's page (NAND) for fault injection.
    u64 chunk_addr(int chunk) const;
    // Raw bytes of an internal chunk on the chip (NAND only).
    const u8 *chunk_cells(int chunk);
};
