// Directory operations through the VFS at growing directory sizes: the host time of a create, a
// stat and an unlink of a name, and how often the VFS asked the file system for a name to do it
// (the calls of the directory's lookup operation), on the flash file system (NAND) and the RAM
// file system; then the host time of listing the whole directory, per entry, once through one
// listing call and once through getdents with a 4 KiB buffer; the same listings of procfs and
// sysfs directories.
//
// "create" is an open with O_CREAT of a name never used before; "touch" is what the first
// program's touch does for such a name: a failed utimes, then the open with O_CREAT. The stat and
// the unlink are of the names just made.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "flashfs/yaffs_vfs.h"
#include "platform/hw/flash/flash_chip.h"
#include "platform/kernel/fs/fs.h"
#include "platform/kernel/fs/kobject.h"
#include "platform/kernel/fs/proc_fs.h"
#include "platform/kernel/fs/seq_file.h"
#include "platform/kernel/fs/vfs_api.h"
#include "platform/kernel/mtd/flash_mtd.h"
#include "platform/kernel/mtd/mtd.h"
#include "tests/platform/kernel/fs/lookup_counter.h"

namespace {

double now_us()
{
    return std::chrono::duration<double, std::micro>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void setup_once()
{
    static bool once = [] {
        kx_vfs_init();
        if (!get_fs_type("yaffs2"))
            init_yaffs_fs();
        kx_vfs_mkdir("/vbench", 0755);
        return true;
    }();
    (void)once;
}

// A NAND of the board's kind (2 KiB pages) mounted at /vbench, large enough for one header page
// per entry at the largest size.
struct flash_mount {
    flash_chip *chip = nullptr;
    mtd_info *mtd = nullptr;

    explicit flash_mount(u32 mib)
    {
        flash_geometry g = flash_geo_nand_2k(mib);
        chip = flash_chip_create(&g);
        mtd = flash_mtd_create(chip, "vbench");
        add_mtd_device(mtd);
        std::string dev = "/dev/mtdblock" + std::to_string(mtd->index);
        kx_vfs_mount("yaffs2", dev.c_str(), "/vbench", 0, nullptr);
    }
    ~flash_mount()
    {
        kx_vfs_umount("/vbench", 0);
        del_mtd_device(mtd);
        flash_mtd_destroy(mtd);
        flash_chip_destroy(chip);
    }
};

struct dir_figures {
    double create_us, touch_us, stat_us, unlink_us;
    double create_lookups, touch_lookups, stat_lookups, unlink_lookups;
    double list_ns, getdents_ns; // per entry
};

constexpr u32 kOps = 200, kRounds = 3;

int create(const std::string &p)
{
    struct file *f = kx_vfs_open(p.c_str(), O_WRONLY | O_CREAT, 0644);
    return IS_ERR(f) ? (int)PTR_ERR(f) : kx_vfs_close(f);
}

int touch(const std::string &p)
{
    if (kx_vfs_utimes(p.c_str(), nullptr) == -ENOENT)
        return create(p);
    return 0;
}

int count_entry(void *ctx, const char *, int, u64, unsigned)
{
    ++*(u64 *)ctx;
    return 0;
}

// The host time of listing `dir` whole, per entry: through one listing call, and through getdents
// with a 4 KiB buffer.
void list_times(const std::string &dir, double *list_ns, double *getdents_ns)
{
    *list_ns = *getdents_ns = 1e30;
    for (u32 round = 0; round < kRounds; round++) {
        u64 seen = 0;
        double t0 = now_us();
        kx_vfs_readdir(dir.c_str(), count_entry, &seen);
        *list_ns = std::min(*list_ns, (now_us() - t0) * 1000 / (double)(seen ? seen : 1));

        std::vector<char> buf(4096);
        struct file *d = kx_vfs_open(dir.c_str(), O_RDONLY | O_DIRECTORY, 0);
        seen = 0;
        t0 = now_us();
        int got;
        while ((got = kx_vfs_getdents(d, buf.data(), buf.size())) > 0)
            for (int off = 0; off < got;) {
                off += ((struct linux_dirent64 *)(buf.data() + off))->d_reclen;
                seen++;
            }
        *getdents_ns = std::min(*getdents_ns, (now_us() - t0) * 1000 / (double)(seen ? seen : 1));
        kx_vfs_close(d);
    }
}

// Fills `dir` up to `n` entries (it holds `have` already) and measures it.
dir_figures measure(const std::string &dir, u32 have, u32 n)
{
    for (u32 i = have; i < n; i++)
        create(dir + "/e" + std::to_string(i));
    dir_figures f = {1e30, 1e30, 1e30, 1e30, 0, 0, 0, 0, 1e30, 1e30};
    lookup_counter lc(dir.c_str());
    auto timed = [&](const std::vector<std::string> &names, int (*op)(const std::string &),
                     double *best, double *lookups) {
        u64 before = lookup_counter::calls;
        double t0 = now_us();
        for (const std::string &p : names) {
            lc.arm();
            op(p);
        }
        *best = std::min(*best, (now_us() - t0) / kOps);
        *lookups = (double)(lookup_counter::calls - before) / kOps;
    };
    // Each round makes names never used before, so that no earlier miss is cached for them.
    for (u32 round = 0; round < kRounds; round++) {
        std::vector<std::string> made, touched;
        for (u32 i = 0; i < kOps; i++) {
            std::string tag = std::to_string(n) + "_" + std::to_string(round) + "_" +
                              std::to_string(i);
            made.push_back(dir + "/new" + tag);
            touched.push_back(dir + "/touched" + tag);
        }
        timed(made, create, &f.create_us, &f.create_lookups);
        timed(made, [](const std::string &p) {
            struct kstat st;
            return kx_vfs_stat(p.c_str(), &st);
        }, &f.stat_us, &f.stat_lookups);
        timed(made, [](const std::string &p) { return kx_vfs_unlink(p.c_str()); }, &f.unlink_us,
              &f.unlink_lookups);
        timed(touched, touch, &f.touch_us, &f.touch_lookups);
        for (const std::string &p : touched)
            kx_vfs_unlink(p.c_str());
    }
    list_times(dir, &f.list_ns, &f.getdents_ns);
    return f;
}

void report(benchmark::State &state, const char *fs, u32 n, const dir_figures &f)
{
    std::string k = std::string(fs) + "_";
    state.counters[k + "create_us"] = f.create_us;
    state.counters[k + "touch_us"] = f.touch_us;
    state.counters[k + "stat_us"] = f.stat_us;
    state.counters[k + "unlink_us"] = f.unlink_us;
    state.counters[k + "create_lookups"] = f.create_lookups;
    state.counters[k + "touch_lookups"] = f.touch_lookups;
    state.counters[k + "list_ns"] = f.list_ns;
    state.counters[k + "getdents_ns"] = f.getdents_ns;
    printf("%-5s %6u entries: create %8.2f us (%.1f lookups), touch %8.2f us (%.1f), "
           "stat %8.2f us (%.1f), unlink %8.2f us (%.1f); listing %7.1f ns an entry, "
           "by getdents %9.1f ns\n",
           fs, n, f.create_us, f.create_lookups, f.touch_us, f.touch_lookups, f.stat_us,
           f.stat_lookups, f.unlink_us, f.unlink_lookups, f.list_ns, f.getdents_ns);
    fflush(stdout);
}

const u32 kSizes[] = {100, 1000, 10000, 100000};

void BM_VfsDirectoryRam(benchmark::State &state)
{
    setup_once();
    for (auto _ : state) {
        kx_vfs_mount("ramfs", "none", "/vbench", 0, nullptr);
        kx_vfs_mkdir("/vbench/d", 0755);
        u32 have = 0;
        for (u32 n : kSizes) {
            report(state, "ram", n, measure("/vbench/d", have, n));
            have = n;
        }
        kx_vfs_umount("/vbench", 0);
    }
}
BENCHMARK(BM_VfsDirectoryRam)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_VfsDirectoryFlash(benchmark::State &state)
{
    setup_once();
    for (auto _ : state) {
        flash_mount m(512);
        kx_vfs_mkdir("/vbench/d", 0755);
        u32 have = 0;
        for (u32 n : kSizes) {
            report(state, "flash", n, measure("/vbench/d", have, n));
            have = n;
        }
    }
}
BENCHMARK(BM_VfsDirectoryFlash)->Iterations(1)->Unit(benchmark::kMillisecond);

int show_nothing(struct seq_file *, void *) { return 0; }

// procfs and sysfs directories: listing only (making their entries costs a name scan each, which
// is their own and not measured here).
void BM_VfsListingProcSys(benchmark::State &state)
{
    setup_once();
    for (auto _ : state) {
        for (u32 n : {1000u, 10000u}) {
            std::string name = "kx_bench" + std::to_string(n);
            struct proc_dir_entry *pd = proc_mkdir(name.c_str(), nullptr);
            struct kobject *kd = kobject_create_and_add(name.c_str(), nullptr);
            std::vector<struct kobject *> kids;
            for (u32 i = 0; i < n; i++) {
                std::string e = "e" + std::to_string(i);
                proc_create_single(e.c_str(), 0444, pd, show_nothing);
                kids.push_back(kobject_create_and_add(e.c_str(), kd));
            }
            double proc_list, proc_getdents, sys_list, sys_getdents;
            list_times("/proc/" + name, &proc_list, &proc_getdents);
            list_times("/sys/" + name, &sys_list, &sys_getdents);
            state.counters["proc_list_ns_" + std::to_string(n)] = proc_list;
            state.counters["sys_list_ns_" + std::to_string(n)] = sys_list;
            printf("%6u entries: listing /proc %7.1f ns an entry, by getdents %7.1f ns; /sys %7.1f "
                   "ns, by getdents %7.1f ns\n",
                   n, proc_list, proc_getdents, sys_list, sys_getdents);
            fflush(stdout);
            for (struct kobject *k : kids)
                kobject_put(k);
            kobject_put(kd);
            proc_remove(pd);
        }
    }
}
BENCHMARK(BM_VfsListingProcSys)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
