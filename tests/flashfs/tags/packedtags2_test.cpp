// Packed tags: the 16 bytes with and without an object header's extra information, the Hamming
// and BCH layouts byte by byte, and unpacking of erased, clean and damaged tags.
#include <gtest/gtest.h>

#include <cstring>

#include "flashfs/yaffs_bch.h"
#include "flashfs/yaffs_packedtags2.h"
#include "flashfs/yaffs_trace.h"
#include "tests/flashfs/tags/tags_fixture.h"
#include "tests/support/log_capture.h"

namespace {

// Builds tags, packs them and compares the raw bytes, then unpacks clean, erased or damaged
// records and compares the fields and the log. The tags-only calls deal with the 16 bytes alone;
// the yaffs_packed_tags2 calls put parity behind them, and the size that packing returns is the
// read size that unpacking needs to pick the same layout. Header cases start from this helper with
// chunk id 0, and its size is signed and 64 bits wide so that a case can pass 0x80000000 or -1.
// The device pointer is null in all pack and unpack calls.
yaffs_ext_tags header_tags(u32 type, u32 parent, s64 size, u32 equiv)
{
    yaffs_ext_tags t = data_tags(0x105, 0, 0, 0x1001);
    t.extra_available = 1;
    t.extra_obj_type = type;
    t.extra_parent_id = parent;
    t.extra_file_size = size;
    t.extra_equiv_id = equiv;
    return t;
}

TEST(YaffsPackedTags2, WordsOfTheSixteenBytes)
{
    yaffs_ext_tags shrink = header_tags(YAFFS_OBJECT_TYPE_FILE, 1, 0x1234, 0);
    shrink.extra_is_shrink = 1;
    yaffs_ext_tags shadow = header_tags(YAFFS_OBJECT_TYPE_DIRECTORY, 0x3ffff, 77, 0);
    shadow.extra_shadows = 1;
    yaffs_ext_tags typed_id = header_tags(YAFFS_OBJECT_TYPE_SYMLINK, 2, 0, 0);
    typed_id.obj_id = 0xf0000105; // the type's bits are replaced, not merged
    yaffs_ext_tags no_extra = header_tags(YAFFS_OBJECT_TYPE_FILE, 9, 10, 0);
    // Type, parent 9 and size 10 stay filled in, so this case shows that the flag alone keeps them
    // out of the packed words.
    no_extra.extra_available = 0;
    no_extra.n_bytes = 0;

    struct Case {
        const char *name;
        yaffs_ext_tags t;
        // Four little-endian words: sequence number, object id, chunk id and byte count. With
        // extra information the type goes into the top four bits of the object id, and the chunk
        // word becomes 0x80000000 plus the parent, plus 0x40000000 for shrink and 0x20000000 for
        // shadows. The last word then holds a file's size or a hard link's target id. A shrink
        // header with parent 1 thus has the chunk word 0xc0000001, stored as 01 00 00 c0.
        u8 bytes[16];
    };
    // 0x7fffffff is the largest file size that still travels as extra information. From 0x80000000
    // on, and for -1, the header is packed plain: no type bits, and zero chunk and byte words. The
    // sizes 0x5555 and 77 given to the hard link and the directory must not show up, since only
    // files pack a size. For the replaced type bits, 0xf0000105 has to become 0x20000105; merging
    // would leave 0xf0000105.
    const Case cases[] = {
        {"data chunk", data_tags(0x105, 3, 2048, 0x1001),
         {0x01, 0x10, 0, 0, 0x05, 0x01, 0, 0, 0x03, 0, 0, 0, 0x00, 0x08, 0, 0}},
        {"file of 0x7fffffff bytes", header_tags(YAFFS_OBJECT_TYPE_FILE, 1, 0x7fffffff, 0),
         {0x01, 0x10, 0, 0, 0x05, 0x01, 0, 0x10, 0x01, 0, 0, 0x80, 0xff, 0xff, 0xff, 0x7f}},
        {"file of 0x80000000 bytes", header_tags(YAFFS_OBJECT_TYPE_FILE, 1, 0x80000000ll, 0),
         {0x01, 0x10, 0, 0, 0x05, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"negative size counts as huge", header_tags(YAFFS_OBJECT_TYPE_FILE, 1, -1, 0),
         {0x01, 0x10, 0, 0, 0x05, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"hard link", header_tags(YAFFS_OBJECT_TYPE_HARDLINK, 3, 0x5555, 0x222),
         {0x01, 0x10, 0, 0, 0x05, 0x01, 0, 0x40, 0x03, 0, 0, 0x80, 0x22, 0x02, 0, 0}},
        {"shrink header", shrink,
         {0x01, 0x10, 0, 0, 0x05, 0x01, 0, 0x10, 0x01, 0, 0, 0xc0, 0x34, 0x12, 0, 0}},
        {"directory that shadows", shadow,
         {0x01, 0x10, 0, 0, 0x05, 0x01, 0, 0x30, 0xff, 0xff, 0x03, 0xa0, 0, 0, 0, 0}},
        {"type bits replaced", typed_id,
         {0x01, 0x10, 0, 0, 0x05, 0x01, 0, 0x20, 0x02, 0, 0, 0x80, 0, 0, 0, 0}},
        {"header without extra", no_extra,
         {0x01, 0x10, 0, 0, 0x05, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        yaffs_packed_tags2_tags_only pt;
        yaffs_pack_tags2_tags_only(nullptr, &pt, &c.t);
        EXPECT_EQ(0, memcmp(&pt, c.bytes, 16));
    }
}

TEST(YaffsPackedTags2, UnpackingRecoversTheExtraInformation)
{
    struct Case {
        const char *name;
        yaffs_ext_tags t;
    };
    yaffs_ext_tags shrink = header_tags(YAFFS_OBJECT_TYPE_FILE, 1, 0x7fffffff, 0);
    shrink.extra_is_shrink = 1;
    shrink.extra_shadows = 1;
    // File size and link target share one packed word, so each case sets at most one of them and
    // expects the other back as zero. The file case sets both flags at once, giving the chunk word
    // 0xe0000001.
    const Case cases[] = {
        {"file", shrink},
        {"hard link", header_tags(YAFFS_OBJECT_TYPE_HARDLINK, 3, 0, 0x222)},
        {"directory", header_tags(YAFFS_OBJECT_TYPE_DIRECTORY, 0x3ffff, 0, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        yaffs_packed_tags2_tags_only pt;
        yaffs_pack_tags2_tags_only(nullptr, &pt, &c.t);
        yaffs_ext_tags back;
        // A nonzero fill, so that a field which unpacking leaves unset cannot pass for a zero.
        memset(&back, 0x77, sizeof(back));
        yaffs_unpack_tags2_tags_only(nullptr, &back, &pt);
        EXPECT_EQ(back.chunk_used, 1u);
        EXPECT_EQ(back.obj_id, 0x105u);
        // The packed chunk word holds flags and parent and the last word a size or link target;
        // neither may leak into the chunk id or byte count of a header.
        EXPECT_EQ(back.chunk_id, 0u);
        EXPECT_EQ(back.n_bytes, 0u);
        EXPECT_EQ(back.seq_number, 0x1001u);
        EXPECT_EQ(back.extra_available, 1u);
        EXPECT_EQ(back.extra_obj_type, c.t.extra_obj_type);
        EXPECT_EQ(back.extra_parent_id, c.t.extra_parent_id);
        EXPECT_EQ(back.extra_is_shrink, c.t.extra_is_shrink);
        EXPECT_EQ(back.extra_shadows, c.t.extra_shadows);
        EXPECT_EQ(back.extra_file_size, c.t.extra_file_size);
        EXPECT_EQ(back.extra_equiv_id, c.t.extra_equiv_id);
        EXPECT_EQ(back.ecc_result, 0u);
        EXPECT_EQ(back.block_bad | back.is_deleted | back.serial_number, 0u);
    }
}

TEST(YaffsPackedTags2, ProtectedLayouts)
{
    const yaffs_ext_tags t = data_tags(0x105, 3, 2048, 0x1001);
    const u8 packed[16] = {0x01, 0x10, 0, 0, 0x05, 0x01, 0, 0, 0x03, 0, 0, 0, 0x00, 0x08, 0, 0};
    yaffs_ecc_other ham;
    yaffs_ecc_calc_other(packed, 16, &ham);
    u8 bch[4];
    yaffs_mlc_tags_ecc_calc(packed, bch);

    struct Case {
        const char *name;
        // With ECC off the size is 16 whatever the room. With ECC on, 28 or more free bytes select
        // the Hamming layout of 28, and less room selects BCH, which takes up all the bytes
        // available.
        int tags_ecc, oob_avail, size;
    };
    const Case cases[] = {
        {"plain", 0, 38, 16},   {"plain on small OOB", 0, 24, 16}, {"hamming", 1, 28, 28},
        {"hamming, 38 free", 1, 38, 28}, {"bch 27", 1, 27, 27},     {"bch 24", 1, 24, 24},
        {"bch 22", 1, 22, 22},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        yaffs_packed_tags2 pt;
        // Zeros beforehand, so that the 0xff filler checked below must come from packing,
        // including bytes beyond the returned size.
        memset(&pt, 0x00, sizeof(pt));
        ASSERT_EQ(yaffs_pack_tags2(nullptr, &pt, &t, c.tags_ecc, c.oob_avail), c.size);
        const u8 *b = (const u8 *)&pt;
        EXPECT_EQ(0, memcmp(b, packed, 16));
        if (c.size == 28) {
            EXPECT_EQ(b[16], ham.col_parity);
            // The three bytes between the column parity and the line parities are filler; their
            // AND is 0xff only if each of them is.
            EXPECT_EQ(b[17] & b[18] & b[19], 0xff);
            const u8 line[8] = {(u8)ham.line_parity,       (u8)(ham.line_parity >> 8),
                                (u8)(ham.line_parity >> 16), (u8)(ham.line_parity >> 24),
                                (u8)ham.line_parity_prime, (u8)(ham.line_parity_prime >> 8),
                                (u8)(ham.line_parity_prime >> 16),
                                (u8)(ham.line_parity_prime >> 24)};
            EXPECT_EQ(0, memcmp(b + 20, line, 8));
        } else if (c.tags_ecc) {
            // BCH layout: parity in bytes 16-19, then 0xff, the marker 0x55 in byte 21, and 0xff
            // up to byte 27.
            EXPECT_EQ(0, memcmp(b + 16, bch, 4));
            EXPECT_EQ(b[20], 0xff);
            EXPECT_EQ(b[21], 0x55);
            for (int i = 22; i < 28; i++)
                EXPECT_EQ(b[i], 0xff) << i;
        } else {
            for (int i = 16; i < 28; i++)
                EXPECT_EQ(b[i], 0xff) << i;
        }
    }
}

TEST(YaffsPackedTags2, ErasedTagsReadAsUnused)
{
    struct Case {
        const char *name;
        int tags_ecc, n_read;
        u8 ecc_fill;
    };
    const Case cases[] = {
        {"ecc off", 0, 16, 0xff}, {"hamming", 1, 28, 0xff}, {"bch", 1, 24, 0xff},
        {"hamming, junk code", 1, 28, 0x3c}, {"bch, junk code", 1, 22, 0x00},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        yaffs_packed_tags2 pt;
        // The order matters: this fills the whole record, parity included, and the next line then
        // puts the tags themselves back to erased.
        memset(&pt, c.ecc_fill, sizeof(pt));
        memset(&pt.t, 0xff, sizeof(pt.t));
        yaffs_ext_tags t;
        memset(&t, 0x77, sizeof(t));
        log_reset();
        yaffs_unpack_tags2(nullptr, &t, &pt, c.tags_ecc, c.n_read);
        EXPECT_TRUE(ext_tags_are_zero_but_ecc(t));
        // Junk parity behind erased tags counts as no error, so the tags must be recognised as
        // erased before any parity is judged.
        EXPECT_EQ(t.ecc_result, (u32)YAFFS_ECC_RESULT_NO_ERROR);
        EXPECT_FALSE(log_contains("yaffs MLC"));
    }
}

// Packs, flips the given bits of the packed record, unpacks.
yaffs_ext_tags damaged(const yaffs_ext_tags &t, int oob, std::initializer_list<int> bits)
{
    yaffs_packed_tags2 pt;
    int n = yaffs_pack_tags2(nullptr, &pt, &t, 1, oob);
    u8 *b = (u8 *)&pt;
    // Bits count from the low end of each byte: 37 is bit 5 of byte 4 and turns object id 0x105
    // into 0x125.
    for (int k : bits)
        b[k / 8] ^= (u8)(1u << (k % 8));
    yaffs_ext_tags out;
    // Passing on the packed size makes unpacking choose the layout that packing used: 28 for
    // Hamming, less for BCH.
    yaffs_unpack_tags2(nullptr, &out, &pt, 1, n);
    return out;
}

TEST(YaffsPackedTags2, DamagedTagsAreMendedOrReported)
{
    const yaffs_ext_tags t = data_tags(0x105, 3, 2048, 0x1001);
    struct Case {
        const char *name;
        int oob;
        std::initializer_list<int> bits;
        u32 ecc_result;
        bool intact;
    };
    // Damage in filler or marker bytes lies outside both codes and must read as no error. Bit 16 *
    // 8 + 5 is the highest of the six column parity bits. The four-bit BCH case is the most that
    // code can mend, and it reaches from the first bit of the tags to the last parity bit, 159.
    const Case cases[] = {
        {"hamming clean", 28, {}, YAFFS_ECC_RESULT_NO_ERROR, true},
        {"hamming one tag bit", 28, {37}, YAFFS_ECC_RESULT_FIXED, true},
        {"hamming line parity bit", 28, {20 * 8 + 3}, YAFFS_ECC_RESULT_FIXED, true},
        {"hamming column bit", 28, {16 * 8 + 5}, YAFFS_ECC_RESULT_FIXED, true},
        {"hamming two tag bits", 28, {37, 90}, YAFFS_ECC_RESULT_UNFIXED, false},
        {"hamming unused bytes", 28, {17 * 8, 18 * 8 + 1, 19 * 8 + 7}, YAFFS_ECC_RESULT_NO_ERROR,
         true},
        {"bch clean", 24, {}, YAFFS_ECC_RESULT_NO_ERROR, true},
        {"bch four bits", 24, {0, 45, 127, 159}, YAFFS_ECC_RESULT_FIXED, true},
        {"bch parity bits", 24, {128, 140}, YAFFS_ECC_RESULT_FIXED, true},
        {"bch marker and unused", 24, {20 * 8, 21 * 8, 22 * 8 + 2}, YAFFS_ECC_RESULT_NO_ERROR,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        yaffs_ext_tags out = damaged(t, c.oob, c.bits);
        EXPECT_EQ(out.ecc_result, c.ecc_result);
        bool intact = out.chunk_used == 1 && out.obj_id == t.obj_id && out.chunk_id == t.chunk_id &&
                      out.n_bytes == t.n_bytes && out.seq_number == t.seq_number;
        EXPECT_EQ(intact, c.intact);
    }
}

TEST(YaffsPackedTags2, ManyBchErrorsAreUsuallyUnfixed)
{
    const yaffs_ext_tags t = data_tags(0x105, 3, 2048, 0x1001);
    log_reset();
    // Six flips exceed the four that the code can mend. Such a word may also land within four bits
    // of another codeword and be "mended" into it, so the positions are fixed to a set that the
    // decoder refuses.
    yaffs_ext_tags out = damaged(t, 24, {1, 20, 33, 70, 101, 130});
    EXPECT_EQ(out.ecc_result, YAFFS_ECC_RESULT_UNFIXED);
    EXPECT_TRUE(log_contains("yaffs MLC failed to fix ")) << log_text();
}

TEST(YaffsPackedTags2, ReadTooShortForTheParityIsNotChecked)
{
    // Fewer than 20 bytes cannot hold the BCH parity: the bytes past the read must not be decoded.
    const yaffs_ext_tags t = data_tags(0x105, 3, 2048, 0x1001);
    yaffs_packed_tags2 pt;
    ASSERT_EQ(yaffs_pack_tags2(nullptr, &pt, &t, 1, 18), 18);
    // Only two of the four parity bytes fit into 18. The rest is overwritten to stand for bytes
    // that were never read.
    memset((u8 *)&pt + 18, 0xff, sizeof(pt) - 18);
    log_reset();
    yaffs_ext_tags out;
    yaffs_unpack_tags2(nullptr, &out, &pt, 1, 18);
    // Unknown is neither clean nor unfixed: the tags are still unpacked, but nothing vouches for
    // them.
    EXPECT_EQ(out.ecc_result, (u32)YAFFS_ECC_RESULT_UNKNOWN);
    EXPECT_EQ(out.obj_id, 0x105u);
    EXPECT_FALSE(log_contains("yaffs MLC"));
}

TEST(YaffsPackedTags2, TraceLines)
{
    // The mask is global, so tracing works with the null device used here; the bit has to be set
    // before packing.
    yaffs_trace_mask |= YAFFS_TRACE_MTD;
    log_reset();
    yaffs_ext_tags t = data_tags(0x105, 3, 2048, 0x1001);
    yaffs_packed_tags2_tags_only pt;
    yaffs_pack_tags2_tags_only(nullptr, &pt, &t);
    // One pack call logs both the packed words and the tags they came from, in decimal: 0x105 is
    // 261 and 0x1001 is 4097. The text is matched literally, down to the missing space in
    // "chunk3".
    EXPECT_TRUE(log_contains("yaffs: packed tags obj 261 chunk 3 byte 2048 seq 4097\n"));
    EXPECT_TRUE(log_contains("yaffs: ext.tags eccres 0 blkbad 0 chused 1 obj 261 chunk3 byte 2048 "
                             "del 0 ser 0 seq 4097\n"));
}

} // namespace
