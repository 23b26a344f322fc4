// The platform's exception vector for address errors. In the mips build a load or store at an
// unaligned address traps in the emulator, which delivers SIGBUS (BUS_ADRALN); the vector turns
// the signal's context into the exception frame, runs do_ade on it, and writes back the
// registers and the advanced pc, so that the faulting code goes on. The host build takes no such
// exception: its processor loads and stores at any alignment, and it runs no MIPS code.
#pragma once

#include "platform/kernel/ptrace.h"

extern "C" {
// The handler of exception codes 4 and 5.
void do_ade(struct pt_regs *regs) __attribute__((weak));

// Installs the vector (mips build) or says why there is none (host build).
void trap_init(void);
// Address errors that reached do_ade through the vector.
extern unsigned int kx_ade_traps;
}

// The frame the vector builds for an address error at `pc` on `addr`, from the processor's
// registers: kernel mode; the exception code from the faulting instruction (5 for a store); the
// branch-delay bit when `pc` holds a branch or jump (the fault then lies in its delay slot).
// `insn_at_pc` and `insn_after` are the instruction words at pc and pc + 4.
void kx_ade_frame(struct pt_regs *regs, const u32 gregs[32], u32 hi, u32 lo, u32 pc, u32 addr,
                  u32 insn_at_pc, u32 insn_after);
