// The MT7621 SPI controller driver's message operation.
#pragma once

#include "platform/kernel/spi_mt7621.h"

extern "C" int mt7621_spi_transfer_one_message(struct spi_controller *master, struct spi_message *m);
