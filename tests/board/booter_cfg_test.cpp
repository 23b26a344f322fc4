// The hard-config reader and the hardware option word; no read leaves the boot-flash window.
#include <gtest/gtest.h>

#include <cstring>

#include "board/machine.h"
#include "platform/hw/bus.h"
#include "platform/hw/mt7621_soc.h"
#include "tests/board/board_test_util.h"
#include "tests/support/log_capture.h"

namespace {

// Copies bytes because some offsets are not aligned, such as 0x100b for the second record.
void put32(u32 off, u32 v) { memcpy(kx_bootflash_image() + off, &v, 4); }

// A block at 0x1000 with records {tag 7, 3 bytes} and {tag 21, `len21` bytes 0x04 0x00 0x10 0x00}.
void write_block(u32 size, u16 len21 = 4)
{
    // Words 36 and 40 of the flash give the block's offset and size. The block opens with its
    // magic word, then come records packed without padding: a header of length << 16 | tag, then
    // the payload. The first payload starts at 0x1008 and has 3 bytes, so the next header is at
    // 0x100b.
    put32(36, 0x1000);
    put32(40, size);
    put32(0x1000, 0x64726148);
    put32(0x1004, 3u << 16 | 7);
    memcpy(kx_bootflash_image() + 0x1008, "abc", 3);
    // len21 changes the header alone; four payload bytes are written regardless, so a reader that
    // ignores the length shows up.
    put32(0x100b, (u32)len21 << 16 | 21);
    const u8 word[4] = {0x04, 0x00, 0x10, 0x00};
    memcpy(kx_bootflash_image() + 0x100f, word, 4);
}

// Nothing lies on the bus right after either window, so a read past one is a bus fault.
bool no_read_outside_window() { return kx_bus_faults() == 0; }

} // namespace

TEST(BooterCfg, NotImplementedOnTheMt7621Group)
{
    set_identity(114, 0, 0, "");
    u32 buf = 0x55;
    EXPECT_EQ(-1, read_booter_cfg(21, &buf, 4));
    EXPECT_EQ(0x55u, buf);
    EXPECT_EQ(0u, get_hw_options());
    EXPECT_EQ(0u, get_hw_options());
    // One message from the direct call and one from each get_hw_options call: a result of 0 is not
    // remembered, so it is asked for again. Once the word is nonzero, it is returned without
    // another read.
    EXPECT_EQ(3, log_count("read_booter_cfg not implemented for this hardware"));
    board_hw_options = 0x4;
    EXPECT_EQ(0x4u, get_hw_options());
    EXPECT_EQ(3, log_count("read_booter_cfg not implemented for this hardware"));
}

TEST(BooterCfg, ReadsTheFirstRecordOfTheTag)
{
    kx_mt7621_hw_init();
    mips_machgroup = 4;
    write_block(0x40);
    u8 buf[8] = {};
    EXPECT_EQ(3, read_booter_cfg(7, buf, 8));
    EXPECT_EQ(0, memcmp(buf, "abc", 3));
    EXPECT_TRUE(log_contains("hcfg_offset=00001000\n"));
    EXPECT_TRUE(log_contains("hcfg_size=00000040\n"));
    // The payload bytes 04 00 10 00 read as a little-endian word.
    EXPECT_EQ(0x100004u, get_hw_options());
    // A tag that is not there gives 0, unlike the -1 of a group without a reader.
    EXPECT_EQ(0, read_booter_cfg(99, buf, 8));
    EXPECT_TRUE(no_read_outside_window());
}

TEST(BooterCfg, ShortRecordCopiesOnlyItsLength)
{
    kx_mt7621_hw_init();
    mips_machgroup = 7;
    write_block(0x40, 2);
    u8 buf[4] = {0xee, 0xee, 0xee, 0xee};
    EXPECT_EQ(2, read_booter_cfg(21, buf, 4));
    EXPECT_EQ(0x04, buf[0]);
    // The record is two bytes long, so the rest of the buffer keeps its fill although there was
    // room for four.
    EXPECT_EQ(0xee, buf[2]);
}

TEST(BooterCfg, PointersAndRecordsLeadingOutsideTheWindowEndTheWalk)
{
    struct Case {
        const char *what;
        u32 offset, size;
        u32 rec_at;  // where a tag-21 header goes (0: none extra)
        u32 rec_hdr;
    };
    // The window is 0x20000 bytes long. 0x1000 + 0xfffff800 wraps to 0x800 and would pass a plain
    // end check; 0x1000 + 0x1f001 ends one byte too far. The record at 0x1fff4 has its payload at
    // 0x1fff8, and 15 bytes from there end at 0x20007.
    const Case cases[] = {
        {"block beyond the window", 0x30000, 0x40, 0, 0},
        {"block starting in the last bytes", 0x1fffe, 0x40, 0, 0},
        {"offset plus size wraps", 0x1000, 0xfffff800, 0, 0},
        {"size runs past the end", 0x1000, 0x1f001, 0, 0},
        {"record payload past the end", 0x1fff0, 0x10, 0x1fff4, 0x0fu << 16 | 21},
        {"bad magic", 0x2000, 0x40, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        kx_bus_reset();
        kx_mt7621_hw_init();
        memset(kx_bootflash_image(), 0xff, KX_BOOTFLASH_SIZE);
        mips_machgroup = 4;
        put32(36, c.offset);
        put32(40, c.size);
        // 0x1fffc is the last offset where four bytes still fit; beyond it the helper itself would
        // write outside the image.
        if (c.offset <= 0x1fffc && strcmp(c.what, "bad magic"))
            put32(c.offset, 0x64726148);
        if (c.rec_at)
            put32(c.rec_at, c.rec_hdr);
        u32 buf = 0x1234;
        EXPECT_EQ(0, read_booter_cfg(21, &buf, 4));
        EXPECT_EQ(0x1234u, buf);
        EXPECT_TRUE(no_read_outside_window());
    }
}

TEST(BooterFlash, WindowBaseIsChosenOnceAndReadsAreBounded)
{
    kx_mt7621_hw_init();
    board_hw_options = HW_OPT_BOOTFLASH_1F000000;
    u8 b = 0;
    booter_flash_read(&b, 1, 0);
    auto alt = kx_bus_log_select("bootflash-alt");
    ASSERT_FALSE(alt.empty());
    EXPECT_EQ(0x1f000000u, alt[0].addr);
    board_hw_options = 0;
    kx_bus_log_clear();
    booter_flash_read(&b, 1, 4);
    // The option is cleared by now, yet the read still goes to the alternate window: the base was
    // settled by the first read.
    EXPECT_EQ(1u, kx_bus_log_select("bootflash-alt").size());

    u8 big[16];
    memset(big, 0x5a, sizeof(big));
    kx_bus_log_clear();
    booter_flash_read(big, 16, 0x1fff8);   // runs past the end: refused whole
    booter_flash_read(big, 4, 0xfffffffe); // offset + length wraps: refused
    EXPECT_EQ(0u, kx_bus_log_size());
    // A refused read leaves the caller's buffer as it was.
    EXPECT_EQ(0x5a, big[0]);
}
