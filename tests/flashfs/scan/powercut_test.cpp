// Power cuts at every flash operation of a small workload: after each cut the device mounts,
// its counts agree with the blocks, every step synced before the cut is there byte for byte,
// and the step that was cut shows only its own old or new bytes.
#include <gtest/gtest.h>

#include "platform/kernel/fs/fs.h"
#include "tests/flashfs/scan/powercut_fixture.h"

namespace {

constexpr int n_steps = 9;

yaffs_obj *lookup(ScanDev &d, const char *dir, const char *name)
{
    yaffs_obj *parent = dir ? yaffs_find_by_name(d.root(), dir) : d.root();
    return parent ? yaffs_find_by_name(parent, name) : nullptr;
}

void run_step(ScanDev &d, int step)
{
    int n = d.dbpc();
    yaffs_obj *root = d.root();
    switch (step) {
    case 0:
        yaffs_create_dir(root, "d", S_IFDIR | 0755, 0, 0);
        break;
    case 1:
        if (yaffs_obj *dir = yaffs_find_by_name(root, "d"))
            make_file(dir, "f1", pattern(11, 2 * n + n / 2));
        break;
    case 2:
        make_file(root, "f2", pattern(12, 300));
        break;
    case 3:
        if (yaffs_obj *f = lookup(d, "d", "f1")) {
            std::string patch = pattern(13, n);
            yaffs_wr_file(f, (const u8 *)patch.data(), n / 2, (int)patch.size(), 0);
        }
        break;
    case 4:
        // Enough to fill blocks, so that deleting it erases some.
        make_file(root, "big", pattern(14, (d.cpb() + 6) * n));
        break;
    case 5:
        yaffs_unlinker(root, "big");
        yaffs_unlinker(root, "f2");
        break;
    case 6:
        if (yaffs_obj *dir = yaffs_find_by_name(root, "d"))
            yaffs_rename_obj(dir, "f1", root, "moved");
        break;
    case 7:
        if (yaffs_obj *f = yaffs_find_by_name(root, "moved"))
            yaffs_resize_file(f, 100);
        break;
    case 8:
        if (yaffs_obj *dir = yaffs_find_by_name(root, "d"))
            make_file(dir, "f3", pattern(15, 3 * n));
        break;
    }
}

void power_cut_everywhere(Format f)
{
    PowerCutWorkload w;
    w.n_steps = n_steps;
    w.run_step = run_step;
    int cuts = power_cut_sweep([f] { return std::make_unique<ScanDev>(f); }, w);
    EXPECT_GT(cuts, 50);
}

TEST(YaffsScanPowerCut, Yaffs2EveryOperation)
{
    power_cut_everywhere(Format::yaffs2_oob);
}

TEST(YaffsScanPowerCut, Yaffs1EveryOperation)
{
    power_cut_everywhere(Format::yaffs1_512);
}

TEST(YaffsScanPowerCut, Yaffs2InbandAndNorEveryOperation)
{
    for (Format f : {Format::yaffs2_inband, Format::nor}) {
        SCOPED_TRACE(format_name(f));
        power_cut_everywhere(f);
    }
}

} // namespace
