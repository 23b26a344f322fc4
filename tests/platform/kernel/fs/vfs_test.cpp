// The VFS core over the RAM root file system: path walking, mounts, symlinks, file and directory
// operations, permissions and the file-system-type plug-in path.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/kernel/fs/fs.h"
#include "platform/kernel/fs/vfs_api.h"
#include "platform/kernel/uaccess.h"
#include "tests/platform/kernel/fs/fs_test_util.h"

namespace {

// Builds small trees through the kx_vfs_ calls and checks the results, error codes and stat fields
// that come back. create_file and ino_of shorten the set-up: the first gives 0 or a negative
// error, the second an inode number for telling whether two paths reach the same file.
// Table-driven tests name the failing row in their output. The last part registers a small file
// system type whose callbacks record what the VFS passed them in `plug`. Credentials and injected
// faults are global, so tests that set them also undo them or use them up.
int create_file(const char *path, const std::string &text)
{
    ssize_t n = write_text(path, text, O_WRONLY | O_CREAT | O_TRUNC);
    return n < 0 ? (int)n : 0;
}

// Gives 0 when the path cannot be resolved, so a caller that relies on the number checks for 0
// first.
u64 ino_of(const char *path)
{
    struct kstat st;
    return kx_vfs_stat(path, &st) ? 0 : st.ino;
}

} // namespace

// MIPS numbers these flags differently from most Linux platforms: 0x0400 is O_EXCL here but
// O_APPEND there, so a mix-up would change the meaning without any error.
TEST(Vfs, OpenFlagsHaveMipsValues)
{
    EXPECT_EQ(0, O_RDONLY);
    EXPECT_EQ(1, O_WRONLY);
    EXPECT_EQ(2, O_RDWR);
    EXPECT_EQ(0x0008, O_APPEND);
    EXPECT_EQ(0x0100, O_CREAT);
    EXPECT_EQ(0x0200, O_TRUNC);
    EXPECT_EQ(0x0400, O_EXCL);
    EXPECT_EQ(0x10000, O_DIRECTORY);
}

TEST(Vfs, RootHasProcSysAndDev)
{
    EXPECT_EQ((std::set<std::string>{"dev", "proc", "sys"}), list_dir("/"));
    struct kstatfs sfs;
    ASSERT_EQ(0, kx_vfs_statfs("/proc", &sfs));
    EXPECT_EQ(0x9fa0, sfs.f_type);
}

TEST(Vfs, PathLookupWithDotsAndMountPoint)
{
    ASSERT_EQ(0, kx_vfs_mkdir("/a", 0755));
    ASSERT_EQ(0, kx_vfs_mkdir("/a/b", 0755));
    ASSERT_EQ(0, create_file("/a/b/f", "root-fs"));
    ASSERT_EQ(0, kx_vfs_mkdir("/a/m", 0755));
    ASSERT_EQ(0, kx_vfs_mount("ramfs", "none", "/a/m", 0, nullptr));
    // Written after the mount, so "x" lands in the new file system and not in the root's /a/m.
    ASSERT_EQ(0, create_file("/a/m/x", "mounted"));

    u64 f = ino_of("/a/b/f");
    ASSERT_NE(0u, f);
    struct Case { const char *path; int err; u64 ino; };
    // The good rows are spellings of one file and must give its inode number. A trailing slash
    // asks for a directory, hence -ENOTDIR for "/a/b/f/".
    const Case cases[] = {
        {"/a/./b/../b/f", 0, f},
        {"//a///b//f", 0, f},
        {"/../../a/b/f", 0, f},           // ".." at the root stays there
        {"/a/m/../b/f", 0, f},            // ".." at a mount's root leaves the mount
        {"/a/m/./../m/../b/f", 0, f},
        {"/a/b/f/", -ENOTDIR, 0},
        {"/a/b/f/x", -ENOTDIR, 0},
        {"/a/nope/f", -ENOENT, 0},
        {"", -ENOENT, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        struct kstat st;
        EXPECT_EQ(c.err, kx_vfs_stat(c.path, &st));
        if (!c.err) {
            EXPECT_EQ(c.ino, st.ino);
        }
    }
    // The mounted file system hides what was under the mount point, and comes back after umount.
    EXPECT_EQ("mounted", read_text("/a/m/x"));
    struct kstat root_st, m_st;
    ASSERT_EQ(0, kx_vfs_stat("/", &root_st));
    ASSERT_EQ(0, kx_vfs_stat("/a/m", &m_st));
    // Different device numbers show that /a/m now answers from the mounted file system.
    EXPECT_NE(root_st.dev, m_st.dev);

    struct file *busy = kx_vfs_open("/a/m/x", O_RDONLY, 0);
    ASSERT_FALSE(IS_ERR(busy));
    // The open file keeps the mount busy; the same call succeeds further down, once it is closed.
    EXPECT_EQ(-EBUSY, kx_vfs_umount("/a/m", 0));
    EXPECT_EQ(-EXDEV, kx_vfs_rename("/a/m/x", "/a/b/x"));
    kx_vfs_close(busy);
    // /a/b is a directory, but nothing is mounted on it.
    EXPECT_EQ(-EINVAL, kx_vfs_umount("/a/b", 0));
    EXPECT_EQ(0, kx_vfs_umount("/a/m", 0));
    struct kstat st;
    EXPECT_EQ(-ENOENT, kx_vfs_stat("/a/m/x", &st));
    // The comma expression runs stat first and then compares the fresh device number: the old
    // directory of the root is visible again.
    EXPECT_EQ(root_st.dev, (kx_vfs_stat("/a/m", &st), st.dev));
}

TEST(Vfs, SymlinksFollowedWithinLimit)
{
    ASSERT_EQ(0, kx_vfs_mkdir("/d", 0755));
    ASSERT_EQ(0, create_file("/d/target", "data"));
    ASSERT_EQ(0, kx_vfs_symlink("target", "/d/rel"));
    ASSERT_EQ(0, kx_vfs_symlink("/d", "/abs_dir"));
    // Resolved from /d, where the link lives: up to the root, down to /d/rel, and from there to
    // "target".
    ASSERT_EQ(0, kx_vfs_symlink("../d/rel", "/d/chain"));
    ASSERT_EQ(0, kx_vfs_symlink("loop2", "/d/loop1"));
    ASSERT_EQ(0, kx_vfs_symlink("loop1", "/d/loop2"));
    ASSERT_EQ(0, kx_vfs_symlink("missing", "/d/dangling"));

    EXPECT_EQ("data", read_text("/d/rel"));
    EXPECT_EQ("data", read_text("/abs_dir/chain"));
    // ".." after the link is the parent of /d, the directory it leads to.
    EXPECT_EQ("data", read_text("/abs_dir/../d/target"));
    struct kstat st;
    // The two loops point at each other, so only the limit on followed links ends the walk.
    EXPECT_EQ(-ELOOP, kx_vfs_stat("/d/loop1", &st));
    EXPECT_EQ(-ENOENT, kx_vfs_stat("/d/dangling", &st));
    ASSERT_EQ(0, kx_vfs_lstat("/d/rel", &st));
    EXPECT_TRUE(S_ISLNK(st.mode));
    // The size of a link is the length of its target text, "target".
    EXPECT_EQ(6, st.size);
    char buf[32] = {};
    // readlink returns the length without a terminator; the zeroed buffer supplies it for the
    // comparison below.
    EXPECT_EQ(8, kx_vfs_readlink("/d/chain", buf, sizeof(buf)));
    EXPECT_STREQ("../d/rel", buf);
    EXPECT_EQ(-EINVAL, kx_vfs_readlink("/d/target", buf, sizeof(buf)));

    // Eight links in a row still resolve; nine are too many.
    char name[16], prev[16] = "target";
    // n1 points to "target" and each later link to the one before it, so resolving n8 follows 8
    // links and n9 follows 9.
    for (int i = 1; i <= 9; i++) {
        snprintf(name, sizeof(name), "/d/n%d", i);
        ASSERT_EQ(0, kx_vfs_symlink(prev, name));
        snprintf(prev, sizeof(prev), "n%d", i);
    }
    EXPECT_EQ(0, kx_vfs_stat("/d/n8", &st));
    EXPECT_EQ(-ELOOP, kx_vfs_stat("/d/n9", &st));
}

TEST(Vfs, CreateFollowsAFinalSymlink)
{
    ASSERT_EQ(0, kx_vfs_mkdir("/s", 0755));
    ASSERT_EQ(0, kx_vfs_mkdir("/s/sub", 0755));
    ASSERT_EQ(0, kx_vfs_mkdir("/s/m", 0755));
    ASSERT_EQ(0, kx_vfs_mount("ramfs", "none", "/s/m", 0, nullptr));
    // Each pair is the target text, then the link. "loop", "excl" and "nofollow" point at
    // themselves.
    const char *links[][2] = {
        {"missing", "/s/dangling"}, {"/s/sub/new", "/s/abs"},   {"m/x", "/s/intomount"},
        {"dangling2", "/s/chain"},  {"sub/deep", "/s/dangling2"}, {"nodir/x", "/s/noparent"},
        {"sub", "/s/todir"},        {"loop", "/s/loop"},         {"newdir/", "/s/slash"},
        {"excl", "/s/excl"},        {"nofollow", "/s/nofollow"},
    };
    for (auto &l : links)
        ASSERT_EQ(0, kx_vfs_symlink(l[0], l[1]));
    // `flags` holds only what a row adds to O_WRONLY | O_CREAT.
    struct Case {
        const char *open;
        int flags;
        int err;
        const char *made; // the file the write lands in
    };
    // The order counts: the second "/s/dangling" row needs the file made by the first, and
    // "/s/sub/new/" the one made through "/s/abs".
    const Case cases[] = {
        {"/s/dangling", 0, 0, "/s/missing"},
        {"/s/abs", O_TRUNC, 0, "/s/sub/new"},
        {"/s/intomount", 0, 0, "/s/m/x"},
        {"/s/chain", 0, 0, "/s/sub/deep"},
        {"/s/dangling", 0, 0, "/s/missing"}, // now there: opened, not made again
        {"/s/noparent", 0, -ENOENT, nullptr},
        {"/s/todir", 0, -EISDIR, nullptr},
        {"/s/loop", 0, -ELOOP, nullptr},
        {"/s/slash", 0, -EISDIR, nullptr},
        {"/s/excl", O_EXCL, -EEXIST, nullptr},
        {"/s/nofollow", O_NOFOLLOW, -ELOOP, nullptr},
        {"/s/newname/", 0, -EISDIR, nullptr},
        {"/s/sub/new/", 0, -EISDIR, nullptr},
        {"/s/sub/.", 0, -EISDIR, nullptr},
        {"/s/sub/..", O_EXCL, -EEXIST, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.open);
        struct file *f = kx_vfs_open(c.open, O_WRONLY | O_CREAT | c.flags, 0640);
        if (c.err) {
            EXPECT_EQ(c.err, PTR_ERR(f));
            continue;
        }
        ASSERT_FALSE(IS_ERR(f)) << PTR_ERR(f);
        EXPECT_EQ(1, kx_vfs_write(f, "x", 1));
        EXPECT_EQ(0, kx_vfs_close(f));
        // Holds for the repeated row too, as the second write puts "x" over the first byte again.
        EXPECT_EQ("x", read_text(c.made));
        struct kstat st;
        ASSERT_EQ(0, kx_vfs_lstat(c.open, &st));
        // The link itself is still there; the file was made at its target, not in its place.
        EXPECT_TRUE(S_ISLNK(st.mode));
        ASSERT_EQ(0, kx_vfs_stat(c.made, &st));
        // The mask drops the file type bits; the mode given to open went to the new file.
        EXPECT_EQ(0640u, st.mode & 07777);
    }
    // O_CREAT on an existing directory is refused even when the open is only for reading.
    EXPECT_EQ(-EISDIR, PTR_ERR(kx_vfs_open("/s/todir", O_RDONLY | O_CREAT, 0640)));
    // Nothing was made by the refused opens.
    EXPECT_EQ((std::set<std::string>{"abs", "chain", "dangling", "dangling2", "excl", "intomount",
                                     "loop", "m", "missing", "nofollow", "noparent", "slash",
                                     "sub", "todir"}),
              list_dir("/s"));
    EXPECT_EQ((std::set<std::string>{"deep", "new"}), list_dir("/s/sub"));
    EXPECT_EQ(0, kx_vfs_umount("/s/m", 0));
}

TEST(Vfs, RamfsFileReadWriteSeekAppendTruncate)
{
    // O_EXCL makes the open fail if /f exists already, so the sizes below start from an empty
    // file.
    struct file *f = kx_vfs_open("/f", O_RDWR | O_CREAT | O_EXCL, 0640);
    ASSERT_FALSE(IS_ERR(f));
    EXPECT_EQ(11, kx_vfs_write(f, "hello world", 11));
    EXPECT_EQ(6, kx_vfs_lseek(f, 6, SEEK_SET));
    char buf[32] = {};
    // Asks for 32 bytes and gets the 5 that are left; the next read returns 0 for end of file.
    EXPECT_EQ(5, kx_vfs_read(f, buf, sizeof(buf)));
    EXPECT_STREQ("world", buf);
    EXPECT_EQ(0, kx_vfs_read(f, buf, sizeof(buf)));
    // Writing past the end leaves a hole that reads as zeros.
    EXPECT_EQ(20, kx_vfs_lseek(f, 9, SEEK_END));
    EXPECT_EQ(1, kx_vfs_write(f, "!", 1));
    EXPECT_EQ(-EINVAL, kx_vfs_lseek(f, -1, SEEK_SET));
    kx_vfs_close(f);
    std::string text = read_text("/f");
    // 11 bytes of text, a hole of 9 from byte 11 to 19, and the "!" at byte 20 make 21.
    EXPECT_EQ(std::string("hello world") + std::string(9, '\0') + "!", text);

    EXPECT_EQ(3, write_text("/f", "abc", O_WRONLY | O_APPEND));
    // The append adds 3 bytes to those 21 although the file was opened anew at position 0.
    EXPECT_EQ(24u, read_text("/f").size());
    EXPECT_EQ(0, kx_vfs_truncate("/f", 5));
    EXPECT_EQ("hello", read_text("/f"));
    EXPECT_EQ(0, kx_vfs_truncate("/f", 7)); // regrown bytes are zero, not the old text
    // The explicit length is needed because the expected text contains NUL bytes.
    EXPECT_EQ(std::string("hello\0\0", 7), read_text("/f"));
    EXPECT_EQ(2, write_text("/f", "xy", O_WRONLY | O_TRUNC));
    EXPECT_EQ("xy", read_text("/f"));

    struct kstat st;
    ASSERT_EQ(0, kx_vfs_stat("/f", &st));
    EXPECT_EQ(S_IFREG | 0640u, st.mode);
    EXPECT_EQ(2, st.size);
    EXPECT_EQ(1u, st.nlink);
}

TEST(Vfs, RenameAndUnlink)
{
    ASSERT_EQ(0, kx_vfs_mkdir("/d1", 0755));
    ASSERT_EQ(0, kx_vfs_mkdir("/d1/sub", 0755));
    ASSERT_EQ(0, kx_vfs_mkdir("/d2", 0755));
    ASSERT_EQ(0, create_file("/d1/a", "A"));
    ASSERT_EQ(0, create_file("/d2/b", "B"));

    // Over an existing file: the target's old content is gone.
    ASSERT_EQ(0, kx_vfs_rename("/d1/a", "/d2/b"));
    EXPECT_EQ("A", read_text("/d2/b"));
    EXPECT_EQ(std::set<std::string>{"sub"}, list_dir("/d1"));
    EXPECT_EQ(std::set<std::string>{"b"}, list_dir("/d2"));
    // A directory moves with its content; not into itself.
    ASSERT_EQ(0, create_file("/d1/sub/c", "C"));
    // A directory moved below itself would be cut off from the tree.
    EXPECT_EQ(-EINVAL, kx_vfs_rename("/d1", "/d1/sub/x"));
    ASSERT_EQ(0, kx_vfs_rename("/d1/sub", "/d2/moved"));
    EXPECT_EQ("C", read_text("/d2/moved/c"));
    struct kstat st;
    ASSERT_EQ(0, kx_vfs_stat("/d2", &st));
    EXPECT_EQ(3u, st.nlink); // ".", its name, and "moved"'s ".."
    // /d1 is empty by now; the refusal is about the target, which still holds "b" and "moved".
    EXPECT_EQ(-ENOTEMPTY, kx_vfs_rename("/d1", "/d2"));

    // An open file survives its unlink until closed.
    struct file *f = kx_vfs_open("/d2/b", O_RDONLY, 0);
    ASSERT_FALSE(IS_ERR(f));
    // Removes only the name. The open file keeps the inode, so the read below still gets the 'A'
    // that the rename brought here.
    ASSERT_EQ(0, kx_vfs_unlink("/d2/b"));
    EXPECT_EQ(-ENOENT, kx_vfs_stat("/d2/b", &st));
    char c = 0;
    EXPECT_EQ(1, kx_vfs_read(f, &c, 1));
    EXPECT_EQ('A', c);
    kx_vfs_close(f);

    EXPECT_EQ(-ENOTEMPTY, kx_vfs_rmdir("/d2/moved"));
    ASSERT_EQ(0, kx_vfs_unlink("/d2/moved/c"));
    EXPECT_EQ(0, kx_vfs_rmdir("/d2/moved"));
    EXPECT_TRUE(list_dir("/d2").empty());
}

TEST(Vfs, HardLinksShareTheInode)
{
    ASSERT_EQ(0, create_file("/orig", "shared"));
    ASSERT_EQ(0, kx_vfs_link("/orig", "/alias"));
    EXPECT_EQ(ino_of("/orig"), ino_of("/alias"));
    // Takes away one of two names; the content stays and the link count drops to 1.
    ASSERT_EQ(0, kx_vfs_unlink("/orig"));
    EXPECT_EQ("shared", read_text("/alias"));
    struct kstat st;
    ASSERT_EQ(0, kx_vfs_stat("/alias", &st));
    EXPECT_EQ(1u, st.nlink);
    // Directories cannot be hard-linked.
    EXPECT_EQ(-EPERM, kx_vfs_link("/dev", "/dev2"));
}

TEST(Vfs, ErrorsOfTheEntryPoints)
{
    ASSERT_EQ(0, kx_vfs_mkdir("/dir", 0755));
    ASSERT_EQ(0, create_file("/file", "x"));
    // Turns an open into 0 or its error code, and closes a file that did open so that none is left
    // behind.
    auto open_err = [](const char *p, int flags) {
        struct file *f = kx_vfs_open(p, flags, 0644);
        if (IS_ERR(f))
            return (int)PTR_ERR(f);
        kx_vfs_close(f);
        return 0;
    };
    struct Case { const char *what; int got, want; };
    // The calls run from top to bottom while the table is being built, before any result is
    // compared, so a row that wrongly succeeded could upset the rows after it. The 256-character
    // name is one longer than the usual limit of 255.
    const Case cases[] = {
        {"open missing", open_err("/missing", O_RDONLY), -ENOENT},
        {"create in missing dir", open_err("/missing/f", O_WRONLY | O_CREAT), -ENOENT},
        {"exclusive create of existing", open_err("/file", O_WRONLY | O_CREAT | O_EXCL), -EEXIST},
        {"directory for writing", open_err("/dir", O_WRONLY), -EISDIR},
        {"O_DIRECTORY on a file", open_err("/file", O_RDONLY | O_DIRECTORY), -ENOTDIR},
        {"mkdir existing", kx_vfs_mkdir("/dir", 0755), -EEXIST},
        {"unlink a directory", kx_vfs_unlink("/dir"), -EISDIR},
        {"rmdir a file", kx_vfs_rmdir("/file"), -ENOTDIR},
        {"rmdir a mount point", kx_vfs_rmdir("/proc"), -EBUSY},
        {"mount of unknown type", kx_vfs_mount("nofs", "x", "/dir", 0, nullptr), -ENODEV},
        {"mount on a file", kx_vfs_mount("ramfs", "x", "/file", 0, nullptr), -ENOTDIR},
        {"umount the root", kx_vfs_umount("/", 0), -EBUSY},
        {"truncate a directory", kx_vfs_truncate("/dir", 0), -EISDIR},
        {"name too long", kx_vfs_mkdir(("/" + std::string(256, 'n')).c_str(), 0755), -ENAMETOOLONG},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.want, c.got) << c.what;

    struct file *f = kx_vfs_open("/file", O_RDONLY, 0);
    ASSERT_FALSE(IS_ERR(f));
    // -EBADF and not -EACCES: what counts is how the file was opened, not its permission bits.
    EXPECT_EQ(-EBADF, kx_vfs_write(f, "y", 1));
    EXPECT_EQ(-ENOTTY, kx_vfs_ioctl(f, 0x1234, 0));
    kx_vfs_close(f);
}

TEST(Vfs, PermissionBitsApplyToOtherUsers)
{
    ASSERT_EQ(0, create_file("/secret", "s"));
    ASSERT_EQ(0, kx_vfs_chmod("/secret", 0600));
    ASSERT_EQ(0, kx_vfs_mkdir("/closed", 0700));
    // Everything above was made as root, so this user is judged by the bits for others, which 0600
    // and 0700 leave empty.
    kx_set_cred(1000, 1000, false);
    struct file *f = kx_vfs_open("/secret", O_RDONLY, 0);
    EXPECT_EQ(-EACCES, PTR_ERR(f));
    struct kstat st;
    // "x" does not exist, but the closed directory refuses the search before that can show.
    EXPECT_EQ(-EACCES, kx_vfs_stat("/closed/x", &st));
    EXPECT_EQ(-EACCES, kx_vfs_mkdir("/mine", 0755));
    // Changing a mode depends on owning the file, hence -EPERM and not -EACCES.
    EXPECT_EQ(-EPERM, kx_vfs_chmod("/secret", 0666));
    // Back to root, without which the next read would be refused.
    kx_set_cred(0, 0, true);
    EXPECT_EQ("s", read_text("/secret"));
}

// A file system type of its own, mounted by name with a source and options: the road by which a
// device-backed file system plugs in.
namespace {

// Starts out zeroed as a global, and the copies into the two texts stop one byte short, so both
// stay terminated.
struct plug_state {
    char source[32];
    char options[32];
    int put_super_calls;
    int statfs_calls;
} plug;

void plug_put_super(struct super_block *) { plug.put_super_calls++; }
int plug_statfs(struct dentry *d, struct kstatfs *buf)
{
    // simple_statfs fills in the general values first; the block count is set after it so that the
    // test can recognise this function's answer.
    plug.statfs_calls++;
    simple_statfs(d, buf);
    buf->f_blocks = 1234;
    return 0;
}

const struct super_operations plug_sops = {
    .put_super = plug_put_super,
    .statfs = plug_statfs,
};

// Called through mount_nodev to set up a new super block: the options are noted, then the
// operations and a root directory are attached. Null options are recorded as an empty string.
int plug_fill(struct super_block *sb, void *data, int)
{
    strncpy(plug.options, data ? (const char *)data : "", sizeof(plug.options) - 1);
    sb->s_magic = 0x1234abcd;
    sb->s_op = &plug_sops;
    struct inode *root = new_inode(sb);
    if (!root)
        return -ENOMEM;
    root->i_ino = 1;
    root->i_mode = S_IFDIR | 0755;
    root->i_op = &simple_dir_inode_operations;
    root->i_fop = &simple_dir_operations;
    // A new directory starts with two links: its own name and its ".".
    set_nlink(root, 2);
    // d_make_root takes over the inode, also when it fails, so no iput follows.
    sb->s_root = d_make_root(root);
    return sb->s_root ? 0 : -ENOMEM;
}

// Checks the source before any super block exists. "/dev/mtdblock" has 13 characters, so any
// number may follow it; "/dev/sda" is refused.
struct dentry *plug_mount(struct file_system_type *t, int flags, const char *dev, void *data)
{
    if (strncmp(dev, "/dev/mtdblock", 13))
        return (struct dentry *)ERR_PTR(-EINVAL);
    strncpy(plug.source, dev, sizeof(plug.source) - 1);
    return mount_nodev(t, flags, data, plug_fill);
}

// kill_anon_super is the counterpart of mount_nodev; unmounting goes through it and so reaches
// plug_put_super.
struct file_system_type plug_type = {
    .name = "plugfs",
    .fs_flags = FS_REQUIRES_DEV,
    .mount = plug_mount,
    .kill_sb = kill_anon_super,
};

} // namespace

TEST(Vfs, FileSystemTypePlugsInByName)
{
    ASSERT_EQ(0, register_filesystem(&plug_type));
    // A name can be registered only once, even for the very same type.
    EXPECT_EQ(-EBUSY, register_filesystem(&plug_type));
    EXPECT_EQ(&plug_type, get_fs_type("plugfs"));
    ASSERT_EQ(0, kx_vfs_mkdir("/flash", 0755));
    EXPECT_EQ(-EINVAL, kx_vfs_mount("plugfs", "/dev/sda", "/flash", 0, "x"));
    // The read-only flag is what makes the chmod below fail with -EROFS, even for root.
    ASSERT_EQ(0, kx_vfs_mount("plugfs", "/dev/mtdblock3", "/flash", SB_RDONLY, "tags-ecc-on"));
    EXPECT_STREQ("/dev/mtdblock3", plug.source);
    EXPECT_STREQ("tags-ecc-on", plug.options);
    struct kstatfs sfs;
    ASSERT_EQ(0, kx_vfs_statfs("/flash", &sfs));
    EXPECT_EQ(1234u, sfs.f_blocks);
    EXPECT_EQ(-EROFS, kx_vfs_chmod("/flash", 0700));
    // Still 0, so the refused mount did not get as far as a super block that had to be put.
    EXPECT_EQ(0, plug.put_super_calls);
    EXPECT_EQ(0, kx_vfs_umount("/flash", 0));
    EXPECT_EQ(1, plug.put_super_calls);
    // Comes after the umount, when no mounted file system uses the type any more.
    EXPECT_EQ(0, unregister_filesystem(&plug_type));
    EXPECT_EQ(nullptr, get_fs_type("plugfs"));
    // The same source mounted before; now the type name is unknown.
    EXPECT_EQ(-ENODEV, kx_vfs_mount("plugfs", "/dev/mtdblock3", "/flash", 0, nullptr));
}

TEST(Vfs, WritesFromFaultingUserBuffers)
{
    char data[64];
    memset(data, 'q', sizeof(data));
    struct file *f = kx_vfs_open("/u", O_RDWR | O_CREAT, 0644);
    ASSERT_FALSE(IS_ERR(f));
    kx_uaccess_fault_range(data + 40, 8);
    // Bytes that went in before the fault are reported as a short write, and the position moves on
    // by 40.
    EXPECT_EQ(40, kx_vfs_write(f, data, sizeof(data))); // stops at the first faulting byte
    // Starts right at the fault, so nothing is copied and the error itself comes back.
    EXPECT_EQ(-EFAULT, kx_vfs_write(f, data + 40, 8));
    kx_uaccess_reset();
    kx_uaccess_fault_next(1);
    char back[64];
    // Seeking copies no user memory, so the one injected fault is still there for the read.
    kx_vfs_lseek(f, 0, SEEK_SET);
    EXPECT_EQ(-EFAULT, kx_vfs_read(f, back, sizeof(back)));
    // The failed read did not move the position; all 40 bytes arrive, which also shows that the
    // failed write added none.
    EXPECT_EQ(40, kx_vfs_read(f, back, sizeof(back)));
    kx_vfs_close(f);
}
