// Model of a serial NOR flash chip on an SPI bus: a byte stream per chip-select frame, with the
// JEDEC identification, reads, status, write enable, page program and erase.
//
// Choices of the model:
// - Programming ANDs the new bytes into the cells (only 1 -> 0) and needs the write-enable latch,
//   which every program or erase clears; a page program wraps inside its 256-byte page. Program
//   and erase take effect when the frame ends (chip select released); the busy bit then stays set
//   for `busy_reads` status reads (0 by default).
// - Erased cells read 0xff. The contents live in memory, 4 KiB sectors allocated on first write,
//   or in a file (`spi_nor_chip_open_file`): bytes past the file's end read as erased, and a write
//   past the end first pads the file with erased bytes.
// - Whenever the chip drives nothing (command and address bytes, unknown commands) it answers 0xff;
//   past its identification bytes the JEDEC read answers 0x00.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/types.h"

#define SPI_NOR_CHIP_PAGE 256u
#define SPI_NOR_CHIP_SECTOR 4096u
#define SPI_NOR_CHIP_BLOCK 65536u

struct spi_nor_chip;

// A chip of `size` bytes (a multiple of 64 KiB) answering `id` (up to 6 bytes) to 0x9f.
spi_nor_chip *spi_nor_chip_create(u32 size, const u8 *id, unsigned id_len);
// The same, backed by the file at `path` (created when missing). NULL when it cannot be opened.
spi_nor_chip *spi_nor_chip_open_file(const char *path, u32 size, const u8 *id, unsigned id_len);
void spi_nor_chip_destroy(spi_nor_chip *chip);

// The bus side: a frame starts with select and ends with deselect; each clocked byte goes in
// through exchange, which returns the byte the chip drives meanwhile.
void spi_nor_chip_select(spi_nor_chip *chip);
void spi_nor_chip_deselect(spi_nor_chip *chip);
u8 spi_nor_chip_exchange(spi_nor_chip *chip, u8 mosi);

// Test side: contents without the bus, the busy time, and the frames seen (the bytes the master
// clocked in, frame by frame, oldest first).
void spi_nor_chip_peek(spi_nor_chip *chip, u32 addr, u8 *buf, u32 len);
void spi_nor_chip_poke(spi_nor_chip *chip, u32 addr, const u8 *buf, u32 len);
void spi_nor_chip_set_busy_reads(spi_nor_chip *chip, u32 reads);
u32 spi_nor_chip_size(const spi_nor_chip *chip);
const std::vector<std::string> &spi_nor_chip_frames(const spi_nor_chip *chip);
void spi_nor_chip_clear_frames(spi_nor_chip *chip);
