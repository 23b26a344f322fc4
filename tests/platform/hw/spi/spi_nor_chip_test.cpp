// The NOR chip model's flash rules, driven byte by byte as the controller model drives it.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "platform/hw/spi/spi_nor_chip.h"

namespace {

const u8 kId[3] = {0x5e, 0x40, 0x17};

std::vector<u8> frame(spi_nor_chip *c, std::initializer_list<u8> out, unsigned extra = 0)
{
    std::vector<u8> in;
    spi_nor_chip_select(c);
    for (u8 b : out)
        in.push_back(spi_nor_chip_exchange(c, b));
    for (unsigned i = 0; i < extra; i++)
        in.push_back(spi_nor_chip_exchange(c, 0));
    spi_nor_chip_deselect(c);
    return in;
}

u8 cell(spi_nor_chip *c, u32 addr)
{
    u8 b;
    spi_nor_chip_peek(c, addr, &b, 1);
    return b;
}

TEST(SpiNorChip, ProgramNeedsWriteEnableAndOnlyClearsBits)
{
    spi_nor_chip *c = spi_nor_chip_create(1u << 20, kId, 3);
    frame(c, {0x02, 0x00, 0x01, 0x00, 0x0f});
    EXPECT_EQ(0xff, cell(c, 0x100)); // no write enable: ignored
    frame(c, {0x06});
    EXPECT_EQ(0x02, frame(c, {0x05}, 1)[1] & 0x02); // latch set
    frame(c, {0x02, 0x00, 0x01, 0x00, 0x0f});
    EXPECT_EQ(0x0f, cell(c, 0x100));
    EXPECT_EQ(0x00, frame(c, {0x05}, 1)[1] & 0x02); // cleared by the program
    frame(c, {0x06});
    frame(c, {0x02, 0x00, 0x01, 0x00, 0xf1});
    EXPECT_EQ(0x01, cell(c, 0x100)); // 0x0f & 0xf1
    // Past the page's end the program wraps to its start.
    frame(c, {0x06});
    frame(c, {0x02, 0x00, 0x01, 0xff, 0xaa, 0xbb});
    EXPECT_EQ(0xaa, cell(c, 0x1ff));
    EXPECT_EQ(0xbb & 0x01, cell(c, 0x100));
    // A sector erase restores its 4 KiB only.
    frame(c, {0x06});
    frame(c, {0x02, 0x00, 0x10, 0x00, 0x00});
    frame(c, {0x06});
    frame(c, {0x20, 0x00, 0x00, 0x10});
    EXPECT_EQ(0xff, cell(c, 0x100));
    EXPECT_EQ(0x00, cell(c, 0x1000));
    spi_nor_chip_destroy(c);
}

TEST(SpiNorChip, IdentificationReadsAndBusyStatus)
{
    spi_nor_chip *c = spi_nor_chip_create(1u << 20, kId, 3);
    EXPECT_EQ((std::vector<u8>{0xff, 0x5e, 0x40, 0x17, 0x00}), frame(c, {0x9f}, 4));
    const u8 data[2] = {0x12, 0x34};
    spi_nor_chip_poke(c, 0xffffe, data, 2);
    // A read runs on past the end of the chip to its start.
    EXPECT_EQ((std::vector<u8>{0xff, 0xff, 0xff, 0xff, 0x12, 0x34, 0xff}),
              frame(c, {0x03, 0x0f, 0xff, 0xfe}, 3));
    spi_nor_chip_set_busy_reads(c, 2);
    frame(c, {0x06});
    frame(c, {0xd8, 0x00, 0x00, 0x00});
    EXPECT_EQ((std::vector<u8>{0xff, 0x01, 0x01, 0x00}), frame(c, {0x05}, 3));
    spi_nor_chip_destroy(c);
}

} // namespace
