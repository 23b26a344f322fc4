// Host MDIO callbacks of the SoC Ethernet driver stand-in.
#include "platform/modules/socether.h"

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/spinlock.h"

namespace {

struct attachment {
    struct net_device *dev;
    const kx_mdio_bus *bus;
};

constexpr int MAX_ATTACH = 8;
attachment attached[MAX_ATTACH];
DEFINE_SPINLOCK(attach_lock);
u32 refused_batches;

const kx_mdio_bus *bus_of(struct net_device *dev)
{
    const kx_mdio_bus *bus = nullptr;
    spin_lock(&attach_lock);
    for (const attachment &a : attached)
        if (a.dev && a.dev == dev)
            bus = a.bus;
    spin_unlock(&attach_lock);
    return bus;
}

u16 bus_read(const kx_mdio_bus *bus, int phy, int reg)
{
    return bus ? bus->read(bus->ctx, phy & 0x1f, reg & 0x1f) : 0xffff;
}

void bus_write(const kx_mdio_bus *bus, int phy, int reg, u16 value)
{
    if (bus)
        bus->write(bus->ctx, phy & 0x1f, reg & 0x1f, value);
}

} // namespace

int socether_attach_mdio(struct net_device *dev, const kx_mdio_bus *bus)
{
    int err = -ENOSPC;
    spin_lock(&attach_lock);
    for (attachment &a : attached)
        if (a.dev == dev)
            a.dev = nullptr;
    // A null bus only detaches.
    for (attachment &a : attached) {
        if (!bus) {
            err = 0;
            break;
        }
        if (!a.dev) {
            a = attachment{dev, bus};
            err = 0;
            break;
        }
    }
    spin_unlock(&attach_lock);
    return err;
}

void socether_detach_mdio(struct net_device *dev) { socether_attach_mdio(dev, nullptr); }

u32 socether_refused_batches(void) { return refused_batches; }

extern "C" {

void socether_mdio_batch(struct net_device *dev, struct socether_mdio_frame *frames)
{
    int n = 0;
    while (n < SOCETHER_MDIO_BATCH_MAX && !(frames[n].control & SOCETHER_MDIO_END))
        n++;
    if (n == SOCETHER_MDIO_BATCH_MAX) {
        refused_batches++;
        printk("socether: mdio batch without end marker\n");
        return;
    }
    const kx_mdio_bus *bus = bus_of(dev);
    for (int i = 0; i < n; i++) {
        struct socether_mdio_frame *f = &frames[i];
        int phy = (f->control >> 3) & 0x1f;
        if (f->control & SOCETHER_MDIO_READ)
            f->value = bus_read(bus, phy, f->reg);
        else
            bus_write(bus, phy, f->reg, f->value);
    }
}

int socether_phy_read(struct net_device *dev, int phy, int reg) { return bus_read(bus_of(dev), phy, reg); }

void socether_phy_write(struct net_device *dev, int phy, int reg, int value)
{
    bus_write(bus_of(dev), phy, reg, (u16)value);
}

EXPORT_SYMBOL(socether_mdio_batch);
EXPORT_SYMBOL(socether_phy_read);
EXPORT_SYMBOL(socether_phy_write);
}
