// Mount cost of the yaffs2 scan with block summaries and without, on 2048+64 NAND devices of 1, 10
// and 100 MiB filled to about two thirds with files: flash page reads (main data) and spare-area
// reads per mount on the simulated chip's counters, the chip's own time for them by its timing
// model, and the mount time.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "flashfs/yaffs_core.h"
#include "flashfs/yaffs_mtdif.h"
#include "platform/hw/flash/flash_chip.h"
#include "platform/kernel/fs/fs.h"
#include "platform/kernel/mtd/flash_mtd.h"

namespace {

struct Device {
    flash_chip *chip;
    mtd_info *mtd;
};

int mount(Device &d, yaffs_dev *dev, bool summaries)
{
    *dev = {};
    yaffs_param *p = &dev->param;
    p->name = "bench";
    p->total_bytes_per_chunk = d.mtd->writesize;
    p->chunks_per_block = d.mtd->erasesize / d.mtd->writesize;
    p->end_block = (u32)(d.mtd->size / d.mtd->erasesize) - 1;
    // The 1 MiB chip has 8 blocks: too few for the usual reserve.
    p->n_reserved_blocks = d.chip->geo.block_count < 32 ? 2 : 5;
    p->n_caches = 10;
    p->is_yaffs2 = 1;
    p->skip_checkpt_rd = 1;
    p->skip_checkpt_wr = 1;
    dev->driver_context = d.mtd;
    yaffs_mtd_drv_install(dev);
    p->disable_summary = summaries ? 0 : 1;
    return yaffs_guts_initialise(dev);
}

// One image per size, written with summaries on and shared by both kinds of mount.
Device &filled_device(u32 size_mib)
{
    static std::map<u32, Device> devices;
    auto it = devices.find(size_mib);
    if (it != devices.end())
        return it->second;

    flash_geometry g = flash_geo_nand_2k(size_mib);
    Device d = {flash_chip_create(&g), nullptr};
    d.mtd = flash_mtd_create(d.chip, "bench");
    yaffs_dev dev;
    if (mount(d, &dev, true) == 1) {
        const int file_bytes = 256 * 1024;
        std::string data((size_t)file_bytes, 'x');
        u64 target = (u64)size_mib * 1024 * 1024 * 2 / 3;
        yaffs_obj *dir = yaffs_create_dir(dev.root_dir, "data", S_IFDIR | 0755, 0, 0);
        for (u64 written = 0, i = 0; written < target; written += file_bytes, i++) {
            std::string name = "f" + std::to_string(i);
            yaffs_obj *f = yaffs_create_file(dir, name.c_str(), S_IFREG | 0644, 0, 0);
            if (!f)
                break;
            data[0] = (char)i;
            yaffs_wr_file(f, (const u8 *)data.data(), 0, file_bytes, 0);
            yaffs_flush_file(f, 1, 0, 0);
        }
        yaffs_flush_whole_cache(&dev, 0);
        yaffs_update_dirty_dirs(&dev);
        yaffs_deinitialise(&dev);
    }
    return devices.emplace(size_mib, d).first->second;
}

void BM_Mount(benchmark::State &state)
{
    u32 size_mib = (u32)state.range(0);
    bool summaries = state.range(1) != 0;
    Device &d = filled_device(size_mib);
    yaffs_dev dev;
    u64 page_reads = 0, oob_reads = 0, flash_ns = 0, mounts = 0;
    u32 summary_used = 0, tags_used = 0;
    for (auto _ : state) {
        flash_counters_reset(d.chip);
        if (mount(d, &dev, summaries) != 1) {
            state.SkipWithError("mount failed");
            break;
        }
        page_reads += d.chip->counters.page_reads;
        oob_reads += d.chip->counters.oob_reads;
        flash_ns += d.chip->counters.time_ns;
        summary_used = dev.summary_used;
        tags_used = dev.tags_used;
        mounts++;
        state.PauseTiming();
        yaffs_deinitialise(&dev);
        state.ResumeTiming();
    }
    if (!mounts)
        return;
    state.counters["page_reads"] = (double)page_reads / (double)mounts;
    state.counters["oob_reads"] = (double)oob_reads / (double)mounts;
    state.counters["flash_ms"] = (double)flash_ns / 1e6 / (double)mounts;
    state.counters["tags_from_summary"] = summary_used;
    state.counters["tags_from_flash"] = tags_used;
    state.counters["blocks"] = (double)d.chip->geo.block_count;
}
// Size in MiB, summaries on (1) or off (0).
BENCHMARK(BM_Mount)
    ->ArgNames({"mib", "summaries"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({10, 0})
    ->Args({10, 1})
    ->Args({100, 0})
    ->Args({100, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace
