// MT7621 SPI controller driver "spi-mt7621": registered without the half-duplex restriction, so
// that a transfer with both buffers reaches the controller; its message handling sends such a
// transfer full duplex when it fits the controller's buffers.
#include "drivers/spi/spi-mt7621.h"

#include "platform/kernel/errno.h"
#include "platform/kernel/init.h"
#include "platform/kernel/platform_device.h"
#include "platform/kernel/ratelimit.h"
#include "platform/kernel/reset.h"

namespace {

// Bytes sent before a full-duplex transfer must sit in the opcode register, and the transfer
// itself in data 0-3, with the answers in data 4-7.
constexpr int kFullDuplexMaxCmd = 4;
constexpr unsigned kFullDuplexMaxLen = 16;

DEFINE_RATELIMIT_STATE(full_duplex_rs, DEFAULT_RATELIMIT_INTERVAL, DEFAULT_RATELIMIT_BURST);

u32 rd(struct mt7621_spi *rs, u32 reg) { return readl((u8 __iomem *)rs->base + reg); }
void wr(struct mt7621_spi *rs, u32 reg, u32 v) { writel(v, (u8 __iomem *)rs->base + reg); }

int transfer_full_duplex(struct mt7621_spi *rs, struct spi_transfer *t)
{
    int cmd_len = rs->pending_write;
    if (cmd_len < 1 || cmd_len > kFullDuplexMaxCmd || t->len > kFullDuplexMaxLen) {
        if (__ratelimit(&full_duplex_rs))
            printk("spi-mt7621 ERROR: full-duplex limitation exceeded\n");
        return -EIO;
    }
    rs->pending_write = kFullDuplexMaxCmd;
    mt7621_spi_write_half_duplex(rs, (int)t->len, (const u8 *)t->tx_buf);
    rs->pending_write = 0;

    u32 master = rd(rs, MT7621_SPI_MASTER);
    wr(rs, MT7621_SPI_MASTER, master | MASTER_FULL_DUPLEX);
    u32 bits = t->len * 8;
    wr(rs, MT7621_SPI_MORE_BUF,
       ((u32)cmd_len * 8) << MOREBUF_CMD_CNT_SHIFT | bits << MOREBUF_MISO_CNT_SHIFT | bits);
    wr(rs, MT7621_SPI_TRANS, rd(rs, MT7621_SPI_TRANS) | MT7621_SPI_TRANS_START);
    int ret = mt7621_spi_wait_till_ready(rs);
    u8 *rx = (u8 *)t->rx_buf;
    u32 val = 0;
    for (unsigned i = 0; i < t->len; i++) {
        if (i % 4 == 0)
            val = rd(rs, MT7621_SPI_DATA4 + i);
        rx[i] = (u8)(val >> (8 * (i % 4)));
    }
    wr(rs, MT7621_SPI_MASTER, master);
    return ret;
}

int mt7621_spi_probe(struct platform_device *pdev)
{
    void __iomem *base = devm_platform_ioremap_resource(pdev, 0);
    if (IS_ERR(base))
        return (int)PTR_ERR(base);
    struct clk *clk = devm_clk_get(&pdev->dev, nullptr);
    if (IS_ERR(clk)) {
        dev_err(&pdev->dev, "unable to get SYS clock, err=%d\n", (int)PTR_ERR(clk));
        return (int)PTR_ERR(clk);
    }
    int status = clk_prepare_enable(clk);
    if (status)
        return status;
    struct spi_controller *master = spi_alloc_master(&pdev->dev, sizeof(struct mt7621_spi));
    if (!master) {
        dev_info(&pdev->dev, "master allocation failed\n");
        clk_disable_unprepare(clk);
        return -ENOMEM;
    }
    master->mode_bits = SPI_LSB_FIRST;
    master->setup = mt7621_spi_setup;
    master->transfer_one_message = mt7621_spi_transfer_one_message;
    master->bits_per_word_mask = SPI_BPW_MASK(8);
    master->dev.of_node = pdev->dev.of_node;
    master->num_chipselect = 2;
    dev_set_drvdata(&pdev->dev, master);

    struct mt7621_spi *rs = (struct mt7621_spi *)spi_controller_get_devdata(master);
    rs->base = base;
    rs->clk = clk;
    rs->master = master;
    rs->sys_freq = clk_get_rate(clk);
    rs->pending_write = 0;
    dev_info(&pdev->dev, "sys_freq: %u\n", rs->sys_freq);

    int ret = device_reset(&pdev->dev);
    if (ret) {
        dev_err(&pdev->dev, "SPI reset failed!\n");
        clk_disable_unprepare(clk);
        return ret;
    }
    return devm_spi_register_controller(&pdev->dev, master);
}

int mt7621_spi_remove(struct platform_device *pdev)
{
    struct spi_controller *master = (struct spi_controller *)platform_get_drvdata(pdev);
    struct mt7621_spi *rs = (struct mt7621_spi *)spi_controller_get_devdata(master);
    clk_disable_unprepare(rs->clk);
    return 0;
}

const struct of_device_id mt7621_spi_match[] = {
    {.compatible = "ralink,mt7621-spi"},
    {},
};

struct platform_driver mt7621_spi_driver = {
    .probe = mt7621_spi_probe,
    .remove = mt7621_spi_remove,
    .driver = {.name = "spi-mt7621", .of_match_table = mt7621_spi_match},
};

int mt7621_spi_driver_init(void) { return platform_driver_register(&mt7621_spi_driver); }

} // namespace

extern "C" int mt7621_spi_transfer_one_message(struct spi_controller *master, struct spi_message *m)
{
    struct mt7621_spi *rs = (struct mt7621_spi *)spi_controller_get_devdata(master);
    struct spi_device *spi = m->spi;
    unsigned int speed = spi->max_speed_hz;
    struct spi_transfer *t;
    int status = 0;

    // A controller that never goes idle must not take the message as sent.
    if (mt7621_spi_wait_till_ready(rs)) {
        status = -ETIMEDOUT;
        goto msg_done;
    }
    list_for_each_entry(t, &m->transfers, transfer_list)
    {
        if (t->speed_hz < speed)
            speed = t->speed_hz;
    }
    if (mt7621_spi_prepare(spi, speed)) {
        status = -EIO;
        goto msg_done;
    }
    mt7621_spi_set_cs(spi, 1);
    m->actual_length = 0;
    list_for_each_entry(t, &m->transfers, transfer_list)
    {
        if (t->tx_buf && t->rx_buf) {
            // On failure the chip select stays asserted until the next message.
            status = transfer_full_duplex(rs, t);
            if (status)
                goto msg_done;
        } else if (t->rx_buf) {
            mt7621_spi_read_half_duplex(rs, (int)t->len, (u8 *)t->rx_buf);
        } else if (t->tx_buf) {
            mt7621_spi_write_half_duplex(rs, (int)t->len, (const u8 *)t->tx_buf);
        }
        m->actual_length += t->len;
    }
    mt7621_spi_flush(rs);
    mt7621_spi_set_cs(spi, 0);

msg_done:
    m->status = status;
    spi_finalize_current_message(master);
    return 0;
}

// After the flash driver's NAND (device level, first), so the NOR partitions follow its MTD devices.
device_initcall_order(mt7621_spi_driver_init, 10);
