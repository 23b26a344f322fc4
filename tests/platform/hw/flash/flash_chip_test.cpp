// The flash chip model: programming and erase semantics, ECC outcomes, faults, power cuts, file
// images and the counters with their timing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/hw/flash/flash_chip.h"
#include "platform/kernel/errno.h"

namespace {

// Exercises a simulated flash chip through its C interface: NAND pages with a spare area and ECC,
// NOR byte ranges, and images kept in files. Tests create their own chips, held by an owner that
// calls flash_chip_destroy at the end of its scope, then program, read and erase them and check
// return codes, cell contents and counters. Faults and power cuts are armed first and act on later
// operations. The header tests edit image files on disk and expect flash_image_check and
// flash_chip_open_file to agree.
struct ChipDeleter {
    void operator()(flash_chip *c) const { flash_chip_destroy(c); }
};
using Chip = std::unique_ptr<flash_chip, ChipDeleter>;

// The default of 1 MiB gives 8 blocks of 64 pages of 2048 bytes, so block 1 starts at page 64 and
// block 4 at page 256.
Chip nand2k(u32 mib = 1)
{
    flash_geometry g = flash_geo_nand_2k(mib);
    return Chip(flash_chip_create(&g));
}

std::vector<u8> filled(size_t n, u8 v)
{
    return std::vector<u8>(n, v);
}

// The process id keeps test runs going on at the same time apart, and the tag keeps the images of
// one run apart.
std::string temp_path(const char *tag)
{
    return std::string("/tmp/kx_flash_") + tag + "_" + std::to_string(getpid()) + ".img";
}

TEST(FlashGeometry, PresetsHaveTheBoardsShapes)
{
    struct Case {
        const char *name;
        flash_geometry g;
        u32 page, oob, ppb, blocks, avail;
    };
    // Sizes are in MiB and leave out the spare area: 16 MiB over blocks of 64 * 2048 bytes makes
    // 128 blocks. The second NOR argument is the erase size, so 4096 over 256-byte pages makes 16
    // pages per block, and 64 MiB makes 16384 blocks.
    const Case cases[] = {
        {"nand2k 16M", flash_geo_nand_2k(16), 2048, 64, 64, 128, 38},
        {"nand2k 64M", flash_geo_nand_2k(64), 2048, 64, 64, 512, 38},
        {"nand512 16M", flash_geo_nand_512(16), 512, 16, 32, 1024, 8},
        {"nand512 64M", flash_geo_nand_512(64), 512, 16, 32, 4096, 8},
        {"mlc4k 64M", flash_geo_mlc_4k(64), 4096, 224, 128, 128, 24},
        {"nor 16M", flash_geo_nor(16, 65536), 256, 0, 256, 256, 0},
        {"nor 64M 4K", flash_geo_nor(64, 4096), 256, 0, 16, 16384, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.g.page_size, c.page);
        EXPECT_EQ(c.g.oob_size, c.oob);
        EXPECT_EQ(c.g.pages_per_block, c.ppb);
        EXPECT_EQ(c.g.block_count, c.blocks);
        EXPECT_EQ(flash_oob_avail(&c.g), c.avail);
    }
    EXPECT_EQ(flash_geo_mlc_4k(64).kind, FLASH_NAND_MLC);
}

TEST(FlashNand, ProgrammingOnlyClearsBitsAndCountsPartialPrograms)
{
    Chip c = nand2k();
    std::vector<u8> d(2048), o(64), rd(2048), ro(64);
    auto a = filled(2048, 0xf0), b = filled(2048, 0x3c);
    auto oa = filled(64, 0xfe);

    ASSERT_EQ(flash_nand_read_page(c.get(), 5, rd.data(), ro.data()), 0);
    EXPECT_EQ(rd, filled(2048, 0xff)); // erased pages read clean
    EXPECT_EQ(ro, filled(64, 0xff));

    ASSERT_EQ(flash_nand_program_page(c.get(), 5, a.data(), nullptr), 0);
    // No erase comes between the two programs, so the data cells end up as the AND of both: 0xf0 &
    // 0x3c = 0x30. The first program passed no spare buffer and left those bytes at 0xff, so they
    // take 0xfe unchanged.
    ASSERT_EQ(flash_nand_program_page(c.get(), 5, b.data(), oa.data()), 0);
    ASSERT_EQ(flash_nand_read_page(c.get(), 5, rd.data(), ro.data()), 0);
    EXPECT_EQ(rd, filled(2048, 0x30));
    EXPECT_EQ(ro, oa);
    EXPECT_EQ(flash_page_programs(c.get(), 5), 2u);
    // The first program of an erased page is not partial; only the second one, on top of it, is
    // counted.
    EXPECT_EQ(c->counters.partial_programs, 1u);

    // Block 0 holds pages 0 to 63, so this erase covers page 5. It sets the page's program count
    // back to zero, while the block's own erase count goes up.
    ASSERT_EQ(flash_erase_block(c.get(), 0), 0);
    ASSERT_EQ(flash_nand_read_page(c.get(), 5, rd.data(), nullptr), 0);
    EXPECT_EQ(rd, filled(2048, 0xff));
    EXPECT_EQ(flash_page_programs(c.get(), 5), 0u);
    EXPECT_EQ(flash_block_erase_count(c.get(), 0), 1u);
}

TEST(FlashNand, EccOutcomeFollowsStrength)
{
    struct Case {
        const char *name;
        flash_geometry g;
        u32 bits;
        int result;
    };
    // A read returns the number of bits it corrected, or -EBADMSG once the flips exceed the
    // strength. Each geometry is tried at its limit and one above it: 1 and 2 bits for the SLC
    // preset, 24 and 25 for the MLC one.
    const Case cases[] = {
        {"slc none", flash_geo_nand_2k(1), 0, 0},
        {"slc 1", flash_geo_nand_2k(1), 1, 1},
        {"slc 2", flash_geo_nand_2k(1), 2, -EBADMSG},
        {"mlc 24", flash_geo_mlc_4k(4), 24, 24},
        {"mlc 25", flash_geo_mlc_4k(4), 25, -EBADMSG},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Chip c(flash_chip_create(&k.g));
        std::vector<u8> d(k.g.page_size, 0x5a), rd(k.g.page_size);
        ASSERT_EQ(flash_nand_program_page(c.get(), 3, d.data(), nullptr), 0);
        flash_fault f = {};
        f.kind = FLASH_FAULT_BITFLIP;
        // Fault addresses are byte offsets into the data area with the spare bytes left out, so
        // page 3 starts at three times the page size.
        f.addr = 3ull * k.g.page_size;
        f.bits = k.bits;
        ASSERT_GE(flash_fault_add(c.get(), &f), 0);
        EXPECT_EQ(flash_nand_read_page(c.get(), 3, rd.data(), nullptr), k.result);
        // Corrected data comes back as written; uncorrectable data as read.
        EXPECT_EQ(rd == d, k.result >= 0);
    }
}

TEST(FlashNand, BitFlipsLastUntilEraseOrForTheirCount)
{
    Chip c = nand2k();
    std::vector<u8> rd(2048), ro(64);
    // The initialisers are positional: kind, byte address, how many times the fault acts (0 sets
    // no limit), the operation it applies to, the error code, flipped data bits, flipped spare
    // bits, and the length of a short transfer.
    flash_fault lasting = {FLASH_FAULT_BITFLIP, 0, 0, 0, 0, 1, 0, 0};
    flash_fault once = {FLASH_FAULT_BITFLIP, 2048, 1, 0, 0, 1, 0, 0};
    flash_fault spare = {FLASH_FAULT_BITFLIP, 4096, 0, 0, 0, 0, 3, 0};
    flash_fault_add(c.get(), &lasting);
    flash_fault_add(c.get(), &once);
    flash_fault_add(c.get(), &spare);

    EXPECT_EQ(flash_nand_read_page(c.get(), 0, rd.data(), nullptr), 1);
    // Correction mends only the returned data. The cell stays flipped, so the second read reports
    // one corrected bit again.
    EXPECT_EQ(flash_nand_read_page(c.get(), 0, rd.data(), nullptr), 1);
    EXPECT_EQ(flash_nand_read_page(c.get(), 1, rd.data(), nullptr), 1);
    // The fault on page 1 had a count of one and the read before used it up.
    EXPECT_EQ(flash_nand_read_page(c.get(), 1, rd.data(), nullptr), 0);
    // The spare area has no ECC: its flips come through unreported.
    EXPECT_EQ(flash_nand_read_page(c.get(), 2, rd.data(), ro.data()), 0);
    EXPECT_NE(ro, filled(64, 0xff));

    // Pages 0 and 2 both lie in block 0, so one erase has to end the lasting data flip and the
    // spare flips together.
    ASSERT_EQ(flash_erase_block(c.get(), 0), 0);
    EXPECT_EQ(flash_nand_read_page(c.get(), 0, rd.data(), nullptr), 0);
    EXPECT_EQ(flash_nand_read_page(c.get(), 2, rd.data(), ro.data()), 0);
    EXPECT_EQ(ro, filled(64, 0xff));
}

TEST(FlashNand, InjectedFailures)
{
    Chip c = nand2k();
    auto d = filled(2048, 0x00);
    std::vector<u8> rd(2048);

    // The error field is 0 here, which makes the read fail with -EIO. The persistent fault further
    // down names -EBADMSG and gets that code back instead.
    flash_fault rerr = {FLASH_FAULT_READ_ERROR, 0, 2, 0, 0, 0, 0, 0};
    flash_fault_add(c.get(), &rerr);
    EXPECT_EQ(flash_nand_read_page(c.get(), 0, rd.data(), nullptr), -EIO);
    EXPECT_EQ(flash_nand_read_page(c.get(), 0, rd.data(), nullptr), -EIO);
    EXPECT_EQ(flash_nand_read_page(c.get(), 0, rd.data(), nullptr), 0);

    flash_fault persistent = {FLASH_FAULT_READ_ERROR, 2048, 0, 0, -EBADMSG, 0, 0, 0};
    flash_fault_add(c.get(), &persistent);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(flash_nand_read_page(c.get(), 1, rd.data(), nullptr), -EBADMSG);

    flash_fault pfail = {FLASH_FAULT_PROGRAM_FAIL, 4096, 1, 0, 0, 0, 0, 0};
    flash_fault_add(c.get(), &pfail);
    EXPECT_EQ(flash_nand_program_page(c.get(), 2, d.data(), nullptr), -EIO);
    flash_nand_read_page(c.get(), 2, rd.data(), nullptr);
    EXPECT_EQ(rd, filled(2048, 0xff)); // a failed program leaves the cells alone

    // Page 64 is the first page of block 1. Zeros are written there so that the failed erase has
    // something to lose: had it touched the cells, they would read 0xff.
    ASSERT_EQ(flash_nand_program_page(c.get(), 64, d.data(), nullptr), 0);
    flash_fault efail = {FLASH_FAULT_ERASE_FAIL, 64 * 2048, 1, 0, 0, 0, 0, 0};
    flash_fault_add(c.get(), &efail);
    EXPECT_EQ(flash_erase_block(c.get(), 1), -EIO);
    flash_nand_read_page(c.get(), 64, rd.data(), nullptr);
    EXPECT_EQ(rd, d);
    // The erase fault had a count of one, so a second try on the same block succeeds.
    EXPECT_EQ(flash_erase_block(c.get(), 1), 0);

    // A silent mis-program reports success; the wrong bits show up through the ECC later.
    // Wrong spare bits stay unseen by the ECC.
    flash_fault mis = {FLASH_FAULT_MISPROGRAM, 3 * 2048, 1, 0, 0, 2, 1, 0};
    flash_fault_add(c.get(), &mis);
    auto zoob = filled(64, 0);
    EXPECT_EQ(flash_nand_program_page(c.get(), 3, d.data(), zoob.data()), 0);
    std::vector<u8> ro(64);
    // Two data bits were programmed wrong and this geometry corrects one, so the damage appears
    // only now, although the program returned 0.
    EXPECT_EQ(flash_nand_read_page(c.get(), 3, rd.data(), ro.data()), -EBADMSG);
    EXPECT_NE(ro, zoob);
}

TEST(FlashNand, WearOutAfterNErases)
{
    Chip c = nand2k();
    auto d = filled(2048, 0);
    // With a limit of 2, the third erase of a block is the first to fail.
    flash_set_wear_limit(c.get(), 2);
    EXPECT_EQ(flash_erase_block(c.get(), 4), 0);
    EXPECT_EQ(flash_erase_block(c.get(), 4), 0);
    EXPECT_EQ(flash_erase_block(c.get(), 4), -EIO);
    // Page 4 * 64 is the first page of the worn block: once its erase has failed, programs to it
    // fail as well. Block 5 has its own count and still erases.
    EXPECT_EQ(flash_nand_program_page(c.get(), 4 * 64, d.data(), nullptr), -EIO);
    EXPECT_EQ(flash_erase_block(c.get(), 5), 0);
}

TEST(FlashNand, PowerCutLeavesPartialEffectAndFailsUntilReopen)
{
    struct Case {
        const char *name;
        flash_cut_effect effect;
        bool erase;
        u8 first_half, second_half, spare;
        int read_after;
    };
    // Page 0 holds 0x0f data before each cut; the cut operation programs 0x00 with 0x00 spare,
    // or erases block 0.
    const Case cases[] = {
        {"none", FLASH_CUT_NONE, false, 0x0f, 0x0f, 0xff, 0},
        {"partial", FLASH_CUT_PARTIAL_PROGRAM, false, 0x00, 0x0f, 0xff, -EBADMSG},
        {"no oob", FLASH_CUT_DATA_NO_OOB, false, 0x00, 0x00, 0xff, 0},
        {"erase", FLASH_CUT_ERASE_INTERRUPTED, true, 0xff, 0xff, 0xff, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Chip c = nand2k();
        auto pre = filled(2048, 0x0f), zero = filled(2048, 0), zoob = filled(64, 0);
        ASSERT_EQ(flash_nand_program_page(c.get(), 0, pre.data(), nullptr), 0);
        // Page 63 is the last page of block 0, in the half that an interrupted erase does not
        // reach.
        ASSERT_EQ(flash_nand_program_page(c.get(), 63, pre.data(), nullptr), 0);
        // The count includes the operation that is cut: with 2, the read of page 1 still works and
        // the program or erase after it loses power.
        flash_power_cut_arm(c.get(), 2, k.effect);
        std::vector<u8> rd(2048), ro(64);
        ASSERT_EQ(flash_nand_read_page(c.get(), 1, rd.data(), nullptr), 0); // operation 1
        int r = k.erase ? flash_erase_block(c.get(), 0)
                        : flash_nand_program_page(c.get(), 0, zero.data(), zoob.data());
        EXPECT_EQ(r, -EIO);
        // After the cut every kind of access fails, even to pages and blocks the cut operation
        // never touched, until flash_chip_reopen brings the chip back with its cells as the cut
        // left them.
        EXPECT_EQ(flash_nand_read_page(c.get(), 1, rd.data(), nullptr), -EIO);
        EXPECT_EQ(flash_erase_block(c.get(), 3), -EIO);
        ASSERT_EQ(flash_chip_reopen(c.get()), 0);
        EXPECT_EQ(flash_nand_read_page(c.get(), 0, rd.data(), ro.data()), k.read_after);
        EXPECT_EQ(rd[0], k.first_half);
        EXPECT_EQ(rd[2047], k.second_half);
        EXPECT_EQ(ro[0], k.spare);
        // An interrupted erase reaches only the first half of the block.
        flash_nand_read_page(c.get(), 63, rd.data(), nullptr);
        EXPECT_EQ(rd[0], 0x0f);
    }
}

TEST(FlashNand, BadBlocksAndFactoryMarks)
{
    flash_geometry g = flash_geo_nand_512(1);
    Chip c(flash_chip_create(&g));
    flash_chip_set_factory_bad(c.get(), 7);
    EXPECT_TRUE(flash_block_is_bad(c.get(), 7));
    // Blocks have 32 pages here, so 7 * 32 is the first page of block 7. The cells of a page are
    // its 512 data bytes followed by the spare bytes, which puts the marker at spare byte 5.
    EXPECT_EQ(flash_page_cells(c.get(), 7 * 32)[512 + 5], 0); // small-page marker byte
    EXPECT_FALSE(flash_block_is_bad(c.get(), 8));
    EXPECT_EQ(flash_block_mark_bad(c.get(), 8), 0);
    EXPECT_TRUE(flash_block_is_bad(c.get(), 8));
}

TEST(FlashImage, FileImagesKeepDataAndBadBlocksAcrossReopen)
{
    std::string path = temp_path("file");
    flash_geometry g = flash_geo_nand_2k(1);
    auto d = filled(2048, 0x42), o = filled(64, 0x24);
    {
        // This chip is destroyed at the end of the inner scope, before the file is opened again,
        // so the later checks see only what reached the file.
        Chip c(flash_chip_create_file(path.c_str(), &g));
        ASSERT_TRUE(c);
        ASSERT_EQ(flash_nand_program_page(c.get(), 70, d.data(), o.data()), 0);
        ASSERT_EQ(flash_block_mark_bad(c.get(), 3), 0);
        ASSERT_EQ(flash_erase_block(c.get(), 2), 0);
        // A cut program reaches the file too; reopening reads the file back.
        flash_power_cut_arm(c.get(), 1, FLASH_CUT_DATA_NO_OOB);
        // Armed with a count of 1, the cut hits the very next operation. The data of page 71 gets
        // through and its spare bytes do not.
        EXPECT_EQ(flash_nand_program_page(c.get(), 71, d.data(), o.data()), -EIO);
        ASSERT_EQ(flash_chip_reopen(c.get()), 0);
        std::vector<u8> rd(2048), ro(64);
        EXPECT_EQ(flash_nand_read_page(c.get(), 71, rd.data(), ro.data()), 0);
        EXPECT_EQ(rd, d);
        EXPECT_EQ(ro, filled(64, 0xff));
    }
    Chip c(flash_chip_open_file(path.c_str()));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->geo.page_size, 2048u);
    // Opening takes only a path, so the geometry has to come from the file. The 38 bytes are the
    // same free spare bytes that flash_oob_avail reports for this preset.
    EXPECT_EQ(c->geo.oob_free[0].length, 38u);
    std::vector<u8> rd(2048), ro(64);
    EXPECT_EQ(flash_nand_read_page(c.get(), 70, rd.data(), ro.data()), 0);
    EXPECT_EQ(rd, d);
    EXPECT_EQ(ro, o);
    EXPECT_TRUE(flash_block_is_bad(c.get(), 3));
    EXPECT_EQ(flash_block_erase_count(c.get(), 2), 1u);

    // A memory image saved to a file opens the same.
    std::string saved = temp_path("saved");
    ASSERT_EQ(flash_chip_save(c.get(), saved.c_str()), 0);
    Chip s(flash_chip_open_file(saved.c_str()));
    ASSERT_TRUE(s);
    // 2112 is 2048 data bytes plus 64 spare bytes, so both parts of the page are compared.
    EXPECT_EQ(0, memcmp(flash_page_cells(s.get(), 70), flash_page_cells(c.get(), 70), 2112));
    unlink(path.c_str());
    unlink(saved.c_str());
    EXPECT_EQ(flash_chip_open_file(path.c_str()), nullptr);
}

TEST(FlashCounters, CountOperationsAndFlashTime)
{
    Chip c = nand2k();
    auto d = filled(2048, 0);
    std::vector<u8> rd(2048), ro(64);
    flash_nand_read_page(c.get(), 0, rd.data(), ro.data());
    // Without a data buffer this counts as a spare read and not as a page read. The read before
    // it, which fetched both parts, counts as one page read only.
    flash_nand_read_page(c.get(), 0, nullptr, ro.data());
    flash_nand_program_page(c.get(), 0, d.data(), nullptr);
    flash_erase_block(c.get(), 0);
    EXPECT_EQ(c->counters.page_reads, 1u);
    EXPECT_EQ(c->counters.oob_reads, 1u);
    EXPECT_EQ(c->counters.programs, 1u);
    EXPECT_EQ(c->counters.erases, 1u);
    // tR 25 us, tPROG 200 us, tBERS 1.5 ms and 25 ns per byte on the bus.
    u64 expect = (25000 + 2112 * 25) + (25000 + 64 * 25) + (200000 + 2048 * 25) + 1500000;
    // The sum is 77800 + 26600 + 251200 + 1500000 = 1855600 ns. Only bytes really moved are
    // charged: the program passed no spare buffer and pays for 2048 bytes, and the erase moves
    // none.
    EXPECT_EQ(c->counters.time_ns, expect);
    flash_counters_reset(c.get());
    EXPECT_EQ(c->counters.time_ns, 0u);
}

TEST(FlashNor, AndProgrammingShortTransfersAndErase)
{
    flash_geometry g = flash_geo_nor(1, 4096);
    Chip c(flash_chip_create(&g));
    u8 a[8] = {0xf0, 0xf0, 0xff, 0xff, 0, 0, 0, 0}, b[8] = {0x3c, 0xff, 0x0f, 0xff, 0, 0, 0, 0};
    u8 rd[8];
    u32 n;
    // The four bytes at 4094 straddle the 4096-byte erase boundary, two in block 0 and two in
    // block 1, which the erase check below relies on. Programming a and then b leaves their AND,
    // such as 0xf0 & 0x3c = 0x30 in the first byte.
    ASSERT_EQ(flash_nor_program(c.get(), 4094, 4, a, &n), 0);
    ASSERT_EQ(flash_nor_program(c.get(), 4094, 4, b, &n), 0);
    ASSERT_EQ(flash_nor_read(c.get(), 4094, 4, rd, &n), 0);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(rd[0], 0x30);
    EXPECT_EQ(rd[1], 0xf0);
    EXPECT_EQ(rd[2], 0x0f);

    flash_fault s = {FLASH_FAULT_SHORT, 4094, 1, FLASH_OP_READ, 0, 0, 0, 1};
    flash_fault_add(c.get(), &s);
    ASSERT_EQ(flash_nor_read(c.get(), 4094, 4, rd, &n), 0);
    // A short transfer still returns 0, so only the count in n tells the caller that one byte of
    // four arrived.
    EXPECT_EQ(n, 1u);

    // The erase size is the chip's: erasing block 0 leaves the bytes of block 1.
    ASSERT_EQ(flash_erase_block(c.get(), 0), 0);
    flash_nor_read(c.get(), 4094, 4, rd, &n);
    // Index 1 is address 4095, the last byte of block 0, and index 2 is address 4096, the first
    // byte of block 1.
    EXPECT_EQ(rd[1], 0xff);
    EXPECT_EQ(rd[2], 0x0f);
    // The chip ends at 1 << 20, so this read would run two bytes past it. It is refused with an
    // error rather than reported as a short transfer.
    EXPECT_EQ(flash_nor_read(c.get(), (1 << 20) - 2, 4, rd, &n), -EINVAL);
}

} // namespace

// Every geometry word of an image file is checked before anything is allocated for it: a header
// out of range is refused with its reason, and the boards' own images still open.
TEST(FlashImage, HeaderIsValidatedWhole)
{
    const flash_geometry good[] = {flash_geo_nand_2k(1), flash_geo_nand_512(1),
                                   flash_geo_mlc_4k(2), flash_geo_nor(1, 65536)};
    std::string path = temp_path("hdr");
    for (const flash_geometry &g : good) {
        Chip c(flash_chip_create_file(path.c_str(), &g));
        ASSERT_TRUE(c);
        // A null result means the image is accepted; otherwise the check returns the reason as
        // text.
        EXPECT_EQ(flash_image_check(path.c_str()), nullptr);
        EXPECT_TRUE(Chip(flash_chip_open_file(path.c_str())));
    }
    flash_geometry g = flash_geo_nand_2k(1);
    // The temporary chip is destroyed at the end of this statement, so no chip holds the image
    // while its header is edited below.
    ASSERT_TRUE(Chip(flash_chip_create_file(path.c_str(), &g)));
    // Header word i (after the 8-byte magic) set to v.
    struct Case {
        const char *what;
        u32 word, value;
    };
    // Some values are picked to slip past 32-bit sums. 0x80000000 pages of 2048 bytes wrap to an
    // erase size of 0, and a free region at 0xfffffff0 with length 38 wraps to an end of 22, which
    // looks as if it were inside the 64 spare bytes.
    const Case cases[] = {
        {"kind", 0, 7},
        {"page size not a power of two", 1, 2000},
        {"page size zero", 1, 0},
        {"spare area larger than a quarter page", 2, 1024},
        {"pages per block zero", 3, 0},
        {"pages per block wrapping the erase size", 3, 0x80000000u},
        {"block count zero", 4, 0},
        {"huge chip", 4, 0x00ffffffu},
        {"ECC step not a power of two", 5, 300},
        {"ECC strength huge", 6, 1000},
        {"threshold above strength", 7, 5},
        {"marker outside the spare area", 8, 64},
        {"too many free regions", 9, 5},
        {"free region past the spare area", 11, 200},
        {"free region offset wrapping", 10, 0xfffffff0u},
        {"free region over the marker", 10, 0},
    };
    std::vector<u8> orig(128);
    FILE *f = fopen(path.c_str(), "r+b");
    ASSERT_TRUE(f);
    ASSERT_EQ(fread(orig.data(), 1, 128, f), 128u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Starting from the valid header each time leaves exactly one wrong word per case.
        std::vector<u8> h = orig;
        // Words are stored with the low byte first. Word 3, for instance, fills bytes 20 to 23.
        for (int i = 0; i < 4; i++)
            h[8 + 4 * c.word + i] = (u8)(c.value >> (8 * i));
        fseek(f, 0, SEEK_SET);
        fwrite(h.data(), 1, 128, f);
        // The check opens the file by its path, so the new header must leave the stdio buffer
        // first.
        fflush(f);
        EXPECT_NE(flash_image_check(path.c_str()), nullptr);
        EXPECT_FALSE(Chip(flash_chip_open_file(path.c_str())));
    }
    // A file shorter than its geometry is refused too.
    fseek(f, 0, SEEK_SET);
    // The valid header goes back in so that the length is the only thing wrong once the file is
    // cut to 4096 bytes.
    fwrite(orig.data(), 1, 128, f);
    fclose(f);
    ASSERT_EQ(truncate(path.c_str(), 4096), 0);
    EXPECT_STREQ(flash_image_check(path.c_str()), "the file is shorter than its geometry");
    unlink(path.c_str());
}

// The header accepts chips up to 1 GiB. A 64-bit build maps any of them; a 32-bit build has no
// room for one near that size, and refuses it at the check instead of failing later in the boot.
TEST(FlashImage, EveryImageTheCheckAcceptsOpens)
{
    std::string path = temp_path("big");
    flash_geometry g = flash_geo_nand_2k(1);
    ASSERT_TRUE(Chip(flash_chip_create_file(path.c_str(), &g)));
    struct Case {
        u32 blocks;
        bool opens_on_32_bit;
    };
    // 128 KiB blocks: a 512 MiB chip and a 1 GiB one.
    const Case cases[] = {{4096, true}, {8192, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.blocks);
        FILE *f = fopen(path.c_str(), "r+b");
        ASSERT_TRUE(f);
        u8 word[4] = {(u8)c.blocks, (u8)(c.blocks >> 8), (u8)(c.blocks >> 16), 0};
        // Word 4 is the block count, at byte 24. Both counts fit in three bytes, so the top byte
        // written is 0.
        fseek(f, 8 + 4 * 4, SEEK_SET);
        fwrite(word, 1, 4, f);
        fclose(f);
        const u64 pages = (u64)c.blocks * 64;
        // The length is the 128-byte header, 2112 bytes per page, one more byte per page and 8 per
        // block. For 4096 blocks that is a little over 528 MiB, below the 32-bit limit of 640 MiB;
        // 8192 blocks need twice as much and exceed it. Truncating upwards only sets the length,
        // and the added part reads as zeros.
        ASSERT_EQ(truncate(path.c_str(), (off_t)(128 + pages * 2112 + pages + c.blocks * 8ull)), 0);
        const char *why = flash_image_check(path.c_str());
        Chip chip(flash_chip_open_file(path.c_str()));
        // A 64-bit build must open both sizes, so the flag in the table matters only where
        // pointers are narrower.
        if (sizeof(void *) >= 8 || c.opens_on_32_bit) {
            EXPECT_EQ(why, nullptr);
            EXPECT_TRUE(chip);
        } else {
            EXPECT_STREQ(why, "the image is larger than the 640 MiB a 32-bit build can open");
            EXPECT_FALSE(chip);
        }
    }
    unlink(path.c_str());
}
