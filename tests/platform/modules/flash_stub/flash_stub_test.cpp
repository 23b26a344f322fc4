// The board NAND of the flash driver stand-in: its partitions, /proc/mtd, and an image file that
// keeps what a mount wrote for the next boot.
#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "flashfs/yaffs_vfs.h"
#include "platform/kernel/fs/vfs_api.h"
#include "platform/kernel/mtd/mtd.h"
#include "platform/modules/flash_stub.h"

namespace {

std::string slurp(const char *path)
{
    char buf[4096];
    ssize_t n = kx_vfs_read_file(path, buf, sizeof(buf));
    return n < 0 ? std::string() : std::string(buf, (size_t)n);
}

TEST(FlashStub, RegistersTheBoardNandAsTwoPartitions)
{
    kx_vfs_init();
    ASSERT_EQ(flash_stub_init(), 0);
    struct mtd_info *data = mtd_by_index(1);
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(data->name, "data");
    EXPECT_EQ(data->writesize, 2048u);
    EXPECT_EQ(data->oobsize, 64u);
    EXPECT_EQ(data->erasesize, 64u * 2048);
    EXPECT_EQ(slurp("/proc/mtd"), "dev:    size   erasesize  name\n"
                                  "mtd0: 00800000 00020000 \"kernel\"\n"
                                  "mtd1: 07800000 00020000 \"data\"\n");
}

TEST(FlashStub, ImageFileKeepsWhatAMountWrote)
{
    char path[] = "/tmp/kx-nand-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    unlink(path); // created blank by the driver
    pid_t pid = fork();
    if (pid == 0) {
        // First boot: write a file.
        kx_vfs_init();
        flash_stub_set_image(path);
        if (flash_stub_init() || init_yaffs_fs() || kx_vfs_mkdir("/data", 0755) ||
            kx_vfs_mount("yaffs2", "/dev/mtdblock1", "/data", 0, nullptr))
            _exit(1);
        if (kx_vfs_write_file("/data/kept", "across boots", 12) != 12 || kx_vfs_umount("/data", 0))
            _exit(2);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // Second boot, in this process: the same image.
    kx_vfs_init();
    flash_stub_set_image(path);
    ASSERT_EQ(flash_stub_init(), 0);
    ASSERT_EQ(init_yaffs_fs(), 0);
    ASSERT_EQ(kx_vfs_mkdir("/data", 0755), 0);
    ASSERT_EQ(kx_vfs_mount("yaffs2", "/dev/mtdblock1", "/data", 0, nullptr), 0);
    EXPECT_EQ(slurp("/data/kept"), "across boots");
    EXPECT_EQ(kx_vfs_umount("/data", 0), 0);
    unlink(path);
}

} // namespace
