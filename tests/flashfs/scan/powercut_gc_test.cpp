// Power cuts at every flash operation of a workload that keeps garbage collection busy: a small
// device with half of its space live, one file overwritten again and again, a file deleted while
// its chunks are still spread over blocks, and a shrink. Cuts land in the middle of copying a
// block and of erasing it, on each of the five on-flash formats.
#include <gtest/gtest.h>

#include "platform/kernel/fs/fs.h"
#include "tests/flashfs/scan/powercut_fixture.h"

namespace {

constexpr int n_steps = 12;

struct GcFormat {
    const char *name;
    Format format;
    flash_geometry geo;
};

// Small blocks and few of them, so that a few steps go through many collections.
flash_geometry small_geometry(flash_geometry g, u32 pages_per_block, u32 blocks)
{
    if (pages_per_block)
        g.pages_per_block = pages_per_block;
    g.block_count = blocks;
    return g;
}

// Usable chunks: all blocks but the reserve and the one being filled.
int usable_chunks(ScanDev &d)
{
    int blocks = d.dev.internal_end_block - d.dev.internal_start_block + 1;
    return (blocks - (int)d.dev.param.n_reserved_blocks - 1) * d.cpb();
}

void overwrite(yaffs_obj *f, int tag, int len)
{
    std::string data = pattern(tag, len);
    yaffs_wr_file(f, (const u8 *)data.data(), 0, (int)data.size(), 0);
}

// One chunk of k1 rewritten: its old copy leaves a hole in a block that stays mostly live, so
// blocks are freed only by collection.
void patch_k1(ScanDev &d, int i, int tag)
{
    int n = d.dbpc();
    yaffs_obj *k1 = yaffs_find_by_name(d.root(), "k1");
    if (!k1)
        return;
    int k1_chunks = (int)(yaffs_get_obj_length(k1) / n);
    std::string patch = pattern(tag, n);
    yaffs_wr_file(k1, (const u8 *)patch.data(), (s64)(i % k1_chunks) * n, n, 0);
}

void setup(ScanDev &d)
{
    int n = d.dbpc();
    int eighth = usable_chunks(d) / 8;
    make_file(d.root(), "k1", pattern(1, 3 * eighth * n));
    make_file(d.root(), "k2", pattern(2, (2 * eighth - 3) * n + n / 3));
    yaffs_obj *hot = make_file(d.root(), "hot", pattern(3, 3 * n));
    // Until collection copies chunks, so that the steps meet it at once.
    for (int i = 0; i < 400 && d.dev.n_gc_copies == 0; i++) {
        overwrite(hot, 4 + i % 8, 3 * n);
        patch_k1(d, i, 20 + i % 8);
        d.sync();
    }
}

void run_step(ScanDev &d, int step)
{
    int n = d.dbpc();
    yaffs_obj *root = d.root();
    yaffs_obj *hot = yaffs_find_by_name(root, "hot");
    switch (step) {
    case 2:
        make_file(root, "tmp", pattern(50, (d.cpb() + 3) * n));
        break;
    case 5:
        // Soft deleted: collection meets its chunks and frees the object at the end.
        yaffs_unlinker(root, "tmp");
        break;
    case 8:
        if (hot)
            yaffs_resize_file(hot, n / 2);
        break;
    default:
        if (hot)
            overwrite(hot, 100 + step, 3 * n);
        patch_k1(d, step, 60 + step);
        break;
    }
}

void check_collected(ScanDev &d)
{
    EXPECT_GT(d.dev.n_gc_copies, 0u);
    EXPECT_GT(d.dev.n_erasures, 0u);
    d.check_invariants();
}

void sweep(const GcFormat &f, int steps = n_steps, u32 first_cut = 1, u32 cut_stride = 1)
{
    SCOPED_TRACE(f.name);
    PowerCutWorkload w;
    w.n_steps = steps;
    w.first_cut = first_cut;
    w.cut_stride = cut_stride;
    w.setup = setup;
    w.run_step = run_step;
    w.check_reference = check_collected;
    flash_geometry g = f.geo;
    Format fmt = f.format;
    int cuts = power_cut_sweep([fmt, g] { return std::make_unique<ScanDev>(fmt, g); }, w);
    EXPECT_GT(cuts, 50);
}

TEST(YaffsGcPowerCut, Yaffs2SpareTagsHammingAndBch)
{
    const GcFormat formats[] = {
        {"yaffs2 oob hamming", Format::yaffs2_oob, small_geometry(flash_geo_nand_2k(4), 16, 20)},
        {"yaffs2 oob bch", Format::yaffs2_oob, small_geometry(flash_geo_mlc_4k(16), 16, 20)},
    };
    for (const GcFormat &f : formats)
        sweep(f);
}

TEST(YaffsGcPowerCut, Yaffs2Inband)
{
    sweep({"yaffs2 inband", Format::yaffs2_inband, small_geometry(flash_geo_nand_2k(4), 16, 20)});
}

TEST(YaffsGcPowerCut, Yaffs1SmallPages)
{
    sweep({"yaffs1 512", Format::yaffs1_512, small_geometry(flash_geo_nand_512(1), 0, 20)});
}

// NOR blocks are large and each chunk costs several operations: fewer steps still cover
// collections, the deletion and the erase of a deferred block, and two tests share the cuts.
const GcFormat nor_format = {"nor", Format::nor, small_geometry(flash_geo_nor(1, 65536), 0, 8)};

TEST(YaffsGcPowerCut, NorOddOperations)
{
    sweep(nor_format, 6, 1, 2);
}

TEST(YaffsGcPowerCut, NorEvenOperations)
{
    sweep(nor_format, 6, 2, 2);
}

} // namespace
