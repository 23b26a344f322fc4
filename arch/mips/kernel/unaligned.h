// The address-error exception handler: aligned faults in the top 512 MiB go to the page-fault
// handler; unaligned loads and stores are emulated, those of kernel mode with a limited warning.
#pragma once

#include "platform/kernel/ptrace.h"
#include "platform/kernel/types.h"

// The warning limiter's credit in ticks: capped at 5000, each warning costs 500.
#define UNALIGNED_WARN_CREDIT_MAX 5000u
#define UNALIGNED_WARN_COST 500u

extern "C" {
extern unsigned int unaligned_warn_credit;

// Entered from the exception vector for exception codes 4 (load or fetch) and 5 (store).
void do_ade(struct pt_regs *regs);
}
