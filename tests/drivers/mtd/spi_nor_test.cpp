// The SPI-NOR driver on the booted default board: tree partitions, the factory read with raw
// commands, the pseudo flash name, and the flash paths against the NOR chip model.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "platform/boot/bootloader.h"
#include "platform/boot/start.h"
#include "platform/hw/spi/mt7621_spi.h"
#include "platform/hw/spi/spi_nor_chip.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/fs/vfs_api.h"
#include "platform/kernel/spi_nor.h"
#include "tests/support/log_capture.h"

namespace {

// Only the start of the message, without its numbers, so that one constant counts the errors of
// every case.
const char kFactError[] = "spi_nor_read_fact ERROR: from (";

// Goes through the device slots in index order and returns the first match. Slots may be empty,
// hence the null check before the name is read.
struct mtd_info *find_mtd(const char *name)
{
    for (int i = 0; i < MAX_MTD_DEVICES; i++) {
        struct mtd_info *m = mtd_by_index(i);
        if (m && !strcmp(m->name, name))
            return m;
    }
    return nullptr;
}

// The default board (its tree enables the NOR node "m25p80@0").
void boot()
{
    kx_boot_ram_map();
    kx_bootloader_set_args(kx_default_boot_argc, kx_default_boot_args);
    start_kernel();
}

// Returns at most 4096 bytes. A failed read gives an empty string, just as an empty file does.
std::string slurp(const char *path)
{
    char buf[4096];
    ssize_t n = kx_vfs_read_file(path, buf, sizeof(buf));
    return n < 0 ? std::string() : std::string(buf, (size_t)n);
}

TEST(SpiNorBoot, TreePartitionsFollowTheNandAndTheScanIsLogged)
{
    boot();
    EXPECT_TRUE(log_contains("spi-nor spi0.0: nor25q128 (16384 Kbytes)\n"));
    // The erase size tells the chips apart: 0x20000 for the NAND partitions, 0x10000 for the NOR
    // ones. The two NOR sizes, 0xfc0000 and 0x40000, add up to 0x1000000, the 16384 Kbytes of the
    // scan message.
    EXPECT_EQ(slurp("/proc/mtd"), "dev:    size   erasesize  name\n"
                                  "mtd0: 00800000 00020000 \"kernel\"\n"
                                  "mtd1: 07800000 00020000 \"data\"\n"
                                  "mtd2: 00fc0000 00010000 \"Halcyra\"\n"
                                  "mtd3: 00040000 00010000 \"Tamsel\"\n");
}

TEST(SpiNorFactoryRead, OffsetsAndLengths)
{
    boot();
    struct mtd_info *tamsel = find_mtd("Tamsel");
    ASSERT_NE(nullptr, tamsel);
    spi_nor_chip *chip = kx_mt7621_spi_chip(0);
    const u8 content[4] = {0xd0, 0xd1, 0xd2, 0xd3};
    // Gives chip address 0 known contents for the raw read in the second case below.
    spi_nor_chip_poke(chip, 0, content, 4);

    struct Case {
        loff_t from;
        size_t len;
        // A shorter initializer leaves the rest zero, and the four bytes are copied together:
        // {0x05} puts 05 00 00 00 at the start of the buffer.
        u8 in[4];        // the buffer's first bytes before the call
        int ret;
        std::string out; // the buffer's first bytes after it
        std::string sent; // the frame the chip saw, as far as the master drove it
    };
    // A nonzero `from` is the number of command bytes taken from the buffer, and `len` the number
    // of bytes read back over them. With `from` 0 the chip gets 0x9f instead and answers with its
    // identification. With one command byte, 66 is still accepted and 67 is refused.
    const Case cases[] = {
        {0, 3, {}, 0, "\x5e\x40\x18", "\x9f"},
        // Read command 0x03 and one address byte; the answer's first two bytes still clock
        // the address, so the data of address 0 follows them.
        {2, 6, {0x03, 0x00}, 0, std::string("\xff\xff\xd0\xd1\xd2\xd3", 6), std::string("\x03\x00", 2)},
        {1, 66, {0x05}, 0, std::string(1, '\0'), "\x05"},
        {5, 8, {0x03}, -EINVAL, "\x03", ""},
        {1, 67, {0x05}, -EINVAL, "\x05", ""},
        {-1, 8, {0x03}, -EINVAL, "\x03", ""},
        {4, 2, {0x03, 0, 0, 0}, -EINVAL, "\x03", ""}, // command longer than the buffer
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " len " << c.len);
        log_reset();
        spi_nor_chip_clear_frames(chip);
        u8 buf[80];
        // A fill that differs from the expected answers, so that bytes the call did not touch can
        // be recognised.
        memset(buf, 0xaa, sizeof(buf));
        memcpy(buf, c.in, sizeof(c.in));
        size_t retlen = 12345;
        EXPECT_EQ(c.ret, mtd_read_fact_prot_reg(tamsel, c.from, c.len, &retlen, buf));
        // The length asked for is reported even when the call is refused; 12345 would remain if
        // retlen were not written.
        EXPECT_EQ(c.len, retlen);
        EXPECT_EQ(c.out, std::string((const char *)buf, c.out.size()));
        // Nothing lands past the caller's buffer (nor past the command bytes put into it).
        EXPECT_EQ(0xaa, buf[c.len > sizeof(c.in) ? c.len : sizeof(c.in)]);
        // A refusal logs one message, a successful read none.
        EXPECT_EQ(c.ret ? 1 : 0, log_count(kFactError));
        const auto &frames = spi_nor_chip_frames(chip);
        if (c.sent.empty()) {
            EXPECT_TRUE(frames.empty());
        } else {
            ASSERT_EQ(1u, frames.size());
            EXPECT_EQ(c.sent, frames[0].substr(0, c.sent.size()));
            // The frame also holds the bytes clocked while reading: 1 + 3 for the identification,
            // 2 + 6 for the read command, 1 + 66 for the longest case.
            EXPECT_EQ(c.sent.size() + c.len, frames[0].size());
        }
    }
}

TEST(SpiNorFactoryRead, MessageNamesTheOffsetAndLength)
{
    boot();
    struct mtd_info *tamsel = find_mtd("Tamsel");
    ASSERT_NE(nullptr, tamsel);
    u8 buf[80] = {0x03};
    size_t retlen;
    log_reset();
    EXPECT_EQ(-EINVAL, mtd_read_fact_prot_reg(tamsel, 5, 8, &retlen, buf));
    EXPECT_EQ(-EINVAL, mtd_read_fact_prot_reg(tamsel, 1, 67, &retlen, buf));
    EXPECT_TRUE(log_contains("spi_nor_read_fact ERROR: from (5) > 4 or rx len (8) > 32\n"));
    EXPECT_TRUE(log_contains("spi_nor_read_fact ERROR: from (1) > 4 or rx len (67) > 32\n"));
}

// Takes the place of the flash's prepare hook, which runs before an operation touches the bus.
int failing_prepare(struct spi_nor *, enum spi_nor_ops) { return -EBUSY; }

TEST(SpiNorFactoryRead, PrepareFailureReturnsAtOnce)
{
    boot();
    struct mtd_info *tamsel = find_mtd("Tamsel");
    ASSERT_NE(nullptr, tamsel);
    // Tamsel is a partition; the spi_nor belongs to its parent, the device for the whole chip.
    struct spi_nor *nor = mtd_to_spi_nor(tamsel->parent);
    nor->prepare = failing_prepare;
    spi_nor_chip_clear_frames(kx_mt7621_spi_chip(0));
    u8 buf[4];
    size_t retlen = 7;
    EXPECT_EQ(-EBUSY, mtd_read_fact_prot_reg(tamsel, 0, 3, &retlen, buf));
    // Changes from 7 to 0: the length is cleared before the hook can fail, unlike the refusals for
    // a bad offset or length, which report the length asked for.
    EXPECT_EQ(0u, retlen);
    EXPECT_TRUE(spi_nor_chip_frames(kx_mt7621_spi_chip(0)).empty());
    // Takes the failing hook off again, so that later operations on this flash are not refused.
    nor->prepare = nullptr;
}

TEST(SpiNorMtd, ProgramEraseAndReadObeyFlashRules)
{
    boot();
    struct mtd_info *tamsel = find_mtd("Tamsel");
    ASSERT_NE(nullptr, tamsel);
    // With pages of 256 bytes, a write of 300 at offset 200 puts 56 bytes into the first page and
    // 244 into the next.
    u8 data[300], back[300];
    for (int i = 0; i < 300; i++)
        data[i] = (u8)(i * 7 + 1);
    size_t n;
    // Across a page boundary: the core splits the program at it.
    ASSERT_EQ(0, mtd_write(tamsel, 0x10000 + 200, sizeof(data), &n, data));
    ASSERT_EQ(0, mtd_read(tamsel, 0x10000 + 200, sizeof(back), &n, back));
    EXPECT_EQ(0, memcmp(data, back, sizeof(data)));
    // Programming cannot turn a 0 back into 1.
    u8 ones[4] = {0xff, 0xff, 0xff, 0xff};
    // The write reports success but changes nothing, since programming only clears bits: the old
    // bytes 1, 8, 15 and 22 remain.
    ASSERT_EQ(0, mtd_write(tamsel, 0x10000 + 200, 4, &n, ones));
    ASSERT_EQ(0, mtd_read(tamsel, 0x10000 + 200, 4, &n, back));
    EXPECT_EQ(0, memcmp(data, back, 4));
    // Address and length of one whole 0x10000 erase block, the one that holds the bytes written
    // above. Afterwards they read 0xff.
    struct erase_info ei = {0x10000, 0x10000, 0};
    ASSERT_EQ(0, mtd_erase(tamsel, &ei));
    ASSERT_EQ(0, mtd_read(tamsel, 0x10000 + 200, 4, &n, back));
    EXPECT_EQ(0, memcmp(ones, back, 4));
}

TEST(SpiNorMtd, NorImageFileKeepsWhatWasWritten)
{
    char path[] = "/tmp/kx-nor-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the name is needed from here on; mkstemp() leaves an empty file behind. The name is
    // handed to the model before boot(), during which the flash is probed.
    close(fd);
    kx_mt7621_spi_set_nor_image(path);
    boot();
    struct mtd_info *halcyra = find_mtd("Halcyra");
    ASSERT_NE(nullptr, halcyra);
    const u8 msg[] = "kept";
    size_t n;
    ASSERT_EQ(0, mtd_write(halcyra, 0x100, sizeof(msg), &n, msg));
    FILE *f = fopen(path, "rb");
    ASSERT_NE(nullptr, f);
    // Halcyra starts 0x40000 into the chip, so offset 0x100 in the partition is 0x40100 in the
    // file. The array ends right after the message, and the full read shows that the file reaches
    // that far.
    u8 onfile[0x40100 + sizeof(msg)];
    ASSERT_EQ(sizeof(onfile), fread(onfile, 1, sizeof(onfile), f));
    fclose(f);
    EXPECT_EQ(0, memcmp(onfile + 0x40100, msg, sizeof(msg)));
    EXPECT_EQ(0xff, onfile[0]); // the gap before it reads erased
    unlink(path);
}

TEST(SpiNorProbe, PseudoNameTakesTheDetectedChip)
{
    boot();
    struct spi_controller *ctlr = spi_busnum_to_master(0);
    ASSERT_NE(nullptr, ctlr);
    // Chip select 1 carries the board's other SPI device; it makes way for the test's.
    struct device *d = bus_find_device_by_name(&spi_bus_type, nullptr, "spi0.1");
    if (d) {
        // The reference from the lookup keeps the device alive through the unregistering, so it is
        // dropped only afterwards.
        spi_unregister_device(to_spi_device(d));
        put_device(d); // the lookup's reference
    }

    struct Case {
        u8 id[3];
        bool probes;
    };
    const Case cases[] = {{{0x5e, 0x40, 0x17}, true}, {{0x12, 0x34, 0x56}, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.probes);
        log_reset();
        // The chip must be attached before spi_new_device(), which probes the driver at once and
        // reads the identification.
        kx_mt7621_spi_attach(1, spi_nor_chip_create(8u << 20, c.id, 3));
        struct spi_board_info info = {};
        strcpy(info.modalias, "spi_flash_jedec_detection");
        info.max_speed_hz = 30000000;
        info.chip_select = 1;
        struct spi_device *spi = spi_new_device(ctlr, &info);
        // Holds in both cases: a driver that fails to probe does not make spi_new_device() fail.
        // The refusal shows only in the log and in the missing MTD device.
        ASSERT_NE(nullptr, spi);
        struct mtd_info *mtd = find_mtd("spi0.1");
        if (c.probes) {
            EXPECT_TRUE(log_contains("spi-nor spi0.1: found nor25q64, expected spi_flash_jedec_detection\n"));
            ASSERT_NE(nullptr, mtd);
            EXPECT_EQ(8u << 20, mtd->size);
            // Removes the name spi0.1 from the MTD table, where the next case expects to find
            // nothing.
            mtd_device_unregister(mtd);
        } else {
            // The chip was created with three identification bytes; the remaining three of the six
            // read as zero.
            EXPECT_TRUE(log_contains("unrecognized JEDEC id bytes: 12 34 56 00 00 00"));
            EXPECT_EQ(nullptr, mtd);
        }
        // Frees chip select 1 for the device of the next case.
        spi_unregister_device(spi);
    }
}

} // namespace
