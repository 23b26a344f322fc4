// Reset of the MT7531 switch chip: chip reset (soft reset on model 39, GPIO 39 pulses otherwise),
// PLL and PHY set-up, ports and common set-up, retried until the chip revision reads valid.
#include "chipswitch/mediatek.h"

#include "platform/kernel/gpio.h"
#include "platform/kernel/of.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/time.h"

namespace {

constexpr u32 CREV = 0x781c;
constexpr unsigned GPIO_MT7531_RESET = 39;
constexpr u32 MODEL_SOFT_RESET = 39;

// The whole word must match, so the 0 of a refused read counts as invalid.
bool crev_valid(u32 crev) { return crev == 0x75310001u || crev == 0x75310002u; }

u32 crev_read(struct switch_instance *sw) { return mediatek_reg_ops.read(sw, CREV); }

// Pulses the reset line until the chip answers with a valid revision, at most
// MEDIATEK_MT7531_PULSES times (each pulse holds reset_lock for 600 ms). False when the chip never
// answered.
bool pulse_reset(struct switch_instance *sw)
{
    gpio_request(GPIO_MT7531_RESET, "mt7531-reset");
    bool valid = false;
    // Stops at the first valid revision, so a chip that answers at once costs one pulse.
    for (u32 n = 0; n < MEDIATEK_MT7531_PULSES && !valid; n++) {
        mediatek_gpio_out(GPIO_MT7531_RESET, 0);
        msleep(500);
        mediatek_gpio_out(GPIO_MT7531_RESET, 1);
        // The chip gets this time to start after the line goes high, before the first register
        // read.
        msleep(100);
        u32 crev = crev_read(sw);
        printk("MT7531_CREV=0x%x\n", crev);
        valid = crev_valid(crev);
    }
    gpio_free(GPIO_MT7531_RESET);
    return valid;
}

// Writes the MAC control registers of ports 0 to 6, 0x3000 to 0x3600, before the chip-wide write
// to 0x7000. The attempt gives port 6 its working value later.
void soft_reset(struct switch_instance *sw)
{
    for (u32 port = 0; port < 7; port++)
        mediatek_reg_ops.write(sw, 0x3000 + 0x100 * port, 0x80000000u);
    mediatek_reg_ops.write(sw, 0x7000, 3);
    udelay(100);
}

// Bit 2 of 0x7820 and bit 22 of 0x78a8 are cleared first and set again only after the values
// between are loaded. Keep the order and the delays.
void pll_setup(struct switch_instance *sw)
{
    mediatek_reg_rmw(sw, 0x7820, 0x4, 0);
    mediatek_reg_rmw(sw, 0x7820, 0, 0x2);
    mediatek_reg_rmw(sw, 0x78a8, 0x400000, 0);
    mediatek_reg_rmw(sw, 0x7820, 0, 0x1);
    // Replaces the field in bits 23-25 with 2, leaving the other bits alone.
    mediatek_reg_rmw(sw, 0x78a8, 0x3800000, 0x1000000);
    udelay(25);
    mediatek_reg_rmw(sw, 0x78a8, 0x3ffffe, 0x280000);
    // Bit 0 is raised for 10 us and lowered again, after the field in bits 1-21 has been loaded.
    mediatek_reg_rmw(sw, 0x78a8, 0, 0x1);
    udelay(10);
    mediatek_reg_rmw(sw, 0x78a8, 0x1, 0);
    mediatek_reg_ops.write(sw, 0x78bc, 0x00ad0000);
    mediatek_reg_ops.write(sw, 0x78b0, 0x04f40000);
    mediatek_reg_rmw(sw, 0x78a8, 0, 0x400000);
    mediatek_reg_rmw(sw, 0x7820, 0, 0x4);
    udelay(25);
}

u32 phy_c22_read(struct switch_instance *sw, u32 phy, u32 reg)
{
    return mediatek_phy_indirect(sw, phy, reg, 0, MEDIATEK_PHY_OP_READ, 22);
}

void phy_c22_write(struct switch_instance *sw, u32 phy, u32 reg, u32 value)
{
    mediatek_phy_indirect(sw, phy, reg, value, MEDIATEK_PHY_OP_WRITE, 22);
}

// Two transactions: the first latches the register address within the device, the second reads
// from it.
u32 mmd_read(struct switch_instance *sw, u32 phy, u32 dev, u32 reg)
{
    mediatek_phy_indirect(sw, phy, dev, reg, MEDIATEK_PHY_OP_ADDR, 45);
    return mediatek_phy_indirect(sw, phy, dev, 0, MEDIATEK_PHY_OP_READ45, 45);
}

void phy_setup(struct switch_instance *sw)
{
    for (u32 phy = 0; phy <= 4; phy++) {
        phy_c22_write(sw, phy, 31, 1);
        phy_c22_write(sw, phy, 0x14, phy_c22_read(sw, phy, 0x14) | 0x10);
        phy_c22_write(sw, phy, 0x17, phy_c22_read(sw, phy, 0x17) | 0x10);
        u32 v = mmd_read(sw, phy, 30, 0xc6);
        // The address is sent again before the data, so the write doesn't depend on what the read
        // left latched. Bits 8 and 9 are cleared: 0x0312 becomes 0x0012.
        mediatek_phy_indirect(sw, phy, 30, 0xc6, MEDIATEK_PHY_OP_ADDR, 45);
        mediatek_phy_indirect(sw, phy, 30, v & ~0x300u, MEDIATEK_PHY_OP_WRITE, 45);
    }
    // Sets the field in bits 4-5 to 1. The read names PHY 0 and device 31 because
    // mediatek_core_write uses that same pair.
    u32 v = mmd_read(sw, 0, 31, 0x403);
    mediatek_core_write(sw, 0x403, (v & ~0x30u) | 0x10);
}

// One attempt, under reset_lock. True when the chip revision reads valid at its end.
bool reset_attempt(struct switch_instance *sw, bool kxr2)
{
    struct mediatek_priv *priv = mediatek_priv_of(sw);
    const bool soft = sw->model == MODEL_SOFT_RESET;
    // Stays true where no pulses are given, on the soft-reset model and on kxr2, so there the
    // revision read alone decides.
    bool pulses_ok = true;

    // Must come before the common set-up, which indexes the CPU-port table with the count minus
    // one.
    mediatek_cpu_ports_set(sw, 1);
    if (soft)
        soft_reset(sw);
    else if (!kxr2)
        pulses_ok = pulse_reset(sw);

    mediatek_reg_rmw(sw, 0x7f04, 0, 0x20);
    // Skipped on kxr2 for either model, even after a soft reset.
    if (!kxr2)
        pll_setup(sw);
    if (soft) {
        mediatek_reg_rmw(sw, 0x60e8, 0, 0x10);
        mediatek_reg_rmw(sw, 0x6034, 0, 0x1);
    }
    // These two machines clear bits 2 and 3; others set bit 2 and leave bit 3 as it was.
    if (of_machine_is_compatible("qcom,mdm9607") || of_machine_is_compatible("econet,en7523"))
        mediatek_reg_rmw(sw, 0x6128, 0xc, 0);
    else
        mediatek_reg_rmw(sw, 0x6128, 0, 0x4);
    mediatek_reg_rmw(sw, 0x6000, 0x1000, 0);
    mediatek_reg_ops.write(sw, 0x6020, 0x31120009);
    // The soft-reset model raised bit 4 of 0x60e8 above, so it waits at least 50 us and then
    // zeroes the whole register; the other models clear just that bit.
    if (soft) {
        usleep_range(50, 100);
        mediatek_reg_ops.write(sw, 0x60e8, 0);
    } else {
        mediatek_reg_rmw(sw, 0x60e8, 0x10, 0);
    }
    // 0x3500 is port 5's MAC control register, written here on board type 1 only; 0x3600, for port
    // 6, is written on every board.
    if (priv->board_type == 1)
        mediatek_reg_ops.write(sw, 0x3500, 0xfe05633b);
    mediatek_reg_ops.write(sw, 0x3600, 0xfe05633b);

    phy_setup(sw);
    mediatek_ports_init_mt7531(sw);
    mediatek_setup_common(sw);

    // A chip that never answered the pulses counts as a failed attempt even if it reads valid now.
    if (!crev_valid(crev_read(sw)) || !pulses_ok)
        return false;
    // Reached only with a valid revision, so a failed attempt leaves this register and the kxr2
    // core registers to a later one.
    mediatek_reg_ops.write(sw, 0x7018, 0);
    if (kxr2) {
        mediatek_core_write(sw, 0x21, 0x8008);
        mediatek_core_write(sw, 0x24, 0xc001);
        mediatek_core_write(sw, 0x26, 0xc007);
        mediatek_core_write(sw, 0x27, 0x3f);
    }
    return true;
}

} // namespace

extern "C" {

void mediatek_reset_mt7531(struct switch_instance *sw)
{
    printk("%s: mediatek_reset_mt7531 %u\n", switch_netdev_name(sw->netdev), sw->port_count);
    const bool kxr2 = of_machine_is_compatible("kxr2");
    // Every attempt repeats the full sequence. The lock is dropped between attempts, so another
    // holder can get in before the next.
    for (u32 attempt = 0; attempt < MEDIATEK_MT7531_ATTEMPTS; attempt++) {
        mutex_lock(&reset_lock);
        bool done = reset_attempt(sw, kxr2);
        mutex_unlock(&reset_lock);
        if (done)
            return;
    }
    // Running out of attempts is only logged; the caller gets no result.
    printk("MT7531 reset failed with crev:[0x%x]\n", crev_read(sw));
}
}
