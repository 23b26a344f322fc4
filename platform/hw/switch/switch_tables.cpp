// Table engines of the switch model: address table, VLAN table and ACL tables, and the flood
// decision of VLAN membership and port matrix.
#include "platform/hw/switch/switch_tables.h"

#include <cstring>
#include <new>

#include "platform/hw/switch/switch_model.h"
#include "platform/kernel/errno.h"

namespace {

constexpr u32 ATC_CTRL = 0x0080;
constexpr u32 ATC_WRITE_W1 = 0x0074;
constexpr u32 ATC_READ_W1 = 0x0084;
constexpr u32 ATC_BUSY = 0x8000u;
constexpr u32 ATC_END = 0x4000u;
constexpr u32 VTCR = 0x0090;
constexpr u32 VTCR_DATA1 = 0x0094;
constexpr u32 VTCR_DATA2 = 0x0098;
constexpr u32 VTCR_BUSY = 0x80000000u;

u32 atc_status(const kx_atc_entry &e) { return (e.w3 >> 2) & 3; }
bool atc_same_key(const kx_atc_entry &e, u32 w1, u32 w2)
{
    return e.w1 == w1 && (e.w2 & 0xffff7fffu) == (w2 & 0xffff7fffu);
}

int atc_slot_of(const kx_switch_tables *t, u32 w1, u32 w2)
{
    for (u32 i = 0; i < KX_ATC_SLOTS; i++)
        if (atc_status(t->atc[i]) && atc_same_key(t->atc[i], w1, w2))
            return (int)i;
    return -1;
}

int atc_store(kx_switch_tables *t, u32 w1, u32 w2, u32 w3)
{
    int slot = atc_slot_of(t, w1, w2);
    if ((w3 >> 2 & 3) == 0) {
        if (slot >= 0)
            t->atc[slot] = kx_atc_entry{};
        return slot;
    }
    if (slot < 0) {
        for (u32 i = 0; i < KX_ATC_SLOTS && slot < 0; i++)
            if (!atc_status(t->atc[i]))
                slot = (int)i;
    }
    if (slot < 0) {
        t->atc_full++;
        return -1;
    }
    t->atc[slot] = kx_atc_entry{w1, w2, w3};
    return slot;
}

// Finds the next used slot from the cursor; returns the slot or -1 at the end of the table.
int atc_search(kx_switch_model *m, kx_switch_tables *t)
{
    while (t->atc_next < KX_ATC_SLOTS) {
        u32 i = t->atc_next++;
        if (atc_status(t->atc[i])) {
            kx_regfile_set(&m->regs, ATC_READ_W1, t->atc[i].w1);
            kx_regfile_set(&m->regs, ATC_READ_W1 + 4, t->atc[i].w2);
            kx_regfile_set(&m->regs, ATC_READ_W1 + 8, t->atc[i].w3);
            return (int)i;
        }
    }
    return -1;
}

void atc_command(kx_regfile *rf, u32 offset, u32 /*old*/, u32 written)
{
    kx_switch_model *m = (kx_switch_model *)rf->ctx;
    kx_switch_tables *t = m->tables;
    if (!(written & ATC_BUSY) || !t)
        return;
    int slot = -1;
    bool end = false;
    switch (written & 7) {
    case 1:
        slot = atc_store(t, kx_regfile_get(rf, ATC_WRITE_W1), kx_regfile_get(rf, ATC_WRITE_W1 + 4),
                         kx_regfile_get(rf, ATC_WRITE_W1 + 8));
        break;
    case 4:
        t->atc_next = 0;
        slot = atc_search(m, t);
        end = slot < 0;
        break;
    case 5:
        slot = atc_search(m, t);
        end = slot < 0;
        break;
    default:
        break;
    }
    kx_reg *r = kx_regfile_reg(rf, offset);
    r->value = (r->value & ATC_BUSY) | (written & 7) | (end ? ATC_END : 0) |
               (slot >= 0 ? ((u32)slot & 0xfff) << 16 : 0);
}

// The table and entry count of a VLAN/ACL function; NULL for an unknown function.
u32 (*vtcr_table(kx_switch_tables *t, u32 fn, u32 *count))[2]
{
    switch (fn >> 1) {
    case 0:
        *count = KX_VLAN_ENTRIES;
        return t->vlan;
    case 2:
        *count = KX_ACL_PATTERNS;
        return t->pattern;
    case 4:
        *count = KX_ACL_RULES;
        return t->rule_mask;
    case 5:
        *count = KX_ACL_RULES;
        return t->rule_ctrl;
    default:
        return nullptr;
    }
}

void vtcr_command(kx_regfile *rf, u32 /*offset*/, u32 /*old*/, u32 written)
{
    kx_switch_model *m = (kx_switch_model *)rf->ctx;
    kx_switch_tables *t = m->tables;
    if (!(written & VTCR_BUSY) || !t)
        return;
    u32 fn = (written >> 12) & 0xf;
    u32 index = written & 0xfff;
    u32 count = 0;
    u32(*table)[2] = vtcr_table(t, fn, &count);
    if (!table || index >= count) {
        t->bad_commands++;
        return;
    }
    if (fn & 1) {
        table[index][0] = kx_regfile_get(rf, VTCR_DATA1);
        table[index][1] = kx_regfile_get(rf, VTCR_DATA2);
    } else {
        kx_regfile_set(rf, VTCR_DATA1, table[index][0]);
        kx_regfile_set(rf, VTCR_DATA2, table[index][1]);
    }
}

} // namespace

int kx_switch_tables_init(kx_switch_model *m)
{
    m->tables = new (std::nothrow) kx_switch_tables{};
    if (!m->tables)
        return -ENOMEM;
    kx_regfile_on_write(&m->regs, ATC_CTRL, atc_command);
    kx_regfile_on_write(&m->regs, VTCR, vtcr_command);
    return 0;
}

void kx_switch_tables_destroy(kx_switch_model *m)
{
    delete m->tables;
    m->tables = nullptr;
}

int kx_switch_atc_put(kx_switch_model *m, u32 w1, u32 w2, u32 w3)
{
    return atc_store(m->tables, w1, w2, w3);
}

u32 kx_atc_w1(const u8 mac[6])
{
    return (u32)mac[0] << 24 | (u32)mac[1] << 16 | (u32)mac[2] << 8 | mac[3];
}

u32 kx_atc_w2(const u8 mac[6], u16 cvid, u8 fid, bool ivl)
{
    return (u32)mac[4] << 24 | (u32)mac[5] << 16 | (ivl ? 0x8000u : 0) | (u32)(fid & 7) << 12 |
           (cvid & 0xfffu);
}

int kx_switch_atc_learn(kx_switch_model *m, const u8 mac[6], u16 cvid, u8 fid, bool ivl, u8 port_map)
{
    // Learned entries start at the full age count.
    return kx_switch_atc_put(m, kx_atc_w1(mac), kx_atc_w2(mac, cvid, fid, ivl),
                             0xff000000u | (u32)port_map << 4 | 1u << 2);
}

const kx_atc_entry *kx_switch_atc_find(const kx_switch_model *m, const u8 mac[6], u16 cvid, u8 fid)
{
    int slot = atc_slot_of(m->tables, kx_atc_w1(mac), kx_atc_w2(mac, cvid, fid, false));
    return slot < 0 ? nullptr : &m->tables->atc[slot];
}

u32 kx_switch_atc_count(const kx_switch_model *m)
{
    u32 n = 0;
    for (const kx_atc_entry &e : m->tables->atc)
        n += atc_status(e) != 0;
    return n;
}

u32 kx_switch_forward_mask(kx_switch_model *m, u32 src, u32 vid)
{
    if (src >= 8 || vid >= KX_VLAN_ENTRIES)
        return 0;
    u32 ctrl = kx_switch_get(m, 0x2004 + 0x100 * src);
    u32 out = (ctrl >> 16) & 0xff & ~(1u << src);
    u32 mode = ctrl & 3;
    if (mode == 0)
        return out;
    u32 w1 = m->tables->vlan[vid][0];
    u32 members = (w1 >> 16) & 0xff;
    if (!(w1 & 1))
        return 0;
    // The secure mode also drops frames from ports outside the VLAN.
    if (mode == 3 && !(members & (1u << src)))
        return 0;
    return out & members;
}
