// Writing far more than the RAM through the VFS onto a large NAND image: the page cache gives its
// clean pages back, so the writes succeed and the memory in use stays near the RAM size.
#include <cstring>
#include <unistd.h>
#include <vector>

#include "platform/kernel/fs/fs.h"
#include "platform/kernel/mm.h"
#include "platform/kernel/mtd/flash_mtd.h"
#include "tests/flashfs/vfs/vfs_fixture.h"
#include "tests/support/host_memory.h"

namespace {

// Anonymous resident memory in MiB (the NAND image's file pages are not in it).
long anon_mib()
{
    long kib = host_status_kib("RssAnon");
    return kib < 0 ? -1 : kib / 1024;
}

constexpr u32 kNandMib = 512, kWriteMib = 256;

} // namespace

TEST(YaffsScale, WritingMoreThanTheRamKeepsMemoryNearTheRamSize)
{
    register_yaffs();
    std::string image = "/tmp/kx_scale_" + std::to_string(getpid()) + ".img";
    flash_geometry geo = flash_geo_nand_2k(kNandMib);
    flash_chip *chip = flash_chip_create_file(image.c_str(), &geo);
    unlink(image.c_str()); // the open image stays; nothing is left behind if the test stops
    ASSERT_NE(chip, nullptr);
    mtd_info *mtd = flash_mtd_create(chip, "big");
    ASSERT_EQ(add_mtd_device(mtd), 0);
    std::string dev = "/dev/mtdblock" + std::to_string(mtd->index);
    ASSERT_EQ(kx_vfs_mount("yaffs2", dev.c_str(), "/mnt", 0, nullptr), 0);

    const long ram_mib = (long)(totalram_pages() * PAGE_SIZE >> 20);
    const long before = anon_mib();
    long half = 0;
    std::vector<char> buf(1 << 20);
    const u32 files = 4, per_file = kWriteMib / files;
    for (u32 f = 0; f < files; f++) {
        if (f == files / 2)
            half = anon_mib();
        std::string path = "/mnt/f" + std::to_string(f);
        struct file *file = kx_vfs_open(path.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_FALSE(IS_ERR(file));
        for (u32 m = 0; m < per_file; m++) {
            memset(buf.data(), (int)(f * per_file + m), buf.size());
            ASSERT_EQ(kx_vfs_write(file, buf.data(), buf.size()), (ssize_t)buf.size())
                << path << " MiB " << m;
        }
        kx_vfs_close(file);
    }
    const long after = anon_mib();
    // The RAM's pages may all be resident by now (with the sanitizer's shadow of them), but
    // nothing grows with the bytes written: the second half adds next to nothing.
    EXPECT_LT(after - before, ram_mib + ram_mib / 2);
    EXPECT_LT(after - half, 24) << "MiB resident after half of " << kWriteMib << " MiB: " << half;

    // The data read back where it was written: early pages came back from the flash.
    for (u32 f = 0; f < files; f += files - 1) {
        std::string path = "/mnt/f" + std::to_string(f);
        struct file *file = kx_vfs_open(path.c_str(), O_RDONLY, 0);
        ASSERT_FALSE(IS_ERR(file));
        for (u32 m = 0; m < per_file; m += per_file - 1) {
            ASSERT_EQ(kx_vfs_lseek(file, (loff_t)m << 20, 0), (loff_t)m << 20);
            ASSERT_EQ(kx_vfs_read(file, buf.data(), buf.size()), (ssize_t)buf.size());
            EXPECT_EQ(buf[0], (char)(f * per_file + m));
            EXPECT_EQ(buf[buf.size() - 1], (char)(f * per_file + m));
        }
        kx_vfs_close(file);
    }
    struct kstat st;
    ASSERT_EQ(kx_vfs_stat("/mnt/f3", &st), 0);
    EXPECT_EQ(st.size, (loff_t)per_file << 20);

    ASSERT_EQ(kx_vfs_umount("/mnt", 0), 0);
    del_mtd_device(mtd);
    flash_mtd_destroy(mtd);
    flash_chip_destroy(chip);
}
