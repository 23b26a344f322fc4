// Flash cost of steady-state overwriting: a device with a share of it live is written over at
// scattered places until every block has been reused, then a fixed number of chunk writes is
// measured on the simulated NAND's counters: pages programmed per page of user data (write
// amplification), collection copies and blocks erased. The workload and its seed are fixed, so
// the figures repeat exactly from run to run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "flashfs/yaffs_core.h"
#include "flashfs/yaffs_mtdif.h"
#include "platform/hw/flash/flash_chip.h"
#include "platform/kernel/fs/fs.h"
#include "platform/kernel/mtd/flash_mtd.h"

namespace {

constexpr int n_files = 8;
constexpr int measured_writes = 20000;

struct GcBench {
    flash_chip *chip;
    mtd_info *mtd;
    yaffs_dev dev = {};
    yaffs_obj *files[n_files];
    int file_chunks;
    u32 seed = 2024;
    std::vector<u8> buf;

    GcBench(const flash_geometry &g, bool yaffs2, int live_percent)
    {
        chip = flash_chip_create(&g);
        mtd = flash_mtd_create(chip, "gcbench");
        yaffs_param *p = &dev.param;
        p->name = "gcbench";
        p->total_bytes_per_chunk = mtd->writesize;
        p->chunks_per_block = mtd->erasesize / mtd->writesize;
        p->start_block = 0;
        p->end_block = (u32)(mtd->size / mtd->erasesize) - 1;
        p->n_reserved_blocks = 5;
        p->n_caches = 10;
        p->is_yaffs2 = yaffs2;
        dev.driver_context = mtd;
        yaffs_mtd_drv_install(&dev);
        yaffs_guts_initialise(&dev);

        int n = (int)dev.data_bytes_per_chunk;
        buf.assign((size_t)n, 0);
        file_chunks = (int)((u64)mtd->size * (u64)live_percent / 100 / n_files / (u64)n);
        std::vector<u8> data((size_t)file_chunks * (size_t)n, 0x5a);
        for (int i = 0; i < n_files; i++) {
            char name[8];
            snprintf(name, sizeof(name), "f%d", i);
            files[i] = yaffs_create_file(dev.root_dir, name, S_IFREG | 0644, 0, 0);
            yaffs_wr_file(files[i], data.data(), 0, (int)data.size(), 0);
            yaffs_flush_file(files[i], 1, 0, 0);
        }
        // Twice the device's size written over: every block has been filled and collected.
        int warmup = (int)(2 * (u64)mtd->size / (u64)n);
        for (int i = 0; i < warmup; i++)
            write_one(i);
    }

    ~GcBench()
    {
        yaffs_deinitialise(&dev);
        flash_mtd_destroy(mtd);
        flash_chip_destroy(chip);
    }

    u32 next()
    {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    }

    // One chunk rewritten at a scattered place; headers follow every 64 writes, as a sync would.
    bool write_one(int i)
    {
        yaffs_obj *f = files[next() % n_files];
        int at = (int)(next() % (u32)file_chunks);
        buf[0] = (u8)i;
        int n = (int)buf.size();
        bool ok = yaffs_wr_file(f, buf.data(), (s64)at * n, n, 0) == n;
        if (i % 64 == 63)
            yaffs_flush_file(f, 1, 0, 0);
        return ok;
    }
};

void steady_overwrite(benchmark::State &state, const flash_geometry &g, bool yaffs2)
{
    GcBench b(g, yaffs2, (int)state.range(0));
    flash_counters_reset(b.chip);
    u32 copies = b.dev.n_gc_copies;
    int i = 0;
    int failed = 0;
    for (auto _ : state)
        failed += b.write_one(i++) ? 0 : 1;
    const flash_counters &c = b.chip->counters;
    double user_pages = (double)i;
    state.counters["write_amp"] = (double)c.programs / user_pages;
    state.counters["gc_copies_per_page"] = (double)(b.dev.n_gc_copies - copies) / user_pages;
    state.counters["blocks_erased"] = (double)c.erases;
    state.counters["erases_per_1k_pages"] = 1000.0 * (double)c.erases / user_pages;
    state.counters["failed_writes"] = failed;
}

// NAND 2048+64, 64 blocks of 128 KiB, live data at 50% and 75% of the device.
void BM_SteadyOverwriteYaffs2(benchmark::State &state)
{
    steady_overwrite(state, flash_geo_nand_2k(8), true);
}
BENCHMARK(BM_SteadyOverwriteYaffs2)->Arg(50)->Arg(75)->Iterations(measured_writes);

// NAND 512+16, 256 blocks of 16 KiB, yaffs1.
void BM_SteadyOverwriteYaffs1(benchmark::State &state)
{
    steady_overwrite(state, flash_geo_nand_512(4), false);
}
BENCHMARK(BM_SteadyOverwriteYaffs1)->Arg(50)->Arg(75)->Iterations(measured_writes);

} // namespace
