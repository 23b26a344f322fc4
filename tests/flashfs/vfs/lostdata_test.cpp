// What must survive a remount or be refused: deep trees, sizes grown by truncate, writes on a
// full device, wall-clock times, chmod of every kind of object, and extended attributes.
#include <cstring>
#include <vector>

#include "flashfs/yaffs_core.h"
#include "platform/kernel/fs/xattr.h"
#include "platform/kernel/time.h"
#include "tests/flashfs/vfs/vfs_fixture.h"

namespace {

// The tests that pick formats[0] and formats[4] depend on the order of this table and on it
// holding at least five entries, because operator[] does not check the index.
const std::vector<FlashFormat> &formats = flash_formats;

// Syncs, unmounts and mounts again with the same type and options, so later checks read what was
// stored. A failed ASSERT returns only from this helper; the calling test records the failure and
// goes on.
void remount(MountedFlash &fl, const FlashFormat &f)
{
    ASSERT_EQ(kx_vfs_sync(), 0);
    ASSERT_EQ(fl.umount(), 0);
    ASSERT_EQ(fl.mount(f.type, f.opts), 0);
}

// Returns -1 when stat fails, which no real size equals, so a missing file fails both an exact
// comparison and a check for more than zero.
s64 size_of(const char *path)
{
    struct kstat st = {};
    return kx_vfs_stat(path, &st) ? -1 : st.size;
}

TEST(YaffsLostData, DeepTreeSurvivesRemountWhole)
{
    for (const FlashFormat &f : {formats[0], formats[4]}) {
        SCOPED_TRACE(f.name);
        MountedFlash fl(f.geo);
        ASSERT_EQ(fl.mount(f.type, f.opts), 0);
        std::string path = "/mnt";
        // Each level adds two characters, so the last directory has a path of 4 + 102 * 2 = 208
        // characters, and the leaf's path has 213.
        for (int i = 0; i < 102; i++) {
            path += "/d";
            ASSERT_EQ(kx_vfs_mkdir(path.c_str(), 0755), 0) << i;
        }
        write_file(path + "/leaf", "bottom");
        auto before = describe_tree("/mnt");
        remount(fl, f);
        EXPECT_EQ(describe_tree("/mnt"), before);
        EXPECT_EQ(read_file(path + "/leaf"), "bottom");
        // Counts what the mount put into lost+found. The callback has no captures, so that it
        // converts to a plain function pointer, and the counter travels through ctx. The name is
        // built from its length, not from a terminating zero.
        int in_lost_found = 0;
        kx_vfs_readdir(
            "/mnt/lost+found",
            [](void *ctx, const char *name, int len, u64, unsigned) {
                std::string n(name, (size_t)len);
                if (n != "." && n != "..")
                    ++*(int *)ctx;
                return 0;
            },
            &in_lost_found);
        EXPECT_EQ(in_lost_found, 0);
    }
}

TEST(YaffsLostData, ParentLoopOnFlashIsStillCaught)
{
    MountedFlash fl(Geo::nand_2k);
    ASSERT_EQ(fl.mount(), 0);
    ASSERT_EQ(kx_vfs_mkdir("/mnt/a", 0755), 0);
    ASSERT_EQ(kx_vfs_mkdir("/mnt/a/b", 0755), 0);
    write_file("/mnt/a/b/f", "x");
    yaffs_dev *dev = fl.dev();
    yaffs_obj *a = yaffs_find_by_name(dev->root_dir, "a");
    yaffs_obj *b = yaffs_find_by_name(a, "b");
    ASSERT_TRUE(a && b);
    // Write a header that names b as a's parent: on flash a and b are each other's parent.
    yaffs_obj *root = a->parent;
    // The header of b already names a as its parent. The in-memory parent is swapped only for the
    // one header write and put back straight after, so that the sync and unmount work on a sound
    // tree while the flash holds the loop.
    a->parent = b;
    ASSERT_GT(yaffs_update_oh(a, nullptr, 1, 0, 0, nullptr), 0);
    a->parent = root;
    ASSERT_EQ(kx_vfs_sync(), 0);
    ASSERT_EQ(fl.umount(), 0);
    // The checks below look under lost+found, so whatever the mount moves there has to stay there.
    ASSERT_EQ(fl.mount("yaffs2", "empty-lost-and-found-off"), 0);
    // The loop is broken by moving one of them into lost+found; the file is still reachable.
    struct kstat st = {};
    // Which of the two gets moved is left open. If it is a, then b still hangs below it and the
    // file is a/b/f; if it is b, the file is directly at b/f. Any one path is enough.
    bool via_a = kx_vfs_stat("/mnt/lost+found/a/b/f", &st) == 0;
    bool via_b = kx_vfs_stat("/mnt/lost+found/b/a/b/f", &st) == 0 ||
                 kx_vfs_stat("/mnt/lost+found/b/f", &st) == 0;
    // The lambda runs only when the expectation fails, and adds every path of the tree to the
    // message.
    EXPECT_TRUE(via_a || via_b) << [] {
        std::string s;
        for (auto &[k, v] : describe_tree("/mnt"))
            s += k + "\n";
        return s;
    }();
}

TEST(YaffsLostData, SizeGrownByTruncateSurvivesRemount)
{
    for (const FlashFormat &f : formats) {
        SCOPED_TRACE(f.name);
        MountedFlash fl(f.geo);
        ASSERT_EQ(fl.mount(f.type, f.opts), 0);
        std::string data = pattern(2048, 7);
        write_file("/mnt/big", data);
        // The file has 2048 written bytes and 3952 that were only claimed by the truncate. No data
        // exists past 2048, so after the remount the size cannot be worked out from the data
        // alone.
        ASSERT_EQ(kx_vfs_truncate("/mnt/big", 6000), 0);
        write_file("/mnt/small", "0123456789");
        // Grows from 10 to 110 bytes, so unlike the case above the old and the new end both lie
        // within the first 512 bytes.
        ASSERT_EQ(kx_vfs_truncate("/mnt/small", 110), 0);
        // Written far out, then cut back below the written bytes but above the old end.
        struct file *w = kx_vfs_open("/mnt/cut", O_WRONLY | O_CREAT, 0644);
        ASSERT_FALSE(IS_ERR(w));
        ASSERT_EQ(kx_vfs_lseek(w, 12033, 0), 12033);
        ASSERT_EQ(kx_vfs_write(w, "tail", 4), 4);
        ASSERT_EQ(kx_vfs_close(w), 0);
        // The written bytes end at 12037 and all lie above the cut. What remains below 6144 was
        // never written, so the whole file must read as zeros and no part of the tail may come
        // back.
        ASSERT_EQ(kx_vfs_truncate("/mnt/cut", 6144), 0);
        remount(fl, f);
        EXPECT_EQ(size_of("/mnt/big"), 6000);
        EXPECT_EQ(read_file("/mnt/big"), data + std::string(6000 - 2048, '\0'));
        EXPECT_EQ(read_file("/mnt/small"), "0123456789" + std::string(100, '\0'));
        EXPECT_EQ(read_file("/mnt/cut"), std::string(6144, '\0'));
    }
}

unsigned collection_off(yaffs_dev *)
{
    return 0;
}

// Fills the device with two files written in turns, then deletes one: the blocks stay full of
// the other's chunks, so with collection switched off (as the module parameter
// yaffs_gc_control 0 does) no block can be erased and none is left erased once the reserve is
// used up by the next writes.
void use_up_erased_blocks(MountedFlash &fl)
{
    // Set before the first write, so that the filling itself runs without collection.
    fl.dev()->param.gc_control_fn = collection_off;
    struct file *a = kx_vfs_open("/mnt/fa", O_WRONLY | O_CREAT, 0644);
    struct file *b = kx_vfs_open("/mnt/fb", O_WRONLY | O_CREAT, 0644);
    ASSERT_FALSE(IS_ERR(a));
    ASSERT_FALSE(IS_ERR(b));
    std::string chunk = pattern(2048, 3);
    // The count is only an upper bound that keeps a faulty run from looping forever; the loop is
    // meant to end at the first short or failed write. Writing a chunk to each file in turn is
    // what mixes the two files within the blocks.
    for (int i = 0; i < 10000; i++) {
        if (kx_vfs_write(a, chunk.data(), chunk.size()) != (ssize_t)chunk.size() ||
            kx_vfs_write(b, chunk.data(), chunk.size()) != (ssize_t)chunk.size())
            break;
    }
    // The results are ignored, as closing may have to flush to a device that is already full.
    kx_vfs_close(a);
    kx_vfs_close(b);
    ASSERT_EQ(kx_vfs_unlink("/mnt/fb"), 0);
    yaffs_dev *dev = fl.dev();
    struct file *c = kx_vfs_open("/mnt/fc", O_WRONLY | O_CREAT, 0644);
    ASSERT_FALSE(IS_ERR(c));
    for (int i = 0; i < 10000 && yaffs_can_alloc_now(dev, 1); i++) {
        if (kx_vfs_write(c, chunk.data(), chunk.size()) != (ssize_t)chunk.size())
            break;
        // Pushes each chunk out of the cache, so that the yaffs_can_alloc_now test in the loop
        // condition sees the space it took.
        kx_vfs_fsync(c);
    }
    kx_vfs_close(c);
    // The precondition the caller needs. When it does not hold, the failure is recorded here,
    // although the caller still continues.
    ASSERT_EQ(dev->n_erased_blocks, 0);
    ASSERT_FALSE(yaffs_can_alloc_now(dev, 1));
}

TEST(YaffsLostData, FullDeviceReportsFailedWritesAndKeepsTheOldData)
{
    MountedFlash fl(Geo::nand_2k, 2);
    ASSERT_EQ(fl.mount(), 0);
    write_file("/mnt/f", "hello");
    // Puts "hello" on the flash while there is still room; this is the content expected back at
    // the end.
    ASSERT_EQ(kx_vfs_sync(), 0);
    use_up_erased_blocks(fl);

    struct file *w = kx_vfs_open("/mnt/f", O_WRONLY, 0);
    ASSERT_FALSE(IS_ERR(w));
    std::string data = pattern(3000, 9);
    // 3000 bytes cover one 2048-byte chunk and 952 bytes of a second. The write may be accepted or
    // refused at once, and both are fine as long as -ENOSPC is reported somewhere.
    ssize_t n = kx_vfs_write(w, data.data(), data.size());
    if (n > 0) {
        // Taken into the cache, so the flush must tell that it did not reach the flash.
        EXPECT_EQ(kx_vfs_fsync(w), -ENOSPC);
        // The data is still unwritten after the failed fsync, so the close has to report the error
        // again.
        EXPECT_EQ(kx_vfs_close(w), -ENOSPC);
    } else {
        EXPECT_EQ(n, -ENOSPC);
        kx_vfs_close(w);
    }
    // Truncating on open cannot store its header, so it refuses before cutting anything.
    struct file *t = kx_vfs_open("/mnt/fa", O_WRONLY | O_TRUNC, 0);
    EXPECT_TRUE(IS_ERR(t));
    if (IS_ERR(t))
        EXPECT_EQ(PTR_ERR(t), -ENOSPC);
    else
        kx_vfs_close(t);
    // Taken after the refused open: more than zero shows that nothing was cut, and the same value
    // is expected after the remount.
    s64 fa_size = size_of("/mnt/fa");
    EXPECT_GT(fa_size, 0);

    // The result is not checked, because data that found no room may make the sync fail.
    kx_vfs_sync();
    ASSERT_EQ(fl.umount(), 0);
    ASSERT_EQ(fl.mount(), 0);
    EXPECT_EQ(read_file("/mnt/f"), "hello");
    EXPECT_EQ(size_of("/mnt/fa"), fa_size);
}

TEST(YaffsLostData, TimesAreWallClockBeforeAndAfterRemount)
{
    for (const FlashFormat &f : {formats[0], formats[4]}) {
        SCOPED_TRACE(f.name);
        MountedFlash fl(f.geo);
        ASSERT_EQ(fl.mount(f.type, f.opts), 0);
        write_file("/mnt/a", "a");
        ASSERT_EQ(kx_vfs_chmod("/mnt/a", 0600), 0);
        struct kstat before = {};
        ASSERT_EQ(kx_vfs_stat("/mnt/a", &before), 0);
        EXPECT_GE(before.mtime.tv_sec, KX_REAL_TIME_BASE);
        EXPECT_GE(before.ctime.tv_sec, KX_REAL_TIME_BASE);
        remount(fl, f);
        struct kstat after = {};
        ASSERT_EQ(kx_vfs_stat("/mnt/a", &after), 0);
        EXPECT_EQ(after.mtime.tv_sec, before.mtime.tv_sec);
        EXPECT_EQ(after.ctime.tv_sec, before.ctime.tv_sec);
        // Times set explicitly are stored as given.
        struct timespec64 times[2] = {{1600000000, 0}, {1600000100, 0}};
        ASSERT_EQ(kx_vfs_utimes("/mnt/a", times), 0);
        remount(fl, f);
        ASSERT_EQ(kx_vfs_stat("/mnt/a", &after), 0);
        EXPECT_EQ(after.atime.tv_sec, 1600000000);
        EXPECT_EQ(after.mtime.tv_sec, 1600000100);
    }
}

TEST(YaffsLostData, ChmodKeepsTheTypeAndReachesTheFlashForEveryKind)
{
    for (const FlashFormat &f : {formats[0], formats[4]}) {
        SCOPED_TRACE(f.name);
        MountedFlash fl(f.geo);
        ASSERT_EQ(fl.mount(f.type, f.opts), 0);
        write_file("/mnt/file", "x");
        ASSERT_EQ(kx_vfs_mkdir("/mnt/dir", 0755), 0);
        ASSERT_EQ(kx_vfs_mknod("/mnt/tty", S_IFCHR | 0644, MKDEV(4, 5)), 0);
        ASSERT_EQ(kx_vfs_mknod("/mnt/fifo", S_IFIFO | 0644, 0), 0);
        struct Case {
            const char *path;
            umode_t type;
            umode_t perm;
        };
        // The permissions for the directory, the tty and the fifo differ from those given at
        // creation, so a chmod that is lost shows up. Only permission bits are passed, and the
        // type must still be there afterwards: 0600 on the tty has to read back as S_IFCHR | 0600.
        const Case cases[] = {{"/mnt/file", S_IFREG, 0600},
                              {"/mnt/dir", S_IFDIR, 0700},
                              {"/mnt/tty", S_IFCHR, 0600},
                              {"/mnt/fifo", S_IFIFO, 0640}};
        for (const Case &c : cases)
            ASSERT_EQ(kx_vfs_chmod(c.path, c.perm), 0) << c.path;
        // A further attribute change after the chmod; mode, owner and device number must all be
        // intact after the remount.
        ASSERT_EQ(kx_vfs_chown("/mnt/tty", 12, 34), 0);
        // Checks the object in memory before the remount, so a type lost there is told apart from
        // one lost on the flash.
        yaffs_obj *file = yaffs_find_by_name(fl.dev()->root_dir, "file");
        EXPECT_EQ(file->yst_mode, (u32)(S_IFREG | 0600));
        remount(fl, f);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.path);
            struct kstat st = {};
            ASSERT_EQ(kx_vfs_lstat(c.path, &st), 0);
            EXPECT_EQ(st.mode, c.type | c.perm);
        }
        struct kstat st = {};
        ASSERT_EQ(kx_vfs_lstat("/mnt/tty", &st), 0);
        EXPECT_EQ(st.uid, 12u);
        EXPECT_EQ(st.gid, 34u);
        EXPECT_EQ(st.rdev, MKDEV(4, 5));
    }
}

TEST(YaffsLostData, XattrsSurviveRemountOnFilesAndDirectories)
{
    for (const FlashFormat &f : formats) {
        SCOPED_TRACE(f.name);
        MountedFlash fl(f.geo);
        ASSERT_EQ(fl.mount(f.type, f.opts), 0);
        write_file("/mnt/f", "data");
        if (yaffs_oh_xattr_space(fl.dev()) <= 0) {
            // 512-byte chunks leave no room behind the header.
            EXPECT_EQ(kx_vfs_setxattr("/mnt/f", "user.colour", "blue", 4, 0), -ENOSPC);
            continue;
        }
        ASSERT_EQ(kx_vfs_mkdir("/mnt/d", 0755), 0);
        ASSERT_EQ(kx_vfs_setxattr("/mnt/f", "user.colour", "blue", 4, 0), 0);
        // The value begins with a zero byte, so it survives only if the given length is used
        // throughout. It is compared with memcmp for the same reason.
        ASSERT_EQ(kx_vfs_setxattr("/mnt/f", "trusted.k", "\0\1\2", 3, 0), 0);
        ASSERT_EQ(kx_vfs_setxattr("/mnt/d", "user.dir", "yes", 3, 0), 0);
        ASSERT_EQ(kx_vfs_setxattr("/mnt/f", "user.gone", "x", 1, 0), 0);
        ASSERT_EQ(kx_vfs_removexattr("/mnt/f", "user.gone"), 0);
        EXPECT_EQ(kx_vfs_setxattr("/mnt/f", "user.colour", "red", 3, XATTR_CREATE), -EEXIST);
        EXPECT_EQ(kx_vfs_setxattr("/mnt/f", "user.none", "red", 3, XATTR_REPLACE), -ENODATA);
        // More than the area behind the header holds: refused, the old value stays.
        std::string huge(yaffs_oh_xattr_space(fl.dev()), 'h');
        EXPECT_EQ(kx_vfs_setxattr("/mnt/f", "user.colour", huge.data(), huge.size(), 0), -ENOSPC);
        // Growing a file and chmod rewrite the header; the records go along.
        ASSERT_EQ(kx_vfs_truncate("/mnt/f", 10000), 0);
        ASSERT_EQ(kx_vfs_chmod("/mnt/f", 0640), 0);
        remount(fl, f);
        char buf[64];
        EXPECT_EQ(kx_vfs_getxattr("/mnt/f", "user.colour", buf, sizeof(buf)), 4);
        EXPECT_EQ(std::string(buf, 4), "blue");
        EXPECT_EQ(kx_vfs_getxattr("/mnt/f", "trusted.k", buf, sizeof(buf)), 3);
        EXPECT_EQ(0, memcmp(buf, "\0\1\2", 3));
        // A size of 0 only asks for the length and returns 4, whereas a buffer of 3 bytes is too
        // short for "blue" and is refused.
        EXPECT_EQ(kx_vfs_getxattr("/mnt/f", "user.colour", buf, 0), 4);
        EXPECT_EQ(kx_vfs_getxattr("/mnt/f", "user.colour", buf, 3), -ERANGE);
        EXPECT_EQ(kx_vfs_getxattr("/mnt/f", "user.gone", buf, sizeof(buf)), -ENODATA);
        EXPECT_EQ(kx_vfs_getxattr("/mnt/d", "user.dir", buf, sizeof(buf)), 3);
        int n = (int)kx_vfs_listxattr("/mnt/f", buf, sizeof(buf));
        // Each name is followed by a zero byte: 12 bytes for user.colour and 10 for trusted.k make
        // 22. The length is spelled out because the string would otherwise end at the first zero.
        // The removed user.gone must not be listed.
        EXPECT_EQ(std::string(buf, n > 0 ? (size_t)n : 0), std::string("user.colour\0trusted.k\0", 22));
        EXPECT_EQ(read_file("/mnt/f"), "data" + std::string(9996, '\0'));
    }
}

} // namespace
