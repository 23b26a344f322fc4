// Cost of mounting a 128 MiB NAND (2048+64, 1024 blocks) that holds 1, 10 or 100 MiB of files:
// by the scan, and from the checkpoint of a clean unmount. Counted on the simulated chip: pages
// read (main data) and spare areas read alone, with the flash time of the chip's timing model;
// for the checkpoint also the chunks of the checkpoint itself.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "flashfs/yaffs_checkpt.h"
#include "flashfs/yaffs_core.h"
#include "flashfs/yaffs_mtdif.h"
#include "platform/hw/flash/flash_chip.h"
#include "platform/kernel/fs/fs.h"
#include "platform/kernel/mtd/flash_mtd.h"

namespace {

constexpr u32 kChipMiB = 128;
constexpr int kFileMiB = 1;

struct Image {
    flash_chip *chip;
    mtd_info *mtd;
};

void prepare(yaffs_dev *dev, mtd_info *mtd, bool read_only)
{
    *dev = {};
    yaffs_param *p = &dev->param;
    p->name = "bench";
    p->total_bytes_per_chunk = mtd->writesize;
    p->chunks_per_block = mtd->erasesize / mtd->writesize;
    p->end_block = (u32)(mtd->size / mtd->erasesize) - 1;
    p->n_reserved_blocks = 5;
    p->n_caches = 10;
    p->is_yaffs2 = 1;
    dev->read_only = read_only;
    dev->driver_context = mtd;
    yaffs_mtd_drv_install(dev);
}

// One image per data size, written once: files of 1 MiB, then an unmount with a checkpoint.
Image &image(int data_mib)
{
    static std::map<int, Image> images;
    auto it = images.find(data_mib);
    if (it != images.end())
        return it->second;
    flash_geometry g = flash_geo_nand_2k(kChipMiB);
    Image img = {flash_chip_create(&g), nullptr};
    img.mtd = flash_mtd_create(img.chip, "bench");
    yaffs_dev dev;
    prepare(&dev, img.mtd, false);
    yaffs_guts_initialise(&dev);
    std::string data((size_t)kFileMiB << 20, '\0');
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (char)(i * 7 + (i >> 11));
    for (int f = 0; f < data_mib / kFileMiB; f++) {
        std::string name = "f" + std::to_string(f);
        yaffs_obj *obj = yaffs_create_file(dev.root_dir, name.c_str(), S_IFREG | 0644, 0, 0);
        yaffs_wr_file(obj, (const u8 *)data.data(), 0, (int)data.size(), 0);
        yaffs_flush_file(obj, 0, 0, 0);
    }
    yaffs_update_dirty_dirs(&dev);
    yaffs2_checkpt_save(&dev);
    yaffs_deinitialise(&dev);
    return images[data_mib] = img;
}

// Read-only mounts, so that neither leaves a trace on the image for the next one.
void BM_Mount(benchmark::State &state)
{
    int data_mib = (int)state.range(0);
    bool from_checkpt = state.range(1) != 0;
    Image &img = image(data_mib);
    flash_counters c = {};
    int checkpt_chunks = 0;
    for (auto _ : state) {
        yaffs_dev dev;
        prepare(&dev, img.mtd, true);
        dev.param.skip_checkpt_rd = !from_checkpt;
        flash_counters_reset(img.chip);
        if (yaffs_guts_initialise(&dev) != 1 || dev.is_checkpointed != (int)from_checkpt) {
            state.SkipWithError("mount did not go the way asked");
            break;
        }
        c = img.chip->counters;
        checkpt_chunks = dev.checkpt_page_seq;
        yaffs_deinitialise(&dev);
    }
    state.counters["pages_read"] = (double)c.page_reads;
    state.counters["spares_read"] = (double)c.oob_reads;
    state.counters["flash_ms"] = (double)c.time_ns / 1e6;
    if (from_checkpt)
        state.counters["checkpt_chunks"] = checkpt_chunks;
    state.SetLabel(from_checkpt ? "checkpoint" : "scan");
}
BENCHMARK(BM_Mount)
    ->ArgNames({"MiB", "checkpt"})
    ->ArgsProduct({{1, 10, 100}, {0, 1}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
