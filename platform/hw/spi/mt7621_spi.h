// Model of the MT7621 SPI controller at 0x1e000b00 with a NOR chip on each of its two chip
// selects.
//
// Choices of the model:
// - A chip is selected while its bit in the polarity register (0x38) is set; setting the bit
//   starts a frame, clearing it ends one.
// - A write of the start bit (0x00 bit 8) runs one transaction at once, in more-buffer mode only,
//   in whole bytes (bit counts are rounded down): the command phase shifts out the opcode
//   register's top bytes, most significant first; then, half duplex, the MOSI bytes from data 0
//   onward and then the MISO bytes into data 0 onward (MOSI 0x00 meanwhile); full duplex (master
//   bit 10), each byte from data 0 onward is exchanged and the answer stored from data 4 onward
//   (answers past data 7 are dropped). The busy bit (0x00 bit 16) then stays set for `busy_polls`
//   reads (0 by default; KX_BUSY_STUCK: for ever). Clock, divider and bit order are not modelled.
#pragma once

#include <vector>

#include "platform/kernel/types.h"

#define MT7621_SPI_BASE 0x1e000b00u
#define MT7621_SPI_SIZE 0x100u
#define MT7621_SPI_CS_COUNT 2

// The board's NOR chip: 16 MiB with these identification bytes.
#define KX_BOARD_NOR_SIZE (16u << 20)
extern const u8 kx_board_nor_id[3];

struct spi_nor_chip;

// One transaction as the model ran it.
struct mt7621_spi_xact {
    u32 master;
    u32 more_buf;
    u32 polarity;
};

// Puts the controller on the bus (with the board's chips when none are attached); once, again
// after kx_bus_reset.
void kx_mt7621_spi_hw_init();
// The file that backs the chip on chip select 0 (read when the chips are made).
void kx_mt7621_spi_set_nor_image(const char *path);
// Replaces the chip on a chip select (NULL: none); the model owns it from then on.
void kx_mt7621_spi_attach(int cs, spi_nor_chip *chip);
spi_nor_chip *kx_mt7621_spi_chip(int cs);
void kx_mt7621_spi_set_busy_polls(s32 polls);
const std::vector<mt7621_spi_xact> &kx_mt7621_spi_transactions();
void kx_mt7621_spi_clear_log();
