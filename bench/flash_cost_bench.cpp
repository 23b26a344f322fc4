// The flash file system's cost in operations on the simulated NAND (pages programmed, pages read,
// spare areas read alone, blocks erased), converted to device time with a typical SLC part, each
// figure beside the least that the work physically needs. Directory operations also report their
// host time per operation: the platform's part (the VFS over a file system that adds nothing)
// apart from the file system's own name scan.
//
// Device model: page read 25 us, program 250 us, erase 2 ms, 25 ns per byte on the bus.
// Physical minimum: the payload's pages programmed once; nothing read back, nothing erased on a
// fresh device; a mount reads one spare area per block in use; a create or unlink programs one
// page, a stat nothing.
//
// Other benches add rows to the same picture: steady-state overwrite on a full device (with
// garbage collection) in flash_gc_bench.cpp, mounts from a checkpoint in flash_mount_bench.cpp,
// and by block summaries in flash_summary_bench.cpp.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "flashfs/yaffs_core.h"
#include "flashfs/yaffs_vfs.h"
#include "platform/hw/flash/flash_chip.h"
#include "platform/kernel/fs/fs.h"
#include "platform/kernel/fs/vfs_api.h"
#include "platform/kernel/mtd/flash_mtd.h"
#include "platform/kernel/mtd/mtd.h"

namespace {

constexpr double kReadUs = 25, kProgUs = 250, kEraseUs = 2000, kByteUs = 0.025;
constexpr u32 kPage = 2048, kSpare = 64;

struct cost {
    u64 programs = 0, reads = 0, spares = 0, erases = 0;
    u64 bytes = 0; // on the bus, both ways

    double device_ms() const
    {
        return ((double)programs * kProgUs + (double)(reads + spares) * kReadUs +
                (double)erases * kEraseUs + (double)bytes * kByteUs) /
               1000.0;
    }
};

cost minimum(u64 programs, u64 reads, u64 spares)
{
    cost c;
    c.programs = programs;
    c.reads = reads;
    c.spares = spares;
    c.bytes = (programs + reads) * (kPage + kSpare) + spares * kSpare;
    return c;
}

struct row {
    std::string name;
    cost got, least;
};

// Kept past the static destructors: the table prints from one of them.
std::vector<row> &rows()
{
    static std::vector<row> *r = new std::vector<row>;
    return *r;
}

std::string ratio(double got, double least)
{
    char b[32];
    if (least == 0)
        snprintf(b, sizeof b, got == 0 ? "-" : "(+%.0f)", got);
    else
        snprintf(b, sizeof b, "%.2fx", got / least);
    return b;
}

void print_table()
{
    if (rows().empty())
        return;
    printf("\nFlash cost (SLC: read 25 us, program 250 us, erase 2 ms, 25 ns/byte): "
           "got / least (ratio)\n");
    printf("%-34s %21s %21s %21s %17s %26s\n", "work", "pages programmed", "pages read",
           "spare areas read", "blocks erased", "device ms");
    for (const row &r : rows()) {
        auto cell = [](u64 got, u64 least) {
            char b[48];
            snprintf(b, sizeof b, "%llu/%llu %s", (unsigned long long)got,
                     (unsigned long long)least, ratio((double)got, (double)least).c_str());
            return std::string(b);
        };
        char ms[48];
        snprintf(ms, sizeof ms, "%.1f/%.1f %s", r.got.device_ms(), r.least.device_ms(),
                 ratio(r.got.device_ms(), r.least.device_ms()).c_str());
        printf("%-34s %21s %21s %21s %17s %26s\n", r.name.c_str(),
               cell(r.got.programs, r.least.programs).c_str(),
               cell(r.got.reads, r.least.reads).c_str(), cell(r.got.spares, r.least.spares).c_str(),
               cell(r.got.erases, r.least.erases).c_str(), ms);
    }
    fflush(stdout);
}

struct table_at_exit {
    ~table_at_exit() { print_table(); }
} at_exit;

// A NAND of the board's kind mounted at /mnt.
struct mounted {
    flash_chip *chip = nullptr;
    mtd_info *mtd = nullptr;
    std::string dev;

    explicit mounted(u32 mib)
    {
        static bool once = [] {
            kx_vfs_init();
            init_yaffs_fs();
            kx_vfs_mkdir("/mnt", 0755);
            kx_vfs_mkdir("/ram", 0755);
            return true;
        }();
        (void)once;
        flash_geometry g = flash_geo_nand_2k(mib);
        chip = flash_chip_create(&g);
        mtd = flash_mtd_create(chip, "bench");
        add_mtd_device(mtd);
        dev = "/dev/mtdblock" + std::to_string(mtd->index);
        mount();
    }
    ~mounted()
    {
        kx_vfs_umount("/mnt", 0);
        del_mtd_device(mtd);
        flash_mtd_destroy(mtd);
        flash_chip_destroy(chip);
    }
    int mount(const char *opts = nullptr)
    {
        return kx_vfs_mount("yaffs2", dev.c_str(), "/mnt", 0, opts);
    }
    void reset() { flash_counters_reset(chip); }
    cost now() const
    {
        const flash_counters &k = chip->counters;
        cost c;
        c.programs = k.programs;
        c.reads = k.page_reads;
        c.spares = k.oob_reads;
        c.erases = k.erases;
        c.bytes = k.bytes_read + k.bytes_programmed;
        return c;
    }
};

void write_file(const std::string &path, u64 bytes, u32 chunk, int flags = O_CREAT | O_TRUNC)
{
    std::vector<char> buf(chunk, 0x5a);
    struct file *f = kx_vfs_open(path.c_str(), O_WRONLY | flags, 0644);
    if (IS_ERR(f))
        return;
    for (u64 done = 0; done < bytes; done += chunk)
        kx_vfs_write(f, buf.data(), chunk);
    kx_vfs_close(f);
}

void record(benchmark::State &state, const std::string &name, const cost &got, const cost &least)
{
    state.counters["programs"] = (double)got.programs;
    state.counters["reads"] = (double)got.reads;
    state.counters["spares"] = (double)got.spares;
    state.counters["erases"] = (double)got.erases;
    state.counters["dev_ms"] = got.device_ms();
    state.counters["x_least"] = got.device_ms() / least.device_ms();
    rows().push_back({name, got, least});
}

void BM_SequentialWrite(benchmark::State &state)
{
    const u64 bytes = (u64)state.range(0) << 20;
    for (auto _ : state) {
        mounted m(128);
        m.reset();
        write_file("/mnt/seq", bytes, 65536);
        record(state, "sequential write " + std::to_string(state.range(0)) + " MiB", m.now(),
               minimum(bytes / kPage, 0, 0));
    }
}
BENCHMARK(BM_SequentialWrite)->Arg(1)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SmallFiles(benchmark::State &state)
{
    const u32 files = 1000, size = 1024;
    for (auto _ : state) {
        mounted m(128);
        m.reset();
        for (u32 i = 0; i < files; i++)
            write_file("/mnt/s" + std::to_string(i), size, size);
        record(state, "1000 files of 1 KiB", m.now(), minimum((u64)files * size / kPage, 0, 0));
    }
}
BENCHMARK(BM_SmallFiles)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_InPlaceOverwrite(benchmark::State &state)
{
    const u64 bytes = 4u << 20;
    for (auto _ : state) {
        mounted m(128);
        write_file("/mnt/o", bytes, 65536);
        m.reset();
        write_file("/mnt/o", bytes, 4096, 0); // the same offsets again, file kept
        record(state, "in-place overwrite of 4 MiB", m.now(), minimum(bytes / kPage, 0, 0));
    }
}
BENCHMARK(BM_InPlaceOverwrite)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MountByScan(benchmark::State &state)
{
    const u64 bytes = (u64)state.range(0) << 20;
    for (auto _ : state) {
        mounted m(128);
        for (u64 f = 0; f < bytes; f += 1u << 20)
            write_file("/mnt/m" + std::to_string(f >> 20), 1u << 20, 65536);
        kx_vfs_umount("/mnt", 0);
        m.reset();
        // The unmount left a checkpoint; this measures the scan.
        m.mount("no-checkpoint-read");
        cost got = m.now();
        u64 blocks_used = (bytes + 64 * kPage - 1) / (64 * kPage);
        record(state, "mount by scan, " + std::to_string(state.range(0)) + " MiB", got,
               minimum(0, 0, blocks_used));
    }
}
BENCHMARK(BM_MountByScan)->Arg(1)->Arg(10)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

double now_us()
{
    return std::chrono::duration<double, std::micro>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Per-operation host time of `ops` creates, stats and unlinks in a directory that holds `n`
// entries already.
constexpr u32 kRounds = 5;

struct dir_times {
    double create, stat, unlink;
};

dir_times dir_ops(const std::string &dir, u32 n, u32 ops, cost *flash, mounted *m)
{
    kx_vfs_mkdir(dir.c_str(), 0755);
    for (u32 i = 0; i < n; i++)
        kx_vfs_write_file((dir + "/e" + std::to_string(i)).c_str(), "", 0);
    std::vector<std::string> names;
    for (u32 i = 0; i < ops; i++)
        names.push_back(dir + "/new" + std::to_string(i));
    if (m)
        m->reset();
    // The best of a few rounds, against the host's noise.
    dir_times t = {1e30, 1e30, 1e30};
    for (u32 round = 0; round < kRounds; round++) {
        double t0 = now_us();
        for (const std::string &p : names)
            kx_vfs_write_file(p.c_str(), "", 0);
        double t1 = now_us();
        struct kstat st;
        for (const std::string &p : names)
            kx_vfs_stat(p.c_str(), &st);
        double t2 = now_us();
        for (const std::string &p : names)
            kx_vfs_unlink(p.c_str());
        double t3 = now_us();
        t.create = std::min(t.create, (t1 - t0) / ops);
        t.stat = std::min(t.stat, (t2 - t1) / ops);
        t.unlink = std::min(t.unlink, (t3 - t2) / ops);
    }
    if (m)
        *flash = m->now();
    return t;
}

// The file system's own name scan of a directory, per lookup.
double yaffs_scan_us(const std::string &dir, u32 n, u32 ops)
{
    struct path p;
    if (kern_path(dir.c_str(), 0, &p))
        return 0;
    struct yaffs_obj *obj = yaffs_inode_to_obj(p.dentry->d_inode);
    struct yaffs_dev *dev = yaffs_inode_to_dev(p.dentry->d_inode);
    yaffs_gross_lock(dev);
    double t0 = now_us();
    for (u32 i = 0; i < ops; i++)
        benchmark::DoNotOptimize(
            yaffs_find_by_name(obj, ("e" + std::to_string(i * n / ops)).c_str()));
    double t1 = now_us();
    yaffs_gross_unlock(dev);
    path_put(&p);
    return (t1 - t0) / ops;
}

void BM_DirectoryOps(benchmark::State &state)
{
    const u32 n = (u32)state.range(0), ops = 200;
    for (auto _ : state) {
        // The platform's part alone: the same calls on the RAM file system.
        kx_vfs_mount("ramfs", "none", "/ram", 0, nullptr);
        dir_times plat = dir_ops("/ram/d", n, ops, nullptr, nullptr);
        kx_vfs_umount("/ram", 0);

        mounted m(128);
        cost flash;
        dir_times fs = dir_ops("/mnt/d", n, ops, &flash, &m);
        double scan = yaffs_scan_us("/mnt/d", n, ops);
        state.counters["plat_create_us"] = plat.create;
        state.counters["plat_stat_us"] = plat.stat;
        state.counters["plat_unlink_us"] = plat.unlink;
        state.counters["fs_create_us"] = fs.create;
        state.counters["fs_stat_us"] = fs.stat;
        state.counters["fs_unlink_us"] = fs.unlink;
        state.counters["fs_name_scan_us"] = scan;
        std::string name = "create+stat+unlink x" + std::to_string(ops * kRounds) + " in " +
                           std::to_string(n);
        rows().push_back({name, flash, minimum(2u * ops * kRounds, 0, 0)});
        static double base[3];
        if (n == 100) {
            base[0] = plat.create;
            base[1] = plat.stat;
            base[2] = plat.unlink;
        }
        printf("directory of %5u: platform create %.2f us (%.2fx of 100), stat %.2f us (%.2fx), "
               "unlink %.2f us (%.2fx); with the flash file system create %.1f us, stat %.2f us, "
               "unlink %.1f us, of which its name scan %.1f us a lookup\n",
               n, plat.create, plat.create / base[0], plat.stat, plat.stat / base[1], plat.unlink,
               plat.unlink / base[2], fs.create, fs.stat, fs.unlink, scan);
    }
}
BENCHMARK(BM_DirectoryOps)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
