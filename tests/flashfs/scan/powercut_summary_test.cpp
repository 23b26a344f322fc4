// Power cuts with block summaries on: blocks filled to their summary, a block left half full by
// a clean unmount and continued (or closed early, with inband tags) after the mount.
#include <gtest/gtest.h>

#include "platform/kernel/fs/fs.h"
#include "tests/flashfs/scan/powercut_fixture.h"

namespace {

void half_fill_and_remount(ScanDev &d)
{
    make_file(d.root(), "pre", pattern(20, 3 * d.dbpc()));
    ASSERT_EQ(d.remount(), 1);
    ASSERT_NE(d.dev.sum_tags, nullptr);
}

void run_step(ScanDev &d, int step)
{
    int n = d.dbpc();
    yaffs_obj *root = d.root();
    switch (step) {
    case 0:
        make_file(root, "a", pattern(21, (d.cpb() + 3) * n));
        break;
    case 1:
        if (yaffs_obj *f = yaffs_find_by_name(root, "a")) {
            std::string patch = pattern(22, 2 * n);
            yaffs_wr_file(f, (const u8 *)patch.data(), n / 2, (int)patch.size(), 0);
        }
        break;
    case 2:
        yaffs_unlinker(root, "pre");
        break;
    case 3:
        make_file(root, "b", pattern(23, 4 * n));
        break;
    case 4:
        if (yaffs_obj *f = yaffs_find_by_name(root, "a"))
            yaffs_resize_file(f, n + 5);
        break;
    }
}

void sweep(Format f)
{
    PowerCutWorkload w;
    w.n_steps = 5;
    w.setup = half_fill_and_remount;
    w.run_step = run_step;
    int cuts = power_cut_sweep(
        [f] {
            auto d = std::make_unique<ScanDev>(f);
            d->summaries = 1;
            return d;
        },
        w);
    EXPECT_GT(cuts, 50);
}

TEST(YaffsSummaryPowerCut, Yaffs2EveryOperation)
{
    sweep(Format::yaffs2_oob);
}

TEST(YaffsSummaryPowerCut, InbandEveryOperation)
{
    sweep(Format::yaffs2_inband);
}

TEST(YaffsSummaryPowerCut, NorEveryOperation)
{
    sweep(Format::nor);
}

} // namespace
