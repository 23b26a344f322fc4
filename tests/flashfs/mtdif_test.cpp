// The file system's MTD drivers over simulated chips: NAND OOB placement, ECC results, erase and
// bad-block addressing; the NOR chunk layout with its retries; the driver install.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "flashfs/yaffs_mtdif.h"
#include "flashfs/yaffs_trace.h"
#include "tests/flashfs/trace_fixture.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/mtd/flash_mtd.h"
#include "tests/support/log_capture.h"

namespace {

// A simulated chip, the MTD device on top of it and a yaffs device with the drivers installed, all
// made from one geometry. A test can call the driver functions directly and then look at the
// chip's cells.
struct FlashDev {
    flash_chip *chip;
    mtd_info *mtd;
    yaffs_dev dev = {};
    explicit FlashDev(const flash_geometry &g)
    {
        chip = flash_chip_create(&g);
        mtd = flash_mtd_create(chip, "test");
        // The context and the geometry have to be in place before the install, which works from
        // the MTD device and on NOR replaces the two geometry values.
        dev.driver_context = mtd;
        dev.param.total_bytes_per_chunk = g.page_size;
        dev.param.chunks_per_block = g.pages_per_block;
        yaffs_mtd_drv_install(&dev);
    }
    ~FlashDev()
    {
        // The MTD device stands on the chip, so it goes first.
        flash_mtd_destroy(mtd);
        flash_chip_destroy(chip);
    }
    // Arms a fault at a byte address, not a chunk number. `count` is how many times it strikes,
    // and 0 means that it never stops. `len` is the length at which a short transfer ends.
    void fault(flash_fault_kind kind, u64 addr, u32 count, u32 bits = 0, u32 ops = 0, u32 len = 0)
    {
        // The struct's order differs from that of the parameters. A failed assertion leaves only
        // this helper, not the test that called it.
        flash_fault f = {kind, addr, count, ops, 0, bits, 0, len};
        ASSERT_GE(flash_fault_add(chip, &f), 0);
    }
};

TEST(YaffsNand, OobPlacedForSmallSpareAutoOtherwise)
{
    struct Case {
        const char *name;
        flash_geometry g;
        u32 spare_offset;
    };
    // The tags start at page size + spare_offset: at byte 512 on the small chip, and at 2048 + 2 =
    // 2050 on the large one, where automatic placement skips the first two spare bytes.
    const Case cases[] = {
        {"512+16 placed", flash_geo_nand_512(1), 0},
        {"2048+64 automatic", flash_geo_nand_2k(1), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FlashDev f(c.g);
        std::vector<u8> data(c.g.page_size, 0x3c);
        u8 tags[16];
        // The values 0x80 to 0x8f all differ, so tags shifted by even one byte fail the
        // comparison.
        for (int i = 0; i < 16; i++)
            tags[i] = (u8)(0x80 + i);
        ASSERT_EQ(yaffs_mtd_write(&f.dev, 3, data.data(), (int)data.size(), tags, 16), 1);
        const u8 *cells = flash_page_cells(f.chip, 3);
        EXPECT_EQ(cells[0], 0x3c);
        EXPECT_EQ(0, memcmp(cells + c.g.page_size + c.spare_offset, tags, 16));

        u8 back[16] = {};
        enum yaffs_ecc_result ecc = YAFFS_ECC_RESULT_UNKNOWN;
        // The length 2048 is more than a whole 512-byte page, but without a buffer it has no
        // effect. The ECC result starts as unknown, so the check below proves that it was stored.
        ASSERT_EQ(yaffs_mtd_read(&f.dev, 3, nullptr, 2048, back, 16, &ecc), 1);
        EXPECT_EQ(0, memcmp(back, tags, 16));
        EXPECT_EQ(ecc, YAFFS_ECC_RESULT_NO_ERROR);
        EXPECT_EQ(f.chip->counters.oob_reads, 1u); // no data buffer: no data read
    }
}

TEST(YaffsNand, ReadEccResults)
{
    struct Case {
        const char *name;
        flash_fault_kind kind;
        u32 bits;
        int result;
        yaffs_ecc_result ecc;
        u32 fixed, unfixed;
        const char *trace;
    };
    // One flipped bit is repaired: the read succeeds and only the fixed counter moves. Two flipped
    // bits, and likewise a plain read error, fail the read and count as unfixed.
    const Case cases[] = {
        {"clean", FLASH_FAULT_BITFLIP, 0, 1, YAFFS_ECC_RESULT_NO_ERROR, 0, 0, nullptr},
        {"corrected", FLASH_FAULT_BITFLIP, 1, 1, YAFFS_ECC_RESULT_FIXED, 1, 0, nullptr},
        {"uncorrectable", FLASH_FAULT_BITFLIP, 2, 0, YAFFS_ECC_RESULT_UNFIXED, 0, 1,
         "yaffs: read_oob failed, chunk 5, mtd error -77\n"},
        {"read error", FLASH_FAULT_READ_ERROR, 0, 0, YAFFS_ECC_RESULT_UNFIXED, 0, 1,
         "yaffs: read_oob failed, chunk 5, mtd error -5\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log_reset();
        FlashDev f(flash_geo_nand_2k(1));
        // Faults take byte addresses, so chunk 5 is 5 * 2048 = 10240. The fault strikes once,
        // which is enough because the counters are checked after a single read.
        f.fault(c.kind, 5 * 2048, 1, c.bits);
        std::vector<u8> data(2048);
        u8 oob[16];
        yaffs_ecc_result ecc = YAFFS_ECC_RESULT_UNKNOWN;
        EXPECT_EQ(yaffs_mtd_read(&f.dev, 5, data.data(), 2048, oob, 16, &ecc), c.result);
        EXPECT_EQ(ecc, c.ecc);
        EXPECT_EQ(f.dev.n_ecc_fixed, c.fixed);
        EXPECT_EQ(f.dev.n_ecc_unfixed, c.unfixed);
        if (c.trace) {
            EXPECT_TRUE(log_contains(c.trace)) << log_text();
        }
    }
    // Without a place for it the ECC result is not stored, and nothing breaks.
    FlashDev f(flash_geo_nand_2k(1));
    std::vector<u8> data(2048);
    EXPECT_EQ(yaffs_mtd_read(&f.dev, 1, data.data(), 2048, nullptr, 0, nullptr), 1);
}

TEST(YaffsNand, WriteFailureAndTraces)
{
    log_reset();
    FlashDev f(flash_geo_nand_2k(1));
    f.fault(FLASH_FAULT_PROGRAM_FAIL, 7 * 2048, 1);
    std::vector<u8> data(2048, 0);
    // The fault strikes only once and the write still fails, so the NAND driver does not try again
    // as the NOR driver does.
    EXPECT_EQ(yaffs_mtd_write(&f.dev, 7, data.data(), 2048, nullptr, 0), 0);
    EXPECT_TRUE(log_contains("yaffs: write_oob failed, chunk 7, mtd error -5\n"));
    EXPECT_FALSE(log_contains("yaffs_mtd_write(")); // "mtd" is off by default

    const TraceMaskRestore restore; // later tests expect the default mask
    yaffs_trace_mask |= YAFFS_TRACE_MTD;
    // A buffer without length counts as no data: only the OOB bytes are written.
    u8 tags[4] = {1, 2, 3, 4};
    EXPECT_EQ(yaffs_mtd_write(&f.dev, 8, data.data(), 0, tags, 4), 1);
    // The first data cell is still erased, while the first tag byte sits at the automatic offset 2
    // of the spare area.
    EXPECT_EQ(flash_page_cells(f.chip, 8)[0], 0xff);
    EXPECT_EQ(flash_page_cells(f.chip, 8)[2048 + 2], 1);
    // The failed write above ran before the trace bit was set, so just this one call is logged.
    EXPECT_EQ(log_count("yaffs: yaffs_mtd_write("), 1);
    EXPECT_TRUE(log_contains(", 8, ")) << log_text();
    EXPECT_TRUE(log_contains(", 0, ")) << log_text();
    EXPECT_TRUE(log_contains(", 4)\n\n")) << log_text();
}

TEST(YaffsNand, EraseAndBadBlocksUseTheFileSystemBlock)
{
    log_reset();
    FlashDev f(flash_geo_nand_2k(1));
    std::vector<u8> data(2048, 0);
    size_t n;
    // Block 2 has 64 pages, 128 to 191. Its first and last page and the neighbour on either side
    // are programmed, so an erase that is shifted or too long shows up.
    for (u32 page : {127u, 128u, 191u, 192u})
        ASSERT_EQ(mtd_write(f.mtd, (loff_t)page * 2048, 2048, &n, data.data()), 0);
    const TraceMaskRestore restore; // later tests expect the default mask
    yaffs_trace_mask |= YAFFS_TRACE_MTD;
    EXPECT_EQ(yaffs_mtd_erase(&f.dev, 2), 1);
    EXPECT_EQ(flash_page_cells(f.chip, 127)[0], 0x00);
    EXPECT_EQ(flash_page_cells(f.chip, 128)[0], 0xff);
    EXPECT_EQ(flash_page_cells(f.chip, 191)[0], 0xff);
    EXPECT_EQ(flash_page_cells(f.chip, 192)[0], 0x00);
    // The logged length is the whole block: 64 * 2048 = 131072 bytes.
    EXPECT_TRUE(log_contains(", 2, 131072) = 0\n\n")) << log_text();

    flash_chip_set_factory_bad(f.chip, 4);
    // The result says whether the block is good: 0 for a bad block, 1 for a usable one. The 1 MiB
    // chip has eight 128 KiB blocks, 0 to 7, so 8 is the first number past the end.
    EXPECT_EQ(yaffs_mtd_check_bad(&f.dev, 4), 0);
    EXPECT_EQ(yaffs_mtd_check_bad(&f.dev, 5), 1);
    EXPECT_EQ(yaffs_mtd_check_bad(&f.dev, 8), 0); // past the device: an error counts as bad
    EXPECT_TRUE(log_contains("yaffs: checking block 5 bad\n"));
    // The driver gives up on a block marked bad and reports failure.
    EXPECT_EQ(yaffs_mtd_erase(&f.dev, 4), 0);
    EXPECT_EQ(yaffs_mtd_mark_bad(&f.dev, 6), 1);
    EXPECT_TRUE(flash_block_is_bad(f.chip, 6));
    EXPECT_TRUE(log_contains("yaffs: marking block 6 bad\n"));
}

TEST(YaffsNor, ChunkAddresses)
{
    // A chunk takes 1024 + 16 = 1040 bytes and 63 of them fit in a 64 KiB block. The offset is
    // chunk / 63 * 65536 + chunk % 63 * 1040, so chunk 64 lies at 65536 + 1040 = 66576, and chunk
    // 63 starts a new block instead of following at 65520.
    const struct {
        int chunk;
        loff_t ofs;
    } cases[] = {{0, 0}, {1, 1040}, {62, 64480}, {63, 65536}, {64, 66576}, {126, 131072},
                 {63 * 1000 + 5, 1000ll * 65536 + 5 * 1040}};
    for (const auto &c : cases)
        EXPECT_EQ(yaffs_nor_chunk_offset(c.chunk), c.ofs) << c.chunk;
}

TEST(YaffsNor, ChunkLayoutOnFlash)
{
    FlashDev f(flash_geo_nor(1, 65536));
    std::vector<u8> data(1024, 0x11), tags(16, 0x22);
    // Chunk 62 is the last one in block 0. Its data fills bytes 64480 to 65503 and its tags 65504
    // to 65519.
    ASSERT_EQ(yaffs_mtd_nor_write(&f.dev, 62, data.data(), 1024, tags.data(), 16), 1);
    // This points at the chip's live cells, so the later writes and the erase show through it as
    // well.
    const u8 *cells = f.chip->cells;
    EXPECT_EQ(cells[64479], 0xff);
    EXPECT_EQ(cells[64480], 0x11);
    EXPECT_EQ(cells[65503], 0x11);
    EXPECT_EQ(cells[65504], 0x22);
    EXPECT_EQ(cells[65519], 0x22);
    EXPECT_EQ(cells[65520], 0xff); // the block's last 16 bytes are never used
    EXPECT_EQ(cells[65535], 0xff);

    // Tags only: 16 bytes at the chunk's start + 1024.
    ASSERT_EQ(yaffs_mtd_nor_write(&f.dev, 63, nullptr, 0, tags.data(), 16), 1);
    EXPECT_EQ(cells[65536], 0xff);
    EXPECT_EQ(cells[65536 + 1024], 0x22);
    // Clears what was counted so far, so bytes_read covers only the next read: the 16 tag bytes,
    // although a data length of 1024 is passed.
    flash_counters_reset(f.chip);
    u8 back[16] = {};
    yaffs_ecc_result ecc = YAFFS_ECC_RESULT_UNKNOWN;
    ASSERT_EQ(yaffs_mtd_nor_read(&f.dev, 63, nullptr, 1024, back, 16, &ecc), 1);
    EXPECT_EQ(f.chip->counters.bytes_read, 16u);
    EXPECT_EQ(back[15], 0x22);
    EXPECT_EQ(ecc, YAFFS_ECC_RESULT_NO_ERROR);
    // With neither data nor tags there is nothing to write, and that counts as success.
    EXPECT_EQ(yaffs_mtd_nor_write(&f.dev, 64, nullptr, 0, nullptr, 0), 1);

    // Erasing block 1 erases bytes 65536 to 131071 and nothing else.
    std::vector<u8> zero(65536 * 2 + 2, 0);
    size_t n;
    // The zeros run from the last byte of block 0 through blocks 1 and 2 to the first byte of
    // block 3. Programming only clears bits, so they can go over what is already written.
    ASSERT_EQ(mtd_write(f.mtd, 65535, zero.size(), &n, zero.data()), 0);
    ASSERT_EQ(yaffs_mtd_nor_erase(&f.dev, 1), 1);
    EXPECT_EQ(cells[65535], 0x00);
    // This chip's pages have 256 bytes: block 1 begins at page 256 and its last byte is byte 255
    // of page 511.
    EXPECT_EQ(flash_page_cells(f.chip, 65536 / 256)[0], 0xff);
    EXPECT_EQ(flash_page_cells(f.chip, 131071 / 256)[255], 0xff);
    EXPECT_EQ(cells[131072], 0x00);
}

TEST(YaffsNor, RetriesEveryTransferUpToFiftyTimes)
{
    log_reset();
    FlashDev f(flash_geo_nor(1, 65536));
    std::vector<u8> data(1024, 0x5a), tags(16, 0x66);
    // Three failed reads, then success.
    f.fault(FLASH_FAULT_READ_ERROR, 1040, 3);
    // The fault is for reads, so this write does not use up any of its three strikes.
    ASSERT_EQ(yaffs_mtd_nor_write(&f.dev, 1, data.data(), 1024, tags.data(), 16), 1);
    std::vector<u8> rd(1024);
    EXPECT_EQ(yaffs_mtd_nor_read(&f.dev, 1, rd.data(), 1024, nullptr, 0, nullptr), 1);
    EXPECT_EQ(rd, data);
    EXPECT_EQ(log_count("yaffs: yaffs WARNING: mtd_read failed, mtd error -5\n"), 3);

    // A short write is retried as an error of its own.
    f.fault(FLASH_FAULT_SHORT, 2080, 1, 0, FLASH_OP_PROGRAM, 100);
    EXPECT_EQ(yaffs_mtd_nor_write(&f.dev, 2, data.data(), 1024, nullptr, 0), 1);
    EXPECT_TRUE(log_contains("yaffs: yaffs WARNING: mtd_write failed, wrotelen 100 != data_len 1024\n\n"));

    // Data that never writes: no tags after it, and the chunk fails after 50 attempts.
    log_reset();
    f.fault(FLASH_FAULT_PROGRAM_FAIL, 3 * 1040, 0);
    EXPECT_EQ(yaffs_mtd_nor_write(&f.dev, 3, data.data(), 1024, tags.data(), 16), 0);
    // Each attempt logs its own warning; the line with the chunk number comes once the attempts
    // are used up.
    EXPECT_EQ(log_count("yaffs: yaffs WARNING: mtd_write failed, mtd error -5\n"), 50);
    EXPECT_TRUE(log_contains("yaffs: yaffs_mtd_nor_write failed, chunk 3, mtd error -5\n"));
    // The first tag byte is still erased. Tags on flash without their data would make the chunk
    // look valid.
    EXPECT_EQ(f.chip->cells[3 * 1040 + 1024], 0xff);

    // A read that keeps failing still reports no ECC trouble.
    f.fault(FLASH_FAULT_READ_ERROR, 4 * 1040 + 1024, 0);
    yaffs_ecc_result ecc = YAFFS_ECC_RESULT_UNKNOWN;
    EXPECT_EQ(yaffs_mtd_nor_read(&f.dev, 4, rd.data(), 1024, tags.data(), 16, &ecc), 0);
    // On NOR the return value is the only sign of a failed read; a caller that looks at the ECC
    // result alone would miss it.
    EXPECT_EQ(ecc, YAFFS_ECC_RESULT_NO_ERROR);
    EXPECT_TRUE(log_contains("yaffs: yaffs_mtd_nor_read failed, chunk 4, mtd error -5\n"));

    log_reset();
    f.fault(FLASH_FAULT_ERASE_FAIL, 65536, 2);
    // Two attempts fail and the third succeeds, so the caller sees no error and the log holds two
    // warnings.
    EXPECT_EQ(yaffs_mtd_nor_erase(&f.dev, 1), 1);
    EXPECT_EQ(log_count("yaffs: yaffs WARNING: mtd_erase failed, mtd error -5\n"), 2);
    f.fault(FLASH_FAULT_ERASE_FAIL, 2 * 65536, 0);
    // This fault never stops, so the erase runs out of attempts and reports the block.
    EXPECT_EQ(yaffs_mtd_nor_erase(&f.dev, 2), 0);
    EXPECT_TRUE(log_contains("yaffs: yaffs_mtd_nor_erase failed, block 2, mtd error -5\n"));
}

TEST(YaffsMtdInstall, NorOverridesByDeviceSize)
{
    struct Case {
        const char *name;
        flash_geometry g;
        u32 end_block;
        int disable_summary;
    };
    // The last block is the device size divided by 64 KiB, less one: 16 MiB gives 256 blocks, so
    // 255. Of these three sizes only the smallest turns the summary off.
    const Case cases[] = {
        {"nor 16M", flash_geo_nor(16, 65536), 255, 1},
        {"nor 64M", flash_geo_nor(64, 65536), 1023, 0},
        {"nor 32M", flash_geo_nor(32, 65536), 511, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FlashDev f(c.g);
        // These two values replace the page size and pages per block that the fixture took from
        // the chip. 63 is the number of 1040-byte chunks that fit in a block.
        EXPECT_EQ(f.dev.param.total_bytes_per_chunk, 1024u);
        EXPECT_EQ(f.dev.param.chunks_per_block, 63u);
        EXPECT_EQ(f.dev.param.n_reserved_blocks, 2u);
        EXPECT_EQ(f.dev.param.end_block, c.end_block);
        EXPECT_EQ(f.dev.param.disable_summary, c.disable_summary);
        EXPECT_EQ(f.dev.param.no_tags_ecc, 1);
        EXPECT_EQ(f.dev.param.disable_bad_block_mrk, 1);
        EXPECT_EQ(f.dev.param.defer_erase, 1);
        EXPECT_EQ(f.dev.param.refresh_period, 2160);
        EXPECT_EQ(f.dev.param.always_check_erased, 1);
        EXPECT_EQ(f.dev.drv.read_chunk, yaffs_mtd_nor_read);
        // Both bad-block calls simply succeed on NOR, in line with the marking being disabled
        // above; 1 means a good block.
        EXPECT_EQ(f.dev.drv.check_bad(&f.dev, 3), 1);
        EXPECT_EQ(f.dev.drv.mark_bad(&f.dev, 3), 1);
    }
    FlashDev nand(flash_geo_nand_2k(1));
    // A NAND device gets the other set of functions and keeps the chunk size that the fixture set
    // from the chip.
    EXPECT_EQ(nand.dev.drv.read_chunk, yaffs_mtd_read);
    EXPECT_EQ(nand.dev.param.total_bytes_per_chunk, 2048u);
    EXPECT_EQ(nand.dev.param.no_tags_ecc, 0);
    EXPECT_EQ(nand.dev.drv.initialise(&nand.dev), 1);
}

} // namespace
