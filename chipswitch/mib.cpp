// The periodic MIB poll: switch port counters read in one MDIO batch per port (or through the
// EN7523 window), turned into deltas against the last snapshot, and the frame engine's counters for
// the SFP port, all added into the framework's 64-bit counters.
#include "chipswitch/mediatek.h"

#include "platform/kernel/addrspace.h"
#include "platform/kernel/jiffies.h"

namespace {

constexpr u32 MIB_BASE = 0x4000;
constexpr u32 FE_COUNTERS_PHYS = 0x1e102440u;
constexpr u32 FE_COUNTER_WORDS = 17; // the last one is read and not used
constexpr u32 POLL_GAP = 90;
constexpr u32 POLL_GAP_EN7523 = 20;

u32 mib_reg(u32 h, u32 k) { return MIB_BASE + 0x100 * h + 4 * k; }

// Limits polling to one per `gap` + 1 ticks; the first poll always runs.
bool poll_due(struct mediatek_priv *priv, u32 gap)
{
    if (priv->last_mib_poll && !time_after((ulong32)jiffies, priv->last_mib_poll + gap))
        return false;
    priv->last_mib_poll = jiffies;
    return true;
}

bool carrier_lost(const struct switch_port *p) { return p && !switch_netdev_carrier_ok(p->netdev); }

void fe_counters_poll(struct switch_port *p)
{
    u32 values[FE_COUNTER_WORDS];
    for (u32 k = 0; k < FE_COUNTER_WORDS; k++)
        values[k] = readl(kx_iomem(KSEG1ADDR(FE_COUNTERS_PHYS + 4 * k)));
    mediatek_mib_accumulate(&p->counters, mediatek_gmac_mib_list, values);
}

u32 delta(struct mediatek_priv *priv, u32 h, u32 k, u32 value)
{
    u32 d = value - priv->mib_snapshot[h][k];
    priv->mib_snapshot[h][k] = value;
    return d;
}

void mdio_port_poll(struct switch_instance *sw, struct mediatek_priv *priv, u32 h, u32 *deltas)
{
    priv->mdio_count = 0;
    for (u32 k = 0; k < MEDIATEK_MIB_COUNT; k++)
        if (mediatek_mib_list[k].id != -1)
            mediatek_mdio_queue_read(priv, mib_reg(h, k));
    priv->mdio[priv->mdio_count].control |= MEDIATEK_MDIO_END;
    if (sw->mdio_batch)
        sw->mdio_batch(sw->netdev, (struct socether_mdio_frame *)priv->mdio);
    priv->mdio_count = 0;
    u32 j = 0;
    for (u32 k = 0; k < MEDIATEK_MIB_COUNT; k++) {
        deltas[k] = 0;
        if (mediatek_mib_list[k].id == -1)
            continue;
        const struct mediatek_mdio_frame *f = &priv->mdio[3 * j++];
        deltas[k] = delta(priv, h, k, (u32)f[2].value << 16 | f[1].value);
    }
}

} // namespace

extern "C" {

void mediatek_mib_accumulate(struct switch_counters *counters, const struct mediatek_mib_desc *list,
                             const u32 *deltas)
{
    for (u32 k = 0; list[k].flags != SWITCH_MIB_END; k++) {
        const s16 id = list[k].id;
        if (id >= 0 && id < SWITCH_COUNTERS)
            counters->counter[id] += deltas[k];
    }
}

void mediatek_mib_poll(struct switch_instance *sw)
{
    struct mediatek_priv *priv = mediatek_priv_of(sw);
    if (!priv || !poll_due(priv, POLL_GAP))
        return;
    mutex_lock(&priv->mdio_mutex);
    for (u32 h = 0; h < SWITCH_HW_PORTS; h++) {
        struct switch_port *p = sw->port_by_hw[h];
        if (carrier_lost(p))
            continue;
        if (priv->board_type != 1 && p && (p->flags & SWITCH_PORT_SERDES)) {
            fe_counters_poll(p);
            continue;
        }
        u32 deltas[MEDIATEK_MIB_COUNT];
        mdio_port_poll(sw, priv, h, deltas);
        if (p)
            mediatek_mib_accumulate(&p->counters, mediatek_mib_list, deltas);
        else if (sw->cpu_port_mask & (1u << h) && sw->cpu_index[h] < SWITCH_MAX_CPU_PORTS)
            mediatek_mib_accumulate(&sw->cpu_counters[sw->cpu_index[h]], mediatek_mib_list, deltas);
    }
    mutex_unlock(&priv->mdio_mutex);
}

void mediatek_mib_poll_en7523(struct switch_instance *sw)
{
    static const u32 ports[] = {1, 2, 3, 4, 6};
    struct mediatek_priv *priv = mediatek_priv_of(sw);
    if (!priv || !poll_due(priv, POLL_GAP_EN7523))
        return;
    for (u32 h : ports) {
        struct switch_port *p = sw->port_by_hw[h];
        if (carrier_lost(p) || (!p && h != 6))
            continue;
        u32 deltas[MEDIATEK_MIB_COUNT];
        for (u32 k = 0; k < MEDIATEK_MIB_COUNT; k++)
            deltas[k] = mediatek_mib_list[k].id == -1
                            ? 0
                            : delta(priv, h, k, mediatek_reg_read_en7523(sw, mib_reg(h, k)));
        mediatek_mib_accumulate(p ? &p->counters : &sw->cpu_counters[0], mediatek_mib_list, deltas);
    }
}
}
