// A reusable register-file model: an array of 32-bit registers on the bus with per-register
// behaviour (read-only bits, write-one-to-clear bits, busy bits that clear after some reads or
// stay stuck) and optional read and write hooks. Sub-word accesses reach the byte lanes of the
// little-endian register; a write-one-to-clear bit outside the written lanes is left alone.
#pragma once

#include "platform/hw/bus.h"
#include "platform/kernel/types.h"

struct kx_regfile;

// Called after a read has been formed: returns the value the reader sees (`value` to change
// nothing). Offset is the register's offset in the block.
typedef u32 (*kx_reg_read_fn)(kx_regfile *rf, u32 offset, u32 value);
// Called after a write has updated the register: `old` is the value before, `written` what the
// access wrote (whole-register view: unwritten lanes hold the old bytes).
typedef void (*kx_reg_write_fn)(kx_regfile *rf, u32 offset, u32 old, u32 written);

#define KX_BUSY_STUCK (-1)

struct kx_reg {
    u32 value;
    u32 ro_mask;    // bits that writes do not change
    u32 w1c_mask;   // bits that a written 1 clears and a written 0 keeps
    u32 busy_mask;  // bits set by a write of 1 (or by the model) that clear after `busy_polls` reads
    s32 busy_polls; // reads that still see the busy bits after they are set; KX_BUSY_STUCK: for ever
    s32 busy_left;  // reads left before the busy bits clear (<0: stuck)
    kx_reg_read_fn on_read;
    kx_reg_write_fn on_write;
};

struct kx_regfile {
    kx_bus_block block;
    kx_reg *regs;
    u32 count;
    void *ctx; // the model's own state
};

// Sets up a file of size/4 registers (all zero) for the block [base, base + size), not yet on the
// bus. Returns 0 or -ENOMEM / -EINVAL.
int kx_regfile_init(kx_regfile *rf, const char *name, phys_addr_t base, u32 size, void *ctx);
void kx_regfile_destroy(kx_regfile *rf); // unregisters it too
int kx_regfile_register(kx_regfile *rf);
void kx_regfile_unregister(kx_regfile *rf);

// Model side: the register at `offset` (NULL out of range), and plain value access that bypasses
// hooks, busy counting and the log.
kx_reg *kx_regfile_reg(kx_regfile *rf, u32 offset);
u32 kx_regfile_get(const kx_regfile *rf, u32 offset);
void kx_regfile_set(kx_regfile *rf, u32 offset, u32 value);

// Configuration, in a few lines per model.
void kx_regfile_reset_value(kx_regfile *rf, u32 offset, u32 value);
void kx_regfile_ro(kx_regfile *rf, u32 offset, u32 mask);
void kx_regfile_w1c(kx_regfile *rf, u32 offset, u32 mask);
// Busy bits: a write that sets one arms `polls` reads that still see it; KX_BUSY_STUCK never clears.
void kx_regfile_busy(kx_regfile *rf, u32 offset, u32 mask, s32 polls);
// Sets the busy bits of the register now, as the model starting an operation would.
void kx_regfile_set_busy(kx_regfile *rf, u32 offset);
void kx_regfile_on_read(kx_regfile *rf, u32 offset, kx_reg_read_fn fn);
void kx_regfile_on_write(kx_regfile *rf, u32 offset, kx_reg_write_fn fn);
