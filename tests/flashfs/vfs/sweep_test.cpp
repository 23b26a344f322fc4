// A wide power-cut sweep over every flash format: a seeded random workload over files in several
// directories, cut at a random flash operation (and again, at times, during the recovery mount).
// After the remount: what was synced and left alone since reads back exactly under its name, no
// file shows another file's data or data of another offset, what was deleted and synced stays
// gone, and the device still takes writes. Mounts of copies of the image by its checkpoint and by
// scans with and without summaries read the same tree, right after the cut and after the
// recovery's clean unmount, and that tree is what the recovery read.
//
// KX_SWEEP_CUTS sets the number of cuts per format, KX_SWEEP_SEED the first seed; a failure
// names the seed and the cut, which replay alone with KX_SWEEP_CUTS=1 KX_SWEEP_SEED=<seed>.
#include "tests/flashfs/vfs/vfs_fixture.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "platform/kernel/fs/fcntl.h"

namespace {

const int kDirs = 4;
const int kNamesPerDir = 8;
const int kSteps = 300;
const u32 kMaxWords = 6144; // 24 KiB per file at most

// Every word of file data says whose it is and where it belongs: file id, a generation (so that
// an overwrite changes the bytes), and the word's index in the file. Holes read as 0.
u32 data_word(u32 id, u32 gen, u32 index) { return id << 22 | (gen & 15) << 18 | index; }
u32 word_id(u32 w) { return w >> 22; }
u32 word_index(u32 w) { return w & 0x3ffff; }

std::string name_of(int dir, int n)
{
    return "/mnt/d" + std::to_string(dir) + "/f" + std::to_string(n);
}

struct Model {
    std::map<std::string, std::string> live;    // what the files hold now
    std::map<std::string, std::string> durable; // what a name held when it was last made durable
    std::set<std::string> touched;              // names changed since the last sync
    std::set<std::string> moved;                // names created, renamed or unlinked since then
    std::set<std::string> unlinked;             // names unlinked since the last sync
    std::set<std::string> gone;                 // names unlinked and synced, not used since
    u32 next_id = 1;
};

void touch(Model &m, const std::string &name, bool move)
{
    m.touched.insert(name);
    if (move)
        m.moved.insert(name);
    m.gone.erase(name);
}

// After a failure (the device full, say), the model takes what the file system says.
void refresh(Model &m, const std::string &name)
{
    struct kstat st;
    if (kx_vfs_stat(name.c_str(), &st))
        m.live.erase(name);
    else
        m.live[name] = read_file(name);
}

std::string words(u32 id, u32 gen, u32 first, u32 n)
{
    std::string s(n * 4, '\0');
    for (u32 i = 0; i < n; i++) {
        u32 w = data_word(id, gen, first + i);
        memcpy(&s[i * 4], &w, 4);
    }
    return s;
}

u32 file_id(const std::string &content)
{
    for (size_t i = 0; i + 4 <= content.size(); i += 4) {
        u32 w;
        memcpy(&w, &content[i], 4);
        if (w)
            return word_id(w);
    }
    return 0;
}

int write_at(const std::string &name, u64 off, const std::string &data, bool trunc)
{
    struct file *f = kx_vfs_open(name.c_str(), O_WRONLY | O_CREAT | (trunc ? O_TRUNC : 0), 0644);
    if (IS_ERR(f))
        return (int)PTR_ERR(f);
    int err = 0;
    if (kx_vfs_lseek(f, (loff_t)off, 0) != (loff_t)off)
        err = -EIO;
    else if (!data.empty() && kx_vfs_write(f, data.data(), data.size()) != (ssize_t)data.size())
        err = -EIO;
    kx_vfs_close(f);
    return err;
}

struct Workload {
    std::mt19937 rng;
    Model m;
    flash_chip *chip;

    Workload(unsigned seed, flash_chip *c) : rng(seed), chip(c) {}

    u32 below(u32 n) { return (u32)(rng() % n); }
    std::string any_name() { return name_of((int)below(kDirs), (int)below(kNamesPerDir)); }
    std::string existing()
    {
        if (m.live.empty())
            return any_name();
        auto it = m.live.begin();
        std::advance(it, below((u32)m.live.size()));
        return it->first;
    }

    // What the workload did, for the message of a failure.
    std::vector<std::string> trace;
    void note(const std::string &what, int err)
    {
        trace.push_back(what + (err ? " -> " + std::to_string(err) : "") +
                        (chip->power_lost ? " (power lost)" : ""));
    }

    void synced()
    {
        if (chip->power_lost)
            return;
        m.durable = m.live;
        m.touched.clear();
        m.moved.clear();
        for (const std::string &name : m.unlinked)
            if (!m.live.count(name))
                m.gone.insert(name);
        m.unlinked.clear();
    }

    void step(u32 gen)
    {
        std::string name, what;
        int err = 0;
        switch (below(16)) {
        case 0:
        case 1:
        case 2: { // create or overwrite whole
            name = any_name();
            bool fresh = !m.live.count(name);
            u32 id = fresh ? m.next_id++ : file_id(m.live[name]);
            if (!id)
                id = m.next_id++;
            std::string d = words(id, gen, 0, below(kMaxWords / 2));
            touch(m, name, fresh);
            m.live[name] = d;
            err = write_at(name, 0, d, true);
            what = "write " + name + " size " + std::to_string(d.size());
            break;
        }
        case 3:
        case 4: { // overwrite a range inside
            name = existing();
            if (!m.live.count(name))
                return;
            std::string &c = m.live[name];
            u32 id = file_id(c);
            u32 nw = (u32)c.size() / 4;
            if (!id || !nw)
                return;
            u32 first = below(nw), n = 1 + below(std::min<u32>(nw - first, 1024));
            std::string d = words(id, gen, first, n);
            c.replace(first * 4, d.size(), d);
            touch(m, name, false);
            err = write_at(name, first * 4u, d, false);
            what = "overwrite " + name + " at " + std::to_string(first * 4) + " len " +
                   std::to_string(d.size());
            break;
        }
        case 5:
        case 6: { // append, at times after a hole
            name = existing();
            if (!m.live.count(name))
                return;
            std::string &c = m.live[name];
            u32 id = file_id(c);
            if (!id)
                id = m.next_id++;
            u32 at = (u32)c.size() / 4 + (below(2) ? below(1024) : 0);
            u32 n = 1 + below(1024);
            if (at + n > kMaxWords)
                return;
            std::string d = words(id, gen, at, n);
            c.resize(at * 4, '\0');
            c += d;
            touch(m, name, false);
            err = write_at(name, at * 4u, d, false);
            what = "append " + name + " at " + std::to_string(at * 4) + " len " +
                   std::to_string(d.size());
            break;
        }
        case 7:
        case 8: { // grow or shrink by truncate
            name = existing();
            if (!m.live.count(name))
                return;
            u32 words_now = (u32)m.live[name].size() / 4;
            u32 to = below(2) ? below(words_now + 1) : words_now + below(1024);
            m.live[name].resize(to * 4, '\0');
            touch(m, name, false);
            err = kx_vfs_truncate(name.c_str(), (loff_t)to * 4);
            what = "truncate " + name + " to " + std::to_string(to * 4);
            break;
        }
        case 9:
        case 10: { // rename, also over an existing file and across directories
            name = existing();
            std::string to = any_name();
            if (!m.live.count(name) || to == name)
                return;
            touch(m, name, true);
            touch(m, to, true);
            m.live[to] = m.live[name];
            m.live.erase(name);
            err = kx_vfs_rename(name.c_str(), to.c_str());
            what = "rename " + name + " to " + to;
            if (err && !chip->power_lost)
                refresh(m, to);
            break;
        }
        case 11: { // unlink
            name = existing();
            if (!m.live.count(name))
                return;
            touch(m, name, true);
            m.live.erase(name);
            m.unlinked.insert(name);
            err = kx_vfs_unlink(name.c_str());
            what = "unlink " + name;
            break;
        }
        case 12:
        case 13: { // fsync: the file's data is durable when its name is as at the last sync
            name = existing();
            if (!m.live.count(name))
                return;
            struct file *f = kx_vfs_open(name.c_str(), O_RDWR, 0);
            if (IS_ERR(f))
                return;
            err = kx_vfs_fsync(f);
            kx_vfs_close(f);
            note("fsync " + name, err);
            if (!err && !chip->power_lost && !m.moved.count(name)) {
                m.durable[name] = m.live[name];
                m.touched.erase(name);
            }
            return;
        }
        default:
            kx_vfs_sync();
            synced();
            note("sync", 0);
            return;
        }
        note(what, err);
        if (err && !chip->power_lost)
            refresh(m, name);
    }

    void run()
    {
        for (int d = 0; d < kDirs; d++)
            kx_vfs_mkdir(("/mnt/d" + std::to_string(d)).c_str(), 0755);
        kx_vfs_sync();
        synced();
        for (int i = 0; i < kSteps && !chip->power_lost; i++)
            step((u32)i);
        kx_vfs_sync();
        synced();
    }
};

u64 ops(const flash_chip *chip)
{
    const flash_counters &c = chip->counters;
    return c.page_reads + c.oob_reads + c.programs + c.erases;
}

// The workload's steps that name `name`, or synced.
std::string history(const std::vector<std::string> &trace, const std::string &name)
{
    std::string out;
    for (size_t i = 0; i < trace.size(); i++)
        if (trace[i].find(name + " ") != std::string::npos || trace[i].rfind(name) == trace[i].size() - name.size() ||
            trace[i].rfind("sync", 0) == 0 || trace[i].find("(power lost)") != std::string::npos)
            out += "\n  " + std::to_string(i) + ": " + trace[i];
    return out;
}

// Every word of every file names that file (one id throughout) and its own offset.
void expect_words_in_place(const std::string &name, const std::vector<std::string> &trace)
{
    std::string c = read_file(name);
    ASSERT_NE(c.rfind("<error", 0), 0u) << name << ": " << c;
    u32 id = file_id(c);
    for (size_t i = 0; i + 4 <= c.size(); i += 4) {
        u32 w;
        memcpy(&w, &c[i], 4);
        if (!w)
            continue;
        ASSERT_EQ(word_id(w), id) << name << " holds data of another file at byte " << i
                                  << history(trace, name);
        ASSERT_EQ(word_index(w), i / 4) << name << " holds data of another offset at byte " << i
                                        << history(trace, name);
    }
}

// Where two file contents part: sizes and the first word that differs.
std::string difference(const std::string &got, const std::string &want)
{
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i])
        i++;
    i &= ~(size_t)3;
    auto word = [](const std::string &c, size_t at) {
        u32 w = 0;
        if (at + 4 <= c.size())
            memcpy(&w, &c[at], 4);
        return std::to_string(word_id(w)) + "/" + std::to_string(word_index(w));
    };
    return "size " + std::to_string(got.size()) + " (want " + std::to_string(want.size()) +
           "), first difference at byte " + std::to_string(i) + ": id/index " + word(got, i) +
           " (want " + word(want, i) + ")";
}

void check_after_remount(const Model &m, const std::vector<std::string> &trace)
{
    for (const auto &[name, content] : m.durable) {
        if (m.touched.count(name))
            continue;
        std::string got = read_file(name);
        ASSERT_TRUE(got == content) << name << " was synced and left alone: "
                                    << difference(got, content) << history(trace, name);
    }
    for (const std::string &name : m.gone) {
        struct kstat st;
        EXPECT_EQ(kx_vfs_stat(name.c_str(), &st), -ENOENT) << name << " was deleted and synced";
    }
    for (int d = 0; d < kDirs; d++)
        for (int n = 0; n < kNamesPerDir; n++) {
            struct kstat st;
            if (!kx_vfs_stat(name_of(d, n).c_str(), &st) && S_ISREG(st.mode))
                expect_words_in_place(name_of(d, n), trace);
        }
    describe_tree("/mnt"); // every object can still be reached and read
}

// Cuts per format in an ordinary test run.
const u32 kDefaultCuts = 200;

class YaffsPowerSweep : public ::testing::TestWithParam<SweepFormat> {};

TEST_P(YaffsPowerSweep, RandomWorkloadSurvivesCutsAnywhere)
{
    const SweepFormat &f = GetParam();
    const u32 cuts = env_u32("KX_SWEEP_CUTS", kDefaultCuts);
    const u32 seed0 = env_u32("KX_SWEEP_SEED", 1);
    const flash_cut_effect effects[] = {FLASH_CUT_PARTIAL_PROGRAM, FLASH_CUT_DATA_NO_OOB,
                                        FLASH_CUT_ERASE_INTERRUPTED, FLASH_CUT_NONE};
    u64 total;
    {
        MountedFlash fl(f.geo, f.size_mib);
        ASSERT_EQ(fl.mount(f.type, f.opts), 0);
        flash_counters_reset(fl.chip);
        Workload w(1, fl.chip); // the same span of operations whatever the first seed
        w.run();
        total = ops(fl.chip);
        ASSERT_EQ(fl.umount(), 0);
    }
    ASSERT_GT(total, 100u);
    for (u32 k = 0; k < cuts; k++) {
        const u32 seed = seed0 + k;
        std::mt19937 rng(seed * 7919u);
        const u32 cut_at = 1 + (u32)(rng() % total);
        const flash_cut_effect effect = effects[rng() % 4];
        const bool cut_recovery = rng() % 2;
        const u32 recovery_cut_at = 1 + (u32)(rng() % 400);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", cut at operation " +
                     std::to_string(cut_at) + ", effect " + std::to_string(effect) +
                     (cut_recovery ? ", recovery cut at " + std::to_string(recovery_cut_at) : ""));
        MountedFlash fl(f.geo, f.size_mib);
        ASSERT_EQ(fl.mount(f.type, f.opts), 0);
        flash_power_cut_arm(fl.chip, cut_at, effect);
        Workload w(seed, fl.chip);
        w.run();
        fl.umount();
        ASSERT_EQ(flash_chip_reopen(fl.chip), 0);
        if (cut_recovery) {
            flash_power_cut_arm(fl.chip, recovery_cut_at, effects[(effect + 1) % 4]);
            int err = fl.mount(f.type, f.opts);
            flash_power_cut_arm(fl.chip, 0, FLASH_CUT_NONE);
            const bool lost = fl.chip->power_lost;
            if (!err)
                fl.umount();
            if (lost) {
                ASSERT_EQ(flash_chip_reopen(fl.chip), 0);
            }
        }
        // Whatever the cut left, every way to mount the image reads the same from it.
        std::string disagree;
        const std::map<std::string, std::string> copies =
            tree_of_copies(fl.chip, f.type, f.opts, &disagree);
        ASSERT_EQ(disagree, "") << "after the cut" << history(w.trace, "/mnt/d");
        ASSERT_EQ(fl.mount(f.type, f.opts), 0);
        check_after_remount(w.m, w.trace);
        if (HasFatalFailure())
            return;
        std::map<std::string, std::string> recovered = describe_tree("/mnt");
        ASSERT_TRUE(recovered == copies) << "the mount reads otherwise than mounts of copies";
        // The device still works: a new file survives a clean remount, and what the recovery
        // read stays as it was, in every way to mount the image.
        std::string probe = words(1000, 1, 0, 300);
        write_file("/mnt/after", probe);
        ASSERT_EQ(kx_vfs_sync(), 0);
        recovered = describe_tree("/mnt");
        ASSERT_EQ(fl.umount(), 0);
        EXPECT_TRUE(tree_of_copies(fl.chip, f.type, f.opts, &disagree) == recovered)
            << "what the recovery read changed after a clean unmount";
        ASSERT_EQ(disagree, "") << "after a clean unmount";
        ASSERT_EQ(fl.mount(f.type, f.opts), 0);
        ASSERT_EQ(read_file("/mnt/after"), probe);
        ASSERT_EQ(fl.umount(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, YaffsPowerSweep, ::testing::ValuesIn(sweep_formats),
                         sweep_format_name);

} // namespace

namespace {

// A file shrunk to nothing, written again and then grown by truncate: if the power goes before
// anything else is synced, the grown part reads as zeros, never as the data it held before.
TEST(YaffsHoleCut, GrowAfterShrinkBringsNoStaleDataBack)
{
    MountedFlash fl(Geo::nand_2k, 8);
    ASSERT_EQ(fl.mount(), 0);
    write_file("/mnt/f", std::string(11144, 'A'));
    ASSERT_EQ(kx_vfs_sync(), 0);
    ASSERT_EQ(kx_vfs_truncate("/mnt/f", 0), 0);
    ASSERT_EQ(kx_vfs_sync(), 0);
    write_file("/mnt/f", std::string(5756, 'B'));
    ASSERT_EQ(kx_vfs_sync(), 0);
    ASSERT_EQ(kx_vfs_truncate("/mnt/f", 9808), 0);
    flash_power_cut_arm(fl.chip, 1, FLASH_CUT_NONE);
    kx_vfs_write_file("/mnt/other", "x", 1);
    kx_vfs_sync();
    fl.umount();
    ASSERT_EQ(flash_chip_reopen(fl.chip), 0);
    ASSERT_EQ(fl.mount(), 0);
    std::string got = read_file("/mnt/f");
    ASSERT_GE(got.size(), 5756u);
    EXPECT_EQ(got.substr(0, 5756), std::string(5756, 'B'));
    EXPECT_EQ(got.find('A'), std::string::npos) << "data of before the shrink came back";
    EXPECT_EQ(got.find_first_not_of('\0', 5756), std::string::npos);
}

} // namespace
