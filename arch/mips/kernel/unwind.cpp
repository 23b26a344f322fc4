// The kernel's stack unwinder: prologue scan, frame pop, and the trace printer with its stack
// search. Every code and stack word goes through frame_read_insn, so printing a trace never faults.
#include "arch/mips/kernel/unwind.h"

#include "platform/kernel/addrspace.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/kallsyms.h"
#include "platform/kernel/module_loader.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/setup.h"
#include "platform/kernel/uaccess.h"

namespace {

// addiu sp, rs, imm: a frame allocation (negative imm) or release.
bool sets_sp(u32 w) { return (w & 0xfc1f0000u) == 0x241d0000u; }
bool from_sp(u32 w) { return (w & 0x03e00000u) == 0x03a00000u; }
bool saves_ra(u32 w) { return (w & 0xffff0000u) == 0xafbf0000u; }  // sw ra, imm(sp)
bool returns(u32 w) { return (w & ~0x400u) == 0x03e00008u; }       // jr ra, jr.hb ra
bool is_eret(u32 w) { return w == 0x42000018u; }
bool ends_trace(u32 w) { return w == 0x0000f821u; }                // move ra, zero
long imm(u32 w) { return (s16)(w & 0xffffu); }

// beq, bne, blez, bgtz, their likely forms, and the REGIMM compares (bltz, bgez and kin).
bool considered_branch(u32 w)
{
    u32 op = w >> 26;
    return (op >= 4 && op <= 7) || (op >= 20 && op <= 23) || (op == 1 && !(w & (1u << 19)));
}

// A scanned address must lie above pc - window; the arithmetic is signed so that a pc near 0
// cannot wrap the window around.
bool in_window(long long addr, unsigned long pc)
{
    return addr >= 0 && addr > (long long)pc - (long long)UNWIND_SCAN_WINDOW;
}

// An address that code left in memory (a saved return address), as a board address: in the mips
// build code runs at the board address with bit 31 flipped, and holds such values.
unsigned long held_address(u32 v) { return kx_mod_board(v); }

// Kernel text as the symbol table knows it: core kernel or module code.
bool text_address(unsigned long addr)
{
    void *host = kx_board_to_host((u32)addr);
    return host && kernel_text_address((unsigned long)(uintptr_t)host);
}

// What %pS looks up for a board pc: its host place when that is kernel text, else the board
// address itself, which prints as a plain number.
void *symbol_place(unsigned long pc)
{
    return text_address(pc) ? kx_board_to_host((u32)pc) : (void *)(uintptr_t)pc;
}

} // namespace

extern "C" int frame_read_insn(u32 *out, unsigned long addr, int user)
{
    *out = 0;
    if (addr & 3)
        return -EFAULT;
    if (user) {
        const void __user *p = (const void __user *)(uintptr_t)addr;
        if (!access_ok(p, 2))
            return -EFAULT;
        u32 w;
        if (copy_from_user(&w, p, sizeof(w)))
            return -EFAULT;
        *out = w;
        return 0;
    }
    bool top = addr >= KSEG3;
    bool kseg0 = (addr & 0x80000000u) && !(addr & 0x20000000u) && addr <= high_memory;
    if (addr > 0xffffffffu || (!top && !kseg0))
        return -EFAULT;
    const void *host = kx_board_to_host((u32)addr);
    u32 w;
    if (!host || probe_kernel_read(&w, host, sizeof(w)))
        return -EFAULT;
    *out = w;
    return 0;
}

extern "C" unsigned long find_prev_frame(unsigned long pc, unsigned long ra, unsigned long *sp,
                                         int user)
{
    u32 w;
    // On the allocation itself the frame does not exist yet.
    if (!frame_read_insn(&w, pc, user) && sets_sp(w) && imm(w) < 0)
        return ra;

    bool off_known = false;
    long off = 0;
    long long a = (long long)pc - 4;
    while (in_window(a, pc)) {
        if (frame_read_insn(&w, (unsigned long)a, user))
            return ra;
        if (returns(w) || is_eret(w))
            return ra; // pc lies in a function without a frame
        if (ends_trace(w))
            return 0;
        if (saves_ra(w)) {
            off = imm(w); // scanning backwards: the save nearest the prologue wins
            off_known = true;
        } else if (sets_sp(w) && !from_sp(w)) {
            return 0;
        } else if (sets_sp(w) && imm(w) < 0) {
            unsigned long size = (unsigned long)-imm(w);
            if (!off_known) {
                *sp += size;
                return ra;
            }
            u32 saved;
            if (frame_read_insn(&saved, *sp + off, user) || !saved)
                return 0;
            *sp += size;
            return held_address(saved);
        } else if (sets_sp(w)) {
            // A frame release between the prologue and pc: an early return, or the end of the
            // previous function. Only a branch over it into the code after it keeps this
            // function's frame live at pc.
            if (off_known)
                return ra;
            long long e = a;
            long long b = e - 4;
            for (;; b -= 4) {
                if (!in_window(b, pc) || frame_read_insn(&w, (unsigned long)b, user))
                    return ra;
                if (sets_sp(w) && (!from_sp(w) || imm(w) < 0))
                    return ra; // reached the prologue: the release was this frame's end
                if (considered_branch(w) && b + 4 + 4 * imm(w) == e + 4)
                    break;
            }
            a = b - 4;
            continue;
        }
        a -= 4;
    }
    return ra;
}
EXPORT_SYMBOL(find_prev_frame);

namespace {

void show_stack_words(unsigned long sp)
{
    printk("Stack :");
    int i = 0;
    for (unsigned long a = sp; a & (PAGE_SIZE - 1); a += 4, i++) {
        if (i && i % 8 == 0) {
            pr_cont("\n");
            printk("       ");
        }
        if (i >= UNWIND_STACK_WORDS) {
            pr_cont(" ...");
            break;
        }
        u32 w;
        if (frame_read_insn(&w, a, 0)) {
            pr_cont(" (Bad stack address)");
            break;
        }
        pr_cont(" %0*lx", 8, (unsigned long)w);
    }
    pr_cont("\n");
}

// Calls of find_prev_frame that a candidate return address survives, up to 5.
int chain_length(unsigned long pc, unsigned long sp)
{
    int n = 0;
    do {
        pc = find_prev_frame(pc, 0, &sp, 0);
        n++;
    } while (pc && n < 5);
    return n;
}

// Looks above sp, within the kernel stack, for the word most likely to be a return address.
// Returns it (and the stack pointer just above it), or 0.
unsigned long search_stack(unsigned long *sp)
{
    if (!(*sp & (UNWIND_STACK_SIZE - 1)))
        return 0;
    unsigned long end = (*sp | (UNWIND_STACK_SIZE - 1)) + 1;
    unsigned long best = 0, best_sp = 0;
    int best_len = 1;
    for (unsigned long a = *sp + 4; a < end; a += 4) {
        u32 w;
        if (frame_read_insn(&w, a, 0))
            break;
        unsigned long cand = held_address(w);
        if (!text_address(cand))
            continue;
        int len = chain_length(cand, a + 4);
        if (len == 5) {
            best = cand;
            best_sp = a + 4;
            break;
        }
        if (len > best_len) {
            best = cand;
            best_sp = a + 4;
            best_len = len;
        }
    }
    if (best) {
        printk("more trace (sp:%lx):\n", best_sp);
        *sp = best_sp;
    }
    return best;
}

} // namespace

extern "C" void show_stacktrace(const struct pt_regs *regs)
{
    unsigned long sp = regs->regs[29];
    show_stack_words(sp);
    printk("Call Trace:\n");
    unsigned long pc = regs->cp0_epc, ra = regs->regs[31];
    for (int n = 0; n < UNWIND_MAX_FRAMES && pc; n++) {
        printk("{%08lx} %pS\n", sp, symbol_place(pc));
        pc = find_prev_frame(pc, ra, &sp, 0);
        ra = 0; // only the first frame may use the register's value
        if (!pc)
            pc = search_stack(&sp);
    }
    printk("\n");
}
