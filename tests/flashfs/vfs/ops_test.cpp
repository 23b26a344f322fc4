// VFS operations of the flash file system: name operations and their errors, symlink limits,
// set-group-id directories, deletion at eviction, directory listing positions, page write-back
// and extended attribute dispatch.
#include <cstring>
#include <vector>

#include "platform/kernel/fs/pagemap.h"
#include "platform/kernel/fs/xattr.h"
#include "tests/flashfs/vfs/vfs_fixture.h"

namespace {

// gtest builds a new object for each test, so each one starts with its own flash mounted at /mnt.
// The mount is in SetUp because ASSERT macros cannot be used in a constructor.
class YaffsOps : public ::testing::Test {
protected:
    MountedFlash fl{Geo::nand_2k};
    void SetUp() override { ASSERT_EQ(fl.mount(), 0); }
};

TEST_F(YaffsOps, NameOperationErrors)
{
    ASSERT_EQ(kx_vfs_mkdir("/mnt/d", 0755), 0);
    // This file makes /mnt/d non-empty, which is what both the rmdir and the rename of the empty
    // /mnt/e onto it must trip over.
    write_file("/mnt/d/f", "x");
    ASSERT_EQ(kx_vfs_mkdir("/mnt/e", 0755), 0);
    EXPECT_EQ(kx_vfs_rmdir("/mnt/d"), -ENOTEMPTY);
    EXPECT_EQ(kx_vfs_rename("/mnt/e", "/mnt/d"), -ENOTEMPTY);
    EXPECT_EQ(kx_vfs_link("/mnt/d", "/mnt/dl"), -EPERM);

    // Rename onto an existing file replaces it.
    write_file("/mnt/a", "aaa");
    write_file("/mnt/b", "bbb");
    ASSERT_EQ(kx_vfs_rename("/mnt/a", "/mnt/b"), 0);
    EXPECT_EQ(read_file("/mnt/b"), "aaa");
    struct kstat st;
    EXPECT_EQ(kx_vfs_stat("/mnt/a", &st), -ENOENT);

    // Exchange is not supported.
    struct path pa, pb;
    ASSERT_EQ(kern_path("/mnt/b", 0, &pa), 0);
    ASSERT_EQ(kern_path("/mnt/e", 0, &pb), 0);
    // Both names sit in the root of the mount, so one parent inode serves as source and target
    // directory. The operation is called directly to hand the flag to the file system's own
    // rename.
    struct inode *dir = pa.dentry->d_parent->d_inode;
    EXPECT_EQ(dir->i_op->rename(dir, pa.dentry, dir, pb.dentry, RENAME_EXCHANGE), -EINVAL);
    // Each successful kern_path took references that must be dropped, or the file system would
    // stay busy.
    path_put(&pa);
    path_put(&pb);

    // A symlink type through mknod creates nothing.
    EXPECT_EQ(kx_vfs_mknod("/mnt/l", S_IFLNK | 0777, 0), -ENOMEM);
    EXPECT_EQ(kx_vfs_lstat("/mnt/l", &st), -ENOENT);

    ASSERT_EQ(kx_vfs_mknod("/mnt/c", S_IFCHR | 0600, MKDEV(7, 9)), 0);
    ASSERT_EQ(kx_vfs_lstat("/mnt/c", &st), 0);
    EXPECT_EQ(MAJOR(st.rdev), 7u);
    EXPECT_EQ(MINOR(st.rdev), 9u);

    ASSERT_EQ(kx_vfs_link("/mnt/b", "/mnt/b2"), 0);
    struct kstat s1, s2;
    ASSERT_EQ(kx_vfs_stat("/mnt/b", &s1), 0);
    ASSERT_EQ(kx_vfs_stat("/mnt/b2", &s2), 0);
    // A hard link is a second name for one object: both names give the same inode number, and the
    // link count seen through the first is 2.
    EXPECT_EQ(s1.ino, s2.ino);
    EXPECT_EQ(s1.nlink, 2u);
}

TEST_F(YaffsOps, SymlinkAndNameLimits)
{
    // The lengths sit on both sides of each limit: 159 and 160 for a symlink's target, 255 and 256
    // for a name.
    std::string t159(159, 't'), t160(160, 't'), n256(256, 'n'), n255(255, 'n');
    EXPECT_EQ(kx_vfs_symlink(t159.c_str(), "/mnt/ok"), 0);
    char buf[256] = {};
    // The result is the length without a terminating null; the buffer is larger than the target,
    // so 159 is not a cut-off value.
    EXPECT_EQ(kx_vfs_readlink("/mnt/ok", buf, sizeof(buf)), 159);
    EXPECT_EQ(kx_vfs_symlink(t160.c_str(), "/mnt/long"), -ENAMETOOLONG);
    EXPECT_EQ(kx_vfs_symlink("x", ("/mnt/" + n256).c_str()), -ENAMETOOLONG);
    EXPECT_EQ(kx_vfs_symlink("x", ("/mnt/" + n255).c_str()), 0);
}

TEST_F(YaffsOps, SetGroupIdDirectoryPassesItsGroupOn)
{
    ASSERT_EQ(kx_vfs_mkdir("/mnt/g", 02775), 0);
    struct iattr attr = {};
    // Only the fields flagged here are applied; the zeros in the rest of attr are ignored.
    attr.ia_valid = ATTR_GID;
    attr.ia_gid = 50;
    struct path p;
    ASSERT_EQ(kern_path("/mnt/g", 0, &p), 0);
    ASSERT_EQ(notify_change(p.dentry, &attr), 0);
    path_put(&p);
    ASSERT_EQ(kx_vfs_chmod("/mnt/g", 02777), 0);
    // The creator's group, 20, differs from the directory's 50, so the checks can tell an
    // inherited group from the caller's own. The user id is not inherited and must be 10.
    kx_set_cred(10, 20, true);
    ASSERT_EQ(kx_vfs_mkdir("/mnt/g/sub", 0755), 0);
    write_file("/mnt/g/file", "f");
    // The credentials outlast this test's objects, so they are put back before anything else runs.
    kx_set_cred(0, 0, true);
    struct kstat st;
    ASSERT_EQ(kx_vfs_stat("/mnt/g/sub", &st), 0);
    EXPECT_EQ(st.gid, 50u);
    EXPECT_EQ(st.uid, 10u);
    // A new directory takes the set-group-id bit along with the group, so that the rule carries on
    // below it; a plain file takes the group alone.
    EXPECT_TRUE(st.mode & S_ISGID);
    ASSERT_EQ(kx_vfs_stat("/mnt/g/file", &st), 0);
    EXPECT_EQ(st.gid, 50u);
    EXPECT_FALSE(st.mode & S_ISGID);
}

TEST_F(YaffsOps, LastUnlinkOfAnOpenFileDeletesAtEviction)
{
    write_file("/mnt/f", pattern(9000, 5));
    struct file *f = kx_vfs_open("/mnt/f", O_RDONLY, 0);
    ASSERT_FALSE(IS_ERR(f));
    yaffs_obj *obj = yaffs_inode_to_obj(file_inode(f));
    // Copied while the file is open, because obj may be gone after the close and the lookup by
    // number is then the way to ask about it.
    u32 id = obj->obj_id;
    ASSERT_EQ(kx_vfs_unlink("/mnt/f"), 0);
    // The name is gone, but the open file still holds the inode, so the object and its data must
    // remain. The close drops that last hold and the lookup then gives null.
    EXPECT_NE(yaffs_find_by_number(fl.dev(), id), nullptr);
    std::vector<char> buf(9000);
    EXPECT_EQ(kx_vfs_read(f, buf.data(), buf.size()), 9000);
    EXPECT_EQ(std::string(buf.data(), 9000), pattern(9000, 5));
    kx_vfs_close(f);
    EXPECT_EQ(yaffs_find_by_number(fl.dev(), id), nullptr);
    ASSERT_EQ(fl.umount(), 0);
    ASSERT_EQ(fl.mount(), 0);
    struct kstat st;
    EXPECT_EQ(kx_vfs_stat("/mnt/f", &st), -ENOENT);
}

struct Entry {
    std::string name;
    s64 off;
};

// Makes a single call and unpacks what it returned, so bufsize decides how many entries one step
// can deliver. The end of the directory gives an empty list, and so does an error, because the
// loop does not run for a negative count.
std::vector<Entry> getdents(struct file *dir, size_t bufsize)
{
    std::vector<char> buf(bufsize);
    std::vector<Entry> out;
    int n = kx_vfs_getdents(dir, buf.data(), buf.size());
    for (int pos = 0; pos < n;) {
        auto *d = (linux_dirent64 *)(buf.data() + pos);
        out.push_back({d->d_name, d->d_off});
        // Records differ in length with their names, so the step must come from the record itself.
        pos += d->d_reclen;
    }
    return out;
}

TEST_F(YaffsOps, ListingPositionsResumeAndRestartAfterAChange)
{
    ASSERT_EQ(kx_vfs_mkdir("/mnt/d", 0755), 0);
    for (const char *n : {"/mnt/d/a", "/mnt/d/b", "/mnt/d/c"})
        write_file(n, "x");
    struct file *dir = kx_vfs_open("/mnt/d", O_RDONLY | O_DIRECTORY, 0);
    ASSERT_FALSE(IS_ERR(dir));
    // Room for three short records at a time.
    auto first = getdents(dir, 3 * 24);
    // A record is 19 bytes of header, the name and its null, rounded up to 8: "." needs 21, ".."
    // 22 and "a" 21, each giving 24. Three of them fill the 72 bytes exactly.
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].name, ".");
    EXPECT_EQ(first[1].name, "..");
    // The order of the children is not assumed; the first one is remembered so that the second
    // call can be checked for not repeating it.
    std::string child0 = first[2].name;
    auto rest = getdents(dir, 4096);
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_NE(rest[0].name, child0);
    EXPECT_NE(rest[1].name, child0);
    EXPECT_TRUE(getdents(dir, 4096).empty());

    // A change in between: the next call lists the directory's children again from the first.
    ASSERT_EQ(kx_vfs_lseek(dir, 0, 0), 0);
    auto again = getdents(dir, 3 * 24);
    ASSERT_EQ(again.size(), 3u);
    ASSERT_EQ(kx_vfs_unlink(("/mnt/d/" + again[2].name).c_str()), 0);
    auto after = getdents(dir, 4096);
    EXPECT_EQ(after.size(), 2u); // both children left, from the first one
    kx_vfs_close(dir);
}

TEST_F(YaffsOps, WritebackOfTheLastPartialPageAndBeyond)
{
    write_file("/mnt/f", pattern(4196, 6));
    struct path p;
    ASSERT_EQ(kern_path("/mnt/f", 0, &p), 0);
    struct inode *inode = p.dentry->d_inode;
    // Page 1 covers bytes 4096 to 8191, of which the 4196-byte file owns the first 100. The page
    // comes back locked and with a reference, as writepage expects it.
    struct page *pg = find_or_create_page(inode->i_mapping, 1, GFP_KERNEL);
    ASSERT_NE(pg, nullptr);
    memset(page_address(pg), 'Z', PAGE_SIZE);
    struct writeback_control wbc = {1, WB_SYNC_ALL};
    EXPECT_EQ(inode->i_mapping->a_ops->writepage(pg, &wbc), 0);
    const u8 *b = (const u8 *)page_address(pg);
    // Byte 99 is the last one inside the file and must be kept; from byte 100 on the page is
    // cleared, so that stale memory cannot show up past the end.
    EXPECT_EQ(b[99], 'Z');
    EXPECT_EQ(b[100], 0);
    EXPECT_EQ(b[4095], 0);
    EXPECT_FALSE(PageLocked(pg));
    put_page(pg);
    // Page 2 starts at 8192, wholly past the end. Writing it back must succeed, clear it and leave
    // the file's size alone.
    pg = find_or_create_page(inode->i_mapping, 2, GFP_KERNEL);
    memset(page_address(pg), 'Z', PAGE_SIZE);
    EXPECT_EQ(inode->i_mapping->a_ops->writepage(pg, &wbc), 0);
    EXPECT_EQ(((const u8 *)page_address(pg))[0], 0);
    put_page(pg);
    path_put(&p);
    // Drops the cached pages, so the read below has to fetch the data from the file system again.
    truncate_inode_pages(inode->i_mapping, 0);
    std::string want = pattern(4196, 6);
    want.replace(4096, 100, std::string(100, 'Z'));
    EXPECT_EQ(read_file("/mnt/f"), want);
}

TEST_F(YaffsOps, TruncateAndAppend)
{
    write_file("/mnt/f", pattern(10000, 7));
    ASSERT_EQ(kx_vfs_truncate("/mnt/f", 5000), 0);
    EXPECT_EQ(read_file("/mnt/f"), pattern(10000, 7).substr(0, 5000));
    // With O_APPEND the write lands at the size left by the truncate, 5000, and the file ends at
    // 5003. That size is inside a page and inside a chunk (4096 + 904), so the append has to keep
    // the 904 bytes before it.
    struct file *f = kx_vfs_open("/mnt/f", O_WRONLY | O_APPEND, 0);
    ASSERT_EQ(kx_vfs_write(f, "end", 3), 3);
    kx_vfs_close(f);
    EXPECT_EQ(read_file("/mnt/f"), pattern(10000, 7).substr(0, 5000) + "end");
    ASSERT_EQ(fl.umount(), 0);
    ASSERT_EQ(fl.mount(), 0);
    EXPECT_EQ(read_file("/mnt/f"), pattern(10000, 7).substr(0, 5000) + "end");
}

TEST_F(YaffsOps, ExtendedAttributesReachTheCoreByPrefix)
{
    write_file("/mnt/f", "x");
    char buf[64];
    // A known prefix gets as far as the lookup and reports a missing value; an unknown prefix is
    // refused before that, for reading and for setting alike.
    EXPECT_EQ(kx_vfs_getxattr("/mnt/f", "user.colour", buf, sizeof(buf)), -ENODATA);
    EXPECT_EQ(kx_vfs_getxattr("/mnt/f", "other.colour", buf, sizeof(buf)), -EOPNOTSUPP);
    EXPECT_EQ(kx_vfs_listxattr("/mnt/f", buf, sizeof(buf)), 0);
    EXPECT_EQ(kx_vfs_setxattr("/mnt/f", "bad.name", "v", 1, 0), -EOPNOTSUPP);
}

} // namespace

namespace {

// ctx is embedded so that the actor, which is given only the context, can get back to the whole
// struct. order must be filled by collect_actor first; while it is empty, remove_next_actor just
// records names.
struct RemoveDuringEmit {
    struct dir_context ctx;
    std::vector<std::string> seen;
    std::vector<std::string> order; // the children in listing order, learnt by a first listing
};

int remove_next_actor(struct dir_context *ctx, const char *name, int len, loff_t, u64, unsigned)
{
    auto *s = container_of(ctx, RemoveDuringEmit, ctx);
    std::string n(name, (size_t)len);
    s->seen.push_back(n);
    // While the first child is being emitted, the one after it goes away.
    if (!s->order.empty() && n == s->order[0]) {
        // Runs inside the listing's callback, so the file system must allow an unlink from there
        // and must not go on from a child that has just been deleted.
        EXPECT_EQ(kx_vfs_unlink(("/mnt/d/" + s->order[1]).c_str()), 0);
    }
    return 0;
}

int collect_actor(void *ctx, const char *name, int len, u64, unsigned)
{
    std::string n(name, (size_t)len);
    if (n != "." && n != "..")
        ((RemoveDuringEmit *)ctx)->order.push_back(n);
    return 0;
}

TEST_F(YaffsOps, ChildRemovedDuringAnEmitIsNotReturned)
{
    ASSERT_EQ(kx_vfs_mkdir("/mnt/d", 0755), 0);
    for (const char *n : {"/mnt/d/a", "/mnt/d/b", "/mnt/d/c"})
        write_file(n, "x");
    RemoveDuringEmit s;
    ASSERT_EQ(kx_vfs_readdir("/mnt/d", collect_actor, &s), 0);
    ASSERT_EQ(s.order.size(), 3u);
    // One call of the file system's listing, as one getdents.
    struct file *dir = kx_vfs_open("/mnt/d", O_RDONLY | O_DIRECTORY, 0);
    ASSERT_FALSE(IS_ERR(dir));
    s.ctx.actor = remove_next_actor;
    ASSERT_EQ(iterate_dir(dir, &s.ctx), 0);
    kx_vfs_close(dir);
    // order[1] was unlinked before its turn and must be left out, without ending the listing
    // before order[2].
    std::vector<std::string> want = {".", "..", s.order[0], s.order[2]};
    EXPECT_EQ(s.seen, want);
}

TEST_F(YaffsOps, SymlinkUnlinkedAfterRemount)
{
    ASSERT_EQ(kx_vfs_symlink("target", "/mnt/s"), 0);
    // After the new mount the symlink is known from the flash, not from its creation, and the
    // unlink is the first operation on it.
    ASSERT_EQ(fl.umount(), 0);
    ASSERT_EQ(fl.mount(), 0);
    ASSERT_EQ(kx_vfs_unlink("/mnt/s"), 0);
    struct kstat st;
    EXPECT_EQ(kx_vfs_lstat("/mnt/s", &st), -ENOENT);
}

} // namespace
