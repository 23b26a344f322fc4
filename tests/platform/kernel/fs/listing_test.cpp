// Directory listings that go on from where the last call stopped, on the RAM file system, procfs
// and sysfs: every entry once whatever the buffer size, entries removed meanwhile never handed
// out, a seek to the start that lists again, and two listings of one directory that do not mix.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/fs/kobject.h"
#include "platform/kernel/fs/proc_fs.h"
#include "platform/kernel/fs/seq_file.h"
#include "platform/kernel/fs/vfs_api.h"
#include "tests/platform/kernel/fs/fs_test_util.h"

namespace {

// Gives proc_create_single the show function it takes; listing a directory does not read its
// files.
int show_nothing(struct seq_file *, void *) { return 0; }

// A directory of one file system whose entries the test adds and removes by number.
struct tree {
    // The trees are deleted through pointers to this base, so the destructor has to be virtual.
    virtual ~tree() = default;
    virtual std::string path() = 0;
    virtual void add(int i) = 0;
    virtual void remove(int i) = 0;
};

std::string entry(int i)
{
    char name[16];
    snprintf(name, sizeof(name), "e%d", i);
    return name;
}

// Has no clean-up of its own: the listener in clean_root_fixture.cpp clears the root before each
// test but leaves proc and sys alone, which is why the other two trees take their directories away
// themselves.
struct ram_tree : tree {
    std::string dir;
    explicit ram_tree(const std::string &name) : dir("/" + name)
    {
        EXPECT_EQ(0, kx_vfs_mkdir(dir.c_str(), 0755));
    }
    std::string path() override { return dir; }
    void add(int i) override
    {
        // A write of no bytes is enough to make the file exist.
        EXPECT_EQ(0, kx_vfs_write_file((dir + "/" + entry(i)).c_str(), "", 0));
    }
    void remove(int i) override { EXPECT_EQ(0, kx_vfs_unlink((dir + "/" + entry(i)).c_str())); }
};

struct proc_tree : tree {
    std::string name;
    struct proc_dir_entry *dir;
    explicit proc_tree(const std::string &n) : name(n), dir(proc_mkdir(n.c_str(), nullptr))
    {
        EXPECT_NE(nullptr, dir);
    }
    // Entries still present are not removed one by one; the directory is removed with what is
    // below it.
    ~proc_tree() override { proc_remove(dir); }
    std::string path() override { return "/proc/" + name; }
    void add(int i) override
    {
        EXPECT_NE(nullptr, proc_create_single(entry(i).c_str(), 0444, dir, show_nothing));
    }
    void remove(int i) override { remove_proc_entry(entry(i).c_str(), dir); }
};

struct sys_tree : tree {
    std::string name;
    struct kobject *dir;
    // Holds the reference to each live child, by number. A number must be removed before it is
    // added again, or the earlier pointer would be overwritten.
    std::map<int, struct kobject *> children;
    explicit sys_tree(const std::string &n) : name(n), dir(kobject_create_and_add(n.c_str(), nullptr))
    {
        EXPECT_NE(nullptr, dir);
    }
    ~sys_tree() override
    {
        // Children are put before their parent directory.
        for (auto &c : children)
            kobject_put(c.second);
        kobject_put(dir);
    }
    std::string path() override { return "/sys/" + name; }
    void add(int i) override
    {
        children[i] = kobject_create_and_add(entry(i).c_str(), dir);
        EXPECT_NE(nullptr, children[i]);
    }
    void remove(int i) override
    {
        kobject_put(children[i]);
        // Dropped from the map so that the destructor does not put the same object twice.
        children.erase(i);
    }
};

// The test's name goes into the directory names, which keeps the trees of different tests apart.
// The callers loop over the returned vector, so all three trees live until the loop ends.
std::vector<std::unique_ptr<tree>> trees(const char *test)
{
    std::vector<std::unique_ptr<tree>> t;
    t.emplace_back(new ram_tree(std::string("ram_") + test));
    t.emplace_back(new proc_tree(std::string("kx_") + test));
    t.emplace_back(new sys_tree(std::string("kx_") + test));
    return t;
}

// Names handed out by getdents through a buffer of `size` bytes, until the end; at most
// `calls` calls (0: no limit).
std::vector<std::string> getdents_names(struct file *dir, size_t size, int calls = 0)
{
    std::vector<std::string> names;
    std::vector<char> buf(size);
    for (int c = 0; !calls || c < calls; c++) {
        int got = kx_vfs_getdents(dir, buf.data(), buf.size());
        EXPECT_GE(got, 0);
        // Zero is the end of the directory. A negative result has already been reported by the
        // check above, which does not stop the function, so it ends here as well.
        if (got <= 0)
            break;
        for (int off = 0; off < got;) {
            const linux_dirent64 *d = (const linux_dirent64 *)(buf.data() + off);
            names.push_back(d->d_name);
            // Records differ in length and are padded; d_reclen leads to the next one.
            off += d->d_reclen;
        }
    }
    return names;
}

// Counts instead of collecting a set, so that an entry handed out twice shows as 2, while the
// order of the listing does not matter.
std::map<std::string, int> counted(const std::vector<std::string> &names)
{
    std::map<std::string, int> m;
    for (const std::string &n : names)
        m[n]++;
    return m;
}

// The range is half open: expected(1, 51) is e1 to e50, plus the two dot entries.
std::map<std::string, int> expected(int first, int end)
{
    std::map<std::string, int> m = {{".", 1}, {"..", 1}};
    for (int i = first; i < end; i++)
        m[entry(i)] = 1;
    return m;
}

} // namespace

TEST(Listing, EveryEntryOnceWhateverTheBufferSize)
{
    kx_vfs_init();
    for (auto &t : trees("once")) {
        SCOPED_TRACE(t->path());
        for (int i = 0; i < 300; i++)
            t->add(i);
        // With the usual record layout, a 19-byte header and rounding up to 8, "e299" takes 24
        // bytes, so the smallest buffer holds two entries and the listing has to resume many
        // times.
        for (size_t size : {48, 200, 4096}) {
            SCOPED_TRACE(size);
            struct file *d = kx_vfs_open(t->path().c_str(), O_RDONLY | O_DIRECTORY, 0);
            ASSERT_FALSE(IS_ERR(d));
            EXPECT_EQ(expected(0, 300), counted(getdents_names(d, size)));
            // After the end, another call must still answer 0 and not start over.
            EXPECT_EQ(0, kx_vfs_getdents(d, std::vector<char>(size).data(), size));
            kx_vfs_close(d);
        }
    }
}

TEST(Listing, EntriesRemovedDuringTheListingAreNotHandedOut)
{
    kx_vfs_init();
    for (auto &t : trees("removed")) {
        SCOPED_TRACE(t->path());
        for (int i = 0; i < 100; i++)
            t->add(i);
        // The callback is a plain function without captures, so all it needs is reached through
        // this struct.
        struct state {
            tree *t;
            std::vector<std::string> seen;
            std::map<std::string, bool> removed;
        } s = {t.get(), {}, {}};
        // At the tenth entry, every other entry not yet seen goes, and new ones come.
        ASSERT_EQ(0, kx_vfs_readdir(t->path().c_str(), [](void *ctx, const char *name, int len,
                                                          u64, unsigned) {
            state *s = (state *)ctx;
            s->seen.emplace_back(name, (size_t)len);
            // An exact match, so the change happens once. The count includes "." and ".." if they
            // have been handed out by then.
            if (s->seen.size() == 12) {
                std::map<std::string, int> seen = counted(s->seen);
                for (int i = 0; i < 100; i += 2)
                    if (!seen.count(entry(i))) {
                        // Removes from inside the running listing, which may already stand on or
                        // near one of these entries.
                        s->t->remove(i);
                        s->removed[entry(i)] = true;
                    }
                for (int i = 100; i < 110; i++)
                    s->t->add(i);
            }
            return 0;
        }, &s));
        // Guards against an empty check: of the 50 even entries at most 12 have been seen, so at
        // least 38 must have gone.
        ASSERT_GT(s.removed.size(), 30u);
        std::map<std::string, int> seen = counted(s.seen);
        for (const auto &n : seen) {
            // The new entries 100 to 109 may appear or not, but not twice.
            EXPECT_EQ(1, n.second) << n.first;
            EXPECT_FALSE(s.removed.count(n.first)) << n.first;
        }
        // Odd entries were there throughout, so each one must have been listed.
        for (int i = 1; i < 100; i += 2)
            EXPECT_EQ(1, seen.count(entry(i))) << entry(i);
    }
}

TEST(Listing, TheEntryBeingHandedOutMayGo)
{
    kx_vfs_init();
    for (auto &t : trees("current")) {
        SCOPED_TRACE(t->path());
        for (int i = 0; i < 20; i++)
            t->add(i);
        struct state {
            tree *t;
            std::vector<std::string> seen;
        } s = {t.get(), {}};
        ASSERT_EQ(0, kx_vfs_readdir(t->path().c_str(), [](void *ctx, const char *name, int len,
                                                          u64, unsigned) {
            state *s = (state *)ctx;
            // Copied first, because the entry that the name belongs to is removed below.
            std::string n(name, (size_t)len);
            s->seen.push_back(n);
            // The test for 'e' keeps the dot entries away from stoi. Entries 0, 3 and so on up to
            // 18 go while they are being handed out.
            if (n[0] == 'e' && std::stoi(n.substr(1)) % 3 == 0)
                s->t->remove(std::stoi(n.substr(1)));
            return 0;
        }, &s));
        // All 20 are expected: losing the current entry must not make the listing skip or repeat a
        // neighbour.
        EXPECT_EQ(expected(0, 20), counted(s.seen));
    }
}

TEST(Listing, ASeekToTheStartListsAgainWithWhatCameMeanwhile)
{
    kx_vfs_init();
    for (auto &t : trees("seek")) {
        SCOPED_TRACE(t->path());
        for (int i = 0; i < 50; i++)
            t->add(i);
        struct file *d = kx_vfs_open(t->path().c_str(), O_RDONLY | O_DIRECTORY, 0);
        ASSERT_FALSE(IS_ERR(d));
        EXPECT_EQ(expected(0, 50), counted(getdents_names(d, 4096)));
        t->add(50);
        t->remove(0);
        // The listing stands at its end here; going back to 0 must show e50 and no longer e0.
        ASSERT_EQ(0, kx_vfs_lseek(d, 0, SEEK_SET));
        EXPECT_EQ(expected(1, 51), counted(getdents_names(d, 256)));
        kx_vfs_close(d);
    }
}

TEST(Listing, TwoListingsOfOneDirectoryDoNotMix)
{
    kx_vfs_init();
    for (auto &t : trees("two")) {
        SCOPED_TRACE(t->path());
        for (int i = 0; i < 200; i++)
            t->add(i);
        struct file *a = kx_vfs_open(t->path().c_str(), O_RDONLY | O_DIRECTORY, 0);
        struct file *b = kx_vfs_open(t->path().c_str(), O_RDONLY | O_DIRECTORY, 0);
        ASSERT_FALSE(IS_ERR(a));
        ASSERT_FALSE(IS_ERR(b));
        std::vector<std::string> na, nb;
        while (true) {
            // One call each in turn, with different sizes: at 24 bytes a record, about 4 names
            // against 12. The two positions drift apart, so a shared one would lose or repeat
            // names.
            std::vector<std::string> pa = getdents_names(a, 100, 1);
            std::vector<std::string> pb = getdents_names(b, 300, 1);
            // The faster listing ends first and must go on returning nothing until the slower one
            // is done.
            if (pa.empty() && pb.empty())
                break;
            na.insert(na.end(), pa.begin(), pa.end());
            nb.insert(nb.end(), pb.begin(), pb.end());
        }
        EXPECT_EQ(expected(0, 200), counted(na));
        EXPECT_EQ(expected(0, 200), counted(nb));
        kx_vfs_close(a);
        kx_vfs_close(b);
    }
}
