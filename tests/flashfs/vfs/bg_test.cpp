// The background thread of a mount: its collection urgency, the pace of its passes on the virtual
// clock, the module parameter that idles it, the checkpointed device it leaves alone, and its end
// at unmount.
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "flashfs/yaffs_trace.h"
#include "platform/kernel/fs/fcntl.h"
#include "platform/kernel/time.h"
#include "tests/flashfs/vfs/vfs_fixture.h"
#include "tests/support/log_capture.h"

namespace {

// Virtual times (in jiffies) of the log records holding `text`, oldest first.
std::vector<u64> record_ticks(const char *text)
{
    std::vector<u64> out;
    for (const printk_record &r : log_records())
        if (strstr(r.text, text))
            out.push_back((r.ts_nsec + 5000000) / 10000000);
    return out;
}

bool dirty_dirs_queued(yaffs_dev *dev)
{
    yaffs_gross_lock(dev);
    bool queued = !list_empty(&dev->dirty_dirs);
    yaffs_gross_unlock(dev);
    return queued;
}

// Writes two files in turns (`a_share` of every four 4 KiB writes go to the first), then deletes
// the first: its chunks become free but stay scattered over blocks that keep the second's.
void scatter_free_space(int a_share, int writes)
{
    struct file *a = kx_vfs_open("/mnt/a", O_WRONLY | O_CREAT, 0644);
    struct file *b = kx_vfs_open("/mnt/b", O_WRONLY | O_CREAT, 0644);
    ASSERT_FALSE(IS_ERR(a));
    ASSERT_FALSE(IS_ERR(b));
    std::string page = pattern(4096, 7);
    for (int i = 0; i < writes; i++)
        ASSERT_EQ(kx_vfs_write(i % 4 < a_share ? a : b, page.data(), page.size()), 4096) << i;
    kx_vfs_close(a);
    kx_vfs_close(b);
    ASSERT_EQ(kx_vfs_unlink("/mnt/a"), 0);
}

struct BgParams {
    unsigned bg_enable = yaffs_bg_enable;
    unsigned gc_control = yaffs_gc_control;
    unsigned mask = yaffs_trace_mask;
    ~BgParams()
    {
        yaffs_bg_enable = bg_enable;
        yaffs_gc_control = gc_control;
        yaffs_trace_mask = mask;
    }
};

TEST(YaffsBackground, UrgencyFromErasedAndScatteredFreeChunks)
{
    struct Case {
        int bg_running;
        int erased_blocks;
        int free_chunks;
        int urgency;
    };
    const Case cases[] = {
        {1, 10, 2000, 1},  // F/4 = 500 < 640 <= F/2 = 1000
        {1, 0, 1000, 2},   // nothing erased, plenty scattered
        {1, 20, 1000, 0},  // more chunks in erased blocks than free chunks
        {1, 0, 127, 0},    // scattered below two blocks' worth
        {1, 0, 128, 2},
        {1, 4, 512, 1},    // E = 256: F/2 = 256 is not below it, F/4 = 128 is
        {1, 5, 512, 0},    // E = 320 > F/2
        {0, 0, 1000, 0},   // no thread meant to run
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.erased_blocks << " erased, " << c.free_chunks
                                        << " free, running " << c.bg_running);
        yaffs_linux_context lc = {};
        yaffs_dev dev = {};
        dev.os_context = &lc;
        dev.param.chunks_per_block = 64;
        lc.bg_running = c.bg_running;
        dev.n_erased_blocks = c.erased_blocks;
        dev.n_free_chunks = c.free_chunks;
        EXPECT_EQ(yaffs_bg_gc_urgency(&dev), c.urgency);
    }
}

// Each pass of background collection comes 60 ms, 110 ms or 2 s (plus the tick the timer adds)
// after the last, by the urgency it ran at. Collection is switched off so the state stays put.
TEST(YaffsBackground, CollectionPacedByUrgency)
{
    struct Case {
        int a_share;  // of four writes
        int urgency;
        u64 gap;      // jiffies between passes
    };
    const Case cases[] = {{0, 0, 201}, {2, 1, 12}, {3, 2, 7}};
    BgParams saved;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.urgency);
        MountedFlash fl(Geo::nand_2k, 4); // 32 blocks of 64 chunks
        ASSERT_EQ(fl.mount(), 0);
        yaffs_bg_enable = 0;
        yaffs_gc_control = 0;
        if (c.a_share)
            scatter_free_space(c.a_share, 800);
        ASSERT_EQ(yaffs_bg_gc_urgency(fl.dev()), c.urgency);

        yaffs_trace_mask = YAFFS_TRACE_MASK_DEFAULT | YAFFS_TRACE_BACKGROUND;
        log_reset();
        yaffs_bg_enable = 1;
        msleep(5000);
        char line[40];
        snprintf(line, sizeof(line), "yaffs: Background gc %d\n", c.urgency);
        std::vector<u64> ticks = record_ticks(line);
        EXPECT_EQ(ticks.size(), record_ticks("yaffs: Background gc").size());
        ASSERT_GE(ticks.size(), 2u);
        EXPECT_GE(ticks.size(), (size_t)(500 / c.gap));
        for (size_t i = 1; i < ticks.size(); i++)
            EXPECT_EQ(ticks[i] - ticks[i - 1], c.gap) << "pass " << i;
        yaffs_gc_control = 1;
        ASSERT_EQ(fl.umount(), 0);
    }
}

TEST(YaffsBackground, IdleWhileDisabledAndDirectoriesWrittenBackOnceEnabled)
{
    BgParams saved;
    MountedFlash fl(Geo::nand_2k);
    ASSERT_EQ(fl.mount(), 0);
    yaffs_dev *dev = fl.dev();
    ASSERT_EQ(dev->param.deferred_dir_update, 1);
    yaffs_bg_enable = 0;
    yaffs_trace_mask = YAFFS_TRACE_MASK_DEFAULT | YAFFS_TRACE_BACKGROUND;
    ASSERT_EQ(kx_vfs_mkdir("/mnt/d", 0755), 0);
    write_file("/mnt/d/f", "x");
    ASSERT_TRUE(dirty_dirs_queued(dev));

    log_reset();
    msleep(5000);
    EXPECT_TRUE(dirty_dirs_queued(dev));
    EXPECT_EQ(log_count("yaffs: Background gc"), 0);
    // Still awake about once a second, to notice the parameter.
    std::vector<u64> wakes = record_ticks("yaffs: yaffs_background\n");
    ASSERT_GE(wakes.size(), 4u);
    for (size_t i = 1; i < wakes.size(); i++)
        EXPECT_EQ(wakes[i] - wakes[i - 1], 101u);

    yaffs_bg_enable = 1;
    msleep(1100);
    EXPECT_FALSE(dirty_dirs_queued(dev));
    EXPECT_GE(log_count("yaffs: Background gc"), 1);
    ASSERT_EQ(fl.umount(), 0);
    ASSERT_EQ(fl.mount(), 0);
    EXPECT_EQ(read_file("/mnt/d/f"), "x");
}

// A device that matches its checkpoint is not collected; once the flag goes, collection resumes
// at the next directory-update time.
TEST(YaffsBackground, NoCollectionWhileCheckpointed)
{
    BgParams saved;
    MountedFlash fl(Geo::nand_2k);
    ASSERT_EQ(fl.mount(), 0);
    yaffs_dev *dev = fl.dev();
    yaffs_trace_mask = YAFFS_TRACE_MASK_DEFAULT | YAFFS_TRACE_BACKGROUND;
    yaffs_gross_lock(dev);
    dev->is_checkpointed = 1;
    yaffs_gross_unlock(dev);
    log_reset();
    msleep(5000);
    EXPECT_EQ(log_count("yaffs: Background gc"), 0);

    yaffs_gross_lock(dev);
    dev->is_checkpointed = 0;
    yaffs_gross_unlock(dev);
    msleep(1100);
    EXPECT_GE(log_count("yaffs: Background gc"), 1);
    ASSERT_EQ(fl.umount(), 0);
}

// Unmount stops the thread first: a pass that waits for the mount's lock finishes, and nothing of
// the thread runs once the unmount has said it shut down.
TEST(YaffsBackground, UnmountWaitsForAPassAndStopsTheThread)
{
    BgParams saved;
    MountedFlash fl(Geo::nand_2k);
    ASSERT_EQ(fl.mount(), 0);
    yaffs_dev *dev = fl.dev();
    yaffs_trace_mask = YAFFS_TRACE_MASK_DEFAULT | YAFFS_TRACE_BACKGROUND;
    msleep(300);
    ASSERT_EQ(kx_vfs_mkdir("/mnt/d", 0755), 0);
    write_file("/mnt/d/f", "kept");

    // The thread wakes for its next pass and blocks on the lock held here.
    yaffs_gross_lock(dev);
    log_reset();
    msleep(2100);
    std::atomic<int> umount_result{1};
    std::thread t([&] { umount_result = fl.umount(); });
    msleep(100);
    EXPECT_EQ(umount_result, 1); // still waiting for the thread
    yaffs_gross_unlock(dev);
    t.join();
    ASSERT_EQ(umount_result, 0);

    std::string log = log_text();
    size_t pass = log.find("yaffs: Background gc");
    size_t down = log.find("yaffs: yaffs background thread shut down\n");
    ASSERT_NE(pass, std::string::npos);
    ASSERT_NE(down, std::string::npos);
    EXPECT_LT(pass, down);
    EXPECT_EQ(log.find("yaffs: yaffs_background", down), std::string::npos);
    msleep(3000);
    EXPECT_EQ(log_text().find("yaffs: yaffs_background", down), std::string::npos);

    ASSERT_EQ(fl.mount(), 0);
    EXPECT_EQ(read_file("/mnt/d/f"), "kept");
}

} // namespace
