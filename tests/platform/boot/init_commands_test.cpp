// The first program's scripts and file commands: scripts and lines of any length, failures shown
// with their error numbers and kept in the script's status, the file commands on the RAM file
// system and across two boots on one NAND image, and the attribute commands on a flash mount.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/boot/init_commands.h"
#include "platform/boot/init_program.h"
#include "platform/boot/initramfs.h"
#include "platform/boot/start.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/fs/fcntl.h"
#include "platform/kernel/fs/vfs_api.h"
#include "tests/platform/boot/initrd_fixture.h"

namespace {

std::string console;
void capture(const char *text) { console += text; }

int counted;
std::string last_words;
int cmd_count(int argc, char **argv, void (*)(const char *))
{
    counted++;
    last_words.clear();
    for (int i = 1; i < argc; i++)
        last_words += std::string(i > 1 ? " " : "") + argv[i];
    return 0;
}
KX_INIT_COMMAND("kx-count", cmd_count)

void fresh_root()
{
    kx_vfs_init();
    kx_vfs_mkdir("/tmp", 01777);
    kx_init_set_console(capture);
    console.clear();
}

std::string read_file(const char *path)
{
    char buf[4096];
    ssize_t n = kx_vfs_read_file(path, buf, sizeof(buf));
    if (n >= 0)
        return std::string(buf, (size_t)n);
    snprintf(buf, sizeof(buf), "<%d>", (int)n);
    return buf;
}

} // namespace

TEST(InitScript, RunsEveryLineOfALongScriptAndEveryWordOfALongLine)
{
    fresh_root();
    // 60,000 lines, well past 256 KiB, the last one unlike the rest.
    std::string script;
    for (int i = 0; i < 59999; i++)
        script += "kx-count line " + std::to_string(i) + " of the long script\n";
    script += "kx-count the end";
    ASSERT_GT(script.size(), 256u * 1024);
    ASSERT_EQ((ssize_t)script.size(), kx_vfs_write_file("/tmp/long", script.data(), script.size()));
    counted = 0;
    EXPECT_EQ(0, kx_run_init_script("/tmp/long"));
    EXPECT_EQ(60000, counted);
    EXPECT_EQ("the end", last_words);
    EXPECT_EQ(0, kx_init_script_status());

    // 100 words and a trailing redirection.
    std::string line = "echo", want;
    for (int i = 0; i < 100; i++) {
        line += " w" + std::to_string(i);
        want += (i ? " w" : "w") + std::to_string(i);
    }
    EXPECT_EQ(0, kx_run_init_line((line + " > /tmp/words").c_str()));
    EXPECT_EQ("", console);
    EXPECT_EQ(want + "\n", read_file("/tmp/words"));
}

// A failure anywhere in the script is its status, also when later commands succeed; each failure
// shows the number the VFS returned.
TEST(InitScript, FailuresShowTheirErrorAndMakeTheStatus)
{
    fresh_root();
    struct Case {
        const char *script;
        bool fails;
        const char *shown;
    };
    const Case cases[] = {
        {"echo ok\nmkdir /tmp/x\n", false, "ok\n"},
        {"cat /tmp/none\necho after\n", true, "cat: /tmp/none: No such file or directory (-2)\n"},
        {"echo x > /tmp/none/f\necho after\n", true, "init: cannot create /tmp/none/f: -2\n"},
        {"nosuch\n", true, "init: nosuch: not found\n"},
        {"sleep abc\n", true, "sleep: invalid number 'abc' (-22)\n"},
        {"sleep -1\n", true, "sleep: invalid number '-1' (-22)\n"},
        {"sleep 1x\n", true, "sleep: invalid number '1x' (-22)\n"},
        {"sleep 0.25\nsleep 0\n", false, ""},
        {"rm /tmp/none\n", true, "rm: /tmp/none: failed: -2\n"},
        {"echo lost >\n", true, "init: missing file after '>'\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        console.clear();
        ASSERT_EQ((ssize_t)strlen(c.script), kx_vfs_write_file("/tmp/s", c.script, strlen(c.script)));
        EXPECT_EQ(0, kx_run_init_script("/tmp/s"));
        EXPECT_EQ(c.fails, kx_init_script_status() != 0);
        EXPECT_EQ(0u, console.find(c.shown)) << console;
    }
}

TEST(InitFileCommands, EachReachesItsVfsCallAndShowsItsError)
{
    fresh_root();
    ASSERT_EQ(0, kx_vfs_mkdir("/fc", 0755));
    struct Case {
        const char *line;
        int status;
        const char *out;
    };
    const Case cases[] = {
        {"echo data > /fc/a", 0, ""},
        {"mkdir /fc/d /fc/e", 0, ""},
        {"mv /fc/a /fc/d", 0, ""}, // into the directory
        {"cat /fc/d/a", 0, "data\n"},
        {"mv /fc/d/a /fc/b", 0, ""},
        {"ln /fc/b /fc/c", 0, ""},
        {"ln -s /fc/b /fc/s", 0, ""},
        {"ln -s /fc/none /fc/dangling", 0, ""},
        {"ln /fc/b /fc/c", 1, "ln: /fc/c: failed: -17\n"},
        {"ln /fc/d /fc/dl", 1, "ln: /fc/dl: failed: -1\n"},
        {"rm /fc/b", 0, ""},
        {"cat /fc/c", 0, "data\n"},
        {"cat /fc/s", 1, "cat: /fc/s: No such file or directory (-2)\n"},
        {"rm /fc/d", 1, "rm: /fc/d: failed: -21\n"},
        {"rm -f /fc/none /fc/s", 0, ""},
        {"rmdir /fc/none", 1, "rmdir: /fc/none: failed: -2\n"},
        {"rmdir /fc/e", 0, ""},
        {"mv /fc/none /fc/x", 1, "mv: /fc/none: failed: -2\n"},
        {"stat /fc/none", 1, "stat: /fc/none: failed: -2\n"},
        {"fsync /fc/c", 0, ""},
        {"fsync /fc/none", 1, "fsync: /fc/none: failed: -2\n"},
        {"df /fc/none", 1, "1K-blocks      Used Available Use% Path\ndf: /fc/none: failed: -2\n"},
        {"sync", 0, ""},
        {"ls /fc", 0, "c\nd\ndangling\n"},
        {"ln x", 1, "ln: usage: ln [-s] TARGET LINK\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        console.clear();
        EXPECT_EQ(c.status, kx_run_init_line(c.line));
        EXPECT_EQ(c.out, console);
    }
    console.clear();
    EXPECT_EQ(0, kx_run_init_line("stat /fc/c /fc/dangling"));
    EXPECT_NE(console.find("  File: /fc/c\n  Size: 5\t"), std::string::npos) << console;
    EXPECT_NE(console.find("\tregular file\n"), std::string::npos) << console;
    EXPECT_NE(console.find("Links: 1\nAccess: (0644)"), std::string::npos) << console;
    EXPECT_NE(console.find("  File: /fc/dangling -> /fc/none\n"), std::string::npos) << console;
    EXPECT_NE(console.find("\tsymbolic link\n"), std::string::npos) << console;
}

// A redirection whose file cannot be written fails the line and says so, whether the VFS refuses
// the open or the write.
TEST(InitScript, AFailedWriteIsShown)
{
    int status;
    std::string out = boot_in_child("echo x > /proc/cpuinfo\necho after\n", {}, &status);
    EXPECT_EQ(0, status);
    EXPECT_EQ(0u, out.find("init: ")) << out;
    EXPECT_NE(out.find(" /proc/cpuinfo: -"), std::string::npos) << out;
    EXPECT_NE(out.find("after\ninit status: 1\n"), std::string::npos) << out;
}

// On a full flash file system an append writes nothing, and says so.
TEST(InitScript, AnAppendToAFullDeviceIsShown)
{
    std::string script = "mkdir /data\nmount -t yaffs2 /dev/mtdblock1 /data\n"
                         "echo before > /data/f\n";
    // 1 MiB files until the 120 MiB partition is full (the last ones fail).
    for (int i = 0; i < 124; i++)
        script += "overwrite /data/fill" + std::to_string(i) + " 1048576 1\n";
    script += "echo '<<'\necho more >> /data/f\necho '<<'\ncat /data/f\n";
    int status;
    std::string out = boot_in_child(script.c_str(), {}, &status);
    EXPECT_EQ(0, status);
    EXPECT_NE(out.find("<<\ninit: write error on /data/f: -28\n<<\nbefore\n"), std::string::npos)
        << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
}

// What the file commands do reaches the flash: a second boot on the same NAND image finds it.
TEST(InitFileCommands, PersistAcrossABootOnTheSameNand)
{
    char nand[] = "/tmp/kx-nand-XXXXXX";
    int fd = mkstemp(nand);
    ASSERT_GE(fd, 0);
    close(fd);
    unlink(nand); // created blank by the flash driver
    int status;
    std::string first = boot_in_child("mkdir /data\n"
                                      "mount -t yaffs2 /dev/mtdblock1 /data\n"
                                      "echo moved > /data/a\n"
                                      "echo linked > /data/b\n"
                                      "mkdir /data/d /data/gone\n"
                                      "mv /data/a /data/d\n"
                                      "ln /data/b /data/b2\n"
                                      "ln -s /data/b2 /data/sym\n"
                                      "rm /data/b\n"
                                      "rmdir /data/gone\n"
                                      "fsync /data/b2\n"
                                      "sync\n"
                                      "df /data\n"
                                      "umount /data\n",
                                      {"--nand", nand}, &status);
    ASSERT_EQ(0, status) << first;
    EXPECT_NE(first.find("1K-blocks      Used Available Use% Path\n"), std::string::npos) << first;
    EXPECT_NE(first.find("% /data\n"), std::string::npos) << first;
    EXPECT_EQ(first.find("failed"), std::string::npos) << first;
    std::string second = boot_in_child("mkdir /data\n"
                                       "mount -t yaffs2 /dev/mtdblock1 /data\n"
                                       "ls /data /data/d\n"
                                       "cat /data/d/a /data/sym\n"
                                       "stat /data/b2\n"
                                       "umount /data\n",
                                       {"--nand", nand}, &status);
    unlink(nand);
    ASSERT_EQ(0, status) << second;
    EXPECT_NE(second.find("/data:\nb2\nd\nlost+found\nsym\n/data/d:\na\nmoved\nlinked\n"),
              std::string::npos)
        << second;
    EXPECT_NE(second.find("  File: /data/b2\n  Size: 7\t"), std::string::npos) << second;
}

// Set, create-only, replace-only, list and remove, on a flash mount.
TEST(InitAttrCommands, ReachEveryAttributeOperationOnFlash)
{
    struct Case {
        const char *line;
        const char *out;
    };
    const Case cases[] = {
        {"setfattr -n user.a -v one /fl/f", ""},
        {"setfattr --create -n user.a -v two /fl/f", "setfattr: /fl/f: failed: -17\n"},
        {"setfattr --replace -n user.b -v two /fl/f", "setfattr: /fl/f: failed: -61\n"},
        {"setfattr --replace -n user.a -v three /fl/f", ""},
        {"setfattr --create -n user.b -v four /fl/f", ""},
        {"getfattr -d /fl/f", "# file: /fl/f\nuser.a=\"three\"\nuser.b=\"four\"\n"},
        {"setfattr -x user.a /fl/f", ""},
        {"setfattr -x user.a /fl/f", "setfattr: /fl/f: failed: -61\n"},
        {"getfattr -n user.a /fl/f", "/fl/f: user.a: No such attribute (-61)\n"},
        {"getfattr -d /fl/f", "# file: /fl/f\nuser.b=\"four\"\n"},
        {"setfattr -x user.b /fl/f", ""},
        {"getfattr -d /fl/f", "# file: /fl/f\n"},
        {"getfattr -d /fl/none", "getfattr: /fl/none: failed: -2\n"},
        {"setfattr --create --replace -n user.c /fl/f",
         "setfattr: usage: setfattr -n NAME [-v VALUE] [--create|--replace] FILE\n"
         "       setfattr -x NAME FILE\n"},
        {"getfattr -d -n user.b /fl/f",
         "getfattr: usage: getfattr -n NAME FILE\n       getfattr -d FILE\n"},
    };
    // Each line's output between markers, so that every one is checked on its own.
    std::string script = "mkdir /fl\nmount -t yaffs2 /dev/mtdblock1 /fl\necho x > /fl/f\n";
    for (const Case &c : cases)
        script += std::string("echo '<<'\n") + c.line + "\n";
    script += "echo '<<'\numount /fl\n";
    int status;
    std::string out = boot_in_child(script.c_str(), {}, &status);
    ASSERT_EQ(0, status);
    size_t pos = out.find("<<\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_NE(pos, std::string::npos) << out;
        size_t next = out.find("<<\n", pos + 3);
        ASSERT_NE(next, std::string::npos) << out;
        EXPECT_EQ(c.out, out.substr(pos + 3, next - pos - 3));
        pos = next;
    }
    EXPECT_NE(out.find("init status: 1\n"), std::string::npos) << out;
}

// A NOR image must be the chip's size; a missing one is made blank at that size; an image that
// cannot be opened stops the program before the boot.
TEST(KernelProgramImages, BadNorOrUnopenableImagesStopTheProgram)
{
    char dir[] = "/tmp/kx-img-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    const std::string shortnor = std::string(dir) + "/short", newnor = std::string(dir) + "/new";
    const std::string deep = std::string(dir) + "/" + std::string(250, 'd');
    ASSERT_EQ(0, mkdir(deep.c_str(), 0755));
    FILE *f = fopen(shortnor.c_str(), "wb");
    ASSERT_TRUE(f);
    fputs("not a whole chip", f);
    fclose(f);
    struct Case {
        std::vector<std::string> args;
        int rc;
        std::string err;
    };
    const Case cases[] = {
        {{"--nor", shortnor}, 1,
         "kernel: refusing the NOR image " + shortnor +
             ": 16 bytes, not the 16777216 of the board's chip\n"},
        {{"--nor=" + std::string(dir)}, 1,
         "kernel: refusing the NOR image " + std::string(dir) + ": not a regular file\n"},
        {{"--nand", dir}, 1,
         "kernel: refusing the NAND image " + std::string(dir) +
             ": cannot be opened for reading and writing\n"},
        {{"--nand", std::string(dir) + "/no/such/dir"}, 1,
         "kernel: stopping: the NAND image could not be opened\n"},
        // Cut to the driver's 511 bytes, it would name a file that can be made.
        {{"--nand", deep + "/" + std::string(250, 'n')}, 1,
         "kernel: stopping: the NAND image could not be opened\n"},
        {{"--nor", newnor}, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.err);
        testing::internal::CaptureStderr();
        int status;
        boot_in_child("echo booted\n", c.args, &status);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.rc, status);
        EXPECT_NE(err.find(c.err), std::string::npos) << err;
    }
    struct stat st;
    ASSERT_EQ(0, stat(newnor.c_str(), &st));
    EXPECT_EQ(16 << 20, st.st_size);
    f = fopen(newnor.c_str(), "rb");
    ASSERT_TRUE(f);
    EXPECT_EQ(0xff, fgetc(f)); // blank: erased
    fclose(f);
    unlink(shortnor.c_str());
    unlink(newnor.c_str());
    // Whatever a cut path made.
    std::string cut = (deep + "/" + std::string(250, 'n')).substr(0, 511);
    EXPECT_NE(0, access(cut.c_str(), F_OK));
    unlink(cut.c_str());
    rmdir(deep.c_str());
    rmdir(dir);
}

TEST(InitRamDisk, HardLinksLongNamesAndSymlinkedEntries)
{
    fresh_root();
    // Two names of one inode, the data on the last; a name longer than a path; an entry after it.
    std::string cpio = newc({{"tmp", 040755, ""},
                             {"tmp/first", 0100644, "", 77, 2},
                             {"tmp/second", 0100644, "shared", 77, 2},
                             {"tmp/" + std::string(5000, 'n'), 0100644, "lost"},
                             {"tmp/after", 0100644, "kept"}});
    EXPECT_EQ(nullptr, kx_unpack_to_rootfs(cpio.data(), (u32)cpio.size()));
    EXPECT_EQ("shared", read_file("/tmp/first"));
    EXPECT_EQ("shared", read_file("/tmp/second"));
    struct kstat a, b;
    ASSERT_EQ(0, kx_vfs_stat("/tmp/first", &a));
    ASSERT_EQ(0, kx_vfs_stat("/tmp/second", &b));
    EXPECT_EQ(a.ino, b.ino);
    EXPECT_EQ(2u, a.nlink);
    EXPECT_EQ("kept", read_file("/tmp/after"));
}

// A file entry over a dangling symlink is written through it, as an open for writing is.
TEST(InitRamDisk, AnEntryReplacesOneOfAnotherType)
{
    fresh_root();
    std::string cpio = newc({{"tmp/link", 0120777, "/tmp/target"}, {"tmp/link", 0100644, "through"},
                             {"tmp/dir", 0100644, "file"}, {"tmp/dir", 040755, ""}});
    EXPECT_EQ(nullptr, kx_unpack_to_rootfs(cpio.data(), (u32)cpio.size()));
    struct kstat st;
    ASSERT_EQ(0, kx_vfs_lstat("/tmp/link", &st));
    EXPECT_TRUE(S_ISREG(st.mode));
    EXPECT_EQ("through", read_file("/tmp/link"));
    EXPECT_EQ(-ENOENT, kx_vfs_lstat("/tmp/target", &st));
    ASSERT_EQ(0, kx_vfs_lstat("/tmp/dir", &st));
    EXPECT_TRUE(S_ISDIR(st.mode));
}
