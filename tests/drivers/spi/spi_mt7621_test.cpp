// The MT7621 SPI controller's message handling against the controller and NOR chip models.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "drivers/spi/spi-mt7621.h"
#include "platform/hw/regfile.h"
#include "platform/kernel/io.h"
#include "platform/hw/spi/mt7621_spi.h"
#include "platform/hw/spi/spi_nor_chip.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/time.h"
#include "tests/support/log_capture.h"

namespace {

const char kFdError[] = "spi-mt7621 ERROR: full-duplex limitation exceeded\n";

// A master put together by hand around the driver's setup and message functions, with one device
// on chip select 0. The constructor leaves the logs empty, so a test sees only its own traffic.
struct Controller {
    struct device host = {};
    struct spi_controller *ctlr = nullptr;
    struct mt7621_spi *rs = nullptr;
    struct spi_device *spi = nullptr;
    void __iomem *rs_base = nullptr;

    Controller()
    {
        kx_mt7621_spi_hw_init();
        device_initialize(&host);
        // The driver's private data is allocated together with the master, which is why rs is
        // fetched from it below and not freed on its own.
        ctlr = spi_alloc_master(&host, sizeof(struct mt7621_spi));
        ctlr->mode_bits = SPI_LSB_FIRST;
        ctlr->setup = mt7621_spi_setup;
        ctlr->transfer_one_message = mt7621_spi_transfer_one_message;
        ctlr->bits_per_word_mask = SPI_BPW_MASK(8);
        ctlr->num_chipselect = 2;
        rs = (struct mt7621_spi *)spi_controller_get_devdata(ctlr);
        // The register base and the clock must be in place before spi_new_device(), which calls
        // the setup hook.
        rs->base = rs_base = ioremap(MT7621_SPI_BASE, MT7621_SPI_SIZE);
        rs->sys_freq = 220000000;
        rs->master = ctlr;
        EXPECT_EQ(0, spi_register_controller(ctlr));
        // The zeroed chip_select picks chip 0, where the NOR model sits.
        struct spi_board_info info = {};
        strcpy(info.modalias, "test-dev");
        info.max_speed_hz = 30000000;
        spi = spi_new_device(ctlr, &info);
        EXPECT_NE(nullptr, spi);
        // Comes last because registering and setting up the device may themselves touch the
        // hardware models and the log.
        kx_mt7621_spi_clear_log();
        spi_nor_chip_clear_frames(kx_mt7621_spi_chip(0));
        log_reset();
    }

    // Undoes the constructor from the device outward. The registers are unmapped last, when
    // nothing that uses them is registered any more.
    ~Controller()
    {
        spi_unregister_device(spi);
        spi_unregister_controller(ctlr);
        spi_controller_put(ctlr);
        iounmap(rs_base);
    }

    u32 reg(u32 off) { return readl((u8 __iomem *)rs->base + off); }
};

// A message and the storage for its transfers. The message's list points into t, so a Msg must
// stay where it was built; at most four transfers fit.
struct Msg {
    struct spi_message m;
    struct spi_transfer t[4] = {};
    unsigned n = 0;
    Msg() { spi_message_init(&m); }
    // Transfers run in the order they are added. A null buffer means that direction is not used,
    // and a speed of 0 leaves the choice to the device's max_speed_hz.
    void add(const void *tx, void *rx, unsigned len, u32 speed = 0)
    {
        struct spi_transfer *x = &t[n++];
        x->tx_buf = tx;
        x->rx_buf = rx;
        x->len = len;
        x->speed_hz = speed;
        spi_message_add_tail(x, &m);
    }
    // spi_sync() returns once the message is finished, so the Msg and its buffers may live on the
    // stack.
    int run(struct spi_device *spi) { return spi_sync(spi, &m); }
};

// Takes the length explicitly, so zero bytes are compared like any others.
std::string bytes(const u8 *p, size_t n) { return std::string((const char *)p, n); }

TEST(Mt7621Spi, FullDuplexAfterOneCommandByteIsOneTransaction)
{
    Controller c;
    const u8 cmd = 0x9f;
    u8 tx[16], rx[16];
    for (int i = 0; i < 16; i++)
        tx[i] = (u8)(0xa0 + i);
    memset(rx, 0xee, sizeof(rx));
    Msg msg;
    msg.add(&cmd, nullptr, 1);
    msg.add(tx, rx, 16);
    ASSERT_EQ(0, msg.run(c.spi));
    EXPECT_EQ(17u, msg.m.actual_length);

    const auto &log = kx_mt7621_spi_transactions();
    ASSERT_EQ(1u, log.size());
    // The counts are in bits: 8 for the command byte, 128 received and 128 sent for the sixteen
    // data bytes. Together that is 0x08080080.
    EXPECT_EQ((8u << 24) | (128u << 12) | 128u, log[0].more_buf);
    EXPECT_TRUE(log[0].master & MASTER_FULL_DUPLEX);
    EXPECT_EQ(1u, log[0].polarity);
    // The answers come from data 4-7: the identification bytes clocked out during the data phase.
    const u8 want[16] = {0x5e, 0x40, 0x18};
    // The thirteen bytes not listed in `want` are zero. As rx was filled with 0xee, this also
    // shows that the whole buffer was written.
    EXPECT_EQ(bytes(want, 16), bytes(rx, 16));
    // The chip saw the command byte, then the sixteen transmit bytes in order.
    const auto &frames = spi_nor_chip_frames(kx_mt7621_spi_chip(0));
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(std::string(1, (char)0x9f) + bytes(tx, 16), frames[0]);
    // Afterwards the master register is as before and the chip select is released.
    EXPECT_FALSE(c.reg(MT7621_SPI_MASTER) & MASTER_FULL_DUPLEX);
    EXPECT_EQ(0u, c.reg(MT7621_SPI_POLAR));
}

TEST(Mt7621Spi, RefusedMessagesEndWithEioAndTheRestUnsent)
{
    struct Case {
        const char *what;
        unsigned pending; // transmit-only bytes before the full-duplex transfer
        unsigned len;
        u32 speed;
        // Tells a refusal by the full-duplex check, which logs kFdError, from one caused by the
        // speed.
        bool fd_message;
    };
    // One pending byte with 16 bytes of data is accepted in the test above, so the first row goes
    // one byte over. For the last row, 220000000 / 50000 gives a divider of 4400.
    const Case cases[] = {
        {"17 bytes full duplex", 1, 17, 0, true},
        {"nothing pending", 0, 4, 0, true},
        {"five bytes pending", 5, 4, 0, true},
        {"divider above 4097", 1, 4, 50000, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Controller c;
        u8 pre[8] = {0x9f, 1, 2, 3, 4}, tx[17] = {}, rx[17], tail = 0x55;
        Msg msg;
        // With nothing pending the full-duplex transfer is the first of the message.
        if (k.pending)
            msg.add(pre, nullptr, k.pending, k.speed);
        msg.add(tx, rx, k.len, k.speed);
        msg.add(&tail, nullptr, 1);
        EXPECT_EQ(-EIO, msg.run(c.spi));
        EXPECT_EQ(k.fd_message ? 1 : 0, log_count(kFdError));
        // Nothing was shifted: the pending bytes and the transfers after the refused one stay unsent.
        EXPECT_TRUE(kx_mt7621_spi_transactions().empty());
        // After a full-duplex refusal the count includes the pending bytes, 1 or 5 here, although
        // they were only queued and not shifted out. The speed is refused before anything is
        // queued, which leaves 0.
        EXPECT_EQ(k.fd_message ? k.pending : 0u, msg.m.actual_length);
        if (k.fd_message) {
            EXPECT_EQ(1u, c.reg(MT7621_SPI_POLAR)); // left asserted until the next message
        }
    }
}

TEST(Mt7621Spi, FullDuplexErrorIsRateLimited)
{
    Controller c;
    u8 tx[4] = {}, rx[4];
    // With no command byte before it, the full-duplex transfer is refused in every round.
    for (int i = 0; i < 25; i++) {
        Msg msg;
        msg.add(tx, rx, 4);
        EXPECT_EQ(-EIO, msg.run(c.spi));
    }
    // The limit concerns the log alone: 25 messages fail, and the first ten are reported.
    EXPECT_EQ(10, log_count(kFdError));
    // A new window lets the message through again.
    kx_clock_advance_jiffies(5 * HZ + 1);
    Msg msg;
    msg.add(tx, rx, 4);
    EXPECT_EQ(-EIO, msg.run(c.spi));
    // One jiffy past the five-second window the next refusal is logged again, which makes eleven.
    EXPECT_EQ(11, log_count(kFdError));
}

TEST(Mt7621Spi, HalfDuplexWriteFlushesEvery36BytesAndReadsIn32ByteSteps)
{
    Controller c;
    u8 tx[40], rx[40];
    for (int i = 0; i < 40; i++)
        tx[i] = (u8)i;
    tx[0] = 0x03; // read from address 0x010203 onward
    u8 content[40];
    for (int i = 0; i < 40; i++)
        content[i] = (u8)(0xc0 ^ i);
    // The loop left 1, 2 and 3 in tx[1] to tx[3], the address. Of the 40 bytes sent, four are
    // command and address; during the other 36 the chip is already reading on, so the first byte
    // received comes from 0x010203 + 36.
    spi_nor_chip_poke(kx_mt7621_spi_chip(0), 0x010203 + 36, content, sizeof(content));
    Msg msg;
    msg.add(tx, nullptr, 40);
    msg.add(nullptr, rx, 40);
    ASSERT_EQ(0, msg.run(c.spi));
    const auto &log = kx_mt7621_spi_transactions();
    ASSERT_EQ(3u, log.size());
    // Counts in bits again: 32 is the four bytes of the command part, 256 the 32 bytes of the data
    // part, and 64 the last eight bytes.
    EXPECT_EQ((32u << 24) | 256u, log[0].more_buf);                // 36 bytes flushed
    EXPECT_EQ((32u << 24) | (256u << 12), log[1].more_buf);        // 4 more, then 32 in
    EXPECT_EQ(64u << 12, log[2].more_buf);                         // the last 8 in
    // The chip read from address 0x010203 after the 40 command bytes: 36 bytes past it.
    EXPECT_EQ(bytes(content, 40), bytes(rx, 40));
    // Only the first 40 bytes are compared, because the frame goes on with what was clocked during
    // the reads.
    EXPECT_EQ(bytes(tx, 40), spi_nor_chip_frames(kx_mt7621_spi_chip(0))[0].substr(0, 40));
}

TEST(Mt7621Spi, StuckBusyBitEndsTheMessageAfterTheBoundedWait)
{
    Controller c;
    kx_mt7621_spi_set_busy_polls(KX_BUSY_STUCK);
    u8 cmd = 0x9f, rx[3];
    Msg msg;
    msg.add(&cmd, nullptr, 1);
    msg.add(nullptr, rx, 3);
    // The first message's transaction sticks the busy bit; the next one times out at its start.
    msg.run(c.spi);
    // Started after the first message, so that only the wait of the second one is measured.
    u64 before = ktime_get_ns();
    Msg next;
    next.add(&cmd, nullptr, 1);
    EXPECT_EQ(-ETIMEDOUT, next.run(c.spi));
    u64 waited = ktime_get_ns() - before;
    // The times are in nanoseconds: the driver has to wait at least 2 ms and give up before 10 ms.
    EXPECT_GE(waited, 2000u * 1000u);
    EXPECT_LT(waited, 10u * 1000u * 1000u);
    // Clears the stuck bit while the controller is still there, so that neither its teardown nor a
    // later test meets it.
    kx_mt7621_spi_set_busy_polls(0);
}

TEST(SpiCore, HalfDuplexControllerRefusesBothBuffers)
{
    Controller c;
    // Set after registration, so it takes effect when a message is checked.
    c.ctlr->flags = SPI_CONTROLLER_HALF_DUPLEX;
    u8 tx[2] = {}, rx[2];
    Msg msg;
    msg.add(tx, nullptr, 1);
    msg.add(tx, rx, 2);
    // The first transfer is valid by itself, yet it is not sent: the message is checked as a whole
    // beforehand. The -EINVAL differs from the -EIO of the driver's own full-duplex check.
    EXPECT_EQ(-EINVAL, msg.run(c.spi));
    EXPECT_TRUE(kx_mt7621_spi_transactions().empty());
}

} // namespace
