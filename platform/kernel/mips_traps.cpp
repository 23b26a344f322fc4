// The address-error vector: the emulator's SIGBUS for an unaligned access becomes an exception
// frame for do_ade, whose emulation then stands in for the refused load or store.
#include "platform/kernel/mips_traps.h"

#include <atomic>
#include <csignal>
#include <cstring>

#include "platform/kernel/mips_fault.h"
#include "platform/kernel/printk.h"

unsigned int kx_ade_traps;

namespace {

bool is_branch(u32 insn)
{
    const u32 op = insn >> 26, rt = (insn >> 16) & 31, funct = insn & 0x3f;
    if (op == 0)
        return funct == 8 || funct == 9; // jr, jalr
    if (op == 1)
        return (rt & 0x0c) == 0; // bltz, bgez and their likely and linking forms
    return (op >= 2 && op <= 7) || (op >= 20 && op <= 23);
}

bool is_store(u32 insn)
{
    const u32 op = insn >> 26;
    return op >= 0x28 && op <= 0x2e;
}

} // namespace

void kx_ade_frame(struct pt_regs *regs, const u32 gregs[32], u32 hi, u32 lo, u32 pc, u32 addr,
                  u32 insn_at_pc, u32 insn_after)
{
    memset(regs, 0, sizeof(*regs));
    memcpy(regs->regs, gregs, sizeof(regs->regs));
    regs->regs[0] = 0;
    regs->hi = hi;
    regs->lo = lo;
    regs->cp0_status = 0; // module code is kernel code: the mode field is not user
    regs->cp0_epc = pc;
    regs->cp0_badvaddr = addr;
    const bool bd = is_branch(insn_at_pc);
    const u32 access = bd ? insn_after : insn_at_pc;
    regs->cp0_cause = (u32)(is_store(access) ? EXCCODE_ADES : EXCCODE_ADEL) << CAUSEB_EXCCODE;
    if (bd)
        regs->cp0_cause |= CAUSEF_BD;
}

#ifdef KX_MIPS
#include <ucontext.h>

namespace {

// One trap at a time uses the simulated address space that the handler reads through.
std::atomic_flag g_trap_busy = ATOMIC_FLAG_INIT;

void default_bus_error(void)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = SIG_DFL;
    sigaction(SIGBUS, &sa, nullptr);
}

void ade_vector(int, siginfo_t *si, void *ucv)
{
    if (si->si_code != BUS_ADRALN || !do_ade) {
        // Not an address error: the default action follows when the instruction runs again.
        default_bus_error();
        return;
    }
    ucontext_t *uc = (ucontext_t *)ucv;
    mcontext_t *mc = &uc->uc_mcontext;
    const u32 pc = (u32)mc->pc;
    const u32 addr = (u32)(uintptr_t)si->si_addr;
    u32 gregs[32];
    for (int i = 0; i < 32; i++)
        gregs[i] = (u32)mc->gregs[i];
    const u32 *code = (const u32 *)(uintptr_t)pc;

    while (g_trap_busy.test_and_set(std::memory_order_acquire)) {
    }
    // The handler reads the instruction words and the data through the simulated address space:
    // map just these, at the addresses the processor used.
    const int mark = kx_sim_mark();
    kx_sim_map(pc, (void *)(uintptr_t)pc, 8);
    kx_sim_map(addr, (void *)(uintptr_t)addr, 4);
    struct pt_regs regs;
    kx_ade_frame(&regs, gregs, (u32)mc->mdhi, (u32)mc->mdlo, pc, addr, code[0], code[1]);
    kx_ade_traps++;
    do_ade(&regs);
    kx_sim_unmap_to(mark);
    g_trap_busy.clear(std::memory_order_release);

    for (int i = 1; i < 32; i++)
        mc->gregs[i] = regs.regs[i];
    mc->mdhi = regs.hi;
    mc->mdlo = regs.lo;
    mc->pc = regs.cp0_epc;
}

} // namespace

void trap_init(void)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_sigaction = ade_vector;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    if (sigaction(SIGBUS, &sa, nullptr))
        printk(KERN_ERR "traps: the address-error vector cannot be installed\n");
}
#else
void trap_init(void)
{
    printk(KERN_INFO "traps: the host build takes no unaligned-access exceptions: x86-64 loads "
                     "and stores at any alignment and runs no module code, so do_ade is reached "
                     "only by tests\n");
}
#endif
