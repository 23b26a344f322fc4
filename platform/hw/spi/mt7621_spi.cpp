// MT7621 SPI controller model: a register file whose start bit shifts bytes to the selected chips.
#include "platform/hw/spi/mt7621_spi.h"

#include <cstdio>

#include "platform/hw/regfile.h"
#include "platform/hw/spi/spi_nor_chip.h"
#include "platform/kernel/printk.h"

// Runs each SPI transaction inside the bus write that starts it. The register file's write hook
// calls trans_write, which clocks bytes through the selected chips and then raises the busy bit.
// Writes to the polarity register open and close chip frames, so one flash command can span
// several transactions while its select bit stays set. Registers, chips and log live in one shared
// model that the first init fills.
const u8 kx_board_nor_id[3] = {0x5e, 0x40, 0x18};

namespace {

constexpr u32 kTrans = 0x00, kOpcode = 0x04, kData0 = 0x08, kMaster = 0x28, kMoreBuf = 0x2c,
              kPolar = 0x38;
constexpr u32 kTransStart = 1u << 8, kTransBusy = 1u << 16;
constexpr u32 kMasterMoreBuf = 1u << 2, kMasterFullDuplex = 1u << 10;

struct spi_model {
    kx_regfile rf;
    spi_nor_chip *chip[MT7621_SPI_CS_COUNT];
    // A copy of the path for chip select 0; empty means a chip held in memory.
    char image[512];
    std::vector<mt7621_spi_xact> log;
    bool ready;
};

spi_model &model()
{
    static spi_model *m = new spi_model();
    return *m;
}

u8 data_byte(kx_regfile *rf, u32 i)
{
    // Byte 5 is bits 15..8 of the register at 0x0c.
    return (u8)(kx_regfile_get(rf, kData0 + 4 * (i / 4)) >> (8 * (i % 4)));
}

void set_data_byte(kx_regfile *rf, u32 i, u8 b)
{
    u32 off = kData0 + 4 * (i / 4), sh = 8 * (i % 4);
    kx_regfile_set(rf, off, (kx_regfile_get(rf, off) & ~(0xffu << sh)) | ((u32)b << sh));
}

// One byte out to every selected chip; the answer is what the selected chips drive (wired AND).
u8 exchange(spi_model &m, u8 mosi)
{
    u32 polar = kx_regfile_get(&m.rf, kPolar);
    // Stays 0xff when no chip is selected, like an undriven line pulled high.
    u8 miso = 0xff;
    for (int cs = 0; cs < MT7621_SPI_CS_COUNT; cs++)
        if ((polar & (1u << cs)) && m.chip[cs])
            miso &= spi_nor_chip_exchange(m.chip[cs], mosi);
    return miso;
}

void run_transaction(spi_model &m)
{
    kx_regfile *rf = &m.rf;
    u32 master = kx_regfile_get(rf, kMaster), more = kx_regfile_get(rf, kMoreBuf);
    // Logged before the mode check, so starts outside more-buffer mode appear too.
    m.log.push_back({master, more, kx_regfile_get(rf, kPolar)});
    if (!(master & kMasterMoreBuf))
        return;
    // The fields count bits: 0x08018000 gives 1 command byte, 3 MISO bytes and no MOSI bytes,
    // which fits an identification read.
    u32 cmd = ((more >> 24) & 0x3f) / 8, miso = ((more >> 12) & 0x1ff) / 8, mosi = (more & 0x1ff) / 8;
    // The field can ask for 7 bytes, but the opcode register holds 4 and the shift below would go
    // negative.
    if (cmd > 4)
        cmd = 4;
    u32 opcode = kx_regfile_get(rf, kOpcode);
    for (u32 i = 0; i < cmd; i++)
        exchange(m, (u8)(opcode >> (24 - 8 * i)));
    if (master & kMasterFullDuplex) {
        // The longer direction sets the length; the shorter one is padded with zeros out or has
        // its extra answers ignored.
        u32 n = mosi > miso ? mosi : miso;
        for (u32 i = 0; i < n; i++) {
            u8 out = i < mosi && i < 32 ? data_byte(rf, i) : 0;
            u8 in = exchange(m, out);
            if (i < miso && 16 + i < 32)
                set_data_byte(rf, 16 + i, in);
        }
        return;
    }
    for (u32 i = 0; i < mosi; i++)
        exchange(m, i < 32 ? data_byte(rf, i) : 0);
    // Bytes past the 32 of the data registers are still clocked, so the chip's read position
    // advances, but they are dropped.
    for (u32 i = 0; i < miso; i++) {
        u8 in = exchange(m, 0x00);
        if (i < 32)
            set_data_byte(rf, i, in);
    }
}

void trans_write(kx_regfile *rf, u32, u32, u32 written)
{
    if (!(written & kTransStart))
        return;
    // The start bit is cleared so that a read back shows it as 0.
    kx_regfile_set(rf, kTrans, kx_regfile_get(rf, kTrans) & ~kTransStart);
    run_transaction(model());
    // Comes last, and leaves the busy bit clear when the poll count is 0.
    kx_regfile_set_busy(rf, kTrans);
}

void polar_write(kx_regfile *, u32, u32 old, u32 written)
{
    spi_model &m = model();
    for (int cs = 0; cs < MT7621_SPI_CS_COUNT; cs++) {
        u32 bit = 1u << cs;
        // Only a changed bit acts, so rewriting the same polarity does not restart a frame.
        if (!m.chip[cs] || (old & bit) == (written & bit))
            continue;
        if (written & bit)
            spi_nor_chip_select(m.chip[cs]);
        else
            spi_nor_chip_deselect(m.chip[cs]);
    }
}

spi_nor_chip *board_chip(const char *image)
{
    if (image && image[0]) {
        spi_nor_chip *c = spi_nor_chip_open_file(image, KX_BOARD_NOR_SIZE, kx_board_nor_id, 3);
        if (c)
            return c;
        printk(KERN_ERR "mt7621-spi: cannot open the NOR image %s\n", image);
    }
    // Also the fallback when the image cannot be opened, so a chip is always present after init.
    return spi_nor_chip_create(KX_BOARD_NOR_SIZE, kx_board_nor_id, 3);
}

} // namespace

void kx_mt7621_spi_hw_init()
{
    spi_model &m = model();
    if (!m.ready) {
        kx_regfile_init(&m.rf, "mt7621-spi", MT7621_SPI_BASE, MT7621_SPI_SIZE, nullptr);
        // Bus writes cannot touch the busy bit; only kx_regfile_set_busy raises it.
        kx_regfile_ro(&m.rf, kTrans, kTransBusy);
        kx_regfile_busy(&m.rf, kTrans, kTransBusy, 0);
        kx_regfile_on_write(&m.rf, kTrans, trans_write);
        kx_regfile_on_write(&m.rf, kPolar, polar_write);
        for (int cs = 0; cs < MT7621_SPI_CS_COUNT; cs++)
            m.chip[cs] = board_chip(cs == 0 ? m.image : nullptr);
        m.ready = true;
    }
    // Runs on each call, so after a bus reset the controller returns with its registers and chips
    // unchanged.
    kx_regfile_register(&m.rf);
}

void kx_mt7621_spi_set_nor_image(const char *path)
{
    spi_model &m = model();
    snprintf(m.image, sizeof(m.image), "%s", path ? path : "");
    // Before init only the path is kept, and init opens it. Afterwards the chip is replaced at
    // once.
    if (m.ready)
        kx_mt7621_spi_attach(0, board_chip(m.image));
}

void kx_mt7621_spi_attach(int cs, spi_nor_chip *chip)
{
    spi_model &m = model();
    if (cs < 0 || cs >= MT7621_SPI_CS_COUNT)
        return;
    // Pointers to the old chip end here, so the new chip must not be the one already in this slot.
    spi_nor_chip_destroy(m.chip[cs]);
    m.chip[cs] = chip;
}

spi_nor_chip *kx_mt7621_spi_chip(int cs)
{
    return cs >= 0 && cs < MT7621_SPI_CS_COUNT ? model().chip[cs] : nullptr;
}

void kx_mt7621_spi_set_busy_polls(s32 polls) { kx_regfile_busy(&model().rf, kTrans, kTransBusy, polls); }
const std::vector<mt7621_spi_xact> &kx_mt7621_spi_transactions() { return model().log; }
void kx_mt7621_spi_clear_log() { model().log.clear(); }
