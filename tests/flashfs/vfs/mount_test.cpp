// Mounting: option parsing, the format and inband choice with the parameter block it fills, the
// mount errors, mount numbers, read-only mounts and remount, and statfs figures.
#include <cstring>

#include "platform/kernel/fs/blkdev.h"
#include "tests/flashfs/vfs/vfs_fixture.h"
#include "tests/support/log_capture.h"

namespace {

// Each row is compared over the whole option block, so a name that sets one field too many fails
// just as one that sets none. A bad name does not undo the ones before it: "no-cache," returns 1
// with no_cache already set.
TEST(YaffsOptions, ParsesTheTwelveNamesAndRejectsTheRest)
{
    struct Case {
        const char *text;
        int result;
        yaffs_options want;
    };
    // Fields: inband, skip rd, skip wr, no_cache, ecc on, ecc ovr, lazy, lazy ovr, lnf, lnf ovr,
    // disable summary.
    const Case cases[] = {
        {"", 0, {}},
        {"inband-tags", 0, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"no-checkpoint", 0, {0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {",,no-checkpoint-read,,no-cache", 0, {0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"tags-ecc-off,tags-ecc-on", 0, {0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0}},
        {"tags-ecc-off", 0, {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}},
        {"lazy-loading-on,empty-lost-and-found-off", 0, {0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0}},
        {"disable-summary,no-checkpoint-write", 0, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"no-cache,", 1, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"No-cache", 1, {}},
    };
    // Every row starts from a zeroed block, which keeps one row's flags out of the next. Empty
    // names at the front or between commas are skipped, as in ",,no-checkpoint-read,,no-cache",
    // while a comma at the very end leaves an empty name that is refused.
    for (const Case &c : cases) {
        yaffs_options o = {};
        EXPECT_EQ(yaffs_parse_options(&o, c.text), c.result) << c.text;
        EXPECT_EQ(memcmp(&o, &c.want, sizeof(o)), 0) << c.text;
    }
    yaffs_options o = {};
    EXPECT_EQ(yaffs_parse_options(&o, nullptr), 0);
    log_reset();
    EXPECT_EQ(yaffs_parse_options(&o, "no-cache,"), 1);
    EXPECT_TRUE(log_contains("yaffs: Bad mount option \"\"\n"));
    // Cut to 30 characters before the comparison.
    EXPECT_EQ(yaffs_parse_options(&o, "no-checkpoint-read-and-a-lot-more-of-it"), 1);
    // "no-checkpoint-read" is a valid name of 18 characters, and "-and-a-lot-m" adds 12 to reach
    // the 30. The refusal shows that a valid name at the front of a longer word does not count as
    // a match.
    EXPECT_TRUE(log_contains("yaffs: Bad mount option \"no-checkpoint-read-and-a-lot-m\"\n"));
}

// type and opts go into the mount; the fields from is_yaffs2 to no_tags_ecc are what the parameter
// block must hold afterwards.
struct ChoiceCase {
    // Becomes the suffix of the gtest name, so it must be unique and made of letters, digits and
    // underscores.
    const char *name;
    Geo geo;
    const char *type;
    const char *opts;
    int is_yaffs2;
    int inband;
    u32 chunk_bytes;
    u32 chunks_per_block;
    u32 reserved;
    int no_tags_ecc;
    // Null when the row expects no particular message; the log check is then skipped.
    const char *log;
};

// Found by gtest through argument-dependent lookup, so it has to stay in the namespace of
// ChoiceCase. Without it a failure would print the raw bytes of the row.
void PrintTo(const ChoiceCase &c, std::ostream *os) { *os << c.name; }

class YaffsVersionChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(YaffsVersionChoice, FillsTheParameterBlock)
{
    const ChoiceCase &c = GetParam();
    MountedFlash fl(c.geo);
    // Cleared once the flash is set up, so that a matching line can only come from the mount.
    log_reset();
    ASSERT_EQ(fl.mount(c.type, c.opts), 0);
    yaffs_dev *dev = fl.dev();
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(dev->param.is_yaffs2, c.is_yaffs2);
    EXPECT_EQ(dev->param.inband_tags, c.inband);
    EXPECT_EQ(dev->param.total_bytes_per_chunk, c.chunk_bytes);
    EXPECT_EQ(dev->param.chunks_per_block, c.chunks_per_block);
    EXPECT_EQ(dev->param.n_reserved_blocks, c.reserved);
    EXPECT_EQ(dev->param.no_tags_ecc, c.no_tags_ecc);
    if (c.log) {
        EXPECT_TRUE(log_contains(c.log)) << c.log;
    }
}

// The type name is a preference that the geometry can override: "yaffs" on 2048-byte pages gives
// is_yaffs2 1, and "yaffs2" on 512-byte pages gives 0 unless inband-tags is asked for. A tight
// spare area turns inband tags on without the option. On NOR no_tags_ecc stays 1 even though
// tags-ecc-on was passed.
INSTANTIATE_TEST_SUITE_P(
    Geometries, YaffsVersionChoice,
    ::testing::Values(
        ChoiceCase{"yaffs_on_2k", Geo::nand_2k, "yaffs", nullptr, 1, 0, 2048, 64, 5, 0,
                   "yaffs: auto selecting yaffs2\n"},
        ChoiceCase{"yaffs2_on_512", Geo::nand_512, "yaffs2", nullptr, 0, 0, 512, 32, 5, 0,
                   "yaffs: auto selecting yaffs1\n"},
        ChoiceCase{"yaffs2_on_512_inband", Geo::nand_512, "yaffs2", "inband-tags", 1, 1, 512,
                   32, 5, 0, nullptr},
        ChoiceCase{"tight_oob_inband", Geo::nand_2k_tight, "yaffs2", nullptr, 1, 1, 2048, 64, 5,
                   0, nullptr},
        ChoiceCase{"tags_ecc_off", Geo::nand_2k, "yaffs2", "tags-ecc-off", 1, 0, 2048, 64, 5, 1,
                   nullptr},
        ChoiceCase{"nor", Geo::nor, "yaffs2", "tags-ecc-on", 1, 0, 1024, 63, 2, 1, nullptr}),
    [](const ::testing::TestParamInfo<ChoiceCase> &i) { return std::string(i.param.name); });

TEST(YaffsMount, NorSkipsCheckpointsAndSummariesBelow32MiB)
{
    MountedFlash fl(Geo::nor, 4);
    ASSERT_EQ(fl.mount(), 0);
    yaffs_dev *dev = fl.dev();
    // No options were passed, so these flags come from what the mount chose for this device.
    EXPECT_EQ(dev->param.skip_checkpt_rd, 1);
    EXPECT_EQ(dev->param.skip_checkpt_wr, 1);
    EXPECT_EQ(dev->param.refresh_period, 2160);
    EXPECT_EQ(dev->param.disable_summary, 1);
    // Blocks count from 0: 4 MiB in 64 blocks of 64 KiB ends at block 63.
    EXPECT_EQ(dev->param.end_block, 63u);
}

TEST(YaffsMount, ErrorsFailWithTheirMessages)
{
    {
        MountedFlash fl(Geo::nand_2k);
        fl.mtd->type = MTD_RAM;
        log_reset();
        EXPECT_EQ(fl.mount(), -EINVAL);
        EXPECT_TRUE(log_contains("yaffs: yaffs: MTD device is not NAND/NOR it's type 1\n"));
        fl.mtd->type = MTD_NANDFLASH;
        EXPECT_EQ(fl.mtd->usecount, 0); // released again
        EXPECT_EQ(fl.mount("yaffs2", "bogus"), -EINVAL);
        EXPECT_TRUE(log_contains("yaffs: Bad mount option \"bogus\"\n"));
        // Mounting the same device after two failures shows that neither left anything behind that
        // blocks a later mount.
        EXPECT_EQ(fl.mount(), 0);
    }
    {
        MountedFlash fl(Geo::nand_512);
        fl.mtd->oobsize = 8;
        log_reset();
        EXPECT_EQ(fl.mount("yaffs"), -EINVAL);
        EXPECT_TRUE(log_contains("yaffs: MTD device does not support have the right page sizes\n"));
        fl.mtd->oobsize = 16;
    }
    // No MTD device behind the minor, and a block device that is not an MTD one.
    EXPECT_EQ(kx_vfs_mount("yaffs2", "/dev/mtdblock17", "/mnt", 0, nullptr), -ENXIO);
    // The node has to exist, or the mount would fail on the path lookup before it reached the
    // check of the device's kind.
    ASSERT_EQ(kx_vfs_mknod("/dev/sda", S_IFBLK | 0600, MKDEV(8, 0)), 0);
    EXPECT_EQ(kx_vfs_mount("yaffs2", "/dev/sda", "/mnt", 0, nullptr), -EINVAL);
}

TEST(YaffsMount, MountIdsAreTheSmallestFree)
{
    MountedFlash a(Geo::nand_2k, 0, "/m1");
    MountedFlash b(Geo::nand_2k, 0, "/m2");
    MountedFlash c(Geo::nand_2k, 0, "/m3");
    ASSERT_EQ(a.mount(), 0);
    ASSERT_EQ(b.mount(), 0);
    EXPECT_EQ(yaffs_dev_to_lc(a.dev())->mount_id, 1);
    EXPECT_EQ(yaffs_dev_to_lc(b.dev())->mount_id, 2);
    EXPECT_STREQ(yaffs_dev_to_lc(b.dev())->bg_thread->comm, "yaffs-bg-2");
    // Gives back id 1 while id 2 is still taken. A plain counter would hand the next mount 3; the
    // smallest free id is 1.
    ASSERT_EQ(a.umount(), 0);
    ASSERT_EQ(c.mount(), 0);
    EXPECT_EQ(yaffs_dev_to_lc(c.dev())->mount_id, 1);
}

TEST(YaffsMount, ReadOnlyMountAndRemount)
{
    MountedFlash fl(Geo::nand_2k);
    ASSERT_EQ(fl.mount("yaffs2", nullptr, MS_RDONLY), 0);
    // The remounts below change this device in place, so the pointer stays good until the unmount
    // and must not be used after it.
    yaffs_dev *dev = fl.dev();
    EXPECT_EQ(dev->read_only, 1);
    EXPECT_EQ(yaffs_dev_to_lc(dev)->bg_thread, nullptr);
    EXPECT_EQ(dev->param.deferred_dir_update, 0);
    EXPECT_EQ(kx_vfs_mkdir("/mnt/x", 0755), -EROFS);

    ASSERT_EQ(kx_vfs_mount(nullptr, nullptr, "/mnt", MS_REMOUNT, nullptr), 0);
    EXPECT_EQ(dev->read_only, 0);
    EXPECT_NE(yaffs_dev_to_lc(dev)->bg_thread, nullptr);
    // The remount starts the background thread but leaves this flag as the read-only mount set it.
    EXPECT_EQ(dev->param.deferred_dir_update, 0);
    write_file("/mnt/f", "data");

    ASSERT_EQ(kx_vfs_mount(nullptr, nullptr, "/mnt", MS_REMOUNT | MS_RDONLY, nullptr), 0);
    EXPECT_EQ(dev->read_only, 1);
    EXPECT_EQ(yaffs_dev_to_lc(dev)->bg_thread, nullptr);
    EXPECT_EQ(yaffs_dev_to_lc(dev)->dirty, 0); // the sync of the remount flushed it
    // Unmounting and mounting again makes the final read depend on what reached the flash, not on
    // cached pages.
    ASSERT_EQ(fl.umount(), 0);
    ASSERT_EQ(fl.mount(), 0);
    EXPECT_EQ(read_file("/mnt/f"), "data");
}

TEST(YaffsMount, UnwritableMtdMountsReadOnly)
{
    MountedFlash fl(Geo::nand_2k);
    // Cleared before the mount, which still succeeds but comes up read-only. A later remount that
    // asks for writing also returns 0 and changes nothing.
    fl.mtd->flags &= ~MTD_WRITEABLE;
    log_reset();
    ASSERT_EQ(fl.mount(), 0);
    EXPECT_TRUE(log_contains("yaffs: mtd is read only, setting superblock read only\n"));
    EXPECT_EQ(fl.dev()->read_only, 1);
    ASSERT_EQ(kx_vfs_mount(nullptr, nullptr, "/mnt", MS_REMOUNT, nullptr), 0);
    EXPECT_TRUE(log_contains("yaffs: mtd is read only, setting superblock read only"));
    EXPECT_EQ(fl.dev()->read_only, 1);
    ASSERT_EQ(fl.umount(), 0);
    fl.mtd->flags |= MTD_WRITEABLE;
}

TEST(YaffsStatfs, FiguresByChunkSize)
{
    {
        MountedFlash fl(Geo::nand_2k, 4); // 32 blocks of 64 chunks of 2048 bytes
        ASSERT_EQ(fl.mount(), 0);
        struct kstatfs st = {};
        ASSERT_EQ(kx_vfs_statfs("/mnt", &st), 0);
        EXPECT_EQ((u32)st.f_type, YAFFS_MAGIC);
        EXPECT_EQ(st.f_bsize, 4096);
        EXPECT_EQ(st.f_namelen, 255);
        // The unit is 4096 bytes whatever the chunk size: 32 * 64 = 2048 chunks, two to a unit,
        // make 1024.
        EXPECT_EQ(st.f_blocks, 32u * 64 / 2);
        EXPECT_EQ(st.f_bfree, (u64)yaffs_get_n_free_chunks(fl.dev()) / 2);
        EXPECT_EQ(st.f_bavail, st.f_bfree);
        EXPECT_EQ(st.f_files, 0u);
    }
    {
        MountedFlash fl(Geo::nand_2k, 4);
        ASSERT_EQ(fl.mount("yaffs2", "inband-tags"), 0); // 2032 data bytes per chunk
        struct kstatfs st = {};
        ASSERT_EQ(kx_vfs_statfs("/mnt", &st), 0);
        // Inband tags take 16 of each 2048 bytes. 2048 chunks * 2032 / 4096 = 1016, against 1024
        // with the tags in the spare area. Multiplying before dividing keeps the remainder from
        // being lost per chunk.
        EXPECT_EQ(st.f_blocks, 32ull * 64 * 2032 / 4096);
        EXPECT_EQ(st.f_bfree, (u64)yaffs_get_n_free_chunks(fl.dev()) * 2032 / 4096);
    }
    {
        MountedFlash fl(Geo::mlc_4k, 16); // 4096-byte chunks: one block per chunk
        ASSERT_EQ(fl.mount(), 0);
        struct kstatfs st = {};
        ASSERT_EQ(kx_vfs_statfs("/mnt", &st), 0);
        EXPECT_EQ(st.f_blocks, 32u * 128);
    }
}

TEST(YaffsMount, FullDeviceGivesEnospcAndKeepsWhatWasWritten)
{
    MountedFlash fl(Geo::nand_2k, 2);
    ASSERT_EQ(fl.mount(), 0);
    write_file("/mnt/keep", pattern(3000, 9));
    struct file *f = kx_vfs_open("/mnt/fill", O_WRONLY | O_CREAT, 0644);
    ASSERT_FALSE(IS_ERR(f));
    std::string chunk = pattern(4096, 4);
    ssize_t n = 0;
    // The bound is a guard against a loop that never ends: 2000 writes of 4096 bytes are almost
    // four times the 2 MiB device, so the space must run out first. If it did not, n would still
    // be 4096 and the check below would fail.
    for (int i = 0; i < 2000 && n >= 0; i++)
        n = kx_vfs_write(f, chunk.data(), chunk.size());
    EXPECT_EQ(n, -ENOSPC);
    kx_vfs_close(f);
    EXPECT_LE(yaffs_get_n_free_chunks(fl.dev()), 21);
    ASSERT_EQ(kx_vfs_sync(), 0);
    ASSERT_EQ(fl.umount(), 0);
    ASSERT_EQ(fl.mount(), 0);
    EXPECT_EQ(read_file("/mnt/keep"), pattern(3000, 9));
    // Deleting has to work on a device with no room for new data, since it is the way to get room
    // back for the write that follows.
    ASSERT_EQ(kx_vfs_unlink("/mnt/fill"), 0);
    write_file("/mnt/again", "room again");
}

} // namespace
