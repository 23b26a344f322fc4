// Address table: ageing time, static entries and the flush of one port's learned entries.
#include "chipswitch/tables.h"

#include "platform/kernel/printk.h"
#include "platform/kernel/time.h"

namespace {

constexpr u32 ATC_CMD_WRITE = MEDIATEK_ATC_BUSY | 1;
constexpr u32 ATC_CMD_SEARCH_FIRST = MEDIATEK_ATC_BUSY | 4;
constexpr u32 ATC_CMD_SEARCH_NEXT = MEDIATEK_ATC_BUSY | 5;
constexpr u32 AGEING_MAX = 1048576; // unit 4096, count 256: both fields full

void atc_write(struct switch_instance *sw, u32 w1, u32 w2, u32 w3)
{
    mediatek_reg_ops.write(sw, MEDIATEK_ATC_W1, w1);
    mediatek_reg_ops.write(sw, MEDIATEK_ATC_W1 + 4, w2);
    mediatek_reg_ops.write(sw, MEDIATEK_ATC_W1 + 8, w3);
    mediatek_reg_ops.write(sw, MEDIATEK_ADDR_TABLE_CTRL, ATC_CMD_WRITE);
    mediatek_atc_wait(sw);
}

u32 ivl_bit(struct switch_instance *sw) { return mediatek_vlan_filtering(sw) ? 0x8000u : 0; }

} // namespace

extern "C" {

// Times outside 1-1048576 s have no encoding (0 would divide by zero, longer ones overflow the
// unit field): they are taken as the nearest time that has one.
u32 mediatek_ageing_encode(u32 seconds)
{
    u32 t = seconds < 1 ? 1 : seconds > AGEING_MAX ? AGEING_MAX : seconds;
    u32 unit = (t + 255) / 256;
    u32 count = t / unit;
    return (count - 1) << 12 | (unit - 1);
}

void mediatek_set_ageing(struct switch_instance *sw, u32 seconds)
{
    mediatek_reg_ops.write(sw, MEDIATEK_ADDR_AGE_CTRL, mediatek_ageing_encode(seconds));
}

void mediatek_atc_wait(struct switch_instance *sw)
{
    for (int i = 0; i < MEDIATEK_ATC_POLLS; i++) {
        if (!(mediatek_reg_ops.read(sw, MEDIATEK_ADDR_TABLE_CTRL) & MEDIATEK_ATC_BUSY))
            return;
        msleep(7);
    }
    printk("mediatek: addr timeout\n");
}

// A port number beyond the port map would shift into the age field: such an entry is not written.
void mediatek_fdb_set(struct switch_instance *sw, u32 port, u32 /*unused*/,
                      const struct switch_fdb_entry *entry)
{
    if (port >= 8)
        return;
    const u8 *mac = entry->mac;
    u32 w1 = (u32)mac[0] << 24 | (u32)mac[1] << 16 | (u32)mac[2] << 8 | mac[3];
    u32 w2 = (u32)mac[4] << 24 | (u32)mac[5] << 16 | entry->vid | ivl_bit(sw);
    u32 w3 = entry->add ? (0x10u << port) | 0xff00000cu : 0;
    atc_write(sw, w1, w2, w3);
}

void mediatek_fdb_flush_port(struct switch_port *port, u32 vid)
{
    struct switch_instance *sw = port->sw;
    if (port->hw_port >= 8)
        return;
    u32 bit = 1u << port->hw_port;
    mediatek_reg_ops.write(sw, MEDIATEK_ADDR_TABLE_CTRL, ATC_CMD_SEARCH_FIRST);
    // Bounded by the table size, in case the switch never reports the end of the search.
    for (u32 step = 0; step < MEDIATEK_ATC_WALK_MAX; step++) {
        mediatek_atc_wait(sw);
        if (mediatek_reg_ops.read(sw, MEDIATEK_ADDR_TABLE_CTRL) & MEDIATEK_ATC_END)
            return;
        u32 w1 = mediatek_reg_ops.read(sw, MEDIATEK_ADDR_TABLE_DATA1);
        u32 w2 = mediatek_reg_ops.read(sw, MEDIATEK_ADDR_TABLE_DATA1 + 4);
        u32 w3 = mediatek_reg_ops.read(sw, MEDIATEK_ADDR_TABLE_DATA1 + 8);
        bool learned = ((w3 >> 2) & 3) == 1;
        if (((w3 >> 4) & 0xff) == bit && learned && (!vid || vid == (w2 & 0xfff)))
            atc_write(sw, w1, w2 | ivl_bit(sw), 0);
        mediatek_reg_ops.write(sw, MEDIATEK_ADDR_TABLE_CTRL, ATC_CMD_SEARCH_NEXT);
    }
}
}
