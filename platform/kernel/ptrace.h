// The exception frame of a MIPS32 processor: general registers and the CP0 registers that the
// exception handlers read, with the mode test of the status register.
#pragma once

#include "platform/kernel/types.h"

// Status register: the mode field (KSU, bits 4..3); 10 is user mode.
#define ST0_KSU 0x00000018u
#define KSU_USER 0x00000010u
// Cause register: the branch-delay bit and the exception code (bits 6..2).
#define CAUSEF_BD 0x80000000u
#define CAUSEB_EXCCODE 2
#define CAUSEF_EXCCODE 0x0000007cu
#define EXCCODE_ADEL 4
#define EXCCODE_ADES 5

struct pt_regs {
    u32 regs[32]; // regs[31] is the return address
    u32 cp0_status;
    u32 hi;
    u32 lo;
    u32 cp0_badvaddr;
    u32 cp0_cause;
    u32 cp0_epc;
};

static inline bool user_mode(const struct pt_regs *regs)
{
    return (regs->cp0_status & ST0_KSU) == KSU_USER;
}

static inline unsigned int exception_code(const struct pt_regs *regs)
{
    return (regs->cp0_cause & CAUSEF_EXCCODE) >> CAUSEB_EXCCODE;
}

static inline bool delay_slot(const struct pt_regs *regs)
{
    return (regs->cp0_cause & CAUSEF_BD) != 0;
}
