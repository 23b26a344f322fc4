// The fault services of the MIPS exception handlers on a simulated address space.
#include "platform/kernel/mips_fault.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/kernel/bug.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/printk.h"

struct kx_fault_log kx_fault_log;
bool kx_kernel_ds;

namespace {

struct sim_region {
    u32 vaddr;
    u32 size;
    u8 *host;
};
sim_region g_regions[8];
int g_nregions;
thread_local bool t_fixade;

u8 *sim_byte(u32 vaddr)
{
    for (int i = 0; i < g_nregions; i++) {
        const sim_region &r = g_regions[i];
        if (vaddr - r.vaddr < r.size)
            return r.host + (vaddr - r.vaddr);
    }
    return nullptr;
}

} // namespace

int kx_sim_map(u32 vaddr, void *host, u32 size)
{
    if (g_nregions == (int)(sizeof(g_regions) / sizeof(g_regions[0])))
        return -ENOSPC;
    g_regions[g_nregions++] = {vaddr, size, (u8 *)host};
    return 0;
}

void kx_sim_unmap_all(void) { g_nregions = 0; }

int kx_sim_mark(void) { return g_nregions; }

void kx_sim_unmap_to(int mark)
{
    if (mark >= 0 && mark < g_nregions)
        g_nregions = mark;
}

int kx_sim_read(u32 vaddr, void *dst, u32 len)
{
    for (u32 i = 0; i < len; i++) {
        u8 *p = sim_byte(vaddr + i);
        if (!p)
            return -EFAULT;
        ((u8 *)dst)[i] = *p;
    }
    return 0;
}

int kx_sim_write(u32 vaddr, const void *src, u32 len)
{
    for (u32 i = 0; i < len; i++)
        if (!sim_byte(vaddr + i))
            return -EFAULT;
    for (u32 i = 0; i < len; i++)
        *sim_byte(vaddr + i) = ((const u8 *)src)[i];
    return 0;
}

void __do_page_fault(struct pt_regs *regs, unsigned long write, unsigned long address)
{
    kx_fault_log.page_faults++;
    kx_fault_log.pf_write = write;
    kx_fault_log.pf_address = address;
    // Nothing maps the top of the address space for user mode: a bad area.
    if (user_mode(regs) && !sim_byte((u32)address))
        force_sig_fault(KX_SIGSEGV, (u32)address);
}

void force_sig_fault(int sig, u32 addr)
{
    kx_fault_log.signal = sig;
    kx_fault_log.signal_addr = addr;
}

void force_sig(int sig) { force_sig_fault(sig, 0); }

void die_if_kernel(const char *msg, const struct pt_regs *regs)
{
    if (user_mode(regs))
        return;
    printk(KERN_EMERG "%s[#1]:\n", msg);
    dump_stack();
    // Without a console the dying process shows the log on stderr, as a board's console would.
    if (!console_writer()) {
        printk_record rec;
        for (u64 seq = log_ring_first_seq(); log_ring_read(seq, &rec); seq++)
            fwrite(rec.text, 1, rec.len, stderr);
    }
    abort();
}

bool test_thread_fixade(void) { return t_fixade; }
void set_thread_fixade(bool on) { t_fixade = on; }

int compute_return_epc(struct pt_regs *regs)
{
    u32 epc = regs->cp0_epc;
    if (!delay_slot(regs)) {
        regs->cp0_epc = epc + 4;
        return 0;
    }
    u32 insn;
    if (kx_sim_read(epc, &insn, 4))
        return -EFAULT;
    u32 op = insn >> 26, rs = (insn >> 21) & 31, rt = (insn >> 16) & 31, rd = (insn >> 11) & 31;
    u32 next = epc + 8;
    const s32 a = (s32)regs->regs[rs];
    const u32 target = epc + 4 + ((u32)(s32)(s16)(insn & 0xffff) << 2);
    if (op == 0 && (insn & 0x3f) == 8) { // jr
        next = regs->regs[rs];
    } else if (op == 0 && (insn & 0x3f) == 9) { // jalr
        next = regs->regs[rs];
        if (rd)
            regs->regs[rd] = epc + 8;
    } else if (op == 2 || op == 3) { // j, jal
        next = ((epc + 4) & 0xf0000000u) | ((insn & 0x03ffffffu) << 2);
        if (op == 3)
            regs->regs[31] = epc + 8;
    } else if (op == 4 || op == 5) { // beq, bne
        bool equal = regs->regs[rs] == regs->regs[rt];
        if (equal == (op == 4))
            next = target;
    } else if (op == 6 || op == 7) { // blez, bgtz
        if ((a <= 0) == (op == 6))
            next = target;
    } else if (op == 1 && (rt & 0x1e) == 0) { // bltz, bgez
        if ((a < 0) == !(rt & 1))
            next = target;
    } else if (op == 1 && (rt & 0x1e) == 0x10) { // bltzal, bgezal
        regs->regs[31] = epc + 8;
        if ((a < 0) == !(rt & 1))
            next = target;
    } else if (op == 1 && (rt & 0x0e) == 0x02) { // the REGIMM branch-likely forms: taken
        if (rt & 0x10)
            regs->regs[31] = epc + 8;
        next = target;
    } else if (op >= 20 && op <= 23) { // branch-likely: in its delay slot, it was taken
        next = target;
    } else {
        return -EINVAL;
    }
    regs->cp0_epc = next;
    return 0;
}
