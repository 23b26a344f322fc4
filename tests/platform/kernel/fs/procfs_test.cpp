// procfs and sequential files through the VFS: single_open and seq_operations texts read in any
// chunk size, write handlers, modes, removal, nested names and the /proc/net redirect.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/kernel/fs/proc_fs.h"
#include "platform/kernel/fs/seq_file.h"
#include "platform/kernel/fs/vfs_api.h"
#include "platform/kernel/uaccess.h"
#include "tests/platform/kernel/fs/fs_test_util.h"

namespace {

// Registers proc entries whose handlers make or take text, then reads, writes, stats and lists
// them through the VFS and compares the results. Text comes by two roads: seq_file callbacks,
// where rec_open hands the entry's data on to the record walk, and the budget pair, which handles
// the user buffer itself. The expected record text is built apart from seq_file, so rec_show and
// expected_records must change together. The redirect test swaps what /proc/net shows and has to
// undo that before it removes the other directory.
int single_show(struct seq_file *m, void *)
{
    seq_printf(m, "%s %u %u\n", (const char *)m->private_data, 8388608u, 0u);
    return 0;
}

// Records 0..n-1; record 5 is longer than a page, so the buffer must grow mid-walk.
struct walk_state {
    int records;
    int starts;
};

// Returns the position plus one, since a bare 0 for the first record would be a null pointer and
// end the walk. With 200 records, position 199 gives 200 and position 200 gives null.
void *rec_start(struct seq_file *m, loff_t *pos)
{
    walk_state *w = (walk_state *)m->private_data;
    w->starts++;
    return *pos < w->records ? (void *)(intptr_t)(*pos + 1) : nullptr;
}
// Advances the position even when the walk ends, then leaves the range check to rec_start. After
// record 199 the position is 200, so a later read starts past the end and does not repeat that
// record.
void *rec_next(struct seq_file *m, void *, loff_t *pos)
{
    ++*pos;
    return rec_start(m, pos) ? (void *)(intptr_t)(*pos + 1) : nullptr;
}
void rec_stop(struct seq_file *, void *) {}
int rec_show(struct seq_file *m, void *v)
{
    // Undoes the plus one of rec_start and rec_next.
    int i = (int)(intptr_t)v - 1;
    if (i == 0)
        seq_puts(m, "IP address       HW type\n");
    // SEQ_SKIP drops this record without ending the walk; expected_records leaves out number 7 as
    // well.
    if (i == 7)
        return SEQ_SKIP;
    seq_printf(m, "%-16s 0x%-10x", "10.0.0.1", i);
    // 600 times 10 digits make 6000 bytes within a single record.
    if (i == 5)
        for (int k = 0; k < 600; k++)
            seq_puts(m, "0123456789");
    // The width has to be set before the text it covers: "ab" is then padded with six spaces to 8
    // columns, and seq_pad adds the newline.
    seq_setwidth(m, 8);
    seq_puts(m, "ab");
    seq_pad(m, '\n');
    return 0;
}

const struct seq_operations rec_ops = {
    .start = rec_start,
    .stop = rec_stop,
    .next = rec_next,
    .show = rec_show,
};

walk_state walk = {200, 0};

int rec_open(struct inode *inode, struct file *file)
{
    int err = seq_open(file, &rec_ops);
    // seq_open puts the seq_file into file->private_data, so the walk state can be attached only
    // after it succeeded.
    if (!err)
        ((struct seq_file *)file->private_data)->private_data = PDE_DATA(inode);
    return err;
}

const struct proc_ops rec_proc_ops = {
    .proc_open = rec_open,
    .proc_read = seq_read,
    .proc_lseek = seq_lseek,
    .proc_release = seq_release,
};

std::string expected_records()
{
    std::string s = "IP address       HW type\n";
    char line[64];
    for (int i = 0; i < walk.records; i++) {
        if (i == 7)
            continue;
        snprintf(line, sizeof(line), "%-16s 0x%-10x", "10.0.0.1", i);
        s += line;
        if (i == 5)
            for (int k = 0; k < 600; k++)
                s += "0123456789";
        s += "ab      \n";
    }
    return s;
}

// A read and a write handler and nothing else, holding one number.
u32 budget = 8388608;

// Formats the whole number on each call and lets simple_read_from_buffer cut out the part at
// *ppos, so small reads need no state here.
ssize_t budget_read(struct file *, char __user *buf, size_t count, loff_t *ppos)
{
    char text[32];
    int len = snprintf(text, sizeof(text), "%u\n", budget);
    return simple_read_from_buffer(buf, count, ppos, text, (size_t)len);
}

// Base 0 lets strtoul take decimal, 0x hex and leading-0 octal. Text that parses to 0 leaves the
// budget as it was, yet the full count is still returned, so the caller does not send the rest
// again.
ssize_t budget_write(struct file *, const char __user *buf, size_t count, loff_t *)
{
    char text[32];
    // Leaves the last of the 32 bytes for the terminator that strtoul needs.
    size_t n = count < 31 ? count : 31;
    // copy_from_user returns the bytes it could not copy; any shortfall becomes -EINVAL here, not
    // -EFAULT.
    if (copy_from_user(text, buf, n))
        return -EINVAL;
    text[n] = '\0';
    unsigned long v = strtoul(text, nullptr, 0);
    if (v)
        budget = (u32)v;
    return (ssize_t)count;
}

const struct proc_ops budget_ops = {
    .proc_read = budget_read,
    .proc_write = budget_write,
};

} // namespace

TEST(Procfs, SingleOpenShowsItsText)
{
    ASSERT_NE(nullptr, proc_create_single_data("kx_single", 0, nullptr, single_show,
                                               (void *)"limit"));
    EXPECT_EQ("limit 8388608 0\n", read_text("/proc/kx_single"));
    EXPECT_EQ("limit 8388608 0\n", read_text("/proc/kx_single", 1));
    EXPECT_TRUE(list_dir("/proc").count("kx_single"));
}

TEST(Procfs, SeqOperationsReadInSmallChunksGiveTheSameText)
{
    ASSERT_NE(nullptr, proc_create_data("kx_records", 0444, nullptr, &rec_proc_ops, &walk));
    const std::string want = expected_records();
    // The text is 13587 bytes: a 25-byte header, 199 lines of 38 bytes and the 6000 digits.
    ASSERT_GT(want.size(), 8192u);
    // Sizes 1 and 7 cut inside records, 4096 is less than record 5 alone, and 65536 is more than
    // the whole text.
    for (size_t chunk : {size_t(1), size_t(7), size_t(100), size_t(4096), size_t(65536)}) {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(want, read_text("/proc/kx_records", chunk));
    }
    // Seeking regenerates up to the position and goes on from there.
    struct file *f = kx_vfs_open("/proc/kx_records", O_RDONLY, 0);
    ASSERT_FALSE(IS_ERR(f));
    char buf[64] = {};
    // Byte 6000 lies in the digits of record 5, which fill bytes 244 to 6243.
    ASSERT_EQ(6000, kx_vfs_lseek(f, 6000, SEEK_SET));
    ASSERT_EQ(40, kx_vfs_read(f, buf, 40));
    EXPECT_EQ(want.substr(6000, 40), std::string(buf, 40));
    // Goes backwards, to the newline that ends record 1.
    ASSERT_EQ(100, kx_vfs_lseek(f, 100, SEEK_SET));
    ASSERT_EQ(40, kx_vfs_read(f, buf, 40));
    EXPECT_EQ(want.substr(100, 40), std::string(buf, 40));
    EXPECT_EQ(-EINVAL, kx_vfs_lseek(f, 0, SEEK_END));
    // A read into a faulting buffer fails and does not lose text.
    kx_uaccess_fault_next(1);
    EXPECT_EQ(-EFAULT, kx_vfs_read(f, buf, 40));
    ASSERT_EQ(40, kx_vfs_read(f, buf, 40));
    // Position 140 is 100 plus the 40 bytes read; neither the refused seek nor the faulting read
    // moved it.
    EXPECT_EQ(want.substr(140, 40), std::string(buf, 40));
    kx_vfs_close(f);
}

TEST(Procfs, WriteHandlerTakesTheWrittenBytes)
{
    ASSERT_NE(nullptr, proc_create("kx_budget", 0600, nullptr, &budget_ops));
    EXPECT_EQ("8388608\n", read_text("/proc/kx_budget"));
    EXPECT_EQ(8, write_text("/proc/kx_budget", "0x100000"));
    EXPECT_EQ(1048576u, budget);
    EXPECT_EQ(1, write_text("/proc/kx_budget", "0"));
    EXPECT_EQ(1048576u, budget);
    // Only the first 31 bytes count; the whole write is reported taken.
    std::string forty = std::string(29, ' ') + "42" + std::string(9, '9');
    // 29 spaces and "42" fill the 31 bytes exactly, so the nines are cut off and do not join the
    // number.
    EXPECT_EQ(40, write_text("/proc/kx_budget", forty));
    EXPECT_EQ(42u, budget);

    struct file *f = kx_vfs_open("/proc/kx_budget", O_WRONLY, 0);
    ASSERT_FALSE(IS_ERR(f));
    char text[] = "5";
    kx_uaccess_fault_range(text, sizeof(text));
    // The -EINVAL is budget_write's own answer to the failed copy, passed on unchanged.
    EXPECT_EQ(-EINVAL, kx_vfs_write(f, text, 1));
    kx_uaccess_reset();
    kx_vfs_close(f);

    // A file without a write handler refuses the open for writing, to root too, whatever its mode.
    ASSERT_NE(nullptr, proc_create_single("kx_ro", 0644, nullptr, single_show));
    for (int flags : {O_WRONLY, O_RDWR, O_WRONLY | O_TRUNC, O_WRONLY | O_CREAT})
        EXPECT_EQ(-EACCES, PTR_ERR(kx_vfs_open("/proc/kx_ro", flags, 0))) << flags;
    struct file *r = kx_vfs_open("/proc/kx_ro", O_RDONLY, 0);
    EXPECT_FALSE(IS_ERR(r));
    kx_vfs_close(r);
}

TEST(Procfs, ModesAreShownOnStat)
{
    struct proc_dir_entry *dir = proc_mkdir("kx_dir", nullptr);
    ASSERT_NE(nullptr, dir);
    ASSERT_NE(nullptr, proc_mkdir_mode("kx_private", 0700, nullptr));
    ASSERT_NE(nullptr, proc_create("kx_bytes", 0600, nullptr, &budget_ops));
    // Mode 0 asks for the default, which the table below expects to be 0444.
    ASSERT_NE(nullptr, proc_create_single_data("plain", 0, dir, single_show, (void *)"plain"));
    ASSERT_NE(nullptr, proc_symlink("kx_link", nullptr, "kx_dir/plain"));
    struct Case { const char *path; umode_t mode; };
    const Case cases[] = {
        {"/proc/kx_dir", S_IFDIR | 0555},
        {"/proc/kx_private", S_IFDIR | 0700},
        {"/proc/kx_bytes", S_IFREG | 0600},
        {"/proc/kx_dir/plain", S_IFREG | 0444},
        {"/proc/net", S_IFDIR | 0555},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        struct kstat st;
        ASSERT_EQ(0, kx_vfs_stat(c.path, &st));
        EXPECT_EQ(c.mode, st.mode);
    }
    struct kstat st;
    ASSERT_EQ(0, kx_vfs_lstat("/proc/kx_link", &st));
    EXPECT_TRUE(S_ISLNK(st.mode));
    // The link's target is relative, so it resolves from /proc, where the link lives.
    EXPECT_EQ(read_text("/proc/kx_dir/plain"), read_text("/proc/kx_link"));
    // A 0600 root file is closed to other users.
    kx_set_cred(1000, 1000, false);
    EXPECT_EQ(-EACCES, PTR_ERR(kx_vfs_open("/proc/kx_bytes", O_RDONLY, 0)));
    kx_set_cred(0, 0, true);
}

TEST(Procfs, RemovedEntriesDisappear)
{
    struct proc_dir_entry *dir = proc_mkdir("kx_tree", nullptr);
    ASSERT_NE(nullptr, proc_create("a", 0444, dir, &budget_ops));
    // With no parent given, the name is walked from /proc and "b" lands in the existing kx_tree.
    ASSERT_NE(nullptr, proc_create("kx_tree/b", 0444, nullptr, &budget_ops)); // nested name
    EXPECT_EQ(nullptr, proc_create("a", 0444, dir, &budget_ops));              // duplicate
    EXPECT_EQ((std::set<std::string>{"a", "b"}), list_dir("/proc/kx_tree"));

    struct file *open_file = kx_vfs_open("/proc/kx_tree/a", O_RDONLY, 0);
    ASSERT_FALSE(IS_ERR(open_file));
    remove_proc_entry("a", dir);
    struct kstat st;
    EXPECT_EQ(-ENOENT, kx_vfs_stat("/proc/kx_tree/a", &st));
    EXPECT_EQ(std::set<std::string>{"b"}, list_dir("/proc/kx_tree"));
    char c;
    // The file was opened before the removal; it can still be closed, but reads now fail and no
    // longer reach budget_read.
    EXPECT_EQ(-EIO, kx_vfs_read(open_file, &c, 1));
    kx_vfs_close(open_file);

    EXPECT_EQ(0, remove_proc_subtree("kx_tree", nullptr));
    EXPECT_EQ(-ENOENT, kx_vfs_stat("/proc/kx_tree", &st));
    EXPECT_EQ(-ENOENT, remove_proc_subtree("kx_tree", nullptr));
}

namespace {
// Must be set before pick_net is installed, as the redirect hands it out as it stands.
struct proc_dir_entry *other_net;
struct proc_dir_entry *pick_net(struct proc_dir_entry *) { return other_net; }
} // namespace

TEST(Procfs, NetDirectoryCanShowAnotherDirectory)
{
    struct proc_dir_entry *net = proc_net_entry();
    ASSERT_NE(nullptr, net);
    ASSERT_NE(nullptr, proc_create_single("arp", 0444, net, single_show));
    other_net = proc_mkdir_detached("net", 0, nullptr);
    ASSERT_NE(nullptr, other_net);
    ASSERT_NE(nullptr, proc_create_single("arpn", 0444, other_net, single_show));
    EXPECT_EQ(std::set<std::string>{"arp"}, list_dir("/proc/net"));
    proc_set_redirect(net, pick_net);
    EXPECT_EQ(std::set<std::string>{"arpn"}, list_dir("/proc/net"));
    struct kstat st;
    EXPECT_EQ(0, kx_vfs_stat("/proc/net/arpn", &st));
    // "arp" is still registered in the real directory; the redirect only hides it.
    EXPECT_EQ(-ENOENT, kx_vfs_stat("/proc/net/arp", &st));
    // Takes the redirect off first, so that pick_net cannot hand out a removed directory.
    proc_set_redirect(net, nullptr);
    proc_remove(other_net);
}
