// The kernel's stack unwinder and call-trace printer: a function's prologue is found by scanning
// its machine code backwards, the frame is popped, and where a frame cannot be understood the
// stack is searched for a return address that starts a plausible chain.
#pragma once

#include "platform/kernel/ptrace.h"
#include "platform/kernel/types.h"

// Scan window below a pc: a scanned address lies above pc - UNWIND_SCAN_WINDOW.
#define UNWIND_SCAN_WINDOW 4096u
// Frames printed by one trace, and the kernel stack size that bounds the stack search.
#define UNWIND_MAX_FRAMES 50
#define UNWIND_STACK_SIZE 8192u
// Stack words shown before the trace.
#define UNWIND_STACK_WORDS 40

extern "C" {
// Reads one word of code or stack for the unwinder: 0, or -EFAULT (with *out = 0) for a misaligned
// address, an address the context may not read, or a read that faults.
int frame_read_insn(u32 *out, unsigned long addr, int user);

// The caller's pc of the function holding pc, or 0 when the trace ends or the frame cannot be
// understood; *sp is advanced past a popped frame. ra: the return-address register when known,
// else 0. user: read user space.
unsigned long find_prev_frame(unsigned long pc, unsigned long ra, unsigned long *sp, int user);

// Prints the stack words and the call trace of a kernel context.
void show_stacktrace(const struct pt_regs *regs);
}
