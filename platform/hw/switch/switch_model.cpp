// Switch core model: register file, MDIO front end, indirect PHY access and the access log.
#include "platform/hw/switch/switch_model.h"

#include "platform/kernel/errno.h"

namespace {

// Runs the switch's register file behind three ways in: MDIO frames, kx_switch_reg_read and
// kx_switch_reg_write, and, for EN7523, a bus window. All three meet in window_read and
// window_write, which run the register hooks and log the access. A register access over MDIO is
// assembled from two halves by a small state machine held in `pending`, with the page kept between
// accesses. Writing the PHY command register triggers a hook that acts on the same PHY models that
// MDIO frames address directly. Init must succeed before the other calls, and destroy undoes it.
constexpr size_t LOG_MAX = 1u << 20;

enum : u8 { PENDING_NONE = 0, PENDING_LOW_WRITE = 1, PENDING_LOW_READ = 2 };

void log_add(kx_switch_model *m, const kx_switch_access &a)
{
    if (!m->logging)
        return;
    // The log keeps the first 1048576 entries; later ones are only counted.
    if (m->log.size() >= LOG_MAX) {
        m->log_dropped++;
        return;
    }
    m->log.push_back(a);
}

// Indirect PHY command: bit 31 start, 25-29 register (or MMD device), 20-24 PHY, 18-19 operation
// (0 address, 1 write, 2 read, 3 clause-45 read), bit 16 clause 22, 0-15 data.
void phy_iac_write(kx_regfile *rf, u32 offset, u32 /*old*/, u32 written)
{
    kx_switch_model *m = (kx_switch_model *)rf->ctx;
    if (!(written & 0x80000000u))
        return;
    // For example, 0x82390000 decodes to a clause-22 read (op 2) of register 1 on PHY 3.
    u8 reg = (written >> 25) & 0x1f;
    u8 phy = (written >> 20) & 0x1f;
    u32 op = (written >> 18) & 3;
    bool c22 = written & 0x10000u;
    u16 data = written & 0xffff;
    // Writes and unhandled operations hand back the data they were given; a read replaces it, and
    // a PHY above 7 gives 0xffff.
    u16 result = data;
    if (phy >= KX_SWITCH_PHYS) {
        result = 0xffff;
    } else {
        kx_phy_model *p = &m->phy[phy];
        if (c22) {
            if (op == 1)
                kx_phy_c22_write(p, reg, data);
            else if (op == 2)
                result = kx_phy_c22_read(p, reg);
        } else {
            if (op == 0)
                kx_phy_c45_address(p, reg, data);
            else if (op == 1)
                kx_phy_c45_write(p, reg, data);
            else if (op == 3)
                result = kx_phy_c45_read(p, reg);
        }
    }
    kx_reg *r = kx_regfile_reg(rf, offset);
    // Only the low half takes the result; the upper half stays as the register file left it.
    r->value = (r->value & 0xffff0000u) | result;
    log_add(m, kx_switch_access{KX_SW_PHY_CMD, (u8)(op == 1 || op == 0 ? KX_BUS_WRITE : KX_BUS_READ),
                                phy, reg, offset, result, false});
}

u32 window_read(void *ctx, u32 offset, unsigned width)
{
    kx_switch_model *m = (kx_switch_model *)ctx;
    u32 v = m->regs.block.read(&m->regs, offset, width);
    log_add(m, kx_switch_access{KX_SW_REG, KX_BUS_READ, 0, 0, offset, v, false});
    return v;
}

void window_write(void *ctx, u32 offset, u32 value, unsigned width)
{
    kx_switch_model *m = (kx_switch_model *)ctx;
    // Logged before the write because a write to the PHY command register logs its own entry from
    // the hook, which must come second.
    log_add(m, kx_switch_access{KX_SW_REG, KX_BUS_WRITE, 0, 0, offset, value, false});
    m->regs.block.write(&m->regs, offset, value, width);
}

u16 bus_read(void *ctx, u8 phy, u8 reg) { return kx_switch_mdio_read((kx_switch_model *)ctx, phy, reg); }
void bus_write(void *ctx, u8 phy, u8 reg, u16 value)
{
    kx_switch_mdio_write((kx_switch_model *)ctx, phy, reg, value);
}

// Drops a half-finished access but keeps the page, so the next low half is accepted without
// writing register 31 again. The 0xffff is what a refused read returns.
u16 refuse(kx_switch_model *m, u8 dir, u8 reg, u16 value)
{
    m->refused++;
    m->pending = PENDING_NONE;
    log_add(m, kx_switch_access{KX_SW_MDIO, dir, KX_SWITCH_MDIO_ADDR, reg, 0, value, true});
    return 0xffff;
}

// Page 0x1e0 and register 7 give 0x7800 | 0x1c = 0x781c.
u32 front_addr(const kx_switch_model *m, u8 reg) { return ((u32)m->page << 6) | ((u32)reg << 2); }

} // namespace

int kx_switch_model_init(kx_switch_model *m, kx_switch_kind kind)
{
    m->kind = kind;
    m->page = 0;
    m->page_set = false;
    m->pending = PENDING_NONE;
    m->pending_reg = 0;
    m->low = m->high = 0;
    m->refused = 0;
    m->logging = true;
    m->log_dropped = 0;
    m->log.clear();
    m->window = kx_bus_block{};
    m->scu = kx_regfile{};
    for (kx_phy_model &p : m->phy)
        kx_phy_init(&p);
    // The bus keeps a pointer to the model, so the model must stay at this address while the bus
    // is used.
    m->mdio = kx_mdio_bus{bus_read, bus_write, m};

    int err = kx_regfile_init(&m->regs, "switch", 0, KX_SWITCH_REG_SIZE, m);
    if (err)
        return err;
    kx_regfile_busy(&m->regs, KX_SWITCH_PHY_IAC, 0x80000000u, 0);
    kx_regfile_on_write(&m->regs, KX_SWITCH_PHY_IAC, phy_iac_write);
    kx_regfile_busy(&m->regs, 0x0080, 0x8000u, 0);
    kx_regfile_busy(&m->regs, 0x0090, 0x80000000u, 0);
    // A failure from here on releases what was set up earlier, since the caller gets only the
    // error.
    if ((err = kx_switch_tables_init(m))) {
        kx_regfile_destroy(&m->regs);
        return err;
    }
    if (kind == KX_SWITCH_MT7531)
        kx_regfile_set(&m->regs, KX_SWITCH_CREV, 0x75310002u);

    if (kind == KX_SWITCH_EN7523) {
        m->window = kx_bus_block{
            .base = KX_EN7523_SWITCH_BASE,
            .size = KX_SWITCH_REG_SIZE,
            .read = window_read,
            .write = window_write,
            .ctx = m,
            .name = "en7523-switch",
        };
        err = kx_bus_register(&m->window);
        if (!err) {
            // The steps nest: a failed init or registration of the control word also takes the
            // window off the bus, and any failure then releases the tables and registers below.
            err = kx_regfile_init(&m->scu, "en7523-scu", KX_EN7523_SCU_RESET, 4, m);
            if (!err && (err = kx_regfile_register(&m->scu)))
                kx_regfile_destroy(&m->scu);
            if (err)
                kx_bus_unregister(&m->window);
        }
        if (err) {
            kx_switch_tables_destroy(m);
            kx_regfile_destroy(&m->regs);
            return err;
        }
    }
    return 0;
}

void kx_switch_model_destroy(kx_switch_model *m)
{
    // Only EN7523 put a window on the bus and made the control word. After a failed init these are
    // already released.
    if (m->kind == KX_SWITCH_EN7523) {
        kx_bus_unregister(&m->window);
        kx_regfile_destroy(&m->scu);
    }
    kx_switch_tables_destroy(m);
    kx_regfile_destroy(&m->regs);
    m->log.clear();
}

u32 kx_switch_get(kx_switch_model *m, u32 reg) { return kx_regfile_get(&m->regs, reg); }
void kx_switch_set(kx_switch_model *m, u32 reg, u32 value) { kx_regfile_set(&m->regs, reg, value); }

void kx_switch_busy(kx_switch_model *m, u32 reg, u32 mask, s32 polls)
{
    kx_regfile_busy(&m->regs, reg, mask, polls);
}

// The mask aligns the address to a word and keeps it inside the 64 KiB: 0x1781e becomes 0x781c.
u32 kx_switch_reg_read(kx_switch_model *m, u32 reg) { return window_read(m, reg & 0xfffc, 4); }
void kx_switch_reg_write(kx_switch_model *m, u32 reg, u32 value) { window_write(m, reg & 0xfffc, value, 4); }

u16 kx_switch_mdio_read(kx_switch_model *m, u8 phy, u8 reg)
{
    phy &= 0x1f;
    reg &= 0x1f;
    if (phy != KX_SWITCH_MDIO_ADDR) {
        u16 v = phy < KX_SWITCH_PHYS ? kx_phy_c22_read(&m->phy[phy], reg) : 0xffff;
        log_add(m, kx_switch_access{KX_SW_MDIO, KX_BUS_READ, phy, reg, 0, v, false});
        return v;
    }
    u16 v;
    if (reg < 16) {
        if (m->pending != PENDING_NONE || !m->page_set)
            return refuse(m, KX_BUS_READ, reg, 0xffff);
        // The register access is logged before the frame that carries its low half.
        u32 full = kx_switch_reg_read(m, front_addr(m, reg));
        // The high half is kept from the same 32-bit read, so both halves agree even if the
        // register changes before register 16 is read.
        m->high = full >> 16;
        m->pending = PENDING_LOW_READ;
        v = full & 0xffff;
    } else if (reg == 16 && m->pending == PENDING_LOW_READ) {
        m->pending = PENDING_NONE;
        v = m->high;
    } else if (reg == 31 && m->pending == PENDING_NONE) {
        v = m->page;
    } else {
        return refuse(m, KX_BUS_READ, reg, 0xffff);
    }
    log_add(m, kx_switch_access{KX_SW_MDIO, KX_BUS_READ, phy, reg, 0, v, false});
    return v;
}

void kx_switch_mdio_write(kx_switch_model *m, u8 phy, u8 reg, u16 value)
{
    phy &= 0x1f;
    reg &= 0x1f;
    if (phy != KX_SWITCH_MDIO_ADDR) {
        log_add(m, kx_switch_access{KX_SW_MDIO, KX_BUS_WRITE, phy, reg, 0, value, false});
        if (phy < KX_SWITCH_PHYS)
            kx_phy_c22_write(&m->phy[phy], reg, value);
        return;
    }
    if (reg == 31 && m->pending == PENDING_NONE) {
        log_add(m, kx_switch_access{KX_SW_MDIO, KX_BUS_WRITE, phy, reg, 0, value, false});
        // Ten bits are kept, so the highest reachable address is 0x3ff << 6 | 0x3c = 0xfffc.
        m->page = value & 0x3ff;
        m->page_set = true;
    } else if (reg < 16 && m->pending == PENDING_NONE && m->page_set) {
        log_add(m, kx_switch_access{KX_SW_MDIO, KX_BUS_WRITE, phy, reg, 0, value, false});
        // Nothing reaches the register yet; the write happens in one piece when the high half
        // arrives.
        m->pending = PENDING_LOW_WRITE;
        m->pending_reg = reg;
        m->low = value;
    } else if (reg == 16 && m->pending == PENDING_LOW_WRITE) {
        log_add(m, kx_switch_access{KX_SW_MDIO, KX_BUS_WRITE, phy, reg, 0, value, false});
        m->pending = PENDING_NONE;
        kx_switch_reg_write(m, front_addr(m, m->pending_reg), ((u32)value << 16) | m->low);
    } else {
        refuse(m, KX_BUS_WRITE, reg, value);
    }
}

void kx_switch_log_clear(kx_switch_model *m)
{
    m->log.clear();
    m->log_dropped = 0;
}

std::vector<kx_switch_access> kx_switch_log_select(const kx_switch_model *m, u8 kind)
{
    // Kind 0 selects every entry; the result is a copy, in log order.
    std::vector<kx_switch_access> out;
    for (const kx_switch_access &a : m->log)
        if (!kind || a.kind == kind)
            out.push_back(a);
    return out;
}
