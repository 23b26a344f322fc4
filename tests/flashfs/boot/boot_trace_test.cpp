// The flash file system as the kernel program's first program meets it: /proc/yaffs after the data
// partition's mount, trace-mask edits written to it from the shell, and the trace mask given on
// the kernel command line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/boot/bootloader.h"
#include "platform/boot/init_program.h"
#include "platform/boot/start.h"
#include "tests/support/log_capture.h"

namespace {

std::string console;
void capture(const char *text) { console += text; }

// Boots the default board with its own arguments and `extra` after them.
int boot_default(const std::vector<const char *> &extra)
{
    std::vector<const char *> argv = {"kernel"};
    argv.insert(argv.end(), kx_default_boot_args, kx_default_boot_args + kx_default_boot_argc);
    argv.insert(argv.end(), extra.begin(), extra.end());
    kx_init_set_console(capture);
    return kx_boot_main((int)argv.size(), (char **)argv.data());
}

// The kernel program boots once in a process: each test boots it in a child of its own, where
// the checks run; the child's exit code tells whether they all passed.
void in_child(const std::function<void()> &body)
{
    EXPECT_EXIT(
        {
            body();
            fflush(stdout);
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

std::string run(const char *line)
{
    console.clear();
    kx_run_init_line(line);
    return console;
}

TEST(YaffsKernelProgram, InitShowsTheDataPartitionAndEditsTheMask)
{
    in_child([] {
        ASSERT_EQ(boot_default({}), 0);
        EXPECT_NE(console.find("Multi-version YAFFS\n\n\nDevice 0 \"data\"\n"
                               "start_block.......... 0\nend_block............ 959\n"),
                  std::string::npos)
            << console;
        EXPECT_NE(console.find("block count by state\n"), std::string::npos);

        EXPECT_EQ(run("cat /sys/module/yaffs/parameters/yaffs_trace_mask"), "4026531856\n");
        EXPECT_EQ(run("echo +os > /proc/yaffs"), "");
        EXPECT_TRUE(log_contains("new trace = 0xF0000012\n"));
        EXPECT_EQ(run("cat /sys/module/yaffs/parameters/yaffs_trace_mask"), "4026531858\n");
        EXPECT_EQ(run("echo =0x40 > /proc/yaffs"), "");
        EXPECT_EQ(run("cat /sys/module/yaffs/parameters/yaffs_trace_mask"), "4026531904\n");
        // A text longer than one write takes is taken in pieces, each parsed on its own.
        std::string long_echo = "echo '" + std::string(125, ' ') + "+gc +os' > /proc/yaffs";
        EXPECT_EQ(run(long_echo.c_str()), "");
        EXPECT_EQ(run("cat /sys/module/yaffs/parameters/yaffs_trace_mask"), "4026531906\n");

        // A debug command through the shell, on the partition mounted at /data.
        log_reset();
        EXPECT_EQ(run("echo .b959 > /proc/yaffs"), "");
        EXPECT_TRUE(log_contains("Block 959: state 3, retire 0, use 0, seq 0\n"));
        EXPECT_NE(run("cat /proc/yaffs").find("\nDevice 0 \"data\"\n"), std::string::npos);
    });
}

struct MaskCase {
    const char *name;
    const char *arg; // nullptr: the default mask
    const char *printed;
    const char *not_printed;
};

class YaffsBootMask : public testing::TestWithParam<MaskCase> {};

TEST_P(YaffsBootMask, CommandLineMaskChoosesTheMountTraces)
{
    const MaskCase &c = GetParam();
    in_child([&] {
        std::vector<const char *> extra;
        if (c.arg)
            extra.push_back(c.arg);
        ASSERT_EQ(boot_default(extra), 0);
        EXPECT_TRUE(log_contains(c.printed)) << c.printed;
        EXPECT_FALSE(log_contains(c.not_printed)) << c.not_printed;
        // Taken as a parameter, not passed on to user space.
        EXPECT_FALSE(log_contains("yaffs_trace_mask=0x2\","));
        EXPECT_FALSE(log_contains("yaffs_trace_mask=0xf0200000\","));
    });
}

INSTANTIATE_TEST_SUITE_P(
    Masks, YaffsBootMask,
    testing::Values(MaskCase{"default", nullptr,
                             "yaffs: yaffs: Attempting MTD mount of 31.1,\"mtdblock1\"\n",
                             "yaffs: yaffs_read_super: Using yaffs2\n"},
                    MaskCase{"os_only", "yaffs.yaffs_trace_mask=0x2",
                             "yaffs: yaffs_read_super: Using yaffs2\n",
                             "yaffs: yaffs: Attempting MTD mount of"},
                    MaskCase{"background", "yaffs.yaffs_trace_mask=0xf0200000",
                             "yaffs: yaffs_background starting for dev ",
                             "yaffs: yaffs_read_super: Using yaffs2\n"}),
    [](const testing::TestParamInfo<MaskCase> &info) { return std::string(info.param.name); });

} // namespace
