// Power cuts at every flash operation of a small workload: after each cut the device mounts,
// its counts agree with the blocks, every step synced before the cut is there byte for byte,
// and the step that was cut shows only its own old or new bytes.
#include <gtest/gtest.h>

#include "platform/kernel/fs/fs.h"
#include "tests/flashfs/scan/scan_fixture.h"

namespace {

constexpr int n_steps = 9;

yaffs_obj *lookup(ScanDev &d, const char *dir, const char *name)
{
    yaffs_obj *parent = dir ? yaffs_find_by_name(d.root(), dir) : d.root();
    return parent ? yaffs_find_by_name(parent, name) : nullptr;
}

void run_step(ScanDev &d, int step)
{
    int n = d.dbpc();
    yaffs_obj *root = d.root();
    switch (step) {
    case 0:
        yaffs_create_dir(root, "d", S_IFDIR | 0755, 0, 0);
        break;
    case 1:
        if (yaffs_obj *dir = yaffs_find_by_name(root, "d"))
            make_file(dir, "f1", pattern(11, 2 * n + n / 2));
        break;
    case 2:
        make_file(root, "f2", pattern(12, 300));
        break;
    case 3:
        if (yaffs_obj *f = lookup(d, "d", "f1")) {
            std::string patch = pattern(13, n);
            yaffs_wr_file(f, (const u8 *)patch.data(), n / 2, (int)patch.size(), 0);
        }
        break;
    case 4:
        // Enough to fill blocks, so that deleting it erases some.
        make_file(root, "big", pattern(14, (d.cpb() + 6) * n));
        break;
    case 5:
        yaffs_unlinker(root, "big");
        yaffs_unlinker(root, "f2");
        break;
    case 6:
        if (yaffs_obj *dir = yaffs_find_by_name(root, "d"))
            yaffs_rename_obj(dir, "f1", root, "moved");
        break;
    case 7:
        if (yaffs_obj *f = yaffs_find_by_name(root, "moved"))
            yaffs_resize_file(f, 100);
        break;
    case 8:
        if (yaffs_obj *dir = yaffs_find_by_name(root, "d"))
            make_file(dir, "f3", pattern(15, 3 * n));
        break;
    }
}

std::string kind_of(const std::string &desc)
{
    return desc.substr(0, desc.find(' '));
}

std::string bytes_of(const std::string &desc)
{
    size_t bar = desc.find('|');
    return bar == std::string::npos ? std::string() : desc.substr(bar + 1);
}

// The step in flight may leave an object as it was, as it would have become, or in between; in
// between, each byte is the old one, the new one, or a zero of a chunk not yet there.
void check_in_flight(const std::string &path, const std::string &got, const Tree &before,
                     const Tree &after)
{
    auto b = before.find(path);
    auto a = after.find(path);
    ASSERT_TRUE(b != before.end() || a != after.end()) << "object from nowhere: " << path;
    if (b != before.end() && got == b->second)
        return;
    if (a != after.end() && got == a->second)
        return;
    std::string kind = kind_of(got);
    ASSERT_TRUE((b != before.end() && kind_of(b->second) == kind) ||
                (a != after.end() && kind_of(a->second) == kind))
        << path << " has another type";
    std::string old_bytes = b != before.end() ? bytes_of(b->second) : std::string();
    std::string new_bytes = a != after.end() ? bytes_of(a->second) : std::string();
    std::string bytes = bytes_of(got);
    for (size_t i = 0; i < bytes.size(); i++) {
        bool ok = bytes[i] == 0 || (i < old_bytes.size() && bytes[i] == old_bytes[i]) ||
                  (i < new_bytes.size() && bytes[i] == new_bytes[i]);
        ASSERT_TRUE(ok) << path << " byte " << i << " belongs to no version of it";
    }
}

void power_cut_everywhere(Format f)
{
    // The tree after every synced step, from a run without cuts.
    std::vector<Tree> synced;
    {
        ScanDev d(f);
        ASSERT_EQ(d.mount(), 1);
        synced.push_back(describe_tree(&d.dev));
        for (int s = 0; s < n_steps; s++) {
            run_step(d, s);
            d.sync();
            synced.push_back(describe_tree(&d.dev));
        }
        ASSERT_EQ(d.remount(), 1);
        ASSERT_EQ(describe_tree(&d.dev), synced.back());
    }

    const flash_cut_effect effects[] = {FLASH_CUT_PARTIAL_PROGRAM, FLASH_CUT_DATA_NO_OOB,
                                        FLASH_CUT_ERASE_INTERRUPTED};
    int cuts = 0;
    for (u32 nth = 1;; nth++) {
        SCOPED_TRACE(nth);
        ScanDev d(f);
        ASSERT_EQ(d.mount(), 1);
        flash_power_cut_arm(d.chip, nth, effects[nth % 3]);
        int done = 0;
        while (done < n_steps && !d.chip->power_lost) {
            run_step(d, done);
            d.sync();
            if (!d.chip->power_lost)
                done++;
        }
        if (!d.chip->power_lost)
            break; // the whole workload ran before the nth operation
        cuts++;
        d.drop();
        ASSERT_EQ(flash_chip_reopen(d.chip), 0);

        ASSERT_EQ(d.mount(), 1);
        d.check_invariants();
        Tree got = describe_tree(&d.dev);
        const Tree &before = synced[(size_t)done];
        const Tree &after = synced[(size_t)done + 1];
        for (const auto &[path, desc] : before) {
            auto a = after.find(path);
            if (a != after.end() && a->second == desc) {
                ASSERT_EQ(got.count(path), 1u) << "synced object lost: " << path;
                ASSERT_EQ(got[path], desc) << "synced object changed: " << path;
            }
        }
        for (const auto &[path, desc] : got)
            check_in_flight(path, desc, before, after);

        // The device goes on working after the cut.
        yaffs_obj *extra = make_file(d.root(), "extra", pattern(16, 2 * d.dbpc()));
        ASSERT_NE(extra, nullptr);
        d.sync();
        Tree more = describe_tree(&d.dev);
        ASSERT_EQ(d.remount(), 1);
        ASSERT_EQ(describe_tree(&d.dev), more);
        d.check_invariants();
    }
    EXPECT_GT(cuts, 50);
}

TEST(YaffsScanPowerCut, Yaffs2EveryOperation)
{
    power_cut_everywhere(Format::yaffs2_oob);
}

TEST(YaffsScanPowerCut, Yaffs1EveryOperation)
{
    power_cut_everywhere(Format::yaffs1_512);
}

TEST(YaffsScanPowerCut, Yaffs2InbandAndNorEveryOperation)
{
    for (Format f : {Format::yaffs2_inband, Format::nor}) {
        SCOPED_TRACE(format_name(f));
        power_cut_everywhere(f);
    }
}

} // namespace
