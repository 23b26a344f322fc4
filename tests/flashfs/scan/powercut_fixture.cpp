// The power-cut sweep over a workload of synced steps.
#include "tests/flashfs/scan/powercut_fixture.h"

#include <vector>

#include "platform/kernel/mtd/flash_mtd.h"

namespace {

// Once the power is gone nothing reaches the flash any more; collecting over failing reads
// would only make the rest of the step slow.
unsigned collect_while_powered(yaffs_dev *dev)
{
    return flash_mtd_chip((mtd_info *)dev->driver_context)->power_lost ? 0 : 1;
}

void start(ScanDev &d, const PowerCutWorkload &w)
{
    ASSERT_EQ(d.mount(), 1);
    if (w.setup) {
        w.setup(d);
        d.sync();
    }
}

} // namespace

int power_cut_sweep(const std::function<std::unique_ptr<ScanDev>()> &make_dev,
                    const PowerCutWorkload &w)
{
    // The tree after every synced step, from a run without cuts.
    std::vector<Tree> synced;
    {
        std::unique_ptr<ScanDev> d = make_dev();
        start(*d, w);
        if (testing::Test::HasFatalFailure())
            return 0;
        synced.push_back(describe_tree(&d->dev));
        for (int s = 0; s < w.n_steps; s++) {
            w.run_step(*d, s);
            d->sync();
            synced.push_back(describe_tree(&d->dev));
        }
        if (w.check_reference)
            w.check_reference(*d);
        EXPECT_EQ(d->remount(), 1);
        EXPECT_EQ(describe_tree(&d->dev), synced.back());
    }

    const flash_cut_effect effects[] = {FLASH_CUT_PARTIAL_PROGRAM, FLASH_CUT_DATA_NO_OOB,
                                        FLASH_CUT_ERASE_INTERRUPTED};
    int cuts = 0;
    for (u32 nth = w.first_cut;; nth += w.cut_stride) {
        SCOPED_TRACE(nth);
        std::unique_ptr<ScanDev> dp = make_dev();
        ScanDev &d = *dp;
        start(d, w);
        if (testing::Test::HasFatalFailure())
            return cuts;
        d.dev.param.gc_control_fn = collect_while_powered;
        flash_power_cut_arm(d.chip, nth, effects[nth % 3]);
        int done = 0;
        while (done < w.n_steps && !d.chip->power_lost) {
            w.run_step(d, done);
            d.sync();
            if (!d.chip->power_lost)
                done++;
        }
        if (!d.chip->power_lost)
            break; // the whole workload ran before the nth operation
        cuts++;
        d.drop();
        EXPECT_EQ(flash_chip_reopen(d.chip), 0);

        EXPECT_EQ(d.mount(), 1);
        if (!d.mounted)
            return cuts;
        d.check_invariants();
        EXPECT_NO_FATAL_FAILURE(check_after_cut(describe_tree(&d.dev), synced[(size_t)done],
                                                synced[(size_t)done + 1]));
        if (testing::Test::HasFailure())
            return cuts;

        // The device goes on working after the cut.
        yaffs_obj *extra = make_file(d.root(), "extra", pattern(16, 2 * d.dbpc()));
        EXPECT_NE(extra, nullptr);
        d.sync();
        Tree more = describe_tree(&d.dev);
        EXPECT_EQ(d.remount(), 1);
        EXPECT_EQ(describe_tree(&d.dev), more);
        d.check_invariants();
        if (testing::Test::HasFailure())
            return cuts;
    }
    return cuts;
}
