// Checkpoints through mounts: unmount, a sync when the module parameter asks for one, and a
// read-only remount write one; the mount options that turn reading or writing off take effect.
#include <gtest/gtest.h>

#include "platform/kernel/fs/fs.h"
#include "tests/flashfs/vfs/vfs_fixture.h"

namespace {

int checkpt_blocks(yaffs_dev *dev)
{
    int n = 0;
    for (int b = dev->internal_start_block; b <= dev->internal_end_block; b++)
        n += yaffs_get_block_info(dev, b)->block_state == YAFFS_BLOCK_STATE_CHECKPOINT;
    return n;
}

TEST(YaffsCheckptMount, OptionsTurnReadingAndWritingOff)
{
    register_yaffs();
    struct Case {
        const char *opts;
        bool restored;
    };
    const Case cases[] = {
        {nullptr, true},
        {"no-checkpoint-write", false},
        {"no-checkpoint-read", false},
        {"no-checkpoint", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opts ? c.opts : "(none)");
        MountedFlash m(Geo::nand_2k, 16);
        ASSERT_EQ(m.mount("yaffs2", c.opts), 0);
        write_file("/mnt/kept", pattern(5000, 3));
        ASSERT_EQ(m.umount(), 0);
        ASSERT_EQ(m.mount("yaffs2", c.opts), 0);
        EXPECT_EQ(m.dev()->is_checkpointed, c.restored);
        EXPECT_EQ(read_file("/mnt/kept"), pattern(5000, 3));
        // A checkpoint that was not read is erased at once.
        EXPECT_EQ(checkpt_blocks(m.dev()) > 0, c.restored);
        ASSERT_EQ(m.umount(), 0);
    }
}

TEST(YaffsCheckptMount, SyncAndReadOnlyRemountWriteOne)
{
    register_yaffs();
    MountedFlash m(Geo::nand_2k, 16);
    ASSERT_EQ(m.mount(), 0);
    write_file("/mnt/a", pattern(3000, 1));
    kx_vfs_sync();
    EXPECT_EQ(m.dev()->is_checkpointed, 0); // the parameter asks for none
    yaffs_auto_checkpoint = 1;
    kx_vfs_sync();
    EXPECT_EQ(m.dev()->is_checkpointed, 1);
    write_file("/mnt/b", pattern(3000, 2));
    EXPECT_EQ(m.dev()->is_checkpointed, 0);
    EXPECT_EQ(checkpt_blocks(m.dev()), 0);
    yaffs_auto_checkpoint = 0;
    ASSERT_EQ(kx_vfs_mount("yaffs2", m.dev_path.c_str(), "/mnt", MS_REMOUNT | MS_RDONLY, nullptr),
              0);
    EXPECT_EQ(m.dev()->is_checkpointed, 1);
    ASSERT_EQ(m.umount(), 0);
    ASSERT_EQ(m.mount(), 0);
    EXPECT_EQ(m.dev()->is_checkpointed, 1);
    EXPECT_EQ(read_file("/mnt/b"), pattern(3000, 2));
}

} // namespace
