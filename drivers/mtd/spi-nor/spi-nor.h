// The SPI-NOR driver's factory-register read.
#pragma once

#include "platform/kernel/spi_nor.h"

extern "C" int spi_nor_read_fact(struct mtd_info *mtd, loff_t from, size_t len, size_t *retlen,
                                 u8 *buf);
