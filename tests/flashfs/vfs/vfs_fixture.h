// A flash chip registered as an MTD device and mounted through the VFS at /mnt, with helpers to
// write and describe a tree through the system-call-like entry points.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "flashfs/yaffs_vfs.h"
#include "platform/hw/flash/flash_chip.h"
#include "platform/kernel/fs/vfs_api.h"
#include "platform/kernel/mtd/mtd.h"

enum class Geo {
    nand_2k,      // 2048+64, 38 free OOB bytes: Hamming-protected tags
    mlc_4k,       // 4096+224, 24 free OOB bytes: BCH-protected tags
    nand_2k_tight, // 2048+64 with 20 free OOB bytes: inband tags chosen by the mount
    nand_512,     // 512+16: yaffs1
    nor,          // NOR with 64 KiB blocks
};

struct MountedFlash {
    flash_chip *chip = nullptr;
    mtd_info *mtd = nullptr;
    std::string dev_path;

    std::string target = "/mnt";

    explicit MountedFlash(Geo g, u32 size_mib = 0, const char *target = "/mnt");
    ~MountedFlash();
    MountedFlash(const MountedFlash &) = delete;
    MountedFlash &operator=(const MountedFlash &) = delete;

    int mount(const char *type = "yaffs2", const char *opts = nullptr, u32 flags = 0);
    int umount();
    yaffs_dev *dev(); // of the mount at the target, or NULL
};

// A way to mount a chip: every on-flash format the mount can make.
struct FlashFormat {
    const char *name;
    Geo geo;
    const char *type;
    const char *opts;
};
extern const std::vector<FlashFormat> flash_formats;
void PrintTo(const FlashFormat &f, std::ostream *os);

// Registers the file system types once per test process.
void register_yaffs();

// Every object below a directory: path -> a text of its type, mode, size, link count, device
// number, symlink target and content.
std::map<std::string, std::string> describe_tree(const std::string &dir);

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &content);
std::string pattern(size_t n, unsigned seed);

// The tree that a mount of a copy of the chip's image shows (the chip must not be mounted): the
// copy is thrown away after, so that no mount changes what the next one finds. Mounted at /copy.
std::map<std::string, std::string> tree_of_copy(flash_chip *chip, const char *type, const char *opts);

// The ways to mount an image that must all show the same tree: its checkpoint (where the format
// has one), a scan that uses the summaries and a scan that reads every chunk. Each joins `base`.
std::vector<std::string> recovery_mount_opts(const char *type, const char *base);

// Mounts copies of the image in each of those ways; returns the tree of the first. When another
// mount shows another tree, `*disagree` names it and the paths that differ (empty otherwise).
std::map<std::string, std::string> tree_of_copies(flash_chip *chip, const char *type, const char *base,
                                                  std::string *disagree);

// The formats of the power-cut sweeps, on devices a few times the workloads' live data, so that
// garbage collection is at work.
struct SweepFormat {
    const char *name;
    Geo geo;
    u32 size_mib;
    const char *type;
    const char *opts;
};
extern const std::vector<SweepFormat> sweep_formats;
void PrintTo(const SweepFormat &f, std::ostream *os);
std::string sweep_format_name(const ::testing::TestParamInfo<SweepFormat> &i);

// A number from the environment, or `fallback` when it is not set.
u32 env_u32(const char *name, u32 fallback);
