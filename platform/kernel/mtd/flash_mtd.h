// The platform's MTD drivers for the simulated flash chips: a NAND (SLC or MLC) driver with ECC
// reporting and both OOB placements, and a NOR driver without spare area.
#pragma once

#include "platform/hw/flash/flash_chip.h"
#include "platform/kernel/mtd/mtd.h"

// An MTD device over the chip (NAND or NOR by the chip's kind), not yet registered; the chip
// stays the caller's. NULL when out of memory.
struct mtd_info *flash_mtd_create(struct flash_chip *chip, const char *name);
void flash_mtd_destroy(struct mtd_info *mtd);
struct flash_chip *flash_mtd_chip(struct mtd_info *mtd);
