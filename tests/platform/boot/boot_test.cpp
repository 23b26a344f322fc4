// The kernel program's main job: a boot with an /init, the initial RAM file system's unpacking
// and its failures, the first program's script syntax, and the board NAND across boots.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/boot/init_program.h"
#include "platform/boot/initramfs.h"
#include "platform/boot/start.h"
#include "platform/hw/flash/flash_chip.h"
#include "platform/kernel/fs/vfs_api.h"
#include "tests/platform/boot/initrd_fixture.h"
#include "tests/support/log_capture.h"

namespace {

// Boots the kernel program from RAM disks and NAND images made on the spot, and checks what
// reaches the console and the log. Console text gathers in one string through capture(), and only
// the command syntax test clears it; the others search for substrings, so a test that compares the
// whole text must clear it first. A boot that prepares a NAND image for a later one runs in a
// child process, so the next boot starts with fresh kernel state and only the image file carries
// data over.
std::string console;
void capture(const char *text) { console += text; }

// The double quotes must keep the three spaces in the greeting, and the single quotes must vanish
// from the output. The unknown command and the missing file show that the script goes on after an
// error. The closing dmesg prints the kernel log, so boot messages can be looked for in the
// console text too.
const char kScript[] =
    "#!/bin/sh\n"
    "# a comment\n"
    "\n"
    "echo \"hello   world\" from 'init'\n"
    "cat /proc/cpuinfo\n"
    "echo one > /tmp/f\n"
    "echo two >> /tmp/f\n"
    "cat /tmp/f\n"
    "hexdump /etc/bytes\n"
    "ls /etc\n"
    "nosuchcommand x\n"
    "cat /missing\n"
    "sleep 2\n"
    "dmesg\n";

} // namespace

TEST(KernelProgram, BootsTheBoardAndRunsInitOnTheConsole)
{
    // Directories come before their contents, because the unpacker skips an entry whose parent is
    // missing. The bytes file needs the explicit length 4: built from the bare literal, the string
    // would end at the embedded null, after "AB".
    std::string img = xz(newc({{"etc", 040755, ""},
                               {"tmp", 041777, ""},
                               {"etc/bytes", 0100644, std::string("AB\0\x7f", 4)},
                               {"init", 0100755, kScript}}));
    std::string path = write_temp(img);
    kx_init_set_console(capture);
    // The expected command line below shows what becomes of these arguments: Board= arrives as
    // board=, hw_opt=10 is passed on, and neither the --initrd pair nor HZ= appears in it.
    const char *argv[] = {"kernel", "--initrd", path.c_str(), "Board=kxm3", "HZ=440000000",
                          "hw_opt=10"};
    EXPECT_EQ(0, kx_boot_main(6, (char **)argv));
    remove(path.c_str());
    // The hexdump entry shows the four bytes of /etc/bytes, with 00 and 7f printed as dots because
    // they are not printable, and then a last line with the total length in hexadecimal.
    const char *want[] = {
        "hello   world from init\n",
        "system type\t\t: Quorvane Kelvara\n",
        "one\ntwo\n",
        "00000000  41 42 00 7f                                       |AB..|\n00000004\n",
        "bytes\n",
        "init: nosuchcommand: not found\n",
        "cat: /missing: No such file or directory (-2)\n",
        "Run /init as init process",
        "Kernel command line: board=kxm3 hw_opt=10 \n",
    };
    for (const char *w : want)
        EXPECT_NE(std::string::npos, console.find(w)) << w << "\n--- console:\n" << console;
    EXPECT_EQ(std::string::npos, console.find("a comment"));
    EXPECT_TRUE(log_contains("Unpacking initramfs...\n"));
    EXPECT_FALSE(log_contains("Initramfs unpacking failed"));
}

TEST(KernelProgram, DefaultBoardBootsTheBuiltInInitramfs)
{
    kx_init_set_console(capture);
    // With no arguments given, the board and hw_opt values in the expected command line come from
    // the program's defaults.
    const char *argv[] = {"kernel"};
    EXPECT_EQ(0, kx_boot_main(1, (char **)argv));
    EXPECT_NE(std::string::npos, console.find("system type\t\t: Quorvane Kelvara"));
    EXPECT_NE(std::string::npos, console.find("00000010  00 00 00 04 00 12 00 05"));
    EXPECT_NE(std::string::npos, console.find("hello from init\n"));
    EXPECT_TRUE(log_contains("Kernel command line: board=kxb-t hw_opt=120004"));
}

TEST(KernelProgram, ABrokenRamDiskStopsTheUnpackAndBootGoesOn)
{
    std::string good = xz(newc({{"init", 0100755, "echo hi\n"}}));
    struct Case {
        const char *what;
        std::string image;
        const char *message;
    };
    std::string corrupt = good;
    // XOR with a nonzero value is certain to change the byte, and the length stays the same, so
    // this row tests corruption apart from truncation.
    corrupt[corrupt.size() / 2] ^= 0x55;
    std::string cpio = newc({{"a", 0100644, "data"}});
    const Case cases[] = {
        {"truncated xz", good.substr(0, good.size() - 20), "XZ-compressed data is truncated"},
        {"corrupt xz", corrupt, "XZ-compressed data is corrupt"},
        {"not an archive", "hello, world", "invalid magic at start of compressed archive"},
        {"truncated cpio", cpio.substr(0, cpio.size() - 130), "truncated cpio archive"},
        {"junk after cpio", cpio + std::string(120, 'j'), "no cpio magic"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The unpacker returns a message on failure and null on success, as the plain cpio below
        // shows.
        EXPECT_STREQ(c.message, kx_unpack_to_rootfs(c.image.data(), (u32)c.image.size()));
    }
    // A plain cpio unpacks, entries before a fault stay.
    EXPECT_EQ(nullptr, kx_unpack_to_rootfs(cpio.data(), (u32)cpio.size()));
    char buf[8] = {};
    // The read returns the number of bytes, here the 4 of "data".
    EXPECT_EQ(4, kx_vfs_read_file("/a", buf, sizeof(buf)));

    std::string path = write_temp(good.substr(0, good.size() / 2));
    kx_init_set_console(capture);
    const char *argv[] = {"kernel", "--initrd", path.c_str()};
    // The failed unpack alone does not end the boot. Half an image yields no usable /init, and the
    // status 1 goes with the missing init logged below.
    EXPECT_EQ(1, kx_boot_main(3, (char **)argv));
    remove(path.c_str());
    EXPECT_TRUE(log_contains("Initramfs unpacking failed: XZ-compressed data is truncated\n"));
    EXPECT_TRUE(log_contains("No working init found"));
}

TEST(KernelProgram, AnEntryThatCannotBeWrittenIsSkippedAndTheUnpackGoesOn)
{
    // This test unpacks without booting, so it has to set up the file system itself.
    kx_vfs_init();
    // No entry creates nodir, so both entries below it fail with -2, which is -ENOENT. The
    // unpacker must still step over the body "lost" of the skipped file, or it would not find the
    // header of "after".
    std::string cpio = newc({{"first", 0100644, "1"},
                             {"nodir/file", 0100644, "lost"},
                             {"nodir/sub", 040755, ""},
                             {"after", 0100644, "kept"}});
    log_reset();
    EXPECT_EQ(nullptr, kx_unpack_to_rootfs(cpio.data(), (u32)cpio.size()));
    EXPECT_TRUE(log_contains("initramfs: /nodir/file: write error -2, entry skipped\n"));
    EXPECT_TRUE(log_contains("initramfs: /nodir/sub: write error -2, entry skipped\n"));
    // Zero-filled and longer than either file, so the text read last is null-terminated for the
    // string comparison.
    char buf[8] = {};
    EXPECT_EQ(1, kx_vfs_read_file("/first", buf, sizeof(buf)));
    EXPECT_EQ(4, kx_vfs_read_file("/after", buf, sizeof(buf)));
    EXPECT_STREQ("kept", buf);
}

TEST(KernelProgram, RefusesABadNandImageBeforeTheBoot)
{
    std::string path = "/tmp/kx_boot_nand_" + std::to_string(getpid()) + ".img";
    flash_geometry g = flash_geo_nand_2k(1);
    // Creating and at once destroying the chip leaves a well-formed image file, in which the code
    // below then spoils a single field.
    flash_chip_destroy(flash_chip_create_file(path.c_str(), &g));
    FILE *f = fopen(path.c_str(), "r+b");
    ASSERT_TRUE(f);
    const u8 free_len[4] = {0x00, 0x01, 0x00, 0x00}; // a free spare region of 256 bytes
    // The offset is 8 + 44 = 52 and depends on the layout of the image header: a change to that
    // layout has to move it. The four bytes are little-endian, so 00 01 00 00 reads as 0x100.
    fseek(f, 8 + 4 * 11, SEEK_SET);
    fwrite(free_len, 1, 4, f);
    fclose(f);
    const char *argv[] = {"kernel", "--nand", path.c_str()};
    // The refusal is looked for on standard error, as it comes before the boot has logged its
    // first lines.
    testing::internal::CaptureStderr();
    EXPECT_EQ(1, kx_boot_main(3, (char **)argv));
    std::string err = testing::internal::GetCapturedStderr();
    remove(path.c_str());
    EXPECT_NE(std::string::npos,
              err.find("kernel: refusing the NAND image " + path +
                       ": free spare region empty or outside the spare area\n"))
        << err;
    EXPECT_FALSE(log_contains("Linux version"));
}

TEST(InitProgram, CommandLineSyntax)
{
    kx_vfs_init();
    kx_vfs_mkdir("/tmp", 01777);
    kx_init_set_console(capture);
    struct Case {
        const char *line;
        const char *out;
    };
    // The rows share one file system and must run in this order: /tmp/r is written, read, appended
    // to and read again, and the listing expects both it and the directory made one row earlier.
    // The -19 in the mount row is -ENODEV, for an unknown file system type.
    const Case cases[] = {
        {"echo a  b", "a b\n"},
        {"echo -n x", "x"},
        {"echo 'single quoted'  \"double  quoted\"", "single quoted double  quoted\n"},
        {"echo x>/tmp/r", ""},
        {"cat /tmp/r", "x\n"},
        {"echo y >>/tmp/r", ""},
        {"cat /tmp/r", "x\ny\n"},
        {"   ", ""},
        {"mkdir /tmp/d", ""},
        {"ls /tmp", "d\nr\n"},
        {"mount -t nosuchfs none /tmp/d", "mount: mounting none on /tmp/d failed: -19\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // Each row compares the whole console text, so output from the row before must go first.
        console.clear();
        kx_run_init_line(c.line);
        EXPECT_EQ(c.out, console);
    }
    EXPECT_EQ(-ENOENT, kx_run_init_script("/no/init"));
}

namespace {

// One boot of the kernel program in a child process, with the board NAND in `nand` and `script`
// as /init; gives the console (empty when the boot failed).
std::string boot_with_nand(const std::string &nand, const char *script)
{
    int status;
    std::string out = boot_in_child(script, {"--nand", nand}, &status);
    return status == 0 ? out : std::string();
}

} // namespace

// A clean unmount leaves a checkpoint that the next boot mounts from; a mount that ignores it
// scans and finds the same files.
TEST(KernelProgram, NandMountsFromTheCheckpointOfACleanUnmount)
{
    // mkstemp() writes the chosen name over the X characters, so this has to be a writable array.
    char nand[] = "/tmp/kx-nand-XXXXXX";
    int fd = mkstemp(nand);
    ASSERT_GE(fd, 0);
    close(fd);
    unlink(nand); // the flash driver creates it blank

    // The listing runs while /data is still mounted, and dmesg comes last so that the console also
    // holds the mount message with the is_checkpointed value.
    const char kRead[] = "cat /data/etc/motd\n"
                         "cat /data/notes\n"
                         "ls /data /data/etc\n"
                         "umount /data\n"
                         "dmesg\n";
    // No script creates lost+found; yaffs supplies that directory itself.
    const std::string files =
        "kept across boots\nsecond file\n/data:\netc\nlost+found\nnotes\n/data/etc:\nmotd\n";
    std::string first = boot_with_nand(nand, "mkdir /data\n"
                                             "mount -t yaffs2 /dev/mtdblock1 /data\n"
                                             "mkdir /data/etc\n"
                                             "echo kept across boots > /data/etc/motd\n"
                                             "echo second file > /data/notes\n"
                                             "umount /data\n"
                                             "dmesg\n");
    // A blank NAND holds no checkpoint, so the first mount has to scan.
    EXPECT_NE(first.find("yaffs_read_super: is_checkpointed 0"), std::string::npos) << first;

    std::string second =
        boot_with_nand(nand, (std::string("mkdir /data\nmount -t yaffs2 /dev/mtdblock1 /data\n") +
                              kRead).c_str());
    EXPECT_NE(second.find(files), std::string::npos) << second;
    EXPECT_NE(second.find("yaffs_read_super: is_checkpointed 1"), std::string::npos) << second;

    // The second boot also unmounted cleanly, so the 0 expected here comes from the no-checkpoint
    // option and not from a lack of a clean unmount.
    std::string third = boot_with_nand(
        nand, (std::string("mkdir /data\nmount -t yaffs2 -o no-checkpoint /dev/mtdblock1 /data\n") +
               kRead).c_str());
    EXPECT_NE(third.find(files), std::string::npos) << third;
    EXPECT_NE(third.find("yaffs_read_super: is_checkpointed 0"), std::string::npos) << third;
    unlink(nand);
}

TEST(KernelProgram, AttributesAndGrownFilesSurviveANandBootWithVerificationQuiet)
{
    char nand[] = "/tmp/kx-nand-XXXXXX";
    int fd = mkstemp(nand);
    ASSERT_GE(fd, 0);
    close(fd);
    unlink(nand); // created blank by the flash driver
    // The attributes are set before truncate and chmod, so those later changes to /data/f must
    // carry them along. The file holds 6 bytes, "hello" and a newline, before it grows to 5000.
    const char first[] = "mkdir /data\n"
                         "mount -t yaffs2 /dev/mtdblock1 /data\n"
                         "echo hello > /data/f\n"
                         "mkdir /data/d\n"
                         "setfattr -n user.colour -v blue /data/f\n"
                         "setfattr -n trusted.kind -v folder /data/d\n"
                         "truncate -s 5000 /data/f\n"
                         "chmod 600 /data/f\n"
                         "touch /data/t\n"
                         "sync\n"
                         "umount /data\n";
    const char second[] = "mkdir /data\n"
                          "mount -t yaffs2 /dev/mtdblock1 /data\n"
                          "getfattr -n user.colour /data/f\n"
                          "getfattr -n trusted.kind /data/d\n"
                          "getfattr -n user.none /data/f\n"
                          "hexdump /data/f\n"
                          "ls /data\n"
                          "umount /data\n";
    std::string boot1 = write_temp(xz(newc({{"init", 0100755, first}})));
    std::string boot2 = write_temp(xz(newc({{"init", 0100755, second}})));
    // The first boot runs in a child, so nothing of its kernel state is left in this process when
    // the second boot mounts the image. _exit() ends the child without running the exit handlers
    // or flushing the buffered output it inherited from the test program.
    pid_t pid = fork();
    if (pid == 0) {
        const char *argv[] = {"kernel", "--initrd", boot1.c_str(), "--nand", nand};
        _exit(kx_boot_main(5, (char **)argv));
    }
    int status = 0;
    // The first boot must have ended before the second opens the same NAND file.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    // The second boot checks its RAM state while it mounts and works.
    kx_init_set_console(capture);
    const char *argv[] = {"kernel", "--initrd", boot2.c_str(), "--nand", nand,
                          "yaffs.yaffs_trace_mask=0xf0070000"};
    EXPECT_EQ(0, kx_boot_main(6, (char **)argv));
    remove(boot1.c_str());
    remove(boot2.c_str());
    remove(nand);
    // The grown part must read as zeros. 5000 is 0x1388, so the last row starts at 0x1380 = 4992,
    // holds the remaining 8 bytes and is followed by the total length. The -61 is -ENODATA, for an
    // attribute that was never set.
    const char *want[] = {
        "# file: /data/f\nuser.colour=\"blue\"\n",
        "# file: /data/d\ntrusted.kind=\"folder\"\n",
        "/data/f: user.none: No such attribute (-61)\n",
        "00000000  68 65 6c 6c 6f 0a 00 00  00 00 00 00 00 00 00 00  |hello...........|\n",
        "00001380  00 00 00 00 00 00 00 00                           |........|\n00001388\n",
    };
    for (const char *w : want)
        EXPECT_NE(std::string::npos, console.find(w)) << w << "\n--- console:\n" << console;
    EXPECT_TRUE(log_contains("Block summary")); // the checks ran
    // Fragments of the messages a failed check would log. Their absence means something only
    // because the line above has shown that the checks ran.
    const char *complaints[] = {"has undefined state", "bad run-state", "illegal values",
                                "inconsistent values", "Too many", "count wrong", "header type",
                                "header mismatch", "header name", "NAND mismatch", "has chunk_id",
                                "parent pointer", "not a directory", "illegaltype",
                                "Freechunks verification failure"};
    for (const char *c : complaints)
        EXPECT_FALSE(log_contains(c)) << c << "\n--- log:\n" << log_text();
}
