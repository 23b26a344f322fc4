// Old data must not come back into a file that was cut short and rewritten. The chunks a truncate
// cuts off stay on the flash until collection; chunks of an append that a power cut left missing
// read as zeros after the recovery, and must go on reading as zeros after the file grows again and
// the image is scanned. Each case is cut at every flash operation of its last phase; after the
// recovery every file is appended to and synced, and then a checkpoint mount and the scan mounts
// of copies of the image must all read what the recovery read, followed by the append.
//
// Each letter below stands for one chunk: O and P data from before a truncate, R the rewrite, A
// an append that may be cut, B the append after the recovery.
#include "tests/flashfs/vfs/vfs_fixture.h"

#include <functional>

#include "platform/kernel/fs/fcntl.h"

namespace {

std::string chunks(const std::string &letters, size_t cs)
{
    std::string s;
    for (char c : letters)
        s += std::string(cs, c);
    return s;
}

struct Open {
    std::vector<struct file *> files;
    struct file *open(const std::string &name)
    {
        // Opened in a phase that is cut, it may fail: the writes to it are then skipped.
        struct file *f = kx_vfs_open(name.c_str(), O_RDWR | O_CREAT, 0644);
        files.push_back(f);
        return f;
    }
    void close_all()
    {
        for (struct file *f : files)
            if (!IS_ERR(f))
                kx_vfs_close(f);
        files.clear();
    }
};

void put(struct file *f, size_t at_chunk, const std::string &letters, size_t cs)
{
    if (IS_ERR(f))
        return;
    const std::string d = chunks(letters, cs);
    if (kx_vfs_lseek(f, (loff_t)(at_chunk * cs), 0) == (loff_t)(at_chunk * cs))
        kx_vfs_write(f, d.data(), d.size());
}

// A file written with old data, synced, rewritten shorter with O_TRUNC and synced again.
void rewritten(const std::string &name, char old, size_t cs)
{
    write_file(name, chunks(std::string(7, old), cs));
    ASSERT_EQ(kx_vfs_sync(), 0);
    write_file(name, chunks("RRR", cs));
    ASSERT_EQ(kx_vfs_sync(), 0);
}

struct Scenario {
    const char *name;
    std::vector<std::pair<std::string, char>> files; // and the letter of their old data
    std::function<void(size_t cs, Open &o)> setup;   // never cut
    std::function<void(size_t cs, Open &o)> phase;   // cut at each of its operations
};

const Scenario scenarios[] = {
    {"flush_cut_after_its_later_chunks", {{"/mnt/f", 'O'}},
     [](size_t cs, Open &o) {
         rewritten("/mnt/f", 'O', cs);
         // Chunks 6 and 7 land in cache entries before those of chunks 4 and 5.
         write_file("/mnt/g", chunks("GG", cs));
         ASSERT_EQ(kx_vfs_sync(), 0);
         struct file *f = o.open("/mnt/f");
         put(f, 3, "AA", cs);
         ASSERT_EQ(kx_vfs_unlink("/mnt/g"), 0);
         put(f, 5, "AA", cs);
     },
     [](size_t, Open &) { kx_vfs_sync(); }},
    {"cut_in_writes_and_sync_with_a_shared_cache", {{"/mnt/f", 'O'}, {"/mnt/g", 'P'}},
     [](size_t cs, Open &) {
         rewritten("/mnt/f", 'O', cs);
         rewritten("/mnt/g", 'P', cs);
     },
     [](size_t cs, Open &o) {
         // More chunks than the cache holds: entries are written back as others need them.
         struct file *f = o.open("/mnt/f");
         struct file *g = o.open("/mnt/g");
         for (size_t i = 3; i < 9; i++) {
             put(f, i, "A", cs);
             put(g, i, "A", cs);
         }
         kx_vfs_sync();
     }},
    {"eviction_without_a_flush", {{"/mnt/f", 'O'}},
     [](size_t cs, Open &o) {
         rewritten("/mnt/f", 'O', cs);
         struct file *f = o.open("/mnt/f");
         put(f, 3, "AAAA", cs);
         put(f, 3, "A", cs); // chunk 4 again: the last of the file's entries to be evicted
         o.open("/mnt/g");
     },
     [](size_t cs, Open &o) {
         struct file *g = o.files.back();
         for (size_t i = 0; i < 9; i++)
             put(g, i, "G", cs);
         kx_vfs_sync();
     }},
};

std::string data_of(const std::map<std::string, std::string> &tree, const std::string &name)
{
    auto it = tree.find(name);
    if (it == tree.end())
        return "<missing>";
    size_t at = it->second.find(" data ");
    return at == std::string::npos ? "<no data>" : it->second.substr(at + 6);
}

// Where two contents part, for the message of a failure.
std::string first_difference(const std::string &got, const std::string &want, size_t cs)
{
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i])
        i++;
    return "size " + std::to_string(got.size()) + " (want " + std::to_string(want.size()) +
           "), first difference in chunk " + std::to_string(i / cs + 1) + ": '" +
           (i < got.size() ? std::string(1, got[i] ? got[i] : 'Z') : "") + "' (want '" +
           (i < want.size() ? std::string(1, want[i] ? want[i] : 'Z') : "") + "')";
}

struct Case {
    FlashFormat format;
    const Scenario *scenario;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.format.name << "/" << c.scenario->name; }

class YaffsStaleData : public ::testing::TestWithParam<Case> {};

TEST_P(YaffsStaleData, GapsLeftByACutStayZerosAfterGrowthAndScan)
{
    const FlashFormat &fmt = GetParam().format;
    const Scenario &sc = *GetParam().scenario;
    const flash_cut_effect effects[] = {FLASH_CUT_NONE, FLASH_CUT_PARTIAL_PROGRAM,
                                        FLASH_CUT_DATA_NO_OOB, FLASH_CUT_ERASE_INTERRUPTED};
    const std::vector<std::string> modes = recovery_mount_opts(fmt.type, fmt.opts);
    bool cut = true;
    for (u32 n = 1; cut; n++) {
        SCOPED_TRACE("cut at operation " + std::to_string(n));
        MountedFlash fl(fmt.geo);
        ASSERT_EQ(fl.mount(fmt.type, fmt.opts), 0);
        const size_t cs = fl.dev()->data_bytes_per_chunk;
        Open o;
        sc.setup(cs, o);
        if (HasFatalFailure())
            return;
        flash_power_cut_arm(fl.chip, n, effects[n % 4]);
        sc.phase(cs, o);
        cut = fl.chip->power_lost;
        o.close_all();
        fl.umount();
        if (!cut)
            break;
        ASSERT_EQ(flash_chip_reopen(fl.chip), 0);
        ASSERT_EQ(fl.mount(fmt.type, fmt.opts), 0);

        std::map<std::string, std::string> want;
        for (const auto &[name, old] : sc.files) {
            const std::string got = read_file(name);
            ASSERT_EQ(got.find(old), std::string::npos)
                << name << " reads data from before its truncate after the cut";
            ASSERT_EQ(got.substr(0, 3 * cs), chunks("RRR", cs)) << name;
            want[name.substr(4)] = got + chunks("B", cs);
            struct file *f = kx_vfs_open(name.c_str(), O_WRONLY | O_APPEND, 0);
            ASSERT_FALSE(IS_ERR(f));
            ASSERT_EQ(kx_vfs_write(f, chunks("B", cs).data(), cs), (ssize_t)cs);
            kx_vfs_close(f);
        }
        ASSERT_EQ(kx_vfs_sync(), 0);
        ASSERT_EQ(fl.umount(), 0);

        std::map<std::string, std::string> first;
        for (const std::string &opts : modes) {
            SCOPED_TRACE("mounted with \"" + opts + "\"");
            const std::map<std::string, std::string> tree = tree_of_copy(fl.chip, fmt.type, opts.c_str());
            for (const auto &[name, content] : want) {
                const std::string got = data_of(tree, name);
                ASSERT_TRUE(got == content) << name << ": " << first_difference(got, content, cs);
            }
            if (first.empty())
                first = tree;
            else
                EXPECT_TRUE(tree == first) << "the mounts give different trees";
        }
    }
}

std::vector<Case> all_cases()
{
    std::vector<Case> v;
    for (const FlashFormat &f : flash_formats)
        for (const Scenario &s : scenarios)
            v.push_back({f, &s});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Formats, YaffsStaleData, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<Case> &i) {
                             return std::string(i.param.format.name) + "_" + i.param.scenario->name;
                         });

} // namespace
