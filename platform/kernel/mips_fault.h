// The platform's fault services around the MIPS exception handlers, as far as the address-error
// handler uses them: a simulated 32-bit address space (a user-mode build takes no real
// exceptions, so tests build the frame and call the handler directly), the page-fault handler,
// signal delivery, the oops path, the fix-address-error thread flag and the branch step.
#pragma once

#include "platform/kernel/ptrace.h"
#include "platform/kernel/types.h"

// Signal numbers of the board (MIPS numbering), named apart from the host's.
#define KX_SIGILL 4
#define KX_SIGBUS 10
#define KX_SIGSEGV 11

extern "C" {
// Maps [vaddr, vaddr + size) of the simulated address space onto host memory; at most a few
// regions at a time. Returns 0 or -ENOSPC.
int kx_sim_map(u32 vaddr, void *host, u32 size);
void kx_sim_unmap_all(void);
// The number of regions mapped now, and the unmapping of every region mapped after such a mark
// (a trap maps what it needs and leaves the rest as it found it).
int kx_sim_mark(void);
void kx_sim_unmap_to(int mark);
// Copies between the simulated space and host memory; -EFAULT when a byte is not mapped.
int kx_sim_read(u32 vaddr, void *dst, u32 len);
int kx_sim_write(u32 vaddr, const void *src, u32 len);

// The page-fault handler. A user-mode fault on an unmapped address ends in SIGSEGV for it;
// kernel-mode faults are only recorded here.
void __do_page_fault(struct pt_regs *regs, unsigned long write, unsigned long address);

// What the fault services saw, for tests.
struct kx_fault_log {
    int page_faults;
    unsigned long pf_write;
    unsigned long pf_address;
    int signal;          // last signal forced on the current task, 0 for none
    u32 signal_addr;     // its fault address
    u32 alignment_faults; // the performance-event count of alignment faults
};
extern struct kx_fault_log kx_fault_log;

void force_sig_fault(int sig, u32 addr);
void force_sig(int sig);
// In kernel mode: prints "<msg>[#1]:" at emergency level, the stack, and ends the task (here:
// the process). In user mode: nothing.
void die_if_kernel(const char *msg, const struct pt_regs *regs);

// The current thread's fix-address-error flag (TIF_FIXADE).
bool test_thread_fixade(void);
void set_thread_fixade(bool on);

// The address limit: true while kernel addresses are allowed for "user" accesses.
extern bool kx_kernel_ds;

// Moves the exception pc past the faulting instruction; when it lies in a branch delay slot, to
// where the branch at cp0_epc goes (jr, jalr, j, jal, beq, bne, blez, bgtz, bltz, bgez and their
// linking forms; a branch-likely's delay slot runs only when it is taken). -EINVAL for another
// instruction.
int compute_return_epc(struct pt_regs *regs);
}
