// Register-file model: register behaviour masks, busy countdowns and hooks behind a bus block.
#include "platform/hw/regfile.h"

#include <cstdlib>

#include "platform/kernel/errno.h"

namespace {

// Backs a bus block with an array of 32-bit registers. The bus enters through rf_read and
// rf_write, which find the register, apply its masks and busy countdown and then call its hook.
// Models reach the same registers through the accessors, which skip all of that. A file must be
// initialised before its registers are configured, since init allocates the array.
u32 lane_mask(u32 offset, unsigned width)
{
    // A shift by 32 would be undefined, so full width has its own case.
    u32 m = width >= 4 ? 0xffffffffu : (1u << (8 * width)) - 1;
    return m << (8 * (offset & 3));
}

u32 rf_read(void *ctx, u32 offset, unsigned width)
{
    kx_regfile *rf = (kx_regfile *)ctx;
    u32 reg_off = offset & ~3u;
    kx_reg *r = kx_regfile_reg(rf, reg_off);
    if (!r)
        return 0xffffffffu;
    // The value is taken before the countdown, so the read that ends it still sees the busy bits:
    // with 2 polls, two reads see them and the third does not. A negative count never moves.
    u32 v = r->value;
    if (r->busy_left > 0 && --r->busy_left == 0)
        r->value &= ~r->busy_mask;
    if (r->on_read)
        v = r->on_read(rf, reg_off, v);
    // A byte read at offset 0x0e uses register 0x0c, mask 0x00ff0000 and a shift of 16.
    return (v & lane_mask(offset, width)) >> (8 * (offset & 3));
}

void rf_write(void *ctx, u32 offset, u32 value, unsigned width)
{
    kx_regfile *rf = (kx_regfile *)ctx;
    u32 reg_off = offset & ~3u;
    kx_reg *r = kx_regfile_reg(rf, reg_off);
    if (!r)
        return;
    u32 lanes = lane_mask(offset, width);
    u32 in = (value << (8 * (offset & 3))) & lanes;
    u32 old = r->value;
    u32 writable = lanes & ~r->ro_mask;
    u32 plain = writable & ~r->w1c_mask;
    u32 cleared = writable & r->w1c_mask & in;
    // With w1c_mask 0x0f, writing byte 0x13 over 0x2f clears bits 0 and 1, keeps bits 2 and 3 and
    // replaces the upper nibble, giving 0x1c.
    u32 v = (old & ~plain & ~cleared) | (in & plain);
    if (r->busy_mask && (in & plain & r->busy_mask)) {
        r->busy_left = r->busy_polls;
        // A count of 0 is never decremented by reads, so the bit must not be stored at all.
        if (r->busy_polls == 0)
            v &= ~r->busy_mask;
    }
    // Stored before the hook runs, so the hook can read the new value and change it.
    r->value = v;
    if (r->on_write)
        r->on_write(rf, reg_off, old, (old & ~lanes) | in);
}

} // namespace

int kx_regfile_init(kx_regfile *rf, const char *name, phys_addr_t base, u32 size, void *ctx)
{
    if (!rf || !size || (size & 3) || (base & 3))
        return -EINVAL;
    rf->regs = (kx_reg *)calloc(size / 4, sizeof(kx_reg));
    if (!rf->regs)
        return -ENOMEM;
    rf->count = size / 4;
    rf->ctx = ctx;
    // The block points back at rf, so rf must stay at this address while registered.
    rf->block = kx_bus_block{
        .base = base,
        .size = size,
        .read = rf_read,
        .write = rf_write,
        .ctx = rf,
        .name = name,
    };
    return 0;
}

void kx_regfile_destroy(kx_regfile *rf)
{
    // Off the bus first, so that no access reaches the freed array.
    kx_regfile_unregister(rf);
    free(rf->regs);
    rf->regs = nullptr;
    rf->count = 0;
}

int kx_regfile_register(kx_regfile *rf) { return kx_bus_register(&rf->block); }
void kx_regfile_unregister(kx_regfile *rf) { kx_bus_unregister(&rf->block); }

kx_reg *kx_regfile_reg(kx_regfile *rf, u32 offset)
{
    return offset / 4 < rf->count ? &rf->regs[offset / 4] : nullptr;
}

u32 kx_regfile_get(const kx_regfile *rf, u32 offset)
{
    return offset / 4 < rf->count ? rf->regs[offset / 4].value : 0;
}

void kx_regfile_set(kx_regfile *rf, u32 offset, u32 value)
{
    if (kx_reg *r = kx_regfile_reg(rf, offset))
        r->value = value;
}

void kx_regfile_reset_value(kx_regfile *rf, u32 offset, u32 value) { kx_regfile_set(rf, offset, value); }

void kx_regfile_ro(kx_regfile *rf, u32 offset, u32 mask)
{
    if (kx_reg *r = kx_regfile_reg(rf, offset))
        r->ro_mask |= mask;
}

void kx_regfile_w1c(kx_regfile *rf, u32 offset, u32 mask)
{
    if (kx_reg *r = kx_regfile_reg(rf, offset))
        r->w1c_mask |= mask;
}

void kx_regfile_busy(kx_regfile *rf, u32 offset, u32 mask, s32 polls)
{
    if (kx_reg *r = kx_regfile_reg(rf, offset)) {
        r->busy_mask = mask;
        r->busy_polls = polls;
    }
}

void kx_regfile_set_busy(kx_regfile *rf, u32 offset)
{
    if (kx_reg *r = kx_regfile_reg(rf, offset)) {
        // Ignores ro_mask, so a model can raise a busy bit that bus writes cannot.
        r->value |= r->busy_mask;
        r->busy_left = r->busy_polls;
        if (r->busy_polls == 0)
            r->value &= ~r->busy_mask;
    }
}

void kx_regfile_on_read(kx_regfile *rf, u32 offset, kx_reg_read_fn fn)
{
    if (kx_reg *r = kx_regfile_reg(rf, offset))
        r->on_read = fn;
}

void kx_regfile_on_write(kx_regfile *rf, u32 offset, kx_reg_write_fn fn)
{
    if (kx_reg *r = kx_regfile_reg(rf, offset))
        r->on_write = fn;
}
