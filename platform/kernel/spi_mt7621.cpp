// MT7621 SPI controller: the driver's half-duplex paths, chip select and clock set-up.
#include "platform/kernel/spi_mt7621.h"

#include "platform/kernel/errno.h"
#include "platform/kernel/time.h"

namespace {

// Bytes for the bus collect in the controller's own registers, and pending_write counts how many
// are waiting there. The write path adds to them, and a read or a flush turns them into a
// transaction and resets the count. A command followed by a read thus goes out as one transaction
// when it fits. Callers set the clock with prepare, assert chip select, write and read, and must
// flush before releasing chip select, because set_cs zeroes the count without sending.
u32 rd(struct mt7621_spi *rs, u32 reg) { return readl((u8 __iomem *)rs->base + reg); }
void wr(struct mt7621_spi *rs, u32 reg, u32 v) { writel(v, (u8 __iomem *)rs->base + reg); }

} // namespace

extern "C" {

int mt7621_spi_wait_till_ready(struct mt7621_spi *rs)
{
    // The status is read before each delay, so an idle controller costs one register read and no
    // wait.
    for (int i = 0; i < MT7621_SPI_READY_POLLS; i++) {
        if (!(rd(rs, MT7621_SPI_TRANS) & MT7621_SPI_TRANS_BUSY))
            return 0;
        udelay(1);
    }
    return -ETIMEDOUT;
}

void mt7621_spi_set_cs(struct spi_device *spi, int enable)
{
    struct mt7621_spi *rs = spidev_to_mt7621_spi(spi);
    u32 polar = 0;
    // More-buffer mode, half duplex, and all slave-select lines driven by the polarity register.
    u32 master = rd(rs, MT7621_SPI_MASTER);
    master |= MASTER_MORE_BUFMODE | MASTER_RS_SLAVE_SEL;
    master &= ~MASTER_FULL_DUPLEX;
    // The mode is written before the polarity register, so the select lines already follow that
    // register when it changes.
    wr(rs, MT7621_SPI_MASTER, master);
    rs->pending_write = 0;
    if (enable)
        polar = BIT(spi->chip_select);
    // The whole register is replaced, so asserting one device releases the others: chip select 1
    // writes 0x2, and a release writes 0.
    wr(rs, MT7621_SPI_POLAR, polar);
}

int mt7621_spi_prepare(struct spi_device *spi, unsigned int speed)
{
    struct mt7621_spi *rs = spidev_to_mt7621_spi(spi);
    if (!speed)
        return -EINVAL; // no clock divider reaches 0 Hz
    // Rounds the divider up so the clock never exceeds the request: 220 MHz with 50 MHz asked
    // gives 5, hence 44 MHz.
    u32 rate = (rs->sys_freq + speed - 1) / speed;
    if (rate > 4097)
        return -EINVAL;
    if (rate < 2)
        rate = 2;
    u32 reg = rd(rs, MT7621_SPI_MASTER);
    reg &= ~MASTER_RS_CLK_SEL;
    // The field holds the divider minus 2, so 2 to 4097 fits its 12 bits as 0 to 4095.
    reg |= (rate - 2) << MASTER_RS_CLK_SEL_SHIFT;
    rs->speed = speed;
    reg &= ~MASTER_LSB_FIRST;
    if (spi->mode & SPI_LSB_FIRST)
        reg |= MASTER_LSB_FIRST;
    reg &= ~MASTER_CPOL_CPHA;
    wr(rs, MT7621_SPI_MASTER, reg);
    return 0;
}

void mt7621_spi_read_half_duplex(struct mt7621_spi *rs, int rx_len, u8 *buf)
{
    int tx_len = rs->pending_write;
    rs->pending_write = 0;
    // With 6 bytes pending and 70 to read, the first pass sends 4 command and 2 data bytes and
    // reads 32; the next two read 32 and 6. With nothing pending and nothing to read, no
    // transaction starts.
    while (rx_len || tx_len) {
        int rx = rx_len < MT7621_SPI_RX_MAX ? rx_len : MT7621_SPI_RX_MAX;
        int cmd = tx_len < 4 ? tx_len : 4;
        u32 more = (u32)(cmd * 8) << MOREBUF_CMD_CNT_SHIFT;
        if (tx_len > 4)
            more |= (u32)(tx_len - 4) * 8;
        more |= (u32)(rx * 8) << MOREBUF_MISO_CNT_SHIFT;
        wr(rs, MT7621_SPI_MORE_BUF, more);
        tx_len = 0;
        wr(rs, MT7621_SPI_TRANS, rd(rs, MT7621_SPI_TRANS) | MT7621_SPI_TRANS_START);
        mt7621_spi_wait_till_ready(rs);
        u32 val = 0;
        for (int i = 0; i < rx; i++) {
            if (i % 4 == 0)
                val = rd(rs, MT7621_SPI_DATA0 + (u32)i);
            *buf++ = (u8)(val >> (8 * (i % 4)));
        }
        rx_len -= rx;
    }
}

void mt7621_spi_flush(struct mt7621_spi *rs)
{
    mt7621_spi_read_half_duplex(rs, 0, nullptr);
}

void mt7621_spi_write_half_duplex(struct mt7621_spi *rs, int tx_len, const u8 *buf)
{
    while (tx_len-- > 0) {
        if (rs->pending_write >= MT7621_SPI_PENDING_MAX)
            mt7621_spi_flush(rs);
        int p = rs->pending_write;
        // The first four bytes go into the opcode register most significant byte first (the
        // order the command phase shifts out); the rest into the data words, low byte first.
        u32 reg, shift, pos;
        if (p < 4) {
            reg = MT7621_SPI_OPCODE;
            shift = 8 * (3 - (u32)p);
            pos = (u32)p;
        } else {
            pos = (u32)p - 4;
            reg = MT7621_SPI_DATA0 + (pos & ~3u);
            shift = 8 * (pos & 3);
        }
        // Later bytes merge into the word already in the register. Byte 5 (p = 4) starts DATA0 at
        // shift 0; byte 36 (p = 35) ends the word at DATA0 + 28 at shift 24.
        u32 val = (pos & 3) ? rd(rs, reg) : 0; // a word starts empty
        val = (val & ~(0xffu << shift)) | ((u32)*buf++ << shift);
        wr(rs, reg, val);
        rs->pending_write++;
    }
}

int mt7621_spi_setup(struct spi_device *spi)
{
    struct mt7621_spi *rs = spidev_to_mt7621_spi(spi);
    // The zero test comes first because the division follows. A truncated quotient of 4096 rounds
    // up to at most 4097 in prepare, so both accept the same limit.
    if (!spi->max_speed_hz || rs->sys_freq / spi->max_speed_hz > 4096) {
        dev_err(&spi->dev, "setup: requested speed is too low %d Hz\n", spi->max_speed_hz);
        return -EINVAL;
    }
    return 0;
}
}
