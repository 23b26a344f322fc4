// The platform's pieces of the MT7621 SPI controller driver "spi-mt7621": register layout,
// per-controller state, the bounded busy wait, chip select, clock set-up and the half-duplex
// read and write through the pending write (opcode register, then data 0-7: 36 bytes).
#pragma once

#include "platform/kernel/clk.h"
#include "platform/kernel/io.h"
#include "platform/kernel/spi.h"

#define MT7621_SPI_TRANS 0x00
#define MT7621_SPI_TRANS_START BIT(8)
#define MT7621_SPI_TRANS_BUSY BIT(16)
#define MT7621_SPI_OPCODE 0x04
#define MT7621_SPI_DATA0 0x08
#define MT7621_SPI_DATA4 0x18
#define MT7621_SPI_MASTER 0x28
#define MT7621_SPI_MORE_BUF 0x2c
#define MT7621_SPI_POLAR 0x38

#define MASTER_MORE_BUFMODE BIT(2)
#define MASTER_LSB_FIRST BIT(3)
#define MASTER_CPOL_CPHA (3u << 4)
#define MASTER_FULL_DUPLEX BIT(10)
#define MASTER_RS_CLK_SEL (0xfffu << 16)
#define MASTER_RS_CLK_SEL_SHIFT 16
#define MASTER_RS_SLAVE_SEL (7u << 29)

#define MOREBUF_CMD_CNT_SHIFT 24
#define MOREBUF_MISO_CNT_SHIFT 12

#define MT7621_SPI_PENDING_MAX 36 // opcode register and the eight data words
#define MT7621_SPI_RX_MAX 32      // data words read back per transaction
#define MT7621_SPI_READY_POLLS 2000

struct mt7621_spi {
    struct spi_controller *master;
    void __iomem *base;
    unsigned int sys_freq;
    unsigned int speed;
    struct clk *clk;
    int pending_write;
};

extern "C" {
// Busy bit clear within 2000 polls 1 us apart: 0, else -ETIMEDOUT.
int mt7621_spi_wait_till_ready(struct mt7621_spi *rs);
// Asserts (enable) or releases the device's chip select; asserting empties the pending write.
void mt7621_spi_set_cs(struct spi_device *spi, int enable);
// Clock divider and bit order for `speed`; -EINVAL when the divider would exceed 4097.
int mt7621_spi_prepare(struct spi_device *spi, unsigned int speed);
// Sends the pending write as command and MOSI bits, then reads rx_len bytes, 32 per transaction.
void mt7621_spi_read_half_duplex(struct mt7621_spi *rs, int rx_len, u8 *buf);
// Sends whatever is pending as a transaction without receive bytes.
void mt7621_spi_flush(struct mt7621_spi *rs);
// Adds bytes to the pending write, flushing first whenever 36 bytes wait.
void mt7621_spi_write_half_duplex(struct mt7621_spi *rs, int tx_len, const u8 *buf);
int mt7621_spi_setup(struct spi_device *spi);
}

static inline struct mt7621_spi *spidev_to_mt7621_spi(struct spi_device *spi)
{
    return (struct mt7621_spi *)spi_controller_get_devdata(spi->controller);
}
