// Power cuts at every flash operation of a workload that writes a checkpoint after each synced
// step and remounts from it between steps: after each cut the device mounts with what was
// synced, and a mount from whatever checkpoint survived gives the state a scan gives.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "flashfs/yaffs_checkpt.h"
#include "platform/kernel/fs/fs.h"
#include "tests/flashfs/scan/scan_fixture.h"

namespace {

constexpr int n_steps = 7;

// Enough blocks for checkpoints, few enough to cut everywhere. NOR mounts neither read nor write
// checkpoints; their power cuts are those of the scan.
ScanDev *checkpt_dev(Format f)
{
    return new ScanDev(f, 13);
}

void run_step(ScanDev &d, int step)
{
    int n = d.dbpc();
    yaffs_obj *root = d.root();
    yaffs_obj *dir = yaffs_find_by_name(root, "d");
    switch (step) {
    case 0:
        dir = yaffs_create_dir(root, "d", S_IFDIR | 0755, 0, 0);
        if (dir)
            make_file(dir, "f1", pattern(21, 2 * n + n / 2));
        break;
    case 1:
        if (yaffs_obj *f1 = dir ? yaffs_find_by_name(dir, "f1") : nullptr)
            yaffs_link_obj(root, "link", f1);
        yaffs_create_symlink(root, "sym", S_IFLNK | 0777, 0, 0, "d/f1");
        break;
    case 2:
        // Over several level-0 tnodes, and deep.
        if (yaffs_obj *f = make_file(root, "sparse", pattern(22, 40 * n))) {
            std::string tail = pattern(23, n);
            yaffs_wr_file(f, (const u8 *)tail.data(), (s64)200 * n, (int)tail.size(), 0);
        }
        break;
    case 3:
        make_file(root, "big", pattern(24, (d.cpb() + 6) * n));
        break;
    case 4:
        yaffs_unlinker(root, "big");
        yaffs_unlinker(root, "link");
        break;
    case 5:
        if (dir)
            yaffs_rename_obj(dir, "f1", root, "moved");
        if (yaffs_obj *f = yaffs_find_by_name(root, "sparse"))
            yaffs_resize_file(f, 3 * n + 1);
        break;
    case 6:
        if (dir)
            make_file(dir, "f3", pattern(25, 3 * n));
        break;
    }
}

// Sync, checkpoint, and every other step an unmount and a mount from the checkpoint.
void finish_step(ScanDev &d, int step)
{
    d.sync();
    yaffs2_checkpt_save(&d.dev);
    if (step % 2 == 1) {
        d.drop();
        mount_checkpt(d, false);
    }
}

void power_cut_everywhere(Format f)
{
    std::vector<Tree> synced;
    int restores = 0;
    {
        std::unique_ptr<ScanDev> d(checkpt_dev(f));
        ASSERT_EQ(d->mount(), 1);
        synced.push_back(describe_tree(&d->dev));
        for (int s = 0; s < n_steps; s++) {
            run_step(*d, s);
            finish_step(*d, s);
            ASSERT_TRUE(d->mounted);
            restores += d->dev.is_checkpointed;
            synced.push_back(describe_tree(&d->dev));
        }
    }
    // The workload does mount from its checkpoints.
    ASSERT_GT(restores, 0);

    const flash_cut_effect effects[] = {FLASH_CUT_PARTIAL_PROGRAM, FLASH_CUT_DATA_NO_OOB,
                                        FLASH_CUT_ERASE_INTERRUPTED};
    int cuts = 0;
    int restored_after_cut = 0;
    for (u32 nth = 1;; nth++) {
        SCOPED_TRACE(nth);
        std::unique_ptr<ScanDev> d(checkpt_dev(f));
        ASSERT_EQ(d->mount(), 1);
        flash_power_cut_arm(d->chip, nth, effects[nth % 3]);
        int done = 0;
        while (done < n_steps && !d->chip->power_lost) {
            run_step(*d, done);
            finish_step(*d, done);
            if (!d->chip->power_lost)
                done++;
        }
        if (!d->chip->power_lost)
            break;
        cuts++;
        d->drop();
        ASSERT_EQ(flash_chip_reopen(d->chip), 0);

        ASSERT_EQ(mount_checkpt(*d, false), 1);
        restored_after_cut += d->dev.is_checkpointed;
        d->check_invariants();
        Tree got = describe_tree(&d->dev);
        ASSERT_NO_FATAL_FAILURE(
            check_after_cut(got, synced[(size_t)done], synced[(size_t)done + 1]));
        // A scan of the same image finds the same.
        d->drop();
        ASSERT_EQ(mount_checkpt(*d, true), 1);
        ASSERT_EQ(describe_tree(&d->dev), got);

        // The device goes on working and checkpointing.
        for (int round = 0; round < 2; round++) {
            const char *name = round ? "extra1" : "extra0";
            ASSERT_NE(make_file(d->root(), name, pattern(26, 2 * d->dbpc())), nullptr);
            d->sync();
            Tree more = describe_tree(&d->dev);
            ASSERT_EQ(yaffs2_checkpt_save(&d->dev), 1);
            d->drop();
            ASSERT_EQ(mount_checkpt(*d, false), 1);
            ASSERT_EQ(d->dev.is_checkpointed, 1);
            ASSERT_EQ(describe_tree(&d->dev), more);
            d->check_invariants();
        }
    }
    EXPECT_GT(cuts, 50);
    EXPECT_GT(restored_after_cut, 0);
}

TEST(YaffsCheckptPowerCut, Yaffs2EveryOperation)
{
    power_cut_everywhere(Format::yaffs2_oob);
}

TEST(YaffsCheckptPowerCut, Yaffs2InbandEveryOperation)
{
    power_cut_everywhere(Format::yaffs2_inband);
}

} // namespace
