// Firmware requests along the search path.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "drivers/base/firmware_loader/firmware_loader.h"
#include "platform/boot/bootloader.h"
#include "platform/boot/initramfs.h"
#include "platform/boot/start.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/fs/vfs_api.h"
#include "platform/kernel/module_loader.h"
#include "platform/kernel/moduleparam.h"
#include "tests/support/log_capture.h"

namespace {

// Creates the directory and its parents from the top down: "/opt/fw" gives "/opt" first and then
// "/opt/fw". The results are dropped, so a level that is already there does not end the walk.
void mkdirs(const char *path)
{
    std::string p;
    for (const char *c = path; *c; c++) {
        // At a slash, p holds the path up to but not including it. The check for an empty p skips
        // the leading slash, which would ask for a directory with no name.
        if (*c == '/' && !p.empty())
            kx_vfs_mkdir(p.c_str(), 0755);
        p += *c;
    }
    kx_vfs_mkdir(p.c_str(), 0755);
}

// Returns void because ASSERT_GE may only be used in such a function. A failed write ends put()
// alone; the calling test is marked failed but runs on.
void put(const char *dir, const char *name, const char *text)
{
    mkdirs(dir);
    std::string path = std::string(dir) + "/" + name;
    ASSERT_GE(kx_vfs_write_file(path.c_str(), text, strlen(text)), 0);
}

std::string load(const char *name, int *ret)
{
    const struct firmware *fw = nullptr;
    *ret = request_firmware(&fw, name, nullptr);
    // The bytes are copied out before release_firmware() gives the data back. A request that
    // leaves fw null yields an empty string, so a caller must look at *ret to tell a missing file
    // from an empty one.
    std::string s = fw ? std::string((const char *)fw->data, fw->size) : std::string();
    release_firmware(fw);
    return s;
}

TEST(Firmware, SearchOrder)
{
    kx_vfs_init();
    // The copies of a.bin are added from the late directories to the early ones and stay in place,
    // so a changed result can only come from the order of the search.
    put("/ram/lib/firmware", "a.bin", "ram");
    put("/ram/bndl/sensor-pe/lib/firmware", "last.bin", "last dir");
    int ret;
    EXPECT_EQ("ram", load("a.bin", &ret));
    EXPECT_EQ("last dir", load("last.bin", &ret));
    put("/lib/firmware", "a.bin", "lib");
    EXPECT_EQ("lib", load("a.bin", &ret)); // before the RAM file system's
    put("/lib/firmware/updates", "a.bin", "updates");
    EXPECT_EQ("updates", load("a.bin", &ret));
    // The parameter's directory comes first once it is set.
    put("/opt/fw", "a.bin", "param");
    ASSERT_EQ(0, param_set_by_name("firmware_class.path", "/opt/fw"));
    EXPECT_EQ("param", load("a.bin", &ret));
    // ret holds the result of the last request only; the earlier ones are judged by their
    // contents.
    EXPECT_EQ(0, ret);
}

TEST(Firmware, MissingAndUnreadableFiles)
{
    kx_vfs_init();
    int ret;
    EXPECT_EQ("", load("none.bin", &ret));
    EXPECT_EQ(-ENOENT, ret);
    EXPECT_TRUE(log_contains("Direct firmware load for none.bin failed with error -2\n"));
    // A directory where the file should be is an error worth a line; the search goes on.
    mkdirs("/lib/firmware/5.6.3/b.bin");
    put("/bndl/wlan-pa/lib/firmware", "b.bin", "bundle");
    // Drops the messages about none.bin, so that the count at the end covers b.bin alone.
    log_reset();
    EXPECT_EQ("bundle", load("b.bin", &ret));
    EXPECT_TRUE(log_contains("loading /lib/firmware/5.6.3/b.bin failed with error -22\n"));
    // One line, for the directory named b.bin. The places that merely lack the file add none.
    EXPECT_EQ(1, log_count("failed with error"));
}

TEST(Firmware, FileOfTheInitialRamFileSystemIsFound)
{
    kx_boot_ram_map();
    kx_bootloader_set_args(kx_default_boot_argc, kx_default_boot_args);
    // The initial RAM file system has to be in memory before start_kernel(), which unpacks it; no
    // file is put by hand here.
    ASSERT_EQ(0, kx_bootloader_place_initrd(kx_initramfs_xz, kx_initramfs_xz_size));
    start_kernel();
    int ret;
    EXPECT_EQ("kelvara firmware self-test\n", load("kelvara-selftest.bin", &ret));
    EXPECT_EQ(0, ret);
}

#ifdef KX_MIPS
// Where module code really runs: a module's request finds the same file.
TEST(Firmware, ModuleRequestFindsTheFileOfTheInitialRamFileSystem)
{
    kx_boot_ram_map();
    kx_bootloader_set_args(kx_default_boot_argc, kx_default_boot_args);
    ASSERT_EQ(0, kx_bootloader_place_initrd(kx_initramfs_xz, kx_initramfs_xz_size));
    start_kernel();
    struct module *mod = nullptr;
    ASSERT_EQ(0, kx_load_module_file("/lib/modules/kxfirmware.ko", "", &mod));
    // The length is that of "kelvara firmware self-test\n": 26 characters and the newline.
    EXPECT_TRUE(log_contains("kxfirmware: kelvara-selftest.bin: 27 bytes\n"));
}
#endif

} // namespace
