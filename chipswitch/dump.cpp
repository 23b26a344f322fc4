// Register dump of the switch: one register read or changed, and the whole configuration printed
// to the log (global registers, the port table, the VLAN and address tables, the ACL and the PHYs).
#include "chipswitch/mediatek.h"
#include "chipswitch/tables.h"
#include "platform/kernel/printk.h"

// The table lines keep their historic formats, which put the blank flag on unsigned numbers; it
// has no effect there, and the compiler's objection to it is silenced for this file alone.
#pragma GCC diagnostic ignored "-Wformat"

#define MEDIATEK_DUMP_REG 0x10u
#define MEDIATEK_DUMP_ALL 0x08u

namespace {

struct named_reg {
    u32 reg;
    const char *fmt;
};

const named_reg globals1[] = {
    {0x000c, "ARL_GLOBAL_CTRL:\t%08x\n"},  {0x0010, "MFC_REG:\t\t%08x\n"},
    {0x0018, "IGMP_SNOOP_CTRL:\t%08x\n"},  {0x0044, "USER_PRIO_WEIGHT:\t%08x\n"},
    {0x0048, "USER_PRIO_EG_MAP1:\t%08x\n"}, {0x004c, "USER_PRIO_EG_MAP2:\t%08x\n"},
    {0x0080, "ADDR_TABLE_CTRL:\t%08x\n"},  {0x0084, "ADDR_TABLE_DATA1:\t%08x\n"},
    {0x0088, "ADDR_TABLE_DATA2:\t%08x\n"}, {0x0090, "VLAN_ACL_CTRL:\t\t%08x\n"},
    {0x0094, "VLAN_ACL_DATA1:\t\t%08x\n"}, {0x0098, "VLAN_ACL_DATA2:\t\t%08x\n"},
    {0x00a0, "ADDR_AGE_CTRL:\t\t%08x\n"},  {0x1040, "EG_RATE_LIM_PT0:\t%08x\n"},
    {0x10e0, "GLOBAL_EG_RATE_LIM_CTRL:%08x\n"}, {0x1800, "IG_RATE_LIM_PT0:\t%08x\n"},
    {0x1fc0, "FREE_PAGE_LINK_COUNT:\t%08x\n"}, {0x1fe0, "GLOBAL_FLOW_CTRL0:\t%08x\n"},
    {0x1ff0, "GLOBAL_IG_RATE_CTRL:\t%08x\n"},
};

const named_reg globals2[] = {
    {0x30c0, "LOOP_DET_CTRL:\t%08x\n"}, {0x30e4, "SYS_MAC_CTRL0:\t%08x\n"},
    {0x30e8, "SYS_MAC_CTRL1:\t%08x\n"}, {0x7000, "SYS_CTRL:\t%08x\n"},
    {0x700c, "SYS_INT_STS:\t%08x\n"},   {0x7800, "HW_TRAP_STAT:\t%08x\n"},
    {0x7804, "MOD_HW_TRAP_STAT:%08x\n"}, {0x7d00, "LED_EN:\t\t%08x\n"},
    {0x7d04, "LED_IO_MODE:\t%08x\n"},   {0x7018, "0x7018: 0x%08x\n"},
};

// Registers of the other models' short dump, four words from each.
const u32 mediatek_dump_regs[] = {0x0000, 0x1000, 0x1100, 0x2000, 0x3000, 0x3500, 0x3600,
                                  0x4000, 0x5000, 0x6000, 0x7000, 0x7010, 0x7800, 0x7c00};

// Port-table columns: the ssc column shows ctrl0 again.
const u32 port_columns[] = {0x2000, 0x2004, 0x2008, 0x200c, 0x2010, 0x2014,
                            0x2018, 0x2000, 0x201c, 0x3000, 0x3008};

u32 rd(struct switch_instance *sw, u32 reg) { return mediatek_reg_ops.read(sw, reg); }

void print_named(struct switch_instance *sw, const named_reg *regs, size_t n)
{
    for (size_t i = 0; i < n; i++)
        printk(regs[i].fmt, rd(sw, regs[i].reg));
}

u32 bits(u32 w, u32 lo, u32 n) { return (w >> lo) & ((1u << n) - 1); }

// One VLAN/ACL table read: command, wait, the two data words.
void table_read(struct switch_instance *sw, u32 fn, u32 index, u32 *w1, u32 *w2)
{
    mediatek_reg_ops.write(sw, MEDIATEK_VLAN_ACL_CTRL, MEDIATEK_VTCR_BUSY | fn << 12 | index);
    mediatek_vtcr_wait(sw);
    *w1 = rd(sw, MEDIATEK_VLAN_ACL_DATA1);
    *w2 = rd(sw, MEDIATEK_VLAN_ACL_DATA2);
}

void dump_ports(struct switch_instance *sw)
{
    printk("# ctrl0    ctrl     ctrl8    ctrlc    vlan_ctrl port_vid port_svid  ssc      "
           "bcast_storm_ctrl mac_ctrl mac_stat\n");
    for (u32 p = 0; p < SWITCH_HW_PORTS; p++) {
        u32 v[ARRAY_SIZE(port_columns)];
        for (size_t i = 0; i < ARRAY_SIZE(port_columns); i++)
            v[i] = rd(sw, mediatek_port_reg(port_columns[i], p));
        printk("%u %08x %08x %08x %08x %08x %08x %08x %08x %08x %08x %08x\n", p, v[0], v[1], v[2],
               v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10]);
    }
}

void dump_vlans(struct switch_instance *sw)
{
    printk(" vid port_stag ivl_mac eg_con vtag_en copy_pri user_pri port_mem s_tag1 fid s_tag2 "
           "p0 p1 p2 p3 p4 p5 p6\n");
    for (u32 vid = 0; vid < MEDIATEK_VLAN_IDS; vid++) {
        u32 w1, w2;
        table_read(sw, 0x0, vid, &w1, &w2);
        if (!(w1 & 1))
            continue;
        printk("% 4u:        %u       %u      %u       %u        %u        %u  %s   % 4d   %u   "
               "% 4d  %u  %u  %u  %u  %u  %u  %u\n",
               vid, bits(w1, 31, 1), bits(w1, 30, 1), bits(w1, 29, 1), bits(w1, 28, 1),
               bits(w1, 27, 1), bits(w1, 24, 3), mediatek_portmap_str(bits(w1, 16, 8)),
               (int)bits(w1, 4, 12), bits(w1, 1, 3), (int)bits(w2, 16, 16), bits(w2, 0, 2),
               bits(w2, 2, 2), bits(w2, 4, 2), bits(w2, 6, 2), bits(w2, 8, 2), bits(w2, 10, 2),
               bits(w2, 12, 2));
    }
}

void dump_addresses(struct switch_instance *sw)
{
    printk("   # mac-address       ports   ivl fid cvid age filter my_mac\n");
    int count = 0;
    mediatek_reg_ops.write(sw, MEDIATEK_ADDR_TABLE_CTRL, 0x8004);
    // A table that never reports its end stops after as many steps as it has entries.
    for (int step = 0; step < MEDIATEK_ATC_WALK_MAX; step++) {
        mediatek_atc_wait(sw);
        u32 ctrl = rd(sw, MEDIATEK_ADDR_TABLE_CTRL);
        if (ctrl & MEDIATEK_ATC_END)
            break;
        count++;
        u32 w1 = rd(sw, MEDIATEK_ADDR_TABLE_DATA1);
        u32 w2 = rd(sw, MEDIATEK_ADDR_TABLE_DATA1 + 4);
        u32 w3 = rd(sw, MEDIATEK_ADDR_TABLE_DATA1 + 8);
        u8 mac[6] = {(u8)(w1 >> 24), (u8)(w1 >> 16), (u8)(w1 >> 8), (u8)w1, (u8)(w2 >> 24),
                     (u8)(w2 >> 16)};
        printk("% 4u %pM %s   %u   %u % 4u % 3u      %u      %u\n", bits(ctrl, 16, 12), mac,
               mediatek_portmap_str(bits(w3, 4, 8)), bits(w2, 15, 1), bits(w2, 12, 3),
               bits(w2, 0, 12), bits(w3, 24, 8), bits(w3, 20, 1), bits(w3, 23, 1));
        mediatek_reg_ops.write(sw, MEDIATEK_ADDR_TABLE_CTRL, 0x8005);
    }
    printk("FDB COUNT %d\n", count);
}

void dump_acl(struct switch_instance *sw)
{
    printk("acl patterns:\n");
    printk(" # mask data ofst_tp src_pts offset cmp_sel\n");
    for (u32 i = 0; i < MEDIATEK_ACL_PATTERNS; i++) {
        u32 w1, w2;
        table_read(sw, 0x4, i, &w1, &w2);
        if (!(w2 & (1u << 19)))
            continue;
        printk("% 2u %04x %04x       %u %s     % 2u       %u\n", i, bits(w1, 16, 16),
               bits(w1, 0, 16), bits(w2, 16, 3), mediatek_portmap_str(bits(w2, 8, 8)),
               bits(w2, 1, 7), bits(w2, 0, 1));
    }
    printk("acl rules:\n");
    printk(" # pattern mask  mang int cnt cnt_idx vlan_port_en da_swap sa_swap ppp_rm lky_vlan "
           "eg_tag    port port_en pri_user mir port_fw\n");
    for (u32 i = 0; i < MEDIATEK_ACL_RULES; i++) {
        u32 m1, m2, c1, c2;
        table_read(sw, 0x8, i, &m1, &m2);
        table_read(sw, 0xa, i, &c1, &c2);
        if (!(m1 | m2 | c1 | c2))
            continue;
        printk("% 2u %08x%08x %u   %u   %u      % 2u            %u       %u       %u      %u        "
               "%u      %u %s       %u        %u   %u       %u\n",
               i, m2, m1, bits(c1, 29, 1), bits(c1, 28, 1), bits(c1, 27, 1), bits(c1, 24, 3),
               bits(c1, 23, 1), bits(c1, 22, 1), bits(c1, 21, 1), bits(c1, 20, 1),
               bits(c1, 19, 1), bits(c1, 16, 3), mediatek_portmap_str(bits(c1, 8, 8)),
               bits(c1, 7, 1), bits(c1, 4, 3), bits(c1, 3, 1), bits(c1, 0, 3));
    }
}

void dump_phys(struct switch_instance *sw)
{
    if (mediatek_is_mt7621_style(sw->model)) {
        printk("regs:   ");
        for (u32 r = 0; r < 32; r++)
            pr_cont("r%02d  ", r);
        pr_cont("\n");
        for (u32 i = 0; i < sw->port_count; i++) {
            struct switch_port *p = sw->ports[i];
            int phy = p->mii.phy_id & 0x1f;
            printk("phy %02d: ", p->mii.phy_id);
            for (int r = 0; r < 32; r++)
                pr_cont("%04x ", sw->host_phy_read ? sw->host_phy_read(sw->netdev, phy, r) & 0xffff
                                                   : 0xffff);
            pr_cont("\n");
        }
        return;
    }
    for (u32 a : mediatek_dump_regs) {
        printk("[0x%04x]: ", a);
        for (u32 k = 0; k < 4; k++)
            pr_cont("%08x ", rd(sw, a + 4 * k));
        pr_cont("\n");
    }
    for (u32 phy = 0; phy < SWITCH_HW_PORTS; phy++) {
        printk("[%02x]: ", phy);
        for (u32 r = 0; r < 8; r++)
            pr_cont("%04x ", mediatek_phy_read(sw, phy, r));
        pr_cont("\n");
    }
}

} // namespace

extern "C" {

char *mediatek_portmap_str(u32 map)
{
    snprintf(mediatek_portmap_buf, sizeof(mediatek_portmap_buf), "%u%u%u%u%u%u%u", (map >> 6) & 1,
             (map >> 5) & 1, (map >> 4) & 1, (map >> 3) & 1, (map >> 2) & 1, (map >> 1) & 1,
             map & 1);
    return mediatek_portmap_buf;
}

void mediatek_dump(struct switch_instance *sw, u32 flags, u32 reg, u32 value, u32 mask)
{
    if (flags & MEDIATEK_DUMP_REG) {
        printk("rd mediatek reg %08x: %08x\n", reg, rd(sw, reg));
        if (mask) {
            mediatek_reg_rmw(sw, reg, mask, value);
            printk("wr mediatek reg %08x: %08x\n", reg, rd(sw, reg));
        }
    }
    if (!(flags & MEDIATEK_DUMP_ALL))
        return;
    print_named(sw, globals1, ARRAY_SIZE(globals1));
    dump_ports(sw);
    print_named(sw, globals2, ARRAY_SIZE(globals2));
    dump_vlans(sw);
    dump_addresses(sw);
    dump_acl(sw);
    dump_phys(sw);
}
}
