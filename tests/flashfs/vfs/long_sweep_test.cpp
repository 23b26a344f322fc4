// A long model-based run on small devices, so that collection is at work all the time: O_TRUNC
// rewrites, shrinking and growing truncates, appends with and without holes, overwrites and
// renames over files through several open files at once (so that their cache entries compete);
// fsyncs, syncs, unmounts with and without a checkpoint, mounts with and without the checkpoint and
// the summaries; and power cuts, after which the run goes on from what the recovery reads.
//
// What must hold:
// - without a cut, every file reads what the model says, after any unmount and mount;
// - after a clean unmount and after a cut, mounts of copies of the image by the checkpoint, by a
//   scan with summaries and by a scan of every chunk give the same tree and bytes;
// - after a cut, what was made durable and left alone reads back exactly, every record of a file
//   is the file's own, at its own offset, and holds zeros or a value written to that place since
//   the place was last made durable: never a version from before that;
// - the bytes read after a recovery are from then on the model: they never change unless the run
//   writes them, not after a growth, a later cut or a scan.
//
// KX_LONG_SWEEP_OPS sets the operations per seed, KX_LONG_SWEEP_SEEDS the number of seeds and
// KX_SWEEP_SEED the first. A failure names the seed, which replays alone with
// KX_LONG_SWEEP_SEEDS=1 KX_SWEEP_SEED=<seed> and the same KX_LONG_SWEEP_OPS; KX_LONG_SWEEP_TRACE=1
// prints every operation as it runs. Checks that read the flash on their own would shift the
// power cuts, which count flash operations, and so change the run.
#include "tests/flashfs/vfs/vfs_fixture.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "platform/kernel/fs/fcntl.h"

namespace {

const int kDirs = 3;
const int kNames = 6;
const u32 kMaxRecords = 2048; // 16 KiB per file at most

// A record of file data: the file's id, the operation that wrote it, its index in the file.
u64 record(u32 id, u32 gen, u32 index) { return (u64)id << 44 | (u64)(gen & 0xfffffff) << 16 | index; }
u32 rec_id(u64 r) { return (u32)(r >> 44); }
u32 rec_gen(u64 r) { return (u32)(r >> 16) & 0xfffffff; }
u32 rec_index(u64 r) { return (u32)r & 0xffff; }

std::string name_of(int d, int n) { return "/d" + std::to_string(d) + "/f" + std::to_string(n); }

using Records = std::vector<u64>;

std::string bytes_of(const Records &r) { return std::string((const char *)r.data(), r.size() * 8); }

// The file's records, or false when it cannot be read whole or is not made of records.
bool read_records(const std::string &path, Records &out)
{
    static char buf[kMaxRecords * 8 * 2];
    ssize_t n = kx_vfs_read_file(path.c_str(), buf, sizeof(buf));
    if (n < 0 || n % 8)
        return false;
    out.assign((size_t)n / 8, 0);
    if (n)
        memcpy(out.data(), buf, (size_t)n);
    return true;
}

// The files of the file data that a mount of `root` shows: name -> bytes.
std::map<std::string, std::string> files_of(const std::map<std::string, std::string> &tree)
{
    std::map<std::string, std::string> out;
    for (const auto &[name, d] : tree) {
        size_t at = d.find(" data ");
        if (at != std::string::npos)
            out[name] = d.substr(at + 6);
    }
    return out;
}

struct SweepRun {
    const SweepFormat &fmt;
    std::mt19937 rng;
    MountedFlash fl;
    u32 gen = 1;
    u32 next_id = 1;
    u64 ops = 0, cuts = 0, remounts = 0;

    // What the files hold now, by name, and the id each name's records carry.
    std::map<std::string, Records> live;
    std::map<std::string, u32> id_of;
    // Since the last point at which everything was durable.
    std::map<std::string, u32> durable_names;        // name -> id
    std::map<u32, Records> durable;                  // id -> content, for ids not touched since
    std::map<u32, std::vector<std::set<u32>>> allowed; // touched id -> gens per index since
    std::set<std::string> moved;                     // names created, renamed or unlinked since
    std::map<std::string, struct file *> open_files;
    std::vector<std::string> trace;

    SweepRun(const SweepFormat &f, unsigned seed) : fmt(f), rng(seed), fl(f.geo, f.size_mib) {}

    u32 below(u32 n) { return (u32)(rng() % n); }
    std::string any_name() { return name_of((int)below(kDirs), (int)below(kNames)); }
    std::string path(const std::string &name) { return "/mnt" + name; }
    std::string existing()
    {
        if (live.empty())
            return any_name();
        auto it = live.begin();
        std::advance(it, below((u32)live.size()));
        return it->first;
    }
    bool lost() const { return fl.chip->power_lost; }

    std::string mount_opts()
    {
        std::string o = fmt.opts ? fmt.opts : "";
        auto add = [&](const char *s) {
            if (!o.empty())
                o += ',';
            o += s;
        };
        if (!strcmp(fmt.type, "yaffs2")) {
            if (below(3) == 0)
                add("no-checkpoint-read");
            if (below(3) == 0)
                add("no-checkpoint-write");
            if (below(3) == 0)
                add("disable-summary");
        }
        return o;
    }

    // A place made durable: its value now is the only one a cut may show there.
    void make_durable(u32 id)
    {
        for (const auto &[name, i] : id_of)
            if (i == id) {
                durable[id] = live[name];
                allowed.erase(id);
            }
    }
    void all_durable()
    {
        durable.clear();
        allowed.clear();
        durable_names = id_of;
        for (const auto &[name, id] : id_of)
            durable[id] = live[name];
        moved.clear();
    }
    // The records of `id` change: until it is durable again, its old values may show too.
    void touch(u32 id, const Records &before)
    {
        auto it = allowed.find(id);
        if (it == allowed.end()) {
            std::vector<std::set<u32>> a(kMaxRecords);
            for (size_t i = 0; i < before.size(); i++)
                a[i].insert(rec_gen(before[i]));
            it = allowed.emplace(id, std::move(a)).first;
            durable.erase(id);
        }
    }
    void allow(u32 id, const Records &now)
    {
        std::vector<std::set<u32>> &a = allowed[id];
        a.resize(kMaxRecords);
        for (size_t i = 0; i < now.size(); i++)
            if (now[i])
                a[i].insert(rec_gen(now[i]));
    }

    void close(const std::string &name)
    {
        auto it = open_files.find(name);
        if (it == open_files.end())
            return;
        int err = kx_vfs_close(it->second);
        open_files.erase(it);
        if (err)
            after_failure_check(name);
    }
    void close_all()
    {
        while (!open_files.empty())
            close(open_files.begin()->first);
    }
    // A close may fail to write back (the device full): the model takes what the file holds.
    void after_failure_check(const std::string &name)
    {
        if (lost() || !live.count(name))
            return;
        Records got;
        if (read_records(path(name), got) && got != live[name]) {
            live[name] = got;
            allow(id_of[name], got);
        }
    }
    struct file *handle(const std::string &name)
    {
        auto it = open_files.find(name);
        if (it != open_files.end())
            return it->second;
        if (open_files.size() >= 3)
            close(open_files.begin()->first);
        struct file *f = kx_vfs_open(path(name).c_str(), O_RDWR | O_CREAT, 0644);
        if (IS_ERR(f))
            return nullptr;
        open_files[name] = f;
        return f;
    }

    void note(const std::string &what, int err)
    {
        trace.push_back(std::to_string(ops) + ": " + what + (err ? " -> " + std::to_string(err) : "") +
                        (lost() ? " (power lost)" : ""));
        if (getenv("KX_LONG_SWEEP_TRACE"))
            fprintf(stderr, "%s\n", trace.back().c_str());
        if (trace.size() > 60)
            trace.erase(trace.begin());
    }
    std::string history() const
    {
        std::string s;
        for (const std::string &t : trace)
            s += "\n  " + t;
        return s;
    }

    // Writes `recs` at record `at` of `name` (new content `after`) through an open file.
    int write_records(const std::string &name, u32 at, const Records &recs)
    {
        struct file *f = handle(name);
        if (!f)
            return -EIO;
        if (kx_vfs_lseek(f, (loff_t)at * 8, 0) != (loff_t)at * 8)
            return -EIO;
        ssize_t n = kx_vfs_write(f, recs.data(), recs.size() * 8);
        return n == (ssize_t)recs.size() * 8 ? 0 : n < 0 ? (int)n : -ENOSPC;
    }

    void refresh(const std::string &name)
    {
        Records got;
        struct kstat st;
        if (kx_vfs_stat(path(name).c_str(), &st)) {
            live.erase(name);
            id_of.erase(name);
        } else if (read_records(path(name), got)) {
            live[name] = got;
            allow(id_of[name], got);
        }
    }

    Records fresh(u32 id, u32 first, u32 n)
    {
        Records r(n);
        for (u32 i = 0; i < n; i++)
            r[i] = record(id, gen, first + i);
        return r;
    }

    // Writes up to `max_n` new records over records the file has, through an open file.
    void overwrite(u32 max_n, const char *how)
    {
        const std::string name = existing();
        if (!live.count(name) || live[name].empty())
            return;
        Records &c = live[name];
        u32 id = id_of[name];
        u32 first = below((u32)c.size());
        u32 n = 1 + below(std::min<u32>((u32)c.size() - first, max_n));
        touch(id, c);
        Records d = fresh(id, first, n);
        std::copy(d.begin(), d.end(), c.begin() + first);
        allow(id, c);
        int err = write_records(name, first, d);
        note(std::string(how) + " " + name + " at " + std::to_string(first) + " records " +
                 std::to_string(n),
             err);
        if (err && !lost())
            refresh(name);
    }

    void step()
    {
        gen++;
        ops++;
        std::string name, what;
        int err = 0;
        switch (below(20)) {
        case 0:
        case 1:
        case 2:
        case 3: { // O_TRUNC rewrite, or a new file
            name = any_name();
            close(name);
            bool is_new = !live.count(name);
            if (is_new) {
                id_of[name] = next_id++;
                moved.insert(name);
            }
            u32 id = id_of[name];
            touch(id, live[name]);
            Records d = fresh(id, 0, below(kMaxRecords / 2));
            live[name] = d;
            allow(id, d);
            struct file *f = kx_vfs_open(path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (IS_ERR(f)) {
                err = (int)PTR_ERR(f);
            } else {
                if (!d.empty() && kx_vfs_write(f, d.data(), d.size() * 8) != (ssize_t)d.size() * 8)
                    err = -ENOSPC;
                // Kept open at times, so that its chunks stay in the cache beside others.
                if (open_files.size() < 3 && below(2))
                    open_files[name] = f;
                else
                    kx_vfs_close(f);
            }
            what = "rewrite " + name + " records " + std::to_string(d.size());
            break;
        }
        case 4:
        case 5:
        case 6: { // append, at times after a hole
            name = existing();
            if (!live.count(name))
                return;
            Records &c = live[name];
            u32 id = id_of[name];
            u32 at = (u32)c.size() + (below(3) == 0 ? below(512) : 0);
            u32 n = 1 + below(512);
            if (at + n > kMaxRecords)
                return;
            touch(id, c);
            Records d = fresh(id, at, n);
            c.resize(at, 0);
            c.insert(c.end(), d.begin(), d.end());
            allow(id, c);
            err = write_records(name, at, d);
            what = "append " + name + " at " + std::to_string(at) + " records " + std::to_string(n);
            break;
        }
        case 7:
        case 8:
            overwrite(512, "overwrite");
            return;
        case 9:
        case 10: { // truncate, mostly shrinking
            name = existing();
            if (!live.count(name))
                return;
            Records &c = live[name];
            u32 now = (u32)c.size();
            u32 to = below(3) ? below(now + 1) : std::min<u32>(now + below(512), kMaxRecords);
            touch(id_of[name], c);
            c.resize(to, 0);
            err = kx_vfs_truncate(path(name).c_str(), (loff_t)to * 8);
            what = "truncate " + name + " to " + std::to_string(to);
            break;
        }
        case 11:
        case 12: { // rename, also over another file
            name = existing();
            std::string to = any_name();
            if (!live.count(name) || to == name)
                return;
            close(name);
            close(to);
            if (live.count(to))
                touch(id_of[to], live[to]);
            moved.insert(name);
            moved.insert(to);
            live[to] = live[name];
            id_of[to] = id_of[name];
            live.erase(name);
            id_of.erase(name);
            err = kx_vfs_rename(path(name).c_str(), path(to).c_str());
            what = "rename " + name + " to " + to;
            if (err && !lost()) {
                refresh(name);
                refresh(to);
            }
            note(what, err);
            return;
        }
        case 13: { // unlink
            name = existing();
            if (!live.count(name))
                return;
            close(name);
            moved.insert(name);
            live.erase(name);
            id_of.erase(name);
            err = kx_vfs_unlink(path(name).c_str());
            what = "unlink " + name;
            break;
        }
        case 14:
        case 15: { // fsync: the file's data, not its name, is durable
            name = existing();
            struct file *f = live.count(name) ? handle(name) : nullptr;
            if (!f)
                return;
            err = kx_vfs_fsync(f);
            if (!err && !lost() && !moved.count(name))
                make_durable(id_of[name]);
            note("fsync " + name, err);
            return;
        }
        case 16: { // sync
            close_all();
            err = kx_vfs_sync();
            if (!err && !lost())
                all_durable();
            note("sync", err);
            return;
        }
        case 17:
            if (below(3) == 0) {
                remount();
                return;
            }
            [[fallthrough]];
        case 18: // a power cut somewhere ahead
            if (fl.chip->cut_countdown == 0) {
                flash_power_cut_arm(fl.chip, 1 + below(2000), (flash_cut_effect)below(4));
                note("cut armed", 0);
            }
            return;
        default: // a small write into an open file, which stays in the cache
            overwrite(1, "poke");
            return;
        }
        note(what, err);
        if (err && !lost())
            refresh(name);
    }

    // Mounts of copies in every way give one tree; its files are returned.
    std::map<std::string, std::string> copies_agree(const char *when)
    {
        std::string disagree;
        std::map<std::string, std::string> t = tree_of_copies(fl.chip, fmt.type, fmt.opts, &disagree);
        EXPECT_EQ(disagree, "") << when << history();
        EXPECT_FALSE(t.count("<error>")) << when << ": " << t["<error>"] << history();
        return files_of(t);
    }

    void expect_model(const std::map<std::string, std::string> &files, const char *when)
    {
        for (const auto &[name, c] : live) {
            auto it = files.find(name);
            ASSERT_TRUE(it != files.end()) << when << ": " << name << " is missing" << history();
            const std::string want = bytes_of(c);
            size_t at = 0;
            while (at < it->second.size() && at < want.size() && it->second[at] == want[at])
                at++;
            ASSERT_TRUE(it->second == want)
                << when << ": " << name << " reads " << it->second.size() << " bytes (want "
                << want.size() << "), first difference at record " << at / 8 << history();
        }
        for (const auto &[name, d] : files)
            if (name.rfind("/d", 0) == 0 && name.find("/f") != std::string::npos) {
                ASSERT_TRUE(live.count(name)) << when << ": " << name << " should not be there" << history();
            }
    }

    void remount()
    {
        close_all();
        int err = fl.umount();
        ops++;
        note("unmount", err);
        if (lost())
            return;
        ASSERT_EQ(err, 0);
        all_durable();
        expect_model(copies_agree("after an unmount"), "after an unmount");
        if (::testing::Test::HasFatalFailure())
            return;
        std::string o = mount_opts();
        ASSERT_EQ(fl.mount(fmt.type, o.c_str()), 0) << o;
        note("mount " + o, 0);
        remounts++;
    }

    // After a cut: the check of what may show, then the recovery's bytes become the model.
    void recover()
    {
        cuts++;
        for (auto &[name, f] : open_files)
            kx_vfs_close(f);
        open_files.clear();
        fl.umount();
        flash_power_cut_arm(fl.chip, 0, FLASH_CUT_NONE);
        ASSERT_EQ(flash_chip_reopen(fl.chip), 0);
        const std::map<std::string, std::string> scanned = copies_agree("after a cut");
        std::string o = mount_opts();
        ASSERT_EQ(fl.mount(fmt.type, o.c_str()), 0) << o;
        note("recovery mount " + o, 0);

        std::map<std::string, Records> got;
        std::map<std::string, u32> got_id;
        std::set<u32> seen;
        for (int d = 0; d < kDirs; d++)
            for (int n = 0; n < kNames; n++) {
                const std::string name = name_of(d, n);
                struct kstat st;
                if (kx_vfs_stat(path(name).c_str(), &st))
                    continue;
                Records r;
                ASSERT_TRUE(read_records(path(name), r)) << name << " size " << st.size << history();
                ASSERT_TRUE(scanned.count(name) && scanned.at(name) == bytes_of(r))
                    << name << ": the recovery mount reads otherwise than the scans of copies" << history();
                check_recovered(name, r);
                if (::testing::Test::HasFatalFailure())
                    return;
                u32 id = 0;
                for (u64 x : r)
                    if (x) {
                        id = rec_id(x);
                        break;
                    }
                // A file with no records yet is known by its name only while the name stays.
                if (!id)
                    id = durable_names.count(name) && !moved.count(name) ? durable_names[name] : next_id++;
                ASSERT_FALSE(seen.count(id))
                    << "the records of file " << id << " under two names, one " << name << history();
                seen.insert(id);
                got[name] = r;
                got_id[name] = id;
            }
        for (const auto &[name, id] : durable_names)
            if (!moved.count(name) && !allowed.count(id)) {
                ASSERT_TRUE(got.count(name)) << name << " was durable and left alone, and is gone" << history();
            }
        live = got;
        id_of = got_id;
        all_durable();
        trace.clear();
    }

    void check_recovered(const std::string &name, const Records &r)
    {
        ASSERT_TRUE(durable_names.count(name) || moved.count(name))
            << name << " is there, but was not made and was deleted before the last sync" << history();
        u32 id = 0;
        for (size_t i = 0; i < r.size(); i++) {
            if (!r[i])
                continue;
            if (!id)
                id = rec_id(r[i]);
            ASSERT_EQ(rec_id(r[i]), id) << name << " holds data of another file at record " << i << history();
            ASSERT_EQ(rec_index(r[i]), i) << name << " holds data of another offset at record " << i << history();
        }
        if (!id) {
            // Nothing in it names its file: only a name left alone says which file it is.
            if (moved.count(name))
                return;
            id = durable_names[name];
        }
        auto d = durable.find(id);
        if (d != durable.end() && !allowed.count(id)) {
            // Left alone since it was durable: a rename moves it, but its bytes stay.
            ASSERT_TRUE(d->second == r) << name << " was durable and left alone: size " << r.size()
                                        << " (want " << d->second.size() << ")" << history();
            return;
        }
        auto a = allowed.find(id);
        ASSERT_TRUE(a != allowed.end() || r.empty()) << name << ": records of an unknown file" << history();
        if (a == allowed.end())
            return;
        for (size_t i = 0; i < r.size(); i++)
            ASSERT_TRUE(!r[i] || a->second[i].count(rec_gen(r[i])))
                << name << " record " << i << " is of operation " << rec_gen(r[i])
                << ", a version from before the last durable point" << history();
    }

    void run(u32 n_ops)
    {
        ASSERT_EQ(fl.mount(fmt.type, fmt.opts), 0);
        for (int d = 0; d < kDirs; d++)
            kx_vfs_mkdir(("/mnt/d" + std::to_string(d)).c_str(), 0755);
        ASSERT_EQ(kx_vfs_sync(), 0);
        all_durable();
        while (ops < n_ops) {
            step();
            if (::testing::Test::HasFatalFailure())
                return;
            if (lost()) {
                recover();
                if (::testing::Test::HasFatalFailure())
                    return;
            }
        }
        flash_power_cut_arm(fl.chip, 0, FLASH_CUT_NONE);
        if (!lost())
            remount();
    }
};

class YaffsLongSweep : public ::testing::TestWithParam<SweepFormat> {};

TEST_P(YaffsLongSweep, ModelHoldsAcrossCutsRemountsAndCollection)
{
    const SweepFormat &f = GetParam();
    const u32 n_ops = env_u32("KX_LONG_SWEEP_OPS", 4000);
    const u32 seeds = env_u32("KX_LONG_SWEEP_SEEDS", 1);
    const u32 seed0 = env_u32("KX_SWEEP_SEED", 1);
    u64 ops = 0, cuts = 0, remounts = 0;
    for (u32 k = 0; k < seeds; k++) {
        SCOPED_TRACE("seed " + std::to_string(seed0 + k));
        SweepRun r(f, seed0 + k);
        r.run(n_ops);
        ops += r.ops;
        cuts += r.cuts;
        remounts += r.remounts;
        if (HasFatalFailure() || HasNonfatalFailure())
            break;
    }
    printf("long sweep %s: %llu operations, %llu cuts, %llu remounts, seeds %u-%u\n", f.name,
           (unsigned long long)ops, (unsigned long long)cuts, (unsigned long long)remounts, seed0,
           seed0 + seeds - 1);
}

INSTANTIATE_TEST_SUITE_P(Formats, YaffsLongSweep, ::testing::ValuesIn(sweep_formats),
                         sweep_format_name);

} // namespace
