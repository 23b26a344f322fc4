// Flash storage costs what is written, not what the chip holds: erased blocks of a memory image
// take no host memory, and file images are mapped rather than read in.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/hw/flash/flash_chip.h"
#include "tests/support/host_memory.h"

namespace {

long rss_kib() { return host_status_kib("VmRSS"); }

std::string temp_path(const char *tag)
{
    return std::string("/tmp/kx_flash_lazy_") + tag + "_" + std::to_string(getpid()) + ".img";
}

} // namespace

TEST(FlashLazy, MemoryImageTakesMemoryOnlyForWrittenBlocks)
{
    flash_geometry g = flash_geo_nand_2k(512);
    const long before = rss_kib();
    flash_chip *c = flash_chip_create(&g);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(flash_chip_resident_bytes(c), 0u);

    // A whole scan of the spare areas reads erased cells without making them resident.
    std::vector<u8> d(2048, 0x5a), o(64, 0xa5), rd(2048), ro(64);
    for (u32 p = 0; p < 512u * 64 * 8; p += 64)
        ASSERT_EQ(flash_nand_read_page(c, p, nullptr, ro.data()), 0);
    EXPECT_EQ(ro, std::vector<u8>(64, 0xff));
    EXPECT_EQ(flash_chip_resident_bytes(c), 0u);
    EXPECT_LT(rss_kib() - before, 16 * 1024);

    // Pages at both ends of a block and in the last block: one block each.
    ASSERT_EQ(flash_nand_program_page(c, 64, d.data(), o.data()), 0);
    ASSERT_EQ(flash_nand_program_page(c, 127, d.data(), nullptr), 0);
    ASSERT_EQ(flash_nand_program_page(c, 4095 * 64 + 63, nullptr, o.data()), 0);
    EXPECT_EQ(flash_chip_resident_bytes(c), 2u * 64 * 2112);
    ASSERT_EQ(flash_nand_read_page(c, 64, rd.data(), ro.data()), 0);
    EXPECT_EQ(rd, d);
    EXPECT_EQ(ro, o);
    ASSERT_EQ(flash_nand_read_page(c, 65, rd.data(), ro.data()), 0);
    EXPECT_EQ(rd, std::vector<u8>(2048, 0xff)); // the rest of a written block is erased

    // An erase gives the block back; it reads erased and takes a new program as before.
    ASSERT_EQ(flash_erase_block(c, 1), 0);
    EXPECT_EQ(flash_chip_resident_bytes(c), 64u * 2112);
    ASSERT_EQ(flash_nand_read_page(c, 127, rd.data(), nullptr), 0);
    EXPECT_EQ(rd, std::vector<u8>(2048, 0xff));
    ASSERT_EQ(flash_nand_program_page(c, 127, d.data(), nullptr), 0);
    ASSERT_EQ(flash_nand_read_page(c, 127, rd.data(), nullptr), 0);
    EXPECT_EQ(rd, d);
    EXPECT_EQ(flash_page_programs(c, 127), 1u);
    flash_chip_destroy(c);
}

TEST(FlashLazy, NorRangesAcrossBlocksOfWhichOneIsWritten)
{
    flash_geometry g = flash_geo_nor(4, 65536);
    flash_chip *c = flash_chip_create(&g);
    ASSERT_NE(c, nullptr);
    std::vector<u8> w(64, 0x00), rd(128);
    u32 n = 0;
    ASSERT_EQ(flash_nor_program(c, 65536 + 32, 64, w.data(), &n), 0);
    EXPECT_EQ(flash_chip_resident_bytes(c), 65536u);
    ASSERT_EQ(flash_nor_read(c, 65536 - 64, 128, rd.data(), &n), 0);
    EXPECT_EQ(0, memcmp(rd.data(), std::vector<u8>(96, 0xff).data(), 96));
    EXPECT_EQ(0, memcmp(rd.data() + 96, w.data(), 32));
    flash_chip_destroy(c);
}

TEST(FlashLazy, FileImageIsMappedAndSavedImagesKeepTheirFormat)
{
    std::string saved = temp_path("saved");
    flash_geometry g = flash_geo_nand_2k(64);
    std::vector<u8> d(2048, 0x33), rd(2048);
    {
        // A memory image with one written block, saved: the file holds every block, erased ones
        // as 0xff, and opens with its data in place.
        flash_chip *m = flash_chip_create(&g);
        ASSERT_EQ(flash_nand_program_page(m, 300, d.data(), nullptr), 0);
        flash_page_cells(m, 500)[7] = 0x12; // written into directly, no program counted
        ASSERT_EQ(flash_chip_save(m, saved.c_str()), 0);
        flash_chip_destroy(m);
        FILE *f = fopen(saved.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::vector<u8> cell(2112);
        fseek(f, 128 + 299L * 2112, SEEK_SET);
        ASSERT_EQ(fread(cell.data(), 1, cell.size(), f), cell.size());
        EXPECT_EQ(cell, std::vector<u8>(2112, 0xff));
        fclose(f);
    }
    flash_chip *c = flash_chip_open_file(saved.c_str());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(flash_chip_resident_bytes(c), 0u); // the file's pages are the host's to keep
    ASSERT_EQ(flash_nand_read_page(c, 300, rd.data(), nullptr), 0);
    EXPECT_EQ(rd, d);
    ASSERT_EQ(flash_nand_read_page(c, 500, rd.data(), nullptr), 0);
    EXPECT_EQ(rd[7], 0x12);
    flash_page_cells(c, 900)[2048] = 0x34; // the same on the mapped image
    std::vector<u8> ro(64);
    ASSERT_EQ(flash_nand_read_page(c, 900, nullptr, ro.data()), 0);
    EXPECT_EQ(ro[0], 0x34);
    // Changes are in the file at once, without a write-back.
    ASSERT_EQ(flash_erase_block(c, 4), 0);
    flash_chip *again = flash_chip_open_file(saved.c_str());
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(flash_nand_read_page(again, 300, rd.data(), nullptr), 0);
    EXPECT_EQ(rd, std::vector<u8>(2048, 0xff));
    EXPECT_EQ(flash_block_erase_count(again, 4), 1u);
    ASSERT_EQ(flash_nand_read_page(again, 900, nullptr, ro.data()), 0);
    EXPECT_EQ(ro[0], 0x34);
    flash_chip_destroy(again);
    flash_chip_destroy(c);

    // A file shorter than its header says is refused, not mapped past its end.
    ASSERT_EQ(truncate(saved.c_str(), 4096), 0);
    EXPECT_EQ(flash_chip_open_file(saved.c_str()), nullptr);
    unlink(saved.c_str());
}
