// Switch tables and per-port forwarding settings of the switch-chip module: register names, the
// VLAN/ACL table and address-table helpers, and the port walks the operations share.
#pragma once

#include "chipswitch/mediatek.h"

// Global registers.
#define MEDIATEK_REG_MIRROR_7531 0x0004u // bits 16-18 mirror port, bit 19 enable
#define MEDIATEK_MFC_REG 0x0010u
#define MEDIATEK_RSVD_FWD0 0x0024u       // reserved-address forwarding, 0x24-0x34
#define MEDIATEK_ATC_W1 0x0074u          // address-table write words 0x74-0x7c
#define MEDIATEK_ADDR_TABLE_CTRL 0x0080u
#define MEDIATEK_ADDR_TABLE_DATA1 0x0084u // entry found, 0x84-0x8c
#define MEDIATEK_VLAN_ACL_CTRL 0x0090u
#define MEDIATEK_VLAN_ACL_DATA1 0x0094u
#define MEDIATEK_VLAN_ACL_DATA2 0x0098u
#define MEDIATEK_ADDR_AGE_CTRL 0x00a0u

// Port registers, at r + 0x100 * hardware port.
#define MEDIATEK_EG_RATE_LIM_PT0 0x1040u
#define MEDIATEK_IG_RATE_LIM_PT0 0x1800u
#define MEDIATEK_PORT_CTRL0 0x2000u
#define MEDIATEK_PORT_CTRL 0x2004u
#define MEDIATEK_PORT_CTRLC 0x200cu
#define MEDIATEK_PORT_VLAN_CTRL 0x2010u
#define MEDIATEK_PORT_VID 0x2014u
#define MEDIATEK_PORT_MAC_CTRL 0x3000u

#define MEDIATEK_ATC_BUSY 0x8000u
#define MEDIATEK_ATC_END 0x4000u
#define MEDIATEK_ATC_POLLS 200
// A flush never walks more steps than the table has entries, even if search end never comes.
#define MEDIATEK_ATC_WALK_MAX 2048
#define MEDIATEK_VTCR_BUSY 0x80000000u
#define MEDIATEK_VTCR_POLLS 100

// VLAN/ACL table functions.
#define MEDIATEK_VTCR_VLAN_READ 0x0u
#define MEDIATEK_VTCR_VLAN_WRITE 0x1u
#define MEDIATEK_VTCR_PATTERN_WRITE 0x5u
#define MEDIATEK_VTCR_MASK_WRITE 0x9u
#define MEDIATEK_VTCR_CTRL_WRITE 0xbu

#define MEDIATEK_VLAN_IDS 4096u
#define MEDIATEK_VLAN_RESERVED 0xfffu
#define MEDIATEK_ACL_PATTERNS 64u
#define MEDIATEK_ACL_RULES 32u
#define MEDIATEK_MSTIS 8u

// Instance VLAN configuration word.
#define MEDIATEK_VCFG_TPID 0xffffu
#define MEDIATEK_VCFG_BIT17 (1u << 17)
#define MEDIATEK_VCFG_FILTER (1u << 18)
#define MEDIATEK_VCFG_GVRP (1u << 21)
#define MEDIATEK_VCFG_BIT22 (1u << 22)

// VLAN add flags.
#define MEDIATEK_VLAN_PVID 0x2u
#define MEDIATEK_VLAN_UNTAGGED 0x4u

// Fixed ACL slots.
#define MEDIATEK_ACL_PORT_PATTERN 9u // pattern 9 + i: every frame of user port i
#define MEDIATEK_ACL_PORT_RULE 5u    // rule 5 + i: forwards it to that port's CPU port

extern "C" {
// VLAN table, spanning tree and VLAN configuration.
void mediatek_field2_set(u32 *word, u32 n, u32 value);

// ACL.
void mediatek_port_tagged_only(struct switch_port *port, u32 enable);

// Address table and rates.
void mediatek_atc_wait(struct switch_instance *sw);
u32 mediatek_ageing_encode(u32 seconds);
u32 mediatek_rate_encode(struct switch_instance *sw, u32 rate);
}

static inline u32 mediatek_port_reg(u32 reg, u32 hw_port) { return reg + 0x100u * hw_port; }

static inline bool mediatek_vlan_filtering(const struct switch_instance *sw)
{
    return sw->vlan_config & MEDIATEK_VCFG_FILTER;
}

static inline bool mediatek_is_cpu_port(const struct switch_instance *sw, u32 hw)
{
    return hw < 32 && (sw->cpu_port_mask & (1u << hw));
}

// CPU ports in use: at most the table's two entries.
static inline u32 mediatek_cpu_count(const struct switch_instance *sw)
{
    return sw->cpu_port_count < SWITCH_MAX_CPU_PORTS ? sw->cpu_port_count : SWITCH_MAX_CPU_PORTS;
}

// Hardware number of CPU port k, or SWITCH_CPU_NONE.
static inline u32 mediatek_cpu_hw(const struct switch_instance *sw, u32 k)
{
    if (k >= mediatek_cpu_count(sw) || sw->cpu_port_hw[k] >= SWITCH_HW_PORTS)
        return SWITCH_CPU_NONE;
    return sw->cpu_port_hw[k];
}

// One-port map of CPU port k; 0 when there is none (so that it never shifts out of the word).
static inline u32 mediatek_cpu_bit(const struct switch_instance *sw, u32 k)
{
    u32 hw = mediatek_cpu_hw(sw, k);
    return hw == SWITCH_CPU_NONE ? 0 : 1u << hw;
}

// The user port at position i, or NULL: user ports are the first user-port-count ports in order,
// which leaves out the SFP port (the last one); a CPU port among them is skipped.
static inline struct switch_port *mediatek_user_port(struct switch_instance *sw, u32 i)
{
    u32 users = mediatek_user_port_count(sw);
    for (u32 j = 0; j < users && j < sw->port_count; j++) {
        struct switch_port *p = sw->ports[j];
        if (p->hw_port >= SWITCH_HW_PORTS || mediatek_is_cpu_port(sw, p->hw_port))
            continue;
        if (i-- == 0)
            return p;
    }
    return nullptr;
}

static inline u32 mediatek_user_mask(struct switch_instance *sw)
{
    u32 mask = 0;
    for (u32 i = 0; struct switch_port *p = mediatek_user_port(sw, i); i++)
        mask |= 1u << p->hw_port;
    return mask;
}

static inline u32 mediatek_user_count(struct switch_instance *sw)
{
    u32 n = 0;
    while (mediatek_user_port(sw, n))
        n++;
    return n;
}
