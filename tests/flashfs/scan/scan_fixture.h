// A file system device over a simulated chip that is mounted, dropped and mounted again from the
// same image, with a description of the whole tree to compare across mounts.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "flashfs/yaffs_core.h"
#include "platform/hw/flash/flash_chip.h"
#include "platform/kernel/mtd/mtd.h"

enum class Format {
    yaffs2_oob,    // 2048+64 NAND, tags in the OOB bytes
    yaffs2_inband, // 2048+64 NAND, tags in the chunk's last 16 bytes
    yaffs1_512,    // 512+16 NAND, yaffs1 spare layout
    nor,           // NOR, yaffs2 tags behind each 1024-byte chunk
};

const char *format_name(Format f);

struct ScanDev {
    Format format;
    flash_chip *chip = nullptr;
    mtd_info *mtd = nullptr;
    yaffs_dev dev = {};
    bool mounted = false;
    // 1 or 0 turns block summaries on or off whatever the driver chose (small NOR chips turn
    // them off); -1 leaves the driver's choice.
    int summaries = -1;

    // size_mib 0 picks a small chip of the format.
    explicit ScanDev(Format f, u32 size_mib = 0);
    // A chip of the given geometry (it must suit the format).
    ScanDev(Format f, const flash_geometry &g);
    ~ScanDev();
    ScanDev(const ScanDev &) = delete;
    ScanDev &operator=(const ScanDev &) = delete;

    // Fills the parameter block and the driver as a mount does, leaving the rest zeroed.
    void prepare(bool read_only = false);
    int mount(bool read_only = false);
    // Writes back cached data, then the headers of files and directories that changed.
    void sync();
    // Syncs, then drops the device.
    void sync_and_unmount();
    // Drops the device without writing anything (as after a power loss).
    void drop();
    int remount(bool read_only = false)
    {
        sync_and_unmount();
        return mount(read_only);
    }

    yaffs_obj *root() { return dev.root_dir; }
    int dbpc() const { return (int)dev.data_bytes_per_chunk; }
    int cpb() const { return (int)dev.param.chunks_per_block; }
    // Free-chunk count against a recount, pages_in_use against the bitmap, at most one
    // allocating block and it is alloc_block, erased blocks against the empty ones.
    void check_invariants();
    u32 flash_page(int chunk) const { return (u32)(chunk - dev.chunk_offset); }
};

// Mounts with block summaries on or off (and keeps that choice for later mounts).
int mount_with_summaries(ScanDev &d, bool on, bool read_only = false);

// Mounts from the checkpoint on the flash, or (skip_rd) by a scan that ignores it.
int mount_checkpt(ScanDev &d, bool skip_rd);

// Path -> "type mode size|content-or-alias-or-link-target".
typedef std::map<std::string, std::string> Tree;
Tree describe_tree(yaffs_dev *dev);

// After a power cut in the step that led from `before` to `after`: every object that step left
// alone is there unchanged; the others show their old or new bytes, or zeros of chunks not yet
// written. Failures are fatal (wrap the call in ASSERT_NO_FATAL_FAILURE).
void check_after_cut(const Tree &got, const Tree &before, const Tree &after);

// Helpers over the core.
yaffs_obj *make_file(yaffs_obj *dir, const char *name, const std::string &data);
std::string read_all(yaffs_obj *obj);
// Bytes that say whose they are: every byte depends on the file's tag and its offset.
std::string pattern(int tag, int len);
