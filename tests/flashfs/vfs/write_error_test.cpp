// What a caller is told when a change cannot be made because the flash refuses writes (its power
// went): -EIO, not the errors of a full device.
#include "tests/flashfs/vfs/vfs_fixture.h"

namespace {

class YaffsWriteErrors : public ::testing::TestWithParam<FlashFormat> {};

long open_error(const char *path, int flags)
{
    struct file *f = kx_vfs_open(path, flags, 0644);
    if (IS_ERR(f))
        return PTR_ERR(f);
    return kx_vfs_close(f);
}

TEST_P(YaffsWriteErrors, AFlashThatRefusesWritesGivesEio)
{
    const FlashFormat &fmt = GetParam();
    MountedFlash fl(fmt.geo);
    ASSERT_EQ(fl.mount(fmt.type, fmt.opts), 0);
    write_file("/mnt/old", "synced");
    ASSERT_EQ(kx_vfs_sync(), 0);
    flash_power_cut_arm(fl.chip, 1, FLASH_CUT_NONE);

    EXPECT_EQ(-EIO, open_error("/mnt/new", O_WRONLY | O_CREAT));
    EXPECT_EQ(-EIO, kx_vfs_mkdir("/mnt/dir", 0755));
    EXPECT_EQ(-EIO, kx_vfs_symlink("old", "/mnt/link"));
    struct file *f = kx_vfs_open("/mnt/old", O_WRONLY | O_APPEND, 0);
    ASSERT_FALSE(IS_ERR(f));
    const std::string more = pattern(3000, 5);
    kx_vfs_write(f, more.data(), more.size());
    EXPECT_EQ(-EIO, kx_vfs_fsync(f));
    kx_vfs_close(f);
    EXPECT_TRUE(fl.chip->power_lost);
}

INSTANTIATE_TEST_SUITE_P(Formats, YaffsWriteErrors, ::testing::ValuesIn(flash_formats),
                         [](const ::testing::TestParamInfo<FlashFormat> &i) {
                             return std::string(i.param.name);
                         });

} // namespace
