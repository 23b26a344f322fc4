// Register access: 32-bit switch registers over MDIO batches or the EN7523 window, indirect PHY
// access through 0x701c, and the MII and GPIO wrappers built on them.
#include "chipswitch/mediatek.h"

#include "platform/kernel/addrspace.h"
#include "platform/kernel/atomic.h"
#include "platform/kernel/gpio.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/time.h"

namespace {

// Only the bits of the old control word inside MEDIATEK_MDIO_KEEP survive; control replaces the
// rest. Register and value are cut to 16 bits, so a 32-bit register word needs two frames.
void frame_set(struct mediatek_mdio_frame *f, u16 control, u32 reg, u32 value)
{
    f->control = (f->control & MEDIATEK_MDIO_KEEP) | control;
    f->reg = (u16)reg;
    f->value = (u16)value;
}

// Marks the end after the queued frames and hands the batch to the host in one call.
void mdio_run(struct switch_instance *sw, struct mediatek_priv *priv)
{
    // The marker goes into the slot one past the last queued frame, so the count must already have
    // passed mdio_room.
    priv->mdio[priv->mdio_count].control |= MEDIATEK_MDIO_END;
    if (sw->mdio_batch)
        sw->mdio_batch(sw->netdev, (struct socether_mdio_frame *)priv->mdio);
}

// A batch that would leave no room for the end marker is refused rather than overrun.
bool mdio_room(struct mediatek_priv *priv)
{
    // The count is tested before three frames are added, so the limit has to leave space for those
    // three and the end slot.
    if (priv->mdio_count < MEDIATEK_MDIO_APPEND_LIMIT)
        return true;
    printk("mediatek: mdio batch full\n");
    return false;
}

} // namespace

extern "C" {

// Held by the EN7523 reset for its whole sequence and by the MT7531 reset for one attempt at a
// time. It is taken before mdio_mutex, which register accesses take inside it; keep that order.
struct mutex reset_lock;
// Null until mediatek_probe_en7523 maps the window. Until then window writes are dropped and
// window reads give 0.
void __iomem *mediatek_en7523_base;
char mediatek_portmap_buf[20];

// The read-modify-write helper and the indirect PHY access go through this table, so changing its
// pointers redirects them too.
struct mediatek_reg_pair mediatek_reg_ops = {
    .write = mediatek_reg_write,
    .read = mediatek_reg_read,
};

// Splits the access into page, low half and high half. Writing 0x000120c0 to 0x7804 sends page
// 0x1e0 to register 31, 0x20c0 to register 1 and 0x0001 to register 16.
void mediatek_reg_write(struct switch_instance *sw, u32 reg, u32 value)
{
    struct mediatek_priv *priv = mediatek_priv_of(sw);
    mutex_lock(&priv->mdio_mutex);
    if (mdio_room(priv)) {
        u32 n = priv->mdio_count;
        frame_set(&priv->mdio[n], MEDIATEK_MDIO_WRITE31, 31, (reg >> 6) & 0x3ff);
        frame_set(&priv->mdio[n + 1], MEDIATEK_MDIO_WRITE31, (reg >> 2) & 0xf, value & 0xffff);
        frame_set(&priv->mdio[n + 2], MEDIATEK_MDIO_WRITE31, 16, value >> 16);
        priv->mdio_count = n + 3;
        mdio_run(sw, priv);
    }
    // Cleared even when the batch was refused, or the full batch would block later accesses as
    // well.
    priv->mdio_count = 0;
    mutex_unlock(&priv->mdio_mutex);
}

// Queues without running. The caller holds mdio_mutex and gets no sign of a refusal, so it must
// check for room itself if it needs the result.
void mediatek_mdio_queue_read(struct mediatek_priv *priv, u32 reg)
{
    if (!mdio_room(priv))
        return;
    u32 n = priv->mdio_count;
    frame_set(&priv->mdio[n], MEDIATEK_MDIO_WRITE31, 31, (reg >> 6) & 0x3ff);
    frame_set(&priv->mdio[n + 1], MEDIATEK_MDIO_READ31, (reg >> 2) & 0xf, 0);
    frame_set(&priv->mdio[n + 2], MEDIATEK_MDIO_READ31, 16, 0);
    priv->mdio_count = n + 3;
}

u32 mediatek_reg_read(struct switch_instance *sw, u32 reg)
{
    struct mediatek_priv *priv = mediatek_priv_of(sw);
    mutex_lock(&priv->mdio_mutex);
    // Frames may already be queued ahead of this read, so its start is remembered: the low half
    // comes back in frame n + 1 and the high half in n + 2.
    u32 n = priv->mdio_count;
    u32 value = 0;
    // Checked here as well as in the queue function, so that frames never queued are not decoded.
    // A refused read returns 0, which looks the same as a register holding 0.
    if (mdio_room(priv)) {
        mediatek_mdio_queue_read(priv, reg);
        mdio_run(sw, priv);
        value = (u32)priv->mdio[n + 2].value << 16 | priv->mdio[n + 1].value;
    }
    priv->mdio_count = 0;
    mutex_unlock(&priv->mdio_mutex);
    return value;
}

// The raw accessors used on the window give no ordering of their own, so the barriers around them
// keep register accesses in program order.
void mediatek_io_sync(void) { mb(); }

void mediatek_reg_write_en7523(struct switch_instance *sw, u32 reg, u32 value)
{
    if (sw->model == MEDIATEK_MODEL_EN7523_MDIO) {
        mediatek_reg_write(sw, reg, value);
        return;
    }
    if (!mediatek_en7523_base)
        return;
    mediatek_io_sync();
    __raw_writel(value, (char __iomem *)mediatek_en7523_base + reg);
}

u32 mediatek_reg_read_en7523(struct switch_instance *sw, u32 reg)
{
    if (sw->model == MEDIATEK_MODEL_EN7523_MDIO)
        return mediatek_reg_read(sw, reg);
    if (!mediatek_en7523_base)
        return 0;
    mediatek_io_sync();
    u32 v = __raw_readl((char __iomem *)mediatek_en7523_base + reg);
    mediatek_io_sync();
    return v;
}

// The arguments are set, then clear, the reverse of mediatek_reg_rmw. A bit given in both ends up
// set.
void mediatek_en7523_scu_rmw(u32 set, u32 clear)
{
    void __iomem *scu = kx_iomem(KSEG1ADDR(MEDIATEK_EN7523_SCU_PHYS));
    mediatek_io_sync();
    u32 v = __raw_readl(scu);
    mediatek_io_sync();
    mediatek_io_sync();
    __raw_writel((v & ~clear) | set, scu);
    // The read back pushes the write out to the device, so a caller's reset delay starts with the
    // bit really changed.
    mediatek_io_sync();
    (void)__raw_readl(scu);
    mediatek_io_sync();
}

// The read and the write take mdio_mutex separately, so the pair is not atomic; callers sharing a
// register need a lock of their own.
void mediatek_reg_rmw(struct switch_instance *sw, u32 reg, u32 clear, u32 set)
{
    u32 v = mediatek_reg_ops.read(sw, reg);
    mediatek_reg_ops.write(sw, reg, (v & ~clear) | set);
}

void mediatek_host_phy_write(struct switch_instance *sw, u32 phy, u32 reg, u32 value)
{
    sw->host_phy_write(sw->netdev, (int)(phy & 0x1f), (int)reg, (int)value);
}

// With clause 45, reg carries the device number and data the register address or value. PHY 3 with
// register 0x14 contributes 0x00300000 and 0x28000000 to the command.
u32 mediatek_phy_indirect(struct switch_instance *sw, u32 phy, u32 reg, u32 data, u32 op, u32 clause)
{
    // Data is a 16-bit field: anything above it would land in the PHY and register fields.
    u32 cmd = MEDIATEK_PHY_IAC_BUSY | (reg & 0x1f) << 25 | (phy & 0x1f) << 20 | (op & 3) << 18;
    // Bit 16 is the start code of a clause 22 frame; clause 45 leaves it clear.
    if (clause == 22)
        cmd |= 0x10000;
    if (op == MEDIATEK_PHY_OP_ADDR || op == MEDIATEK_PHY_OP_WRITE)
        cmd |= data & 0xffff;
    mediatek_reg_ops.write(sw, MEDIATEK_PHY_IAC, cmd);

    int i;
    for (i = 0; i < MEDIATEK_PHY_IAC_POLLS; i++) {
        if (!(mediatek_reg_ops.read(sw, MEDIATEK_PHY_IAC) & MEDIATEK_PHY_IAC_BUSY))
            break;
        udelay(10);
    }
    // A timeout is only logged: the low 16 bits are returned all the same, so callers can't tell
    // it from a good read.
    if (i == MEDIATEK_PHY_IAC_POLLS)
        printk("[mii timeout]");
    return mediatek_reg_ops.read(sw, MEDIATEK_PHY_IAC) & 0xffff;
}

u16 mediatek_phy_read(struct switch_instance *sw, u32 phy, u32 reg)
{
    return (u16)mediatek_phy_indirect(sw, phy, reg, 0, MEDIATEK_PHY_OP_READ, 22);
}

int mediatek_mii_read(struct net_device *dev, int phy, int reg)
{
    struct switch_instance *sw = (struct switch_instance *)switch_netdev_priv(dev);
    return (int)mediatek_phy_indirect(sw, (u32)phy, (u32)reg, 0, MEDIATEK_PHY_OP_READ, 22);
}

void mediatek_mii_write(struct net_device *dev, int phy, int reg, int value)
{
    struct switch_instance *sw = (struct switch_instance *)switch_netdev_priv(dev);
    mediatek_phy_indirect(sw, (u32)phy, (u32)reg, (u32)value & 0xffff, MEDIATEK_PHY_OP_WRITE, 22);
}

// The first transaction latches the address and the second writes to it, so no other clause 45
// address for this device may come between them.
void mediatek_core_write(struct switch_instance *sw, u32 reg, u32 value)
{
    mediatek_phy_indirect(sw, 0, 31, reg, MEDIATEK_PHY_OP_ADDR, 45);
    mediatek_phy_indirect(sw, 0, 31, value, MEDIATEK_PHY_OP_WRITE, 45);
}

bool mediatek_is_mt7621_style(u32 model) { return model == 14 || model == 45; }

// The raw call ignores any active-low setting, so value is the electrical level of the line.
int mediatek_gpio_out(unsigned int gpio, int value)
{
    return gpiod_direction_output_raw(gpio_to_desc(gpio), value);
}

int mediatek_gpio_in(unsigned int gpio) { return gpiod_direction_input(gpio_to_desc(gpio)); }
}
