// The yaffs1 tagger over a simulated 512+16 NAND: the spare layout byte by byte with its tags
// ECC worked out by hand, single-bit tag repair, deletion, and the block states by bit counts.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "flashfs/yaffs_packedtags1.h"
#include "flashfs/yaffs_tagscompat.h"
#include "platform/kernel/mtd/flash_mtd.h"
#include "tests/flashfs/tags/tags_fixture.h"

namespace {

// Drives the yaffs1 tagger through the device's tagger slots and checks both the records it
// returns and the raw spare bytes it leaves in the simulated page. The tests write a chunk, then
// change spare bytes in place or add a read fault, and read again to see which fields, counters
// and return values move. Tags are built with sequence number 0 and a serial number, because this
// layout stores only the latter. Each test, or each table case, makes its own device, so counters
// start from zero.
yaffs_ext_tags v1_tags(u32 obj_id, u32 chunk_id, u32 n_bytes, u32 serial)
{
    yaffs_ext_tags t = data_tags(obj_id, chunk_id, n_bytes, 0);
    t.serial_number = serial;
    return t;
}

TEST(YaffsTagsCompat, SpareLayoutByHand)
{
    // word 0 = 5 | 2 << 20 | (512 & 0x3ff) << 22 = 0x80200005; word 1 = 0x101 | 3 << 30 with
    // the ECC: set bits 0, 2, 21, 31, 32, 40, 62, 63 give 1^3^22^32^33^41^63^64 = 67.
    TagsDev f(flash_geo_nand_512(1), false);
    std::vector<u8> data(512, 0xa5);
    yaffs_ext_tags t = v1_tags(0x101, 5, 512, 2);
    ASSERT_EQ(f.dev.tagger.write_chunk_tags(&f.dev, 3, data.data(), &t), 1);
    EXPECT_EQ(f.write_oob_lens.back(), 16);
    EXPECT_EQ(f.write_data_lens.back(), 512);
    // The eight tag bytes are split: bytes 0 to 3 are word 0, low byte first, and 6, 7, 11 and 12
    // are word 1. With the ECC 67 at bit 18, word 1 is 0x101 | 67 << 18 | 3 << 30 = 0xc10c0101,
    // stored as 01 01 0c c1. Byte 4 is the page status and byte 5 the block status, both left at
    // 0xff.
    const u8 want[16] = {0x05, 0x00, 0x20, 0x80, 0xff, 0xff, 0x01, 0x01,
                         0xff, 0xff, 0xff, 0x0c, 0xc1, 0xff, 0xff, 0xff};
    EXPECT_EQ(0, memcmp(f.spare(3), want, 16));

    yaffs_ext_tags back;
    // The 0x77 fill tells a field the tagger wrote from one it left alone.
    memset(&back, 0x77, sizeof(back));
    std::vector<u8> rd(512);
    ASSERT_EQ(f.dev.tagger.read_chunk_tags(&f.dev, 3, rd.data(), &back), 1);
    EXPECT_EQ(rd, data);
    EXPECT_EQ(back.chunk_used, 1u);
    EXPECT_EQ(back.is_deleted, 0u);
    EXPECT_EQ(back.block_bad, 0u);
    EXPECT_EQ(back.ecc_result, (u32)YAFFS_ECC_RESULT_NO_ERROR);
    EXPECT_EQ(back.obj_id, 0x101u);
    EXPECT_EQ(back.chunk_id, 5u);
    EXPECT_EQ(back.n_bytes, 512u);
    EXPECT_EQ(back.serial_number, 2u);
    EXPECT_EQ(back.seq_number, 0x77777777u); // fields the layout lacks keep the caller's values
    EXPECT_EQ(f.dev.n_tags_ecc_fixed + f.dev.n_tags_ecc_unfixed, 0u);
}

TEST(YaffsTagsCompat, ByteCountOnLargeAndSmallChunks)
{
    struct Case {
        const char *name;
        u32 data_bytes, n_bytes, read_back, msb;
    };
    // The count is stored as ten low bits and two high bits. 1500 is 1 * 1024 + 476 and needs the
    // high part; 2048 is 2 * 1024 + 0. On 512-byte chunks the high bits are written as 3 and must
    // be ignored on reading, or 1023 would come back as 3 * 1024 + 1023 = 4095.
    const Case cases[] = {
        {"512: high bits written as 3", 512, 512, 512, 3},
        {"2048: 1500 keeps its high bits", 2048, 1500, 1500, 1},
        {"2048: 2048", 2048, 2048, 2048, 2},
        {"512: 1023 read without the high bits", 512, 1023, 1023, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        yaffs_tags tags;
        yaffs_ext_tags t = v1_tags(7, 1, c.n_bytes, 0);
        yaffs_pack_tags1(&tags, &t, c.data_bytes);
        EXPECT_EQ(yaffs_tags1_n_bytes_msb(&tags), c.msb);
        EXPECT_EQ(yaffs_check_tags_ecc(&tags), 0);

        TagsDev f(c.data_bytes == 512 ? flash_geo_nand_512(1) : flash_geo_nand_2k(1), false);
        std::vector<u8> data(c.data_bytes, 0);
        ASSERT_EQ(f.dev.tagger.write_chunk_tags(&f.dev, 1, data.data(), &t), 1);
        yaffs_ext_tags back = {};
        ASSERT_EQ(f.dev.tagger.read_chunk_tags(&f.dev, 1, nullptr, &back), 1);
        EXPECT_EQ(back.n_bytes, c.read_back);
    }
}

TEST(YaffsTagsCompat, TagsEcc)
{
    yaffs_ext_tags t = v1_tags(0x2abcd, 0xfedcb, 0x3ff, 1);
    yaffs_tags good;
    yaffs_pack_tags1(&good, &t, 2048);

    // Every single flip outside the ECC field is mended and the ECC stored again.
    for (int bit = 0; bit < 64; bit++) {
        // Bits 50 to 61 are the ECC field itself, bits 18 to 29 of word 1.
        if (bit >= 50 && bit < 62)
            continue;
        SCOPED_TRACE(bit);
        yaffs_tags tags = good;
        // The ECC is the XOR of (bit number + 1) over the set tag bits, so one flip shifts it by a
        // value from 1 to 64 that names the bit. Flipping bit 40 gives a difference of 41, which
        // points back to bit 40.
        tags.word[bit / 32] ^= 1u << (bit % 32);
        EXPECT_EQ(yaffs_check_tags_ecc(&tags), 1);
        EXPECT_EQ(0, memcmp(&tags, &good, 8));
    }

    // Differences above 64 are refused and leave the tags as read.
    yaffs_tags tags = good;
    tags.word[1] ^= 0x80u << 18; // stored ECC off by 128
    yaffs_tags read = tags;
    EXPECT_EQ(yaffs_check_tags_ecc(&tags), -1);
    EXPECT_EQ(0, memcmp(&tags, &read, 8));

    // Through the tagger the repair is counted and the repaired fields are returned.
    TagsDev f(flash_geo_nand_512(1), false);
    std::vector<u8> data(512, 0);
    t.n_bytes = 300;
    ASSERT_EQ(f.dev.tagger.write_chunk_tags(&f.dev, 2, data.data(), &t), 1);
    f.spare(2)[6] ^= 0x04; // tag byte 4: obj_id bit 2
    yaffs_ext_tags back = {};
    ASSERT_EQ(f.dev.tagger.read_chunk_tags(&f.dev, 2, nullptr, &back), 1);
    EXPECT_EQ(back.obj_id, 0x2abcdu);
    EXPECT_EQ(f.dev.n_tags_ecc_fixed, 1u);
    // A tag repair shows only in the device counter; ecc_result stays NO_ERROR, here and in the
    // unrepairable case below.
    EXPECT_EQ(back.ecc_result, (u32)YAFFS_ECC_RESULT_NO_ERROR);

    // The first flip is still in the cells, since the read mended only its own copy. It is bit 34
    // of the tags, a difference of 35; with ECC bit 11 the difference becomes 2048 ^ 35 = 2083. No
    // repair is tried, so obj_id comes back as 0x2abc9.
    f.spare(2)[12] ^= 0x20; // ECC bit 11 as well: a difference above 64, tags used as read
    back = {};
    ASSERT_EQ(f.dev.tagger.read_chunk_tags(&f.dev, 2, nullptr, &back), 1);
    EXPECT_EQ(f.dev.n_tags_ecc_unfixed, 1u);
    EXPECT_EQ(back.obj_id, 0x2abc9u);
    EXPECT_EQ(back.ecc_result, (u32)YAFFS_ECC_RESULT_NO_ERROR);
}

TEST(YaffsTagsCompat, ErasedAndDeletedChunks)
{
    TagsDev f(flash_geo_nand_512(1), false);
    yaffs_ext_tags back;
    memset(&back, 0x77, sizeof(back));
    ASSERT_EQ(f.dev.tagger.read_chunk_tags(&f.dev, 8, nullptr, &back), 1);
    EXPECT_EQ(back.chunk_used, 0u);
    EXPECT_EQ(back.is_deleted, 0u);
    EXPECT_EQ(back.block_bad, 0u);

    std::vector<u8> data(512, 0x10);
    yaffs_ext_tags t = v1_tags(0x101, 5, 100, 1);
    ASSERT_EQ(f.dev.tagger.write_chunk_tags(&f.dev, 9, data.data(), &t), 1);

    // A page status with one cleared bit still counts as live.
    f.spare(9)[4] = 0xfe;
    ASSERT_EQ(f.dev.tagger.read_chunk_tags(&f.dev, 9, nullptr, &back), 1);
    EXPECT_EQ(back.is_deleted, 0u);

    // Deletion rewrites the page with only the page status cleared; the old tags stay readable.
    yaffs_ext_tags del = {};
    del.is_deleted = 1;
    ASSERT_EQ(f.dev.tagger.write_chunk_tags(&f.dev, 9, nullptr, &del), 1);
    // The caller passed no data, yet the driver still gets a full 512-byte chunk to write.
    EXPECT_EQ(f.write_data_lens.back(), 512);
    EXPECT_EQ(f.spare(9)[4], 0x00);
    memset(&back, 0x77, sizeof(back));
    ASSERT_EQ(f.dev.tagger.read_chunk_tags(&f.dev, 9, nullptr, &back), 1);
    EXPECT_EQ(back.is_deleted, 1u);
    EXPECT_EQ(back.chunk_used, 1u);
    EXPECT_EQ(back.obj_id, 0x101u);
    EXPECT_EQ(back.chunk_id, 5u);
    EXPECT_EQ(back.n_bytes, 100u);
}

TEST(YaffsTagsCompat, ReadFailureLeavesTheTags)
{
    TagsDev f(flash_geo_nand_512(1), false);
    std::vector<u8> data(512, 0x10);
    yaffs_ext_tags t = v1_tags(0x101, 5, 100, 1);
    ASSERT_EQ(f.dev.tagger.write_chunk_tags(&f.dev, 9, data.data(), &t), 1);
    // The fault sits at 512 * 9 = 4608, the start of page 9's data. The failed read returns 0 and
    // does not touch the record, so a caller must check the result before using the tags.
    flash_fault flt = {FLASH_FAULT_READ_ERROR, 512 * 9, 1, 0, 0, 0, 0, 0};
    ASSERT_GE(flash_fault_add(f.chip, &flt), 0);
    yaffs_ext_tags back;
    memset(&back, 0x77, sizeof(back));
    std::vector<u8> rd(512);
    EXPECT_EQ(f.dev.tagger.read_chunk_tags(&f.dev, 9, rd.data(), &back), 0);
    EXPECT_EQ(back.chunk_used, 0x77777777u);
    EXPECT_EQ(back.ecc_result, 0x77777777u);
}

TEST(YaffsTagsCompat, BlockStates)
{
    struct Case {
        const char *name;
        int status0, status1; // block status bytes of chunks 0 and 1; -1: chunk left erased
        bool write_chunk0;
        yaffs_block_state state;
    };
    // The cleared bits of both status bytes count together: 0xfe and 0xfd have one each, which
    // makes two and a dead block. A single cleared bit is tolerated as a flip, but the block no
    // longer passes as erased and has to be scanned.
    const Case cases[] = {
        {"erased", -1, -1, false, YAFFS_BLOCK_STATE_EMPTY},
        {"in use", -1, -1, true, YAFFS_BLOCK_STATE_NEEDS_SCAN},
        {"one flipped status bit", 0xfe, -1, false, YAFFS_BLOCK_STATE_NEEDS_SCAN},
        {"two cleared bits over both chunks", 0xfe, 0xfd, false, YAFFS_BLOCK_STATE_DEAD},
        {"two cleared bits in chunk 1", -1, 0xfc, false, YAFFS_BLOCK_STATE_DEAD},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TagsDev f(flash_geo_nand_512(1), false);
        // Blocks have 32 chunks here, so block 3 starts at chunk 96.
        int chunk0 = 3 * 32;
        if (c.write_chunk0) {
            std::vector<u8> data(512, 0);
            yaffs_ext_tags t = v1_tags(0x101, 1, 10, 0);
            ASSERT_EQ(f.dev.tagger.write_chunk_tags(&f.dev, chunk0, data.data(), &t), 1);
        }
        if (c.status0 >= 0)
            f.spare(chunk0)[5] = (u8)c.status0;
        if (c.status1 >= 0)
            f.spare(chunk0 + 1)[5] = (u8)c.status1;
        yaffs_block_state state;
        // Preset to a value other than 0 to prove that the query stores 0; yaffs1 tags carry no
        // sequence number.
        u32 seq = 99;
        EXPECT_EQ(f.dev.tagger.query_block(&f.dev, 3, &state, &seq), 1);
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(seq, 0u);
    }
}

TEST(YaffsTagsCompat, MarkBadWritesTheStatusBytes)
{
    TagsDev f(flash_geo_nand_512(1), false);
    EXPECT_EQ(f.dev.tagger.mark_bad(&f.dev, 4), 1);
    for (int chunk : {4 * 32, 4 * 32 + 1}) {
        // 'Y' is 0x59, which has four cleared bits, so either status byte alone is enough for the
        // query below to call the block dead.
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(f.spare(chunk)[i], i == 5 ? 'Y' : 0xff) << chunk << " " << i;
        for (int i = 0; i < 512; i++)
            ASSERT_EQ(f.cells(chunk)[i], 0xff);
    }
    yaffs_block_state state;
    u32 seq;
    f.dev.tagger.query_block(&f.dev, 4, &state, &seq);
    EXPECT_EQ(state, YAFFS_BLOCK_STATE_DEAD);
}

} // namespace
