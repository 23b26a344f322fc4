// Table engines of the switch model: the address table behind the command register 0x0080 and the
// VLAN table, ACL patterns and ACL rules behind the command register 0x0090.
//
// Address table (2048 slots): a write (command 1) takes words 1-3 from 0x74-0x7c; status 0 in
// word 3 deletes the entry of the same key, anything else adds or replaces it. We key an entry by
// its MAC address, `fid` and `cvid` (word 2 bits 0-14, the `ivl` bit is kept as an attribute).
// Search first (4) and search next (5) walk the slots in index order from a cursor, put the entry
// found into 0x84-0x8c and its slot into bits 16-27, or set the end bit 14 when none is left. A
// write never moves the cursor, so a walk may delete the entry it stands on and go on.
//
// VLAN/ACL table: command bit 31, function bits 12-15, index bits 0-11; functions 0/1 read/write a
// VLAN entry (0-4095), 4/5 an ACL pattern (0-63), 8/9 a rule mask and 0xa/0xb a rule control
// (0-31), each two words through 0x94/0x98. A command with an index beyond its table, or an
// unknown function, changes nothing and is counted in `bad_commands`.
//
// Commands run when written; the busy bits of both registers are those of the register file, so a
// test can make them last some reads or stick.
#pragma once

#include "platform/kernel/types.h"

struct kx_switch_model;

#define KX_ATC_SLOTS 2048
#define KX_VLAN_ENTRIES 4096
#define KX_ACL_PATTERNS 64
#define KX_ACL_RULES 32

struct kx_atc_entry {
    u32 w1, w2, w3; // the layout of 0x74-0x7c; status (w3 bits 2-3) 0 = free slot
};

struct kx_switch_tables {
    kx_atc_entry atc[KX_ATC_SLOTS];
    u32 atc_next;      // first slot the next search step looks at
    u32 atc_full;      // writes refused for want of a free slot
    u32 vlan[KX_VLAN_ENTRIES][2];
    u32 pattern[KX_ACL_PATTERNS][2];
    u32 rule_mask[KX_ACL_RULES][2];
    u32 rule_ctrl[KX_ACL_RULES][2];
    u32 bad_commands;
};

// Called by the model's set-up and tear-down.
int kx_switch_tables_init(kx_switch_model *m);
void kx_switch_tables_destroy(kx_switch_model *m);

// Address entries as the switch would learn them (status 1) or hold them (any status): returns the
// slot, or -1 when the table is full.
int kx_switch_atc_put(kx_switch_model *m, u32 w1, u32 w2, u32 w3);
int kx_switch_atc_learn(kx_switch_model *m, const u8 mac[6], u16 cvid, u8 fid, bool ivl, u8 port_map);
// The entry of that MAC, fid and cvid, or NULL.
const kx_atc_entry *kx_switch_atc_find(const kx_switch_model *m, const u8 mac[6], u16 cvid, u8 fid);
u32 kx_switch_atc_count(const kx_switch_model *m);

// Address-entry words of a MAC address.
u32 kx_atc_w1(const u8 mac[6]);
u32 kx_atc_w2(const u8 mac[6], u16 cvid, u8 fid, bool ivl);

// Frame forwarding as far as VLAN membership and the port matrix decide it: the ports that a
// frame entering port `src` with VLAN id `vid` may leave by (flooded, before address lookup).
// A port in matrix-only mode (`ctrl` bits 0-1 = 0) uses its port matrix alone; otherwise the VLAN
// entry must be valid and hold the source port, and the result is also limited to its members.
u32 kx_switch_forward_mask(kx_switch_model *m, u32 src, u32 vid);
