// Collection under real workloads on small devices: sustained overwriting of a half-full device,
// a device filled to the last chunk, and a block whose erase fails while it is collected. Every
// result is checked again after a remount.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "platform/kernel/fs/fs.h"
#include "tests/flashfs/scan/scan_fixture.h"

namespace {

// Builds names such as "live3". The same string names the file on the device and keys its contents
// in the model map, which is how expect_files pairs the two.
std::string numbered(const char *prefix, int i)
{
    char name[32];
    snprintf(name, sizeof(name), "%s%d", prefix, i);
    return name;
}

u64 device_bytes(ScanDev &d)
{
    return (u64)d.mtd->size;
}

// The comparison runs one way: each model entry must exist under the root with identical bytes,
// but a file missing from the model goes unnoticed. Comparing inside EXPECT_TRUE keeps a mismatch
// from printing whole file contents. A failed ASSERT_NE leaves only this helper, so the calling
// test carries on.
void expect_files(ScanDev &d, const std::map<std::string, std::string> &model)
{
    for (const auto &[name, data] : model) {
        yaffs_obj *f = yaffs_find_by_name(d.root(), name.c_str());
        ASSERT_NE(f, nullptr) << name;
        EXPECT_TRUE(read_all(f) == data) << name << " differs";
    }
}

TEST(YaffsGcWorkload, TwentyTimesTheDeviceWithHalfOfItLive)
{
    for (Format fmt : {Format::yaffs2_oob, Format::yaffs1_512, Format::nor}) {
        SCOPED_TRACE(format_name(fmt));
        ScanDev d(fmt);
        ASSERT_EQ(d.mount(), 1);
        int n = d.dbpc();
        const int n_files = 8;
        // Both divisions round down, so the live data never exceeds half the raw size. On a 1 MiB
        // device with 512 data bytes per chunk this gives 1048576 / 2 / 8 / 512 = 128 chunks per
        // file.
        int file_chunks = (int)(device_bytes(d) / 2 / n_files / (u64)n);
        std::map<std::string, std::string> model;
        for (int i = 0; i < n_files; i++) {
            std::string name = numbered("live", i);
            model[name] = pattern(i, file_chunks * n);
            ASSERT_NE(make_file(d.root(), name.c_str(), model[name]), nullptr);
        }
        d.sync();

        // Runs of one to four chunks rewritten at scattered places leave every block partly
        // live, so that only collection gets erased blocks back.
        u32 seed = 12345;
        // The fixed seed repeats the same sequence on every run, so a failure can be reproduced.
        // The shift drops the low bits, which have short periods in a generator that wraps at a
        // power of two.
        auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
        u64 written = 0;
        std::string run;
        for (int w = 0; written < 20 * device_bytes(d); w++) {
            std::string name = numbered("live", (int)(next() % n_files));
            int len = (int)(1 + next() % 4);
            // The + 1 lets a run end exactly at the last chunk and no further: with 10 chunks and
            // len 4, the start is 0 to 6. Writes therefore never extend a file, and the live
            // amount stays constant.
            int at = (int)(next() % (u32)(file_chunks - len + 1));
            // The low byte of w fills the run and the next byte goes into its first position.
            // Write 300 gives fill 0x2c with first byte 0x01, and write 44 the same fill with
            // first byte 0x00, so stale data shows up.
            run.assign((size_t)(len * n), (char)(w & 0xff));
            run[0] = (char)(w >> 8);
            yaffs_obj *f = yaffs_find_by_name(d.root(), name.c_str());
            ASSERT_EQ(yaffs_wr_file(f, (const u8 *)run.data(), (s64)at * n, len * n, 0), len * n)
                << "write " << w << " after " << written << " bytes";
            model[name].replace((size_t)at * n, run.size(), run);
            written += (u64)(len * n);
            if (w % 64 == 63)
                d.sync();
        }
        // Guards the test itself: without copies, the run would have passed with no live chunk
        // ever moved.
        EXPECT_GT(d.dev.n_gc_copies, 0u);
        d.check_invariants();
        ASSERT_EQ(d.remount(), 1);
        expect_files(d, model);
        d.check_invariants();
    }
}

TEST(YaffsGcWorkload, FullDeviceRefusesWritesAndLosesNothing)
{
    for (Format fmt : {Format::yaffs2_oob, Format::yaffs2_inband, Format::yaffs1_512, Format::nor}) {
        SCOPED_TRACE(format_name(fmt));
        ScanDev d(fmt);
        ASSERT_EQ(d.mount(), 1);
        int n = d.dbpc();
        std::map<std::string, std::string> model;
        bool full = false;
        for (int i = 0; !full; i++) {
            // Bounds the loop in case the device never reports that it is full.
            ASSERT_LT(i, 10000);
            std::string name = numbered("f", i);
            std::string data = pattern(i, 8 * n);
            yaffs_obj *f = yaffs_create_file(d.root(), name.c_str(), S_IFREG | 0644, 0, 0);
            if (!f)
                break;
            int got = yaffs_wr_file(f, (const u8 *)data.data(), 0, (int)data.size(), 0);
            // A file enters the model only when the write took every byte and the flush succeeded
            // as well, so each entry is something the device has accepted in full.
            if (got == (int)data.size() && yaffs_flush_file(f, 0, 0, 0) == YAFFS_OK) {
                model[name] = data;
                continue;
            }
            // Arriving here with a full count means that only the flush failed, and the
            // expectation below rejects that: lack of space has to show in the count the write
            // returns.
            full = true;
            // What did fit of the last file stays readable; it is not part of the model.
            EXPECT_LT(got, (int)data.size());
        }
        // Files are numbered without gaps up to the first failure, so this also ensures that f0 to
        // f3 exist for the steps below.
        EXPECT_GT(model.size(), 10u);
        // Rewriting a whole file needs room for its new copy: refused, old contents intact.
        yaffs_obj *f0 = yaffs_find_by_name(d.root(), "f0");
        std::string again = pattern(99, 8 * n);
        yaffs_wr_file(f0, (const u8 *)again.data(), 0, (int)again.size(), 0);
        yaffs_flush_file(f0, 0, 0, 0);
        std::string f0_now = read_all(f0);
        // Either complete version is accepted, but never a mixture of the two. Whichever is found
        // becomes the expected content for the checks that follow, including those after the
        // remounts.
        EXPECT_TRUE(f0_now == model["f0"] || f0_now == again);
        model["f0"] = f0_now;
        d.sync();
        d.check_invariants();
        expect_files(d, model);

        ASSERT_EQ(d.remount(), 1);
        expect_files(d, model);
        d.check_invariants();

        // Space comes back once files go.
        for (int i = 1; i <= 3; i++) {
            std::string name = numbered("f", i);
            ASSERT_EQ(yaffs_unlinker(d.root(), name.c_str()), YAFFS_OK);
            model.erase(name);
        }
        // Three files of eight data chunks each have gone, 24 in all, and the new file needs eight
        // plus its header.
        std::string data = pattern(77, 8 * n);
        ASSERT_NE(make_file(d.root(), "after", data), nullptr);
        EXPECT_TRUE(read_all(yaffs_find_by_name(d.root(), "after")) == data);
        model["after"] = data;
        ASSERT_EQ(d.remount(), 1);
        expect_files(d, model);
    }
}

TEST(YaffsGcWorkload, BlockThatFailsToEraseIsRetiredWithItsDataSafe)
{
    ScanDev d(Format::yaffs2_oob);
    ASSERT_EQ(d.mount(), 1);
    int n = d.dbpc();
    std::string data = pattern(3, 3 * d.cpb() * n);
    yaffs_obj *f = make_file(d.root(), "f", data);
    d.sync();
    // The block is looked up before the rewrites below, because afterwards the file's chunk would
    // lead to its new copy elsewhere. File chunk ids count from 1, so id cpb + 5 is the chunk at
    // index cpb + 4, the very one rewritten when i is 2. The chosen block thus holds at least one
    // stale chunk.
    int chunk = yaffs_find_chunk_in_file(f, d.cpb() + 5, NULL);
    int block = chunk / d.cpb();
    // A few rewritten chunks make the block dirty without emptying it.
    for (int i = 0; i < 3; i++) {
        std::string patch = pattern(40 + i, n);
        yaffs_wr_file(f, (const u8 *)patch.data(), (s64)(d.cpb() + 2 * i) * n, n, 0);
        data.replace((size_t)(d.cpb() + 2 * i) * n, (size_t)n, patch);
    }
    d.sync();
    // Core block numbers are shifted from flash ones by block_offset: with an offset of 1, core
    // block 6 is flash block 5. The fault takes a byte address, hence the multiplication by the
    // erase size.
    u32 flash_block = (u32)(block - d.dev.block_offset);
    flash_fault fault = {FLASH_FAULT_ERASE_FAIL, (u64)flash_block * d.mtd->erasesize, 1, 0, 0, 0, 0, 0};
    ASSERT_GE(flash_fault_add(d.chip, &fault), 0);

    // Points the collector at this block from its first chunk, instead of waiting for it to choose
    // one. One call need not finish the block, so the loop repeats until gc_block returns to 0,
    // with at most one call per chunk.
    d.dev.gc_block = (unsigned)block;
    d.dev.gc_chunk = 0;
    for (int i = 0; i < d.cpb() && d.dev.gc_block; i++)
        yaffs_check_gc(&d.dev, 1);
    EXPECT_EQ(d.dev.gc_block, 0u);
    EXPECT_EQ(yaffs_get_block_info(&d.dev, block)->block_state, YAFFS_BLOCK_STATE_DEAD);
    EXPECT_EQ(d.dev.n_retired_blocks, 1u);
    // The mark has to be on the flash itself, since the in-memory block state does not outlive the
    // remount below.
    EXPECT_TRUE(flash_block_is_bad(d.chip, flash_block));
    EXPECT_TRUE(read_all(f) == data);
    d.check_invariants();

    ASSERT_EQ(d.remount(), 1);
    EXPECT_TRUE(read_all(yaffs_find_by_name(d.root(), "f")) == data);
    EXPECT_EQ(yaffs_get_block_info(&d.dev, block)->block_state, YAFFS_BLOCK_STATE_DEAD);
    d.check_invariants();
}

} // namespace
