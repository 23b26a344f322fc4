// The board's NAND data partition written over more than its size by the first program: one
// 64 KiB file rewritten 3,000 times while a log grows beside it leaves every block partly live,
// so only garbage collection gets erased blocks back; after a fresh mount the file holds its
// last contents and the log every append.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "platform/boot/init_program.h"
#include "platform/boot/start.h"

namespace {

std::string console;

void keep(const char *text)
{
    console += text;
}

} // namespace

TEST(FlashOverwrite, ThreeThousandPassesOverOneFileFitTheDataPartition)
{
    char image[] = "/tmp/kx-flash-overwrite-XXXXXX";
    int fd = mkstemp(image);
    ASSERT_GE(fd, 0);
    close(fd);
    unlink(image); // the kernel creates the image afresh
    std::string nand = std::string("--nand=") + image;
    const char *args[] = {"kernel", nand.c_str(), "board=kxb-t", "hw_opt=120004",
                          "rdinit=/flash-overwrite"};
    kx_init_set_console(keep);
    EXPECT_EQ(0, kx_boot_main(5, (char **)args));
    unlink(image);
    EXPECT_NE(console.find("overwrite: /data/hot: 3000 passes of 65536 bytes, log /data/log\n"),
              std::string::npos)
        << console;
    EXPECT_NE(console.find("checkfill: /data/hot holds pass 3000\n"), std::string::npos) << console;
    EXPECT_NE(console.find("checklog: /data/log holds 3000 appends\n"), std::string::npos);
    EXPECT_NE(console.find("== flash-overwrite done\n"), std::string::npos);
}
