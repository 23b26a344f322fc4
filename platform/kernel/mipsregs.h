// The CP0 registers that board interrupt code reads and writes (Status, Cause, Count), one set for
// the CPU that runs the code, and the end of a machine: loops that spin for ever on the board (a
// halt, a restart that waits for the chip reset) ask kx_cpu_stopped() so that the stand-in can
// leave them once a hardware model reset the chip (or, in tests, a spin budget ran out).
#pragma once

#include "platform/kernel/types.h"

// Status: interrupt mask bits IM0..IM7 (8..15); Cause: pending bits IP0..IP7 (8..15).
#define STATUSB_IP0 8
#define CAUSEB_IP 8
#define CAUSEF_IP 0x0000ff00u

extern "C" {
u32 read_c0_status(void);
void write_c0_status(u32 v);
void set_c0_status(u32 bits);
void clear_c0_status(u32 bits);
u32 read_c0_cause(void);
void write_c0_cause(u32 v);
void set_c0_cause(u32 bits);
void clear_c0_cause(u32 bits);
// The cycle counter: each read moves it on by the step (1 unless a test sets another).
u32 read_c0_count(void);

// The platform's interrupt entry: dispatches the pending, unmasked CPU lines, highest first.
void plat_irq_dispatch(void);

bool kx_cpu_stopped(void);
}

// Model side and tests.
void kx_cpu_stop(void);
void kx_cpu_set_spin_budget(u32 spins); // 0: no budget (spins until a model stops the CPU)
void kx_cpu_set_count_step(u32 step);
u32 kx_cpu_spins(void);
void kx_cpu_regs_reset(void);
