// Power cuts at every flash operation of a workload: the next mount succeeds, everything synced
// before the cut reads back exactly, and the tree can be walked.
#include "tests/flashfs/vfs/vfs_fixture.h"

namespace {

const int kSteps = 4;

std::string step_file(int i) { return "/mnt/f" + std::to_string(i); }
std::string step_data(int i) { return pattern(1500 + (size_t)i * 2300, (unsigned)i + 20); }

// Runs the workload; returns the last step whose sync finished before the power went.
int workload(flash_chip *chip)
{
    int synced = -1;
    for (int i = 0; i < kSteps; i++) {
        kx_vfs_write_file(step_file(i).c_str(), step_data(i).data(), step_data(i).size());
        if (i == 1) {
            kx_vfs_mkdir("/mnt/d", 0755);
            kx_vfs_symlink("../f0", "/mnt/d/link");
            kx_vfs_rename("/mnt/f1", "/mnt/f1.tmp"); // not synced yet: may be either name
            kx_vfs_rename("/mnt/f1.tmp", "/mnt/f1");
        }
        if (i == 2)
            // A synced file's header rewritten: the old one stands until the new one is whole.
            kx_vfs_truncate("/mnt/f1", (loff_t)step_data(1).size());
        kx_vfs_sync();
        if (!chip->power_lost)
            synced = i;
    }
    return synced;
}

u64 ops(const flash_chip *chip)
{
    const flash_counters &c = chip->counters;
    return c.page_reads + c.oob_reads + c.programs + c.erases;
}

struct Case {
    const char *name;
    Geo geo;
    const char *type;
    const char *opts;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class YaffsPowerCut : public ::testing::TestWithParam<Case> {};

TEST_P(YaffsPowerCut, EveryCutLeavesAMountableConsistentImage)
{
    const Case &c = GetParam();
    u64 total;
    {
        MountedFlash fl(c.geo, 2);
        ASSERT_EQ(fl.mount(c.type, c.opts), 0);
        flash_counters_reset(fl.chip);
        ASSERT_EQ(workload(fl.chip), kSteps - 1);
        total = ops(fl.chip);
    }
    ASSERT_GT(total, 20u);
    const flash_cut_effect effects[] = {FLASH_CUT_PARTIAL_PROGRAM, FLASH_CUT_DATA_NO_OOB,
                                        FLASH_CUT_ERASE_INTERRUPTED, FLASH_CUT_NONE};
    for (u64 n = 1; n <= total; n++) {
        SCOPED_TRACE("cut at operation " + std::to_string(n));
        MountedFlash fl(c.geo, 2);
        ASSERT_EQ(fl.mount(c.type, c.opts), 0);
        flash_power_cut_arm(fl.chip, (u32)n, effects[n % 4]);
        int synced = workload(fl.chip);
        fl.umount();
        ASSERT_EQ(flash_chip_reopen(fl.chip), 0);
        ASSERT_EQ(fl.mount(c.type, c.opts), 0);
        for (int i = 0; i <= synced; i++)
            ASSERT_EQ(read_file(step_file(i)), step_data(i)) << step_file(i);
        describe_tree("/mnt"); // every object can be reached and read
        if (synced >= 1) {
            char target[16] = {};
            EXPECT_EQ(kx_vfs_readlink("/mnt/d/link", target, sizeof(target)), 5);
        }
        // Still writable after the cut.
        write_file("/mnt/after", "ok");
        ASSERT_EQ(fl.umount(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, YaffsPowerCut,
    ::testing::Values(Case{"nand_hamming", Geo::nand_2k, "yaffs2", nullptr},
                      Case{"nand_inband", Geo::nand_2k, "yaffs2", "inband-tags"},
                      Case{"yaffs1_512", Geo::nand_512, "yaffs", nullptr},
                      Case{"nor", Geo::nor, "yaffs2", nullptr}),
    [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

} // namespace

namespace {

// A file grown by truncate has no chunk at its end: its size lives in its header alone. A cut
// inside a rename over another file leaves the shadowing mark for the recovery to settle, and
// the header the recovery writes then must keep the grown size.
TEST(YaffsPowerCut, RenameOverAFileKeepsTheSizeOfAGrownFile)
{
    const std::string data = pattern(3000, 7);
    bool cut = true;
    for (u32 n = 1; cut; n++) {
        SCOPED_TRACE("cut at operation " + std::to_string(n));
        MountedFlash fl(Geo::nand_512, 1);
        ASSERT_EQ(fl.mount("yaffs"), 0);
        write_file("/mnt/a", data);
        ASSERT_EQ(kx_vfs_truncate("/mnt/a", 6000), 0);
        write_file("/mnt/b", "old");
        ASSERT_EQ(kx_vfs_sync(), 0);
        flash_power_cut_arm(fl.chip, n, FLASH_CUT_NONE);
        kx_vfs_rename("/mnt/a", "/mnt/b");
        kx_vfs_sync();
        cut = fl.chip->power_lost;
        fl.umount();
        ASSERT_EQ(flash_chip_reopen(fl.chip), 0);
        ASSERT_EQ(fl.mount("yaffs"), 0);
        struct kstat st;
        const char *grown = kx_vfs_stat("/mnt/a", &st) ? "/mnt/b" : "/mnt/a";
        ASSERT_EQ(read_file(grown), data + std::string(3000, '\0')) << grown;
        ASSERT_EQ(fl.umount(), 0);
    }
}

} // namespace
