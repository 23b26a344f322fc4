// On-flash records of the file system with fixed expected bytes (object header, block info
// word), the chunk bitmap, and the trace gate.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "flashfs/yaffs_obj_hdr.h"
#include "flashfs/yaffs_trace.h"
#include "tests/flashfs/trace_fixture.h"
#include "platform/kernel/moduleparam.h"
#include "tests/support/log_capture.h"

namespace {

// Builds the value byte by byte, so the result depends on neither the host's byte order nor the
// alignment of p: 89 67 45 23 gives 0x23456789.
u32 le32(const u8 *p)
{
    return (u32)p[0] | ((u32)p[1] << 8) | ((u32)p[2] << 16) | ((u32)p[3] << 24);
}

// Used for stretches of a record that nobody set: they must go to flash as 0xff, the value of
// erased NAND.
bool all_ff(const u8 *p, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (p[i] != 0xff)
            return false;
    return true;
}

// Pins the on-flash layout byte by byte, since images already written depend on it. Fields the
// test leaves alone must come out as 0xff.
TEST(ObjectHeader, FileHeaderHasFixedBytes)
{
    yaffs_obj_hdr oh;
    yaffs_oh_init(&oh);
    oh.type = YAFFS_OBJECT_TYPE_FILE;
    oh.parent_obj_id = YAFFS_OBJECTID_ROOT;
    // strcpy fills only six bytes. Without this the rest of the name would keep what yaffs_oh_init
    // left there, and the check that b[265] is 0 relies on it being cleared.
    memset(oh.name, 0, sizeof(oh.name));
    strcpy(oh.name, "hello");
    oh.yst_mode = 0100644;
    oh.yst_uid = 0x01020304;
    oh.yst_gid = 5;
    oh.yst_atime = 0x11111111;
    oh.yst_mtime = 0x22222222;
    oh.yst_ctime = 0x33333333;
    // Does not fit in 32 bits: the low word 0x23456789 goes to offset 292 and the high word 1 to
    // offset 496, far apart in the record.
    yaffs_oh_size_set(&oh, 0x123456789ll);
    oh.yst_rdev = 0;
    oh.shadows_obj = 7;
    oh.is_shrink = 1;
    oh.inband_shadowed_obj_id = 0;
    oh.inband_is_shrink = 0;

    u8 b[512];
    yaffs_oh_encode(&oh, b);
    // Type and parent id take four bytes each, then come two unset bytes, so the name starts at
    // offset 10.
    const u8 head[] = {1, 0, 0, 0, 1, 0, 0, 0, 0xff, 0xff, 'h', 'e', 'l', 'l', 'o', 0};
    EXPECT_EQ(0, memcmp(b, head, sizeof(head)));
    EXPECT_EQ(b[265], 0);
    // The 256 name bytes end at 265; these two bytes of padding bring the mode to a multiple of
    // four, 268.
    EXPECT_EQ(b[266], 0xff);
    EXPECT_EQ(b[267], 0xff);
    // Octal 0100644 is 0x81a4, stored low byte first, followed by the uid and gid.
    const u8 mode[] = {0xa4, 0x81, 0, 0, 4, 3, 2, 1, 5, 0, 0, 0};
    EXPECT_EQ(0, memcmp(b + 268, mode, sizeof(mode)));
    EXPECT_EQ(le32(b + 280), 0x11111111u);
    EXPECT_EQ(le32(b + 288), 0x33333333u);
    const u8 size_low[] = {0x89, 0x67, 0x45, 0x23};
    EXPECT_EQ(0, memcmp(b + 292, size_low, 4));
    EXPECT_EQ(le32(b + 296), 0xffffffffu); // equiv_id of a file
    EXPECT_TRUE(all_ff(b + 300, 160));
    EXPECT_EQ(le32(b + 460), 0u);
    EXPECT_TRUE(all_ff(b + 464, 24));
    EXPECT_EQ(le32(b + 488), 0u);
    EXPECT_EQ(le32(b + 496), 1u); // file_size_high
    EXPECT_TRUE(all_ff(b + 500, 4));
    const u8 tail[] = {7, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(0, memcmp(b + 504, tail, sizeof(tail)));

    yaffs_obj_hdr back;
    yaffs_oh_decode(b, &back);
    EXPECT_EQ(yaffs_oh_size_load(&back), 0x123456789ll);
    EXPECT_STREQ(back.name, "hello");
    EXPECT_EQ(back.shadows_obj, 7u);
}

// Decoding must carry every byte, padding included, or the second encoding would differ.
// Neighbouring bytes differ in the pattern (3, 10, 17, 24 and so on), so swapped bytes would show:
// the type reads as 0x18110a03.
TEST(ObjectHeader, AnyBytesRoundTripExactly)
{
    u8 in[512], out[512];
    for (int i = 0; i < 512; i++)
        in[i] = (u8)(i * 7 + 3);
    yaffs_obj_hdr oh;
    yaffs_oh_decode(in, &oh);
    yaffs_oh_encode(&oh, out);
    EXPECT_EQ(0, memcmp(in, out, 512));
    EXPECT_EQ(oh.type, le32(in));
    EXPECT_EQ(oh.is_shrink, le32(in + 508));
}

TEST(ObjectHeader, DirectoryReadBackKeepsErasedFields)
{
    yaffs_obj_hdr oh;
    yaffs_oh_init(&oh);
    oh.type = YAFFS_OBJECT_TYPE_DIRECTORY;
    oh.parent_obj_id = YAFFS_OBJECTID_ROOT;
    memset(oh.name, 0, sizeof(oh.name));
    strcpy(oh.name, "etc");
    oh.yst_mode = 040755;
    u8 b[512];
    yaffs_oh_encode(&oh, b);
    yaffs_obj_hdr back;
    yaffs_oh_decode(b, &back);
    // A directory never gets a size, so both words still hold the erased value after the round
    // trip.
    EXPECT_EQ(back.file_size_low, 0xffffffffu);
    EXPECT_EQ(back.file_size_high, 0xffffffffu);
    EXPECT_EQ(back.equiv_id, 0xffffffffu);
    EXPECT_TRUE(all_ff((const u8 *)back.alias, sizeof(back.alias)));
    // A high word of 0xffffffff reads as a 32-bit size.
    back.file_size_low = 0x80000000u;
    // The low word has to be widened as unsigned; sign extension would turn this size negative.
    EXPECT_EQ(yaffs_oh_size_load(&back), 0x80000000ll);
}

TEST(ObjectHeader, InbandTagsShrinkTheAttributeArea)
{
    yaffs_dev dev = {};
    dev.data_bytes_per_chunk = 2048;
    // What remains of the chunk after the 512-byte header: 2048 - 512. In-band tags take another
    // 16 bytes from the end of the data area, giving 1520 below.
    EXPECT_EQ(yaffs_oh_xattr_space(&dev), 1536);
    dev.data_bytes_per_chunk = 2048 - YAFFS_INBAND_TAGS_SIZE;
    EXPECT_EQ(yaffs_oh_xattr_space(&dev), 1520);
}

// The word holds soft_del_pages in bits 0-9, pages_in_use in bits 10-19, the state in bits 20-23
// and the strikes in bits 27-29, with flags in the remaining bits. In "every field", -3 becomes
// 0x3fd, 64 << 10 is 0x10000, state 5 gives 0x500000, and strikes of 5 with the two flags make the
// top byte 0xa9.
TEST(BlockInfo, WordPacksFieldsWithFixedBits)
{
    struct Case {
        const char *name;
        int soft_del, in_use;
        yaffs_block_state state;
        u32 strikes, flags, word;
    };
    const Case cases[] = {
        {"full with nothing in use", 0, 0, YAFFS_BLOCK_STATE_FULL, 0, 0, 0x00500000},
        {"every field", -3, 64, YAFFS_BLOCK_STATE_FULL, 5,
         YAFFS_BI_NEEDS_RETIRING | YAFFS_BI_HAS_SHRINK_HDR, 0xa95103fd},
        {"flags", 511, -512, YAFFS_BLOCK_STATE_DEAD, 7,
         YAFFS_BI_SKIP_ERASED_CHECK | YAFFS_BI_GC_PRIORITISE | YAFFS_BI_HAS_SUMMARY, 0x7e9801ff},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        yaffs_block_info bi = {};
        bi.soft_del_pages = c.soft_del;
        bi.pages_in_use = c.in_use;
        bi.block_state = c.state;
        bi.chunk_error_strikes = c.strikes;
        // The comparison reduces the mask to 0 or 1; the raw value could lose its set bit in a
        // narrow field.
        bi.needs_retiring = (c.flags & YAFFS_BI_NEEDS_RETIRING) != 0;
        bi.skip_erased_check = (c.flags & YAFFS_BI_SKIP_ERASED_CHECK) != 0;
        bi.gc_prioritise = (c.flags & YAFFS_BI_GC_PRIORITISE) != 0;
        bi.has_summary = (c.flags & YAFFS_BI_HAS_SUMMARY) != 0;
        bi.has_shrink_hdr = (c.flags & YAFFS_BI_HAS_SHRINK_HDR) != 0;
        bi.seq_number = 0x1001;

        u8 b[8];
        yaffs_block_info_encode(&bi, b);
        const u8 want[8] = {(u8)c.word, (u8)(c.word >> 8), (u8)(c.word >> 16), (u8)(c.word >> 24),
                            0x01, 0x10, 0, 0};
        EXPECT_EQ(0, memcmp(b, want, 8));
        yaffs_block_info back;
        yaffs_block_info_decode(b, &back);
        // The ten-bit counts are signed, so 0x3fd has to come back as -3, not 1021.
        EXPECT_EQ(back.soft_del_pages, c.soft_del);
        EXPECT_EQ(back.pages_in_use, c.in_use);
        EXPECT_EQ(back.block_state, c.state);
        EXPECT_EQ(back.chunk_error_strikes, c.strikes);
        u8 again[8];
        // The flags are not compared one by one; encoding the decoded record again shows whether
        // any was lost.
        yaffs_block_info_encode(&back, again);
        EXPECT_EQ(0, memcmp(again, want, 8));
        EXPECT_EQ(back.seq_number, 0x1001u);
    }
}

// Four blocks of 63 chunks. Each needs 8 bytes of bitmap, which leaves one spare bit that belongs
// to no chunk. The device points into the two vectors, so they must not be resized later.
struct BitmapDev {
    yaffs_dev dev = {};
    std::vector<u8> bits;
    std::vector<yaffs_block_info> blocks;
    BitmapDev()
    {
        dev.param.chunks_per_block = 63;
        dev.internal_start_block = 1;
        dev.internal_end_block = 4;
        dev.chunk_bit_stride = 8;
        bits.assign(4 * 8, 0);
        blocks.assign(4, yaffs_block_info{});
        dev.chunk_bits = bits.data();
        dev.block_info = blocks.data();
    }
};

TEST(ChunkBitmap, BitsPerBlockInByteOrder)
{
    BitmapDev b;
    yaffs_set_chunk_bit(&b.dev, 2, 0);
    yaffs_set_chunk_bit(&b.dev, 2, 9);
    yaffs_set_chunk_bit(&b.dev, 2, 62);
    // Chunk n is bit n % 8 of byte n / 8: chunk 9 is 0x02 in byte 1, chunk 62 is 0x40 in byte 7.
    const u8 want[8] = {0x01, 0x02, 0, 0, 0, 0, 0, 0x40};
    EXPECT_EQ(0, memcmp(yaffs_block_bits(&b.dev, 2), want, 8));
    // Block 2 is the second block, so its bits begin one stride of 8 bytes in.
    EXPECT_EQ(yaffs_block_bits(&b.dev, 2), b.bits.data() + 8);
    EXPECT_EQ(yaffs_count_chunk_bits(&b.dev, 2), 3);
    EXPECT_EQ(yaffs_check_chunk_bit(&b.dev, 2, 9), 1);
    EXPECT_EQ(yaffs_check_chunk_bit(&b.dev, 2, 10), 0);
    // Setting bits in block 2 must leave its neighbour empty.
    EXPECT_EQ(yaffs_still_some_chunks(&b.dev, 1), 0);
    EXPECT_EQ(yaffs_still_some_chunks(&b.dev, 2), 1);
    yaffs_clear_chunk_bit(&b.dev, 2, 9);
    EXPECT_EQ(yaffs_count_chunk_bits(&b.dev, 2), 2);
    yaffs_clear_chunk_bits(&b.dev, 2);
    EXPECT_EQ(yaffs_still_some_chunks(&b.dev, 2), 0);
    EXPECT_EQ(yaffs_get_block_info(&b.dev, 4), &b.blocks[3]);
}

TEST(ChunkBitmapDeathTest, OutOfRangeIsFatal)
{
    // Each statement runs in a child process, so the device here is unchanged between the checks.
    BitmapDev b;
    EXPECT_DEATH(yaffs_get_block_info(&b.dev, 5), "");
    // One past the last chunk, 62. The bit would still fit in the 8-byte stride, so only a check
    // against chunks_per_block can catch it.
    EXPECT_DEATH(yaffs_set_chunk_bit(&b.dev, 2, 63), "");
    EXPECT_DEATH(yaffs_block_bits(&b.dev, 0), "");
}

TEST(Trace, LinesAreGatedByTheMask)
{
    log_reset();
    EXPECT_EQ(yaffs_trace_mask, 0xf0000010u);
    yaffs_trace(YAFFS_TRACE_BAD_BLOCKS, "marked %d", 3);
    yaffs_trace(YAFFS_TRACE_MTD, "hidden");
    std::vector<printk_record> recs = log_records();
    // The masked line must leave no record at all, not even an empty one.
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_STREQ(recs[0].text, "yaffs: marked 3\n");
    EXPECT_EQ(recs[0].level, 7);

    // Made before the parameter is set, so that it puts the default mask back when the test ends.
    const TraceMaskRestore restore;
    // The parameter replaces the whole mask instead of adding to it, so MTD lines appear and error
    // lines stop.
    ASSERT_EQ(param_set_by_name("yaffs.yaffs_trace_mask", "0x4000"), 0);
    yaffs_trace(YAFFS_TRACE_MTD, "shown");
    yaffs_trace(YAFFS_TRACE_ERROR, "now hidden");
    EXPECT_TRUE(log_contains("yaffs: shown\n"));
    EXPECT_FALSE(log_contains("now hidden"));
}

} // namespace
