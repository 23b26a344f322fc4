// The yaffs2 tagger over simulated flash: the layout chosen by the free OOB bytes, inband tags,
// erased and damaged tags, the driver's ECC result merged into the tags, block query, mark bad.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "flashfs/yaffs_packedtags2.h"
#include "flashfs/yaffs_tagscompat.h"
#include "flashfs/yaffs_tagsmarshall.h"
#include "flashfs/yaffs_trace.h"
#include "platform/kernel/mtd/flash_mtd.h"
#include "tests/flashfs/tags/tags_fixture.h"
#include "tests/support/log_capture.h"

namespace {

// Checks the yaffs2 tagger on a simulated chip with recorded driver calls, and on a bare device
// whose driver returns prepared answers. The chip tests write a record, compare the raw OOB or
// page bytes with one packed directly, and read it back, in some cases after bits were flipped in
// the cells or a fault was added. The tag fields and ecc_result are checked apart, since damaged
// tags can still come with a successful read. The log and the trace mask are shared by all tests,
// so the log is reset just before the calls whose output matters.
const yaffs_ext_tags kTags = data_tags(0x105, 3, 1500, 0x1001);

void expect_tags(const yaffs_ext_tags &got, const yaffs_ext_tags &want)
{
    EXPECT_EQ(got.chunk_used, want.chunk_used);
    EXPECT_EQ(got.obj_id, want.obj_id);
    EXPECT_EQ(got.chunk_id, want.chunk_id);
    EXPECT_EQ(got.n_bytes, want.n_bytes);
    EXPECT_EQ(got.seq_number, want.seq_number);
}

struct Layout {
    const char *name;
    flash_geometry geo;
    bool tags_ecc_off;
    int oob_bytes; // written, and read back
};

std::vector<Layout> layouts()
{
    // The tags themselves take 16 bytes. Hamming protection adds 12, giving 28, which fits in 38
    // free bytes but not in 24; there BCH is used, with 8 bytes that fill the space exactly. With
    // tags ECC off only the 16 plain bytes are written, however much room there is.
    return {
        {"hamming (38 free)", flash_geo_nand_2k(1), false, 28},
        {"bch (24 free)", flash_geo_mlc_4k(4), false, 24},
        {"tags-ecc-off", flash_geo_nand_2k(1), true, 16},
    };
}

TEST(YaffsTagsMarshall, LayoutByFreeOobBytes)
{
    for (const Layout &l : layouts()) {
        SCOPED_TRACE(l.name);
        TagsDev f(l.geo, true);
        // Set after the tagger was installed: the layout is chosen at each call, not once at
        // installation.
        f.dev.param.no_tags_ecc = l.tags_ecc_off;
        std::vector<u8> data(l.geo.page_size, 0x3c), back(l.geo.page_size, 0);

        ASSERT_EQ(f.dev.tagger.write_chunk_tags(&f.dev, 5, data.data(), &kTags), 1);
        ASSERT_EQ(f.write_oob_lens.size(), 1u);
        EXPECT_EQ(f.write_oob_lens[0], l.oob_bytes);
        EXPECT_EQ(f.write_data_lens[0], (int)l.geo.page_size);

        yaffs_packed_tags2 pt;
        // The expected image comes from the same packing function, so this comparison proves the
        // place, the length and the protection chosen, not the encoding itself.
        yaffs_pack_tags2(&f.dev, &pt, &kTags, !l.tags_ecc_off, l.oob_bytes);
        EXPECT_EQ(0, memcmp(f.free_oob(5), &pt, (size_t)l.oob_bytes));
        // Free bytes past the record must stay erased; a record written too long would show up
        // here.
        for (u32 i = (u32)l.oob_bytes; i < l.geo.oob_free[0].length; i++)
            EXPECT_EQ(f.free_oob(5)[i], 0xff) << i;
        EXPECT_EQ(f.cells(5)[0], 0x3c);

        yaffs_ext_tags t;
        memset(&t, 0x77, sizeof(t));
        ASSERT_EQ(f.dev.tagger.read_chunk_tags(&f.dev, 5, back.data(), &t), 1);
        EXPECT_EQ(f.read_oob_lens.back(), l.oob_bytes);
        expect_tags(t, kTags);
        EXPECT_EQ(t.ecc_result, (u32)YAFFS_ECC_RESULT_NO_ERROR);
        EXPECT_EQ(back, data);

        // Erased tags, whatever the protection.
        memset(&t, 0x77, sizeof(t));
        ASSERT_EQ(f.dev.tagger.read_chunk_tags(&f.dev, 6, nullptr, &t), 1);
        EXPECT_TRUE(ext_tags_are_zero_but_ecc(t));
        EXPECT_EQ(t.ecc_result, (u32)YAFFS_ECC_RESULT_NO_ERROR);
    }
}

TEST(YaffsTagsMarshall, NorWritesSixteenPlainBytes)
{
    TagsDev f(flash_geo_nor(1, 65536), true);
    // The test never sets this flag; building the device on NOR flash turned it on, which is why
    // only the 16 plain tag bytes are stored.
    ASSERT_EQ(f.dev.param.no_tags_ecc, 1);
    std::vector<u8> data(1024, 0x5a), back(1024);
    ASSERT_EQ(f.dev.tagger.write_chunk_tags(&f.dev, 70, data.data(), &kTags), 1);
    EXPECT_EQ(f.write_oob_lens.back(), 16);
    yaffs_ext_tags t;
    ASSERT_EQ(f.dev.tagger.read_chunk_tags(&f.dev, 70, back.data(), &t), 1);
    EXPECT_EQ(f.read_oob_lens.back(), 16);
    expect_tags(t, kTags);
    EXPECT_EQ(t.ecc_result, (u32)YAFFS_ECC_RESULT_NO_ERROR);
    EXPECT_EQ(back, data);
}

TEST(YaffsTagsMarshall, DamagedOobTags)
{
    struct Case {
        const char *name;
        flash_geometry geo;
        std::vector<int> bits; // bit numbers within the free OOB bytes
        u32 ecc_result;
        bool intact;
        const char *log;
    };
    // Bit k is bit k % 8 of free byte k / 8, so 77 is bit 5 of byte 9. Bits below 128 hit the
    // tags; 131 and 150 hit bytes 16 and 18, in the BCH part, so damage to the ECC bytes counts as
    // well. Hamming mends one flip and detects two; BCH mends the four flips here and gives up on
    // the six.
    const Case cases[] = {
        {"hamming one bit", flash_geo_nand_2k(1), {77}, YAFFS_ECC_RESULT_FIXED, true, nullptr},
        {"hamming two bits", flash_geo_nand_2k(1), {3, 77}, YAFFS_ECC_RESULT_UNFIXED, false,
         nullptr},
        {"bch four bits", flash_geo_mlc_4k(4), {2, 50, 100, 150}, YAFFS_ECC_RESULT_FIXED, true,
         "yaffs MLC fixed 4\n"},
        {"bch six bits", flash_geo_mlc_4k(4), {2, 21, 50, 100, 131, 150}, YAFFS_ECC_RESULT_UNFIXED,
         false, "yaffs MLC failed to fix "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TagsDev f(c.geo, true);
        std::vector<u8> data(c.geo.page_size, 0x11);
        ASSERT_EQ(f.dev.tagger.write_chunk_tags(&f.dev, 9, data.data(), &kTags), 1);
        for (int k : c.bits)
            f.free_oob(9)[k / 8] ^= (u8)(1u << (k % 8));
        log_reset();
        yaffs_ext_tags t;
        // Uncorrectable tags do not fail the read: the caller must look at ecc_result.
        ASSERT_EQ(f.dev.tagger.read_chunk_tags(&f.dev, 9, nullptr, &t), 1);
        EXPECT_EQ(t.ecc_result, c.ecc_result);
        // Worked out as one flag instead of through expect_tags, because the uncorrectable cases
        // require a mismatch.
        bool intact = t.chunk_used == 1 && t.obj_id == kTags.obj_id &&
                      t.chunk_id == kTags.chunk_id && t.n_bytes == kTags.n_bytes &&
                      t.seq_number == kTags.seq_number;
        EXPECT_EQ(intact, c.intact);
        if (c.log) {
            EXPECT_TRUE(log_contains(c.log)) << log_text();
        }
    }
}

TEST(YaffsTagsMarshall, InbandTagsFillTheChunksLastBytes)
{
    TagsDev f(flash_geo_nand_2k(1), true, true);
    ASSERT_EQ(f.dev.data_bytes_per_chunk, 2032u);
    // An inband write needs a buffer of the full 2048 bytes, although only the first 2032 are
    // data.
    std::vector<u8> chunk(2048, 0x42);
    ASSERT_EQ(f.dev.tagger.write_chunk_tags(&f.dev, 4, chunk.data(), &kTags), 1);
    EXPECT_EQ(f.write_oob_lens.back(), 0);
    EXPECT_EQ(f.write_data_lens.back(), 2048);

    yaffs_packed_tags2_tags_only pt;
    yaffs_pack_tags2_tags_only(&f.dev, &pt, &kTags);
    EXPECT_EQ(0, memcmp(f.cells(4) + 2032, &pt, 16));
    EXPECT_EQ(f.cells(4)[2031], 0x42);
    for (u32 i = 0; i < 64; i++)
        EXPECT_EQ(f.spare(4)[i], 0xff) << i;

    // With the caller's buffer, then without one (a borrowed chunk-sized buffer), then erased.
    std::vector<u8> back(2048);
    yaffs_ext_tags t;
    ASSERT_EQ(f.dev.tagger.read_chunk_tags(&f.dev, 4, back.data(), &t), 1);
    expect_tags(t, kTags);
    // Inband tags have no ECC of their own, so a clean read reports UNKNOWN where the OOB layouts
    // report NO_ERROR.
    EXPECT_EQ(t.ecc_result, (u32)YAFFS_ECC_RESULT_UNKNOWN);
    // The read fills the whole chunk, tags included, so the caller's buffer must hold 2048 bytes
    // and not just data_bytes_per_chunk.
    EXPECT_EQ(0, memcmp(back.data(), f.cells(4), 2048));
    EXPECT_EQ(f.read_oob_lens.back(), 0);

    memset(&t, 0x77, sizeof(t));
    ASSERT_EQ(f.dev.tagger.read_chunk_tags(&f.dev, 4, nullptr, &t), 1);
    expect_tags(t, kTags);
    EXPECT_EQ(f.dev.temp_in_use, 0);
    // The device has no temporary buffers set up yet, so the tagger's request falls back to an
    // allocation, which it must release before returning.
    EXPECT_EQ(f.dev.unmanaged_buffer_allocs, 1);
    EXPECT_EQ(f.dev.unmanaged_buffer_deallocs, 1);

    std::vector<u8> pool(2048);
    // With a buffer in slot 0 the next read borrows that one: the allocation count stays at 1 and
    // the slot is free again afterwards.
    f.dev.temp_buffer[0].buffer = pool.data();
    memset(&t, 0x77, sizeof(t));
    ASSERT_EQ(f.dev.tagger.read_chunk_tags(&f.dev, 5, nullptr, &t), 1);
    EXPECT_TRUE(ext_tags_are_zero_but_ecc(t));
    EXPECT_EQ(t.ecc_result, (u32)YAFFS_ECC_RESULT_UNKNOWN);
    EXPECT_EQ(f.dev.temp_buffer[0].in_use, 0);
    EXPECT_EQ(f.dev.unmanaged_buffer_allocs, 1);
    EXPECT_EQ(f.dev.max_temp, 1);

    // Without a chunk buffer there is no place for the tags: the write fails, nothing is written.
    size_t writes = f.write_oob_lens.size();
    EXPECT_EQ(f.dev.tagger.write_chunk_tags(&f.dev, 6, nullptr, &kTags), 0);
    EXPECT_EQ(f.write_oob_lens.size(), writes);
}

TEST(YaffsTagsMarshall, DriverDataCorrectionReachesTheTags)
{
    struct Case {
        const char *name;
        bool inband;
        u32 bits;
        int result;
        u32 ecc_result;
        u32 n_ecc_fixed;
    };
    // One corrected flip raises n_ecc_fixed by two: the driver counts it, and the tagger counts
    // the FIXED result it gets back. The scripted driver further down counts nothing, so there the
    // same result adds only one. When the data cannot be corrected the read returns 0 and
    // ecc_result keeps the caller's 0x77 fill.
    const Case cases[] = {
        {"oob, one data flip", false, 1, 1, YAFFS_ECC_RESULT_FIXED, 2},
        {"inband, one data flip", true, 1, 1, YAFFS_ECC_RESULT_FIXED, 2},
        {"oob, data beyond the chip's ECC", false, 2, 0, 0x77777777, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TagsDev f(flash_geo_nand_2k(1), true, c.inband);
        std::vector<u8> data(2048, 0x99);
        ASSERT_EQ(f.dev.tagger.write_chunk_tags(&f.dev, 7, data.data(), &kTags), 1);
        // Added after the write, at 2048 * 7 = 14336, the start of page 7's data; the tags in the
        // OOB bytes are not touched.
        flash_fault flt = {FLASH_FAULT_BITFLIP, 2048 * 7, 1, 0, 0, c.bits, 0, 0};
        ASSERT_GE(flash_fault_add(f.chip, &flt), 0);
        yaffs_ext_tags t;
        memset(&t, 0x77, sizeof(t));
        std::vector<u8> back(2048);
        EXPECT_EQ(f.dev.tagger.read_chunk_tags(&f.dev, 7, back.data(), &t), c.result);
        EXPECT_EQ(t.ecc_result, c.ecc_result);
        EXPECT_EQ(f.dev.n_ecc_fixed, c.n_ecc_fixed);
    }
}

// A driver that answers reads with a prepared OOB image and ECC result.
struct ScriptedRead {
    int result;
    yaffs_ecc_result ecc;
    u8 oob[28];
};
ScriptedRead *scripted;

// Reached through a plain function slot, so it takes its answer from the shared pointer, which
// must be set before the read. oob_len must not exceed the 28 prepared bytes.
int scripted_read(yaffs_dev *, int, u8 *, int, u8 *oob, int oob_len, yaffs_ecc_result *ecc)
{
    if (oob)
        memcpy(oob, scripted->oob, (size_t)oob_len);
    *ecc = scripted->ecc;
    return scripted->result;
}

TEST(YaffsTagsMarshall, MergeOfTheDriversEccResult)
{
    struct Case {
        const char *name;
        yaffs_ecc_result driver;
        int flipped_tag_bits;
        int result;
        u32 ecc_result;
        u32 n_fixed, n_unfixed;
    };
    // The worse of the two results ends up in ecc_result. The counters follow the driver's result
    // alone: repairing the tags adds nothing to n_fixed, and unfixed tags neither raise n_unfixed
    // nor fail the read. In the last case the driver call itself returns 1, so it is the tagger
    // that turns UNFIXED into a failed read, with ecc_result still filled in.
    const Case cases[] = {
        {"unknown, clean tags", YAFFS_ECC_RESULT_UNKNOWN, 0, 1, YAFFS_ECC_RESULT_NO_ERROR, 0, 0},
        {"clean, clean tags", YAFFS_ECC_RESULT_NO_ERROR, 0, 1, YAFFS_ECC_RESULT_NO_ERROR, 0, 0},
        {"fixed, clean tags", YAFFS_ECC_RESULT_FIXED, 0, 1, YAFFS_ECC_RESULT_FIXED, 1, 0},
        {"fixed, fixed tags", YAFFS_ECC_RESULT_FIXED, 1, 1, YAFFS_ECC_RESULT_FIXED, 1, 0},
        {"fixed, unfixed tags", YAFFS_ECC_RESULT_FIXED, 2, 1, YAFFS_ECC_RESULT_UNFIXED, 1, 0},
        {"unfixed, clean tags", YAFFS_ECC_RESULT_UNFIXED, 0, 0, YAFFS_ECC_RESULT_UNFIXED, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        yaffs_dev dev = {};
        mtd_info mtd = {};
        // 38 free bytes select the 28-byte Hamming layout, which just fills the scripted OOB
        // image.
        mtd.oobavail = 38;
        dev.driver_context = &mtd;
        dev.param.total_bytes_per_chunk = 2048;
        dev.param.is_yaffs2 = 1;
        dev.drv.read_chunk = scripted_read;
        yaffs_tags_marshall_install(&dev);

        ScriptedRead s = {1, c.driver, {}};
        scripted = &s;
        yaffs_pack_tags2(&dev, (yaffs_packed_tags2 *)s.oob, &kTags, 1, 38);
        // Flips bit 4 of byte 4, then of byte 7. One flip can be corrected, two can only be
        // detected.
        for (int i = 0; i < c.flipped_tag_bits; i++)
            s.oob[4 + 3 * i] ^= 0x10;

        yaffs_ext_tags t;
        EXPECT_EQ(dev.tagger.read_chunk_tags(&dev, 1, nullptr, &t), c.result);
        EXPECT_EQ(t.ecc_result, c.ecc_result);
        EXPECT_EQ(dev.n_ecc_fixed, c.n_fixed);
        EXPECT_EQ(dev.n_ecc_unfixed, c.n_unfixed);
    }
}

TEST(YaffsTagsMarshall, QueryBlock)
{
    // The messages checked below are logged only while this trace bit is set.
    yaffs_trace_mask |= YAFFS_TRACE_MTD;
    for (bool inband : {false, true}) {
        SCOPED_TRACE(inband ? "inband" : "oob");
        TagsDev f(flash_geo_nand_2k(1), true, inband);
        yaffs_block_state state;
        u32 seq = 99;

        log_reset();
        f.dev.tagger.query_block(&f.dev, 2, &state, &seq);
        EXPECT_EQ(state, YAFFS_BLOCK_STATE_EMPTY);
        EXPECT_EQ(seq, 0u);
        EXPECT_TRUE(log_contains("yaffs: yaffs_tags_marshall_query_block 2\n"));
        EXPECT_TRUE(log_contains("yaffs: block query returns  seq 0 state 3\n"));

        std::vector<u8> data(2048, 0);
        yaffs_ext_tags t = data_tags(0x105, 1, 10, 0x1005);
        // Block 2 starts at chunk 2 * 64 = 128. The query takes the block's sequence number from
        // the tags found there: 0x1005, logged as 4101.
        ASSERT_EQ(f.dev.tagger.write_chunk_tags(&f.dev, 2 * 64, data.data(), &t), 1);
        log_reset();
        f.dev.tagger.query_block(&f.dev, 2, &state, &seq);
        EXPECT_EQ(state, YAFFS_BLOCK_STATE_NEEDS_SCAN);
        EXPECT_EQ(seq, 0x1005u);
        EXPECT_TRUE(log_contains("yaffs: block query returns  seq 4101 state 2\n"));
        // An inband query has to read a whole chunk to reach the tags, so it borrows a buffer that
        // must be given back.
        EXPECT_EQ(f.dev.temp_in_use, 0);

        EXPECT_EQ(f.dev.tagger.mark_bad(&f.dev, 2), 1);
        EXPECT_TRUE(flash_block_is_bad(f.chip, 2));
        log_reset();
        f.dev.tagger.query_block(&f.dev, 2, &state, &seq);
        EXPECT_EQ(state, YAFFS_BLOCK_STATE_DEAD);
        // The chunk's tags still hold 0x1005, but a bad block reports 0, and the earlier value in
        // seq must be overwritten.
        EXPECT_EQ(seq, 0u);
        EXPECT_TRUE(log_contains("yaffs: block is bad\n"));
        EXPECT_TRUE(log_contains("yaffs: block query returns  seq 0 state 9\n"));
    }
}

TEST(YaffsTagsMarshall, TraceOfWritesAndReads)
{
    yaffs_trace_mask |= YAFFS_TRACE_MTD;
    TagsDev f(flash_geo_nand_2k(1), true);
    std::vector<u8> data(2048, 0);
    log_reset();
    f.dev.tagger.write_chunk_tags(&f.dev, 12, data.data(), &kTags);
    yaffs_ext_tags t;
    f.dev.tagger.read_chunk_tags(&f.dev, 12, nullptr, &t);
    EXPECT_TRUE(log_contains("yaffs: yaffs_tags_marshall_write chunk 12 data ")) << log_text();
    EXPECT_TRUE(log_contains("yaffs: yaffs_tags_marshall_read chunk 12 data "));
    // Logged once when the write packs the tags and once when the read unpacks them. The numbers
    // are kTags in decimal: 0x105 is 261 and 0x1001 is 4097.
    EXPECT_EQ(log_count("yaffs: packed tags obj 261 chunk 3 byte 1500 seq 4097\n"), 2);
}

// Never called; only its address matters, to show that a slot already filled is kept.
int own_write(yaffs_dev *, int, const u8 *, const yaffs_ext_tags *)
{
    return 1;
}

TEST(YaffsTaggers, InstallFillsOnlyEmptySlotsOfItsMode)
{
    yaffs_dev dev = {};
    dev.param.is_yaffs2 = 1;
    dev.tagger.write_chunk_tags = own_write;
    // Does nothing on a yaffs2 device. It runs first on purpose: had it filled the empty slots,
    // the yaffs2 installer would leave them alone and the checks below would fail. The mode flag
    // must therefore be set before either installer runs.
    yaffs_tags_compat_install(&dev);
    EXPECT_EQ(dev.tagger.read_chunk_tags, nullptr);
    yaffs_tags_marshall_install(&dev);
    EXPECT_EQ(dev.tagger.write_chunk_tags, own_write);
    EXPECT_EQ(dev.tagger.read_chunk_tags, yaffs_tags_marshall_read);
    EXPECT_EQ(dev.tagger.query_block, yaffs_tags_marshall_query_block);
    EXPECT_EQ(dev.tagger.mark_bad, yaffs_tags_marshall_mark_bad);

    // The same check for yaffs1: is_yaffs2 is 0, so now the yaffs2 installer must leave the slots
    // empty.
    yaffs_dev old = {};
    yaffs_tags_marshall_install(&old);
    EXPECT_EQ(old.tagger.read_chunk_tags, nullptr);
    yaffs_tags_compat_install(&old);
    EXPECT_EQ(old.tagger.write_chunk_tags, yaffs_tags_compat_wr);
    EXPECT_EQ(old.tagger.read_chunk_tags, yaffs_tags_compat_rd);
    EXPECT_EQ(old.tagger.query_block, yaffs_tags_compat_query_block);
    EXPECT_EQ(old.tagger.mark_bad, yaffs_tags_compat_mark_bad);
}

} // namespace
