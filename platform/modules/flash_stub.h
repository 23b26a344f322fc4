// Stand-in of the outside flash driver: registers the board's NAND flash (128 MiB, 2048-byte pages
// with 64 spare bytes, 64 pages per block) as an MTD device with its partitions, over an image
// file that survives the boot, and lists the MTD devices in /proc/mtd.
#pragma once

#include "platform/hw/flash/flash_chip.h"

#define FLASH_STUB_SIZE_MIB 128
#define FLASH_STUB_KERNEL_PART_SIZE (8u << 20)

extern "C" {
// The image file of the NAND (the "--nand FILE" option); created blank when missing. Without
// one the NAND is a blank image in memory.
void flash_stub_set_image(const char *path);
// Whether the driver was given an image file and could not open it.
bool flash_stub_image_failed(void);
// The registered chip, or NULL before the driver ran.
struct flash_chip *flash_stub_chip(void);
int flash_stub_init(void);
}
