// Address-error exceptions: hands aligned faults in the top 512 MiB to the page-fault handler,
// warns about kernel-mode unaligned accesses at a limited rate, and emulates lw, sw, lh, lhu and
// sh at unaligned addresses. A user-mode build takes no real exceptions: the frame comes from the
// caller and memory is the simulated address space of the fault services.
#include "arch/mips/kernel/unaligned.h"

#include "platform/kernel/jiffies.h"
#include "platform/kernel/mips_fault.h"
#include "platform/kernel/printk.h"

unsigned int unaligned_warn_credit = UNALIGNED_WARN_CREDIT_MAX;

namespace {

// Tick count at the limiter's previous run. The credit is refilled by the ticks elapsed since
// then: adding the raw tick count would keep it full and let every warning through.
u32 g_warn_stamp;
bool g_warn_stamped;

bool unaligned_warn_allowed(void)
{
    u32 now = jiffies;
    u32 elapsed = g_warn_stamped ? now - g_warn_stamp : UNALIGNED_WARN_CREDIT_MAX;
    g_warn_stamp = now;
    g_warn_stamped = true;
    u32 credit = unaligned_warn_credit;
    credit = elapsed >= UNALIGNED_WARN_CREDIT_MAX - credit ? UNALIGNED_WARN_CREDIT_MAX
                                                           : credit + elapsed;
    if (credit < UNALIGNED_WARN_COST) {
        unaligned_warn_credit = credit;
        return false;
    }
    unaligned_warn_credit = credit - UNALIGNED_WARN_COST;
    return true;
}

enum { OP_LH = 0x21, OP_LW = 0x23, OP_LHU = 0x25, OP_SH = 0x29, OP_SW = 0x2b };

void emulate_load_store_insn(struct pt_regs *regs, u32 addr, u32 pc)
{
    u32 origpc = regs->cp0_epc, orig31 = regs->regs[31];
    u32 insn;
    if (kx_sim_read(pc, &insn, 4))
        goto fault;
    {
        u32 op = insn >> 26, rt = (insn >> 16) & 31;
        u32 len = (op == OP_LW || op == OP_SW) ? 4 : 2;
        if (op != OP_LH && op != OP_LW && op != OP_LHU && op != OP_SH && op != OP_SW)
            goto sigill;
        // Without the kernel address limit only user addresses may be touched.
        if (!kx_kernel_ds && (addr >= 0x80000000u || addr + len > 0x80000000u))
            goto fault;
        u8 b[4] = {0, 0, 0, 0};
        if (op == OP_SH || op == OP_SW) {
            u32 v = regs->regs[rt];
            for (u32 i = 0; i < len; i++)
                b[i] = (u8)(v >> (8 * i));
            if (kx_sim_write(addr, b, len))
                goto fault;
            if (compute_return_epc(regs))
                goto sigill;
            return;
        }
        if (kx_sim_read(addr, b, len))
            goto fault;
        u32 v = (u32)b[0] | (u32)b[1] << 8 | (u32)b[2] << 16 | (u32)b[3] << 24;
        if (op == OP_LH)
            v = (u32)(s32)(s16)v;
        if (compute_return_epc(regs))
            goto sigill;
        if (rt)
            regs->regs[rt] = v;
        return;
    }
fault:
    regs->cp0_epc = origpc;
    regs->regs[31] = orig31;
    die_if_kernel("Unhandled kernel unaligned access", regs);
    force_sig_fault(KX_SIGSEGV, addr);
    return;
sigill:
    regs->cp0_epc = origpc;
    regs->regs[31] = orig31;
    die_if_kernel("Unhandled kernel unaligned access or invalid instruction", regs);
    force_sig(KX_SIGILL);
}

} // namespace

void do_ade(struct pt_regs *regs)
{
    u32 addr = regs->cp0_badvaddr;
    if ((addr & 0xe0000003u) == 0xe0000000u) {
        __do_page_fault(regs, exception_code(regs) == EXCCODE_ADES ? 1 : 0, addr);
        return;
    }

    kx_fault_log.alignment_faults++;
    if (addr == regs->cp0_epc)
        goto sigbus;
    if (user_mode(regs) && !test_thread_fixade())
        goto sigbus;
    {
        u32 pc = regs->cp0_epc + (delay_slot(regs) ? 4 : 0);
        if (!user_mode(regs) && unaligned_warn_allowed())
            printk(KERN_WARNING "unaligned data access %lx at %p %pS\n", (unsigned long)addr,
                   (void *)(uintptr_t)pc, (void *)(uintptr_t)pc);
        bool seg = kx_kernel_ds;
        if (!user_mode(regs))
            kx_kernel_ds = true;
        emulate_load_store_insn(regs, addr, pc);
        kx_kernel_ds = seg;
        return;
    }
sigbus:
    die_if_kernel("Kernel unaligned instruction access", regs);
    force_sig(KX_SIGBUS);
}
