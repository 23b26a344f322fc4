// Mounting images that are not as the core left them: bad blocks, chunks whose tags cannot be
// read or whose data is beyond repair, duplicated blocks, bad sequence numbers, and the yaffs1
// choice between two headers of one object by their serial numbers.
#include <gtest/gtest.h>

#include <cstring>

#include "flashfs/yaffs_nand.h"
#include "platform/kernel/fs/fs.h"
#include "tests/flashfs/scan/scan_fixture.h"

namespace {

void small_tree(ScanDev &d)
{
    yaffs_obj *dir = yaffs_create_dir(d.root(), "dir", S_IFDIR | 0755, 0, 0);
    make_file(d.root(), "a", pattern(1, 3 * d.dbpc() + 1));
    make_file(dir, "b", pattern(2, 700));
    make_file(dir, "victim", pattern(3, 2 * d.dbpc()));
    yaffs_flush_whole_cache(&d.dev, 0);
}

TEST(YaffsScanDamaged, BadBlocksAreSkipped)
{
    for (Format f : {Format::yaffs2_oob, Format::yaffs1_512}) {
        SCOPED_TRACE(format_name(f));
        ScanDev d(f);
        flash_chip_set_factory_bad(d.chip, 0);
        flash_chip_set_factory_bad(d.chip, 5);
        ASSERT_EQ(d.mount(), 1);
        small_tree(d);
        Tree before = describe_tree(&d.dev);
        ASSERT_EQ(d.remount(), 1);
        EXPECT_EQ(describe_tree(&d.dev), before);
        EXPECT_EQ(yaffs_get_block_info(&d.dev, 1)->block_state, YAFFS_BLOCK_STATE_DEAD);
        EXPECT_EQ(yaffs_get_block_info(&d.dev, 6)->block_state, YAFFS_BLOCK_STATE_DEAD);
        d.check_invariants();
    }
}

// A chunk that cannot be read is skipped: the mount succeeds, the other files are intact, and
// the victim shows nothing but its own bytes (or zeros where its chunk was lost).
TEST(YaffsScanDamaged, UnreadableChunksAreIgnored)
{
    struct Case {
        const char *name;
        flash_fault_kind kind;
        u32 bits;
    };
    const Case cases[] = {
        {"read error", FLASH_FAULT_READ_ERROR, 0},
        {"uncorrectable bit flips", FLASH_FAULT_BITFLIP, 6},
    };
    for (Format f : {Format::yaffs2_oob, Format::yaffs1_512}) {
        for (const Case &k : cases) {
            SCOPED_TRACE(format_name(f));
            SCOPED_TRACE(k.name);
            ScanDev d(f);
            ASSERT_EQ(d.mount(), 1);
            small_tree(d);
            Tree before = describe_tree(&d.dev);
            yaffs_obj *victim = yaffs_find_by_name(yaffs_find_by_name(d.root(), "dir"), "victim");
            int chunk = yaffs_find_chunk_in_file(victim, 1, NULL);
            ASSERT_GT(chunk, 0);
            d.sync_and_unmount();

            flash_fault fault = {};
            fault.kind = k.kind;
            fault.addr = (u64)d.flash_page(chunk) * d.mtd->writesize;
            fault.bits = k.bits;
            ASSERT_GE(flash_fault_add(d.chip, &fault), 0);
            ASSERT_EQ(d.mount(), 1);
            Tree after = describe_tree(&d.dev);
            for (const auto &[path, desc] : before) {
                if (path != "/dir/victim") {
                    EXPECT_EQ(after[path], desc) << path;
                }
            }
            ASSERT_EQ(after.count("/dir/victim"), 1u);
            std::string got = read_all(yaffs_find_by_name(yaffs_find_by_name(d.root(), "dir"),
                                                          "victim"));
            // Data the chip cannot correct is handed back as read: at most the flipped bits
            // differ from the victim's own bytes.
            std::string own = pattern(3, 2 * d.dbpc());
            int flipped = 0;
            for (size_t i = 0; i < got.size(); i++) {
                if (got[i] == 0 || got[i] == own[i])
                    continue;
                flipped += __builtin_popcount((u8)(got[i] ^ own[i]));
            }
            EXPECT_LE(flipped, (int)k.bits) << "foreign bytes in the victim";
            d.check_invariants();
        }
    }
}

// A copy of the block being filled, with the same sequence number, in an empty block: the
// duplicates resolve to one copy and only one block is left filling.
TEST(YaffsScanDamaged, DuplicatedBlockResolvesToOneCopy)
{
    ScanDev d(Format::yaffs2_oob);
    ASSERT_EQ(d.mount(), 1);
    small_tree(d);
    yaffs_flush_whole_cache(&d.dev, 0);
    Tree before = describe_tree(&d.dev);
    int filling = d.dev.alloc_block;
    ASSERT_GT(filling, 0);
    int spare_block = -1;
    for (int b = d.dev.internal_end_block; b > filling; b--)
        if (yaffs_get_block_info(&d.dev, b)->block_state == YAFFS_BLOCK_STATE_EMPTY) {
            spare_block = b;
            break;
        }
    ASSERT_GT(spare_block, 0);
    d.sync_and_unmount();

    u32 stride = d.mtd->writesize + d.mtd->oobsize;
    for (int c = 0; c < d.cpb(); c++)
        memcpy(flash_page_cells(d.chip, d.flash_page(spare_block * d.cpb() + c)),
               flash_page_cells(d.chip, d.flash_page(filling * d.cpb() + c)), stride);

    ASSERT_EQ(d.mount(), 1);
    EXPECT_EQ(describe_tree(&d.dev), before);
    d.check_invariants();
    // And the device goes on writing without disturbing either.
    make_file(d.root(), "more", pattern(4, 5000));
    Tree more = describe_tree(&d.dev);
    ASSERT_EQ(d.remount(), 1);
    EXPECT_EQ(describe_tree(&d.dev), more);
    d.check_invariants();
}

TEST(YaffsScanDamaged, BlockWithBadSequenceNumberIsLeftUnscanned)
{
    for (u32 seq : {0xefffff00u, 0x20u}) {
        SCOPED_TRACE(seq);
        ScanDev d(Format::yaffs2_oob);
        ASSERT_EQ(d.mount(), 1);
        small_tree(d);
        Tree before = describe_tree(&d.dev);
        int blk = d.dev.internal_end_block;
        ASSERT_EQ(yaffs_get_block_info(&d.dev, blk)->block_state, YAFFS_BLOCK_STATE_EMPTY);
        std::string data = pattern(9, d.dbpc());
        yaffs_ext_tags t = {};
        t.chunk_used = 1;
        t.obj_id = 400;
        t.chunk_id = 1;
        t.n_bytes = (u32)d.dbpc();
        t.seq_number = seq;
        ASSERT_EQ(d.dev.tagger.write_chunk_tags(&d.dev, (int)d.flash_page(blk * d.cpb()),
                                                (const u8 *)data.data(), &t),
               1);
        ASSERT_EQ(d.remount(), 1);
        EXPECT_EQ(yaffs_get_block_info(&d.dev, blk)->block_state, YAFFS_BLOCK_STATE_NEEDS_SCAN);
        EXPECT_EQ(yaffs_find_by_number(&d.dev, 400), nullptr);
        EXPECT_EQ(describe_tree(&d.dev), before);
        d.check_invariants();
    }
}

// Two yaffs1 headers of one object: the one whose serial follows the other's (mod 4) wins,
// wherever it lies on the flash.
TEST(YaffsScanDamaged, Yaffs1HeadersChosenBySerial)
{
    struct Case {
        u32 first_serial, second_serial;
        const char *winner;
    };
    const Case cases[] = {{1, 2, "second"}, {3, 0, "second"}, {2, 1, "first"}, {0, 3, "first"}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.first_serial);
        SCOPED_TRACE(k.second_serial);
        ScanDev d(Format::yaffs1_512);
        ASSERT_EQ(d.mount(), 1);
        int blk = d.dev.internal_end_block;
        const char *names[2] = {"first", "second"};
        u32 serials[2] = {k.first_serial, k.second_serial};
        for (int i = 0; i < 2; i++) {
            yaffs_obj_hdr oh;
            yaffs_oh_init(&oh);
            oh.type = YAFFS_OBJECT_TYPE_FILE;
            oh.parent_obj_id = YAFFS_OBJECTID_ROOT;
            memset(oh.name, 0, sizeof(oh.name));
            strcpy(oh.name, names[i]);
            oh.yst_mode = S_IFREG | 0644;
            yaffs_oh_size_set(&oh, 0);
            oh.shadows_obj = 0;
            oh.is_shrink = 0;
            u8 buf[512];
            yaffs_oh_encode(&oh, buf);
            yaffs_ext_tags t = {};
            t.obj_id = 300;
            t.chunk_id = 0;
            t.serial_number = serials[i];
            ASSERT_EQ(d.dev.tagger.write_chunk_tags(&d.dev, (int)d.flash_page(blk * d.cpb() + i),
                                                    buf, &t),
                   1);
        }
        ASSERT_EQ(d.remount(), 1);
        yaffs_obj *obj = yaffs_find_by_number(&d.dev, 300);
        ASSERT_NE(obj, nullptr);
        char name[64];
        yaffs_get_obj_name(obj, name, (int)sizeof(name));
        EXPECT_STREQ(name, k.winner);
        EXPECT_EQ(yaffs_find_by_name(d.root(), k.winner), obj);
        d.check_invariants();
    }
}

// An erase cut short left the first half of a block erased and the rest as it was (here a block
// of live chunks, to see them go): the mount erases it again, so that no write programs over
// the old chunks.
TEST(YaffsScanDamaged, HalfErasedBlockIsErasedAgain)
{
    for (Format f : {Format::yaffs2_oob, Format::yaffs1_512}) {
        SCOPED_TRACE(format_name(f));
        ScanDev d(f);
        ASSERT_EQ(d.mount(), 1);
        make_file(d.root(), "gone", pattern(5, (d.cpb() + 2) * d.dbpc()));
        d.sync();
        yaffs_obj *gone = yaffs_find_by_name(d.root(), "gone");
        int blk = yaffs_find_chunk_in_file(gone, 2, NULL) / d.cpb();
        ASSERT_EQ(yaffs_get_block_info(&d.dev, blk)->block_state, YAFFS_BLOCK_STATE_FULL);
        small_tree(d);
        Tree before = describe_tree(&d.dev);
        before.erase("/gone");
        d.sync_and_unmount();

        u32 stride = d.mtd->writesize + d.mtd->oobsize;
        for (int c = 0; c < d.cpb() / 2; c++)
            memset(flash_page_cells(d.chip, d.flash_page(blk * d.cpb() + c)), 0xff, stride);
        u32 erases = flash_block_erase_count(d.chip, (u32)(blk - d.dev.block_offset));

        ASSERT_EQ(d.mount(), 1);
        EXPECT_EQ(yaffs_get_block_info(&d.dev, blk)->block_state, YAFFS_BLOCK_STATE_EMPTY);
        EXPECT_EQ(flash_block_erase_count(d.chip, (u32)(blk - d.dev.block_offset)), erases + 1);
        // The chunks that were in it are gone with it; nothing else is touched.
        Tree after = describe_tree(&d.dev);
        after.erase("/gone");
        EXPECT_EQ(after, before);
        d.check_invariants();
    }
}

} // namespace
