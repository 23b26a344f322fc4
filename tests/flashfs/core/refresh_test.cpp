// Block ages on yaffs2: the timed refresh and its schedule on the tick counter (across its wrap),
// the oldest dirty block, and the shrink-header rule; block infos are set up directly.
#include <gtest/gtest.h>

#include "platform/kernel/jiffies.h"
#include "platform/kernel/time.h"
#include "tests/flashfs/core/core_fixture.h"

namespace {

yaffs_block_info *bi(CoreDev &c, int block)
{
    return yaffs_get_block_info(&c.dev, block);
}

// A full block of the given age with `live` live pages.
void set_full(CoreDev &c, int block, u32 seq, int live)
{
    yaffs_block_info *b = bi(c, block);
    b->block_state = YAFFS_BLOCK_STATE_FULL;
    b->pages_in_use = live;
    b->seq_number = seq;
}

TEST(YaffsRefresh, PeriodArmingAndTheDueTestAcrossTheTickWrap)
{
    struct Case {
        int period;
        bool on;
    };
    for (const Case &k : {Case{10, true}, Case{9, false}}) {
        SCOPED_TRACE(k.period);
        CoreDev c;
        c.dev.param.refresh_period = k.period;
        set_full(c, 7, 0x1010, c.cpb());
        set_full(c, 3, 0x1020, c.cpb());
        set_full(c, 9, 0x1010, c.cpb());

        // The tick counter starts five minutes before its wrap, so the first due time lies
        // beyond it.
        u32 armed_at = jiffies;
        EXPECT_EQ(yaffs2_find_refresh_block(&c.dev), 0);
        EXPECT_EQ(c.dev.refresh_due, k.on ? armed_at + 42000 : 0u);
        if (k.on) {
            EXPECT_LT(c.dev.refresh_due, armed_at);
        }
        kx_clock_advance_jiffies(41999 - (jiffies - armed_at));
        EXPECT_EQ(yaffs2_find_refresh_block(&c.dev), 0);
        kx_clock_advance_jiffies(1);
        ASSERT_EQ(jiffies, armed_at + 42000);
        // The oldest full block; the lower block number among equals.
        EXPECT_EQ(yaffs2_find_refresh_block(&c.dev), k.on ? 7 : 0);
        EXPECT_EQ(c.dev.refresh_count, k.on ? 1u : 0u);
        if (k.on) {
            EXPECT_EQ(c.dev.refresh_due, jiffies + 10u * 360000u / 4u);
        }
    }
}

TEST(YaffsRefresh, NextDueTimeSpreadsThePeriodOverTheFullBlocks)
{
    struct Case {
        int n_full;
        u32 wait;
    };
    for (const Case &k : {Case{99, 1800000}, Case{0, 500u * 360000u}}) {
        SCOPED_TRACE(k.n_full);
        CoreDev c;
        c.dev.param.refresh_period = 500;
        for (int i = 0; i < k.n_full; i++)
            set_full(c, 10 + i, 0x2000 + (u32)i, c.cpb());
        c.dev.refresh_due = jiffies;
        EXPECT_EQ(yaffs2_find_refresh_block(&c.dev), k.n_full ? 10 : 0);
        EXPECT_EQ(c.dev.refresh_count, 1u);
        EXPECT_EQ(c.dev.refresh_due - jiffies, k.wait);
    }
}

TEST(YaffsOldestDirty, FoundUpdatedAndForgotten)
{
    CoreDev c;
    c.dev.seq_number = 0x3000;
    set_full(c, 5, 0x1200, c.cpb() - 1);
    set_full(c, 6, 0x1100, c.cpb()); // older, but nothing in it is dirty
    set_full(c, 8, 0x1300, c.cpb() - 4);
    yaffs_calc_oldest_dirty_seq(&c.dev);
    EXPECT_EQ(c.dev.oldest_dirty_seq, 0x1200u);
    EXPECT_EQ(c.dev.oldest_dirty_block, 5u);

    // Known: a newer block does not replace it, an older one does.
    yaffs2_update_oldest_dirty_seq(&c.dev, 8, bi(c, 8));
    EXPECT_EQ(c.dev.oldest_dirty_block, 5u);
    yaffs2_update_oldest_dirty_seq(&c.dev, 6, bi(c, 6));
    EXPECT_EQ(c.dev.oldest_dirty_block, 6u);
    // Only that block's erase forgets it; unknown stays unknown on updates.
    yaffs2_clear_oldest_dirty_seq(&c.dev, bi(c, 5));
    EXPECT_EQ(c.dev.oldest_dirty_block, 6u);
    yaffs2_clear_oldest_dirty_seq(&c.dev, bi(c, 6));
    EXPECT_EQ(c.dev.oldest_dirty_seq, 0u);
    yaffs2_update_oldest_dirty_seq(&c.dev, 5, bi(c, 5));
    EXPECT_EQ(c.dev.oldest_dirty_seq, 0u);

    // yaffs1 keeps no ages.
    CoreOptions o;
    o.yaffs2 = false;
    CoreDev y1(o);
    set_full(y1, 5, 0x1200, y1.cpb() - 1);
    yaffs_calc_oldest_dirty_seq(&y1.dev);
    EXPECT_EQ(y1.dev.oldest_dirty_block, 0u);
    bi(y1, 5)->has_shrink_hdr = 1;
    EXPECT_EQ(yaffs_block_ok_for_gc(&y1.dev, bi(y1, 5)), 1);
    y1.dev.param.refresh_period = 500;
    y1.dev.refresh_due = jiffies;
    EXPECT_EQ(yaffs2_find_refresh_block(&y1.dev), 0);
}

TEST(YaffsOldestDirty, ShrinkHeaderWaitsForOlderDirtyBlocks)
{
    CoreDev c;
    c.dev.seq_number = 0x3000;
    c.dev.param.refresh_period = 500;
    set_full(c, 4, 0x1400, c.cpb()); // shrink header, newer than the dirty block
    bi(c, 4)->has_shrink_hdr = 1;
    set_full(c, 9, 0x1300, c.cpb() - 2);
    set_full(c, 12, 0x1500, c.cpb());

    EXPECT_EQ(yaffs_block_ok_for_gc(&c.dev, bi(c, 4)), 0);
    EXPECT_EQ(yaffs_block_ok_for_gc(&c.dev, bi(c, 12)), 1);
    // The refresh counts only blocks it may take: 1 + blocks 9 and 12.
    c.dev.refresh_due = jiffies;
    EXPECT_EQ(yaffs2_find_refresh_block(&c.dev), 9);
    EXPECT_EQ(c.dev.refresh_due - jiffies, 500u * 360000u / 3u);

    // The older dirty block is gone; now the shrink header's block is the oldest dirty one.
    yaffs2_clear_oldest_dirty_seq(&c.dev, bi(c, 9));
    bi(c, 9)->block_state = YAFFS_BLOCK_STATE_EMPTY;
    bi(c, 9)->seq_number = 0;
    bi(c, 4)->pages_in_use = c.cpb() - 1;
    EXPECT_EQ(yaffs_block_ok_for_gc(&c.dev, bi(c, 4)), 1);
    c.dev.refresh_due = jiffies;
    EXPECT_EQ(yaffs2_find_refresh_block(&c.dev), 4);
}

} // namespace
