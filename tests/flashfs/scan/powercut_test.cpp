// Power cuts at every flash operation of a small workload: after each cut the device mounts,
// its counts agree with the blocks, every step synced before the cut is there byte for byte,
// and the step that was cut shows only its own old or new bytes.
#include <gtest/gtest.h>

#include "platform/kernel/fs/fs.h"
#include "tests/flashfs/scan/scan_fixture.h"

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
    // The tree after every synced step, from a run without cuts.
    std::vector<Tree> synced;
    {
        ScanDev d(f);
        ASSERT_EQ(d.mount(), 1);
        synced.push_back(describe_tree(&d.dev));
        for (int s = 0; s < n_steps; s++) {
            run_step(d, s);
            d.sync();
            synced.push_back(describe_tree(&d.dev));
        }
        ASSERT_EQ(d.remount(), 1);
        ASSERT_EQ(describe_tree(&d.dev), synced.back());
    }

    const flash_cut_effect effects[] = {FLASH_CUT_PARTIAL_PROGRAM, FLASH_CUT_DATA_NO_OOB,
                                        FLASH_CUT_ERASE_INTERRUPTED};
    int cuts = 0;
    for (u32 nth = 1;; nth++) {
        SCOPED_TRACE(nth);
        ScanDev d(f);
        ASSERT_EQ(d.mount(), 1);
        flash_power_cut_arm(d.chip, nth, effects[nth % 3]);
        int done = 0;
        while (done < n_steps && !d.chip->power_lost) {
            run_step(d, done);
            d.sync();
            if (!d.chip->power_lost)
                done++;
        }
        if (!d.chip->power_lost)
            break; // the whole workload ran before the nth operation
        cuts++;
        d.drop();
        ASSERT_EQ(flash_chip_reopen(d.chip), 0);

        ASSERT_EQ(d.mount(), 1);
        d.check_invariants();
        ASSERT_NO_FATAL_FAILURE(check_after_cut(describe_tree(&d.dev), synced[(size_t)done],
                                                synced[(size_t)done + 1]));

        // The device goes on working after the cut.
        yaffs_obj *extra = make_file(d.root(), "extra", pattern(16, 2 * d.dbpc()));
        ASSERT_NE(extra, nullptr);
        d.sync();
        Tree more = describe_tree(&d.dev);
        ASSERT_EQ(d.remount(), 1);
        ASSERT_EQ(describe_tree(&d.dev), more);
        d.check_invariants();
    }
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
