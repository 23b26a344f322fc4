// Fatal and warning traps: panic, BUG, the WARN slow path, dump_stack and the taint flags.
#include "platform/kernel/bug.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/kernel/addrspace.h"
#include "platform/kernel/export.h"
#include "platform/kernel/module.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/ptrace.h"

// The scheduler's view of the current context; a program without it is CPU 0, PID 0.
extern "C" int kx_current_cpu(void) __attribute__((weak));
extern "C" int kx_current_pid(void) __attribute__((weak));
extern "C" const char *kx_current_comm(void) __attribute__((weak));

extern "C" {
void (*kx_panic_hook)(const char *msg);
void (*kx_show_stack_hook)(void);
}

namespace {

unsigned int g_warn_count;
unsigned long g_tainted_mask;
u64 g_oops_id;
int g_panicking;

int current_cpu() { return kx_current_cpu ? kx_current_cpu() : 0; }
int current_pid() { return kx_current_pid ? kx_current_pid() : 0; }

// Source paths as the platform prints them: relative to the top of the tree.
const char *tree_path(const char *file)
{
    static const char self[] = __FILE__;
    static const char tail[] = "platform/kernel/bug.cpp";
    size_t self_len = sizeof(self) - 1, tail_len = sizeof(tail) - 1;
    if (self_len < tail_len || strcmp(self + self_len - tail_len, tail))
        return file;
    size_t root = self_len - tail_len;
    return strncmp(file, self, root) ? file : file + root;
}

void stderr_console(const printk_record *rec)
{
    fwrite(rec->text, 1, rec->len, stderr);
    fflush(stderr);
}

// A dying process whose console nobody registered still shows its last words, on stderr.
void console_for_dying_words()
{
    if (!console_writer())
        register_console_writer(stderr_console);
}

void print_oops_end_marker()
{
    // The platform starts from a random id; a fixed start keeps runs comparable.
    if (!g_oops_id)
        g_oops_id = 0x6b78a1c25e3f9d01ull;
    else
        g_oops_id++;
    pr_warn("---[ end trace %016llx ]---\n", g_oops_id);
}

} // namespace

extern "C" void panic(const char *fmt, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    int len = vscnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    if (len && buf[len - 1] == '\n')
        buf[len - 1] = 0;

    console_for_dying_words();
    if (__atomic_exchange_n(&g_panicking, 1, __ATOMIC_SEQ_CST)) {
        // A panic from inside the panic (its hook): no second round.
        pr_emerg("Kernel panic - not syncing: %s\n", buf);
        abort();
    }
    pr_emerg("Kernel panic - not syncing: %s\n", buf);
    dump_stack();
    if (kx_panic_hook)
        kx_panic_hook(buf);
    pr_emerg("---[ end Kernel panic - not syncing: %s ]---\n", buf);
    abort();
}

extern "C" void dump_stack(void)
{
    const char *comm = kx_current_comm ? kx_current_comm() : nullptr;
    char swapper[16];
    if (!comm) {
        snprintf(swapper, sizeof(swapper), "swapper/%d", current_cpu());
        comm = swapper;
    }
    printk(KERN_DEFAULT "CPU: %d PID: %d Comm: %.20s %s 5.6.3 #1\n", current_cpu(),
           current_pid(), comm, print_tainted());
    if (kx_show_stack_hook)
        kx_show_stack_hook();
    else
        show_stack(nullptr, nullptr);
}

extern "C" __attribute__((noinline)) void show_stack(struct task_struct *task, unsigned long *sp)
{
    (void)task;
    struct pt_regs regs = {};
    // A host stack outside the board's address map has no board address (0): the trace printer
    // shows it as a bad stack address.
    if (sp) {
        regs.regs[29] = kx_host_to_board(sp);
    } else {
#ifdef KX_MIPS
        // The current context, captured here: this function's own pc, stack pointer and return
        // address register, as the architecture's stack dump takes them.
        u32 pc, cur_sp, ra;
        __asm__ volatile("move %0, $sp\n\tmove %1, $ra" : "=r"(cur_sp), "=r"(ra));
        pc = (u32)(uintptr_t)&&here;
    here:
        regs.regs[29] = kx_host_to_board((const void *)(uintptr_t)cur_sp);
        regs.regs[31] = kx_host_to_board((const void *)(uintptr_t)ra);
        regs.cp0_epc = kx_host_to_board((const void *)(uintptr_t)pc);
#else
        // The host build runs no MIPS code: there is no frame the unwinder could read.
        regs.regs[29] = 0;
#endif
    }
    show_stacktrace(&regs);
}

extern "C" void kx_bug(const char *file, int line)
{
    console_for_dying_words();
    printk(KERN_DEFAULT CUT_HERE);
    pr_crit("kernel BUG at %s:%d!\n", tree_path(file), line);
    dump_stack();
    abort();
}

extern "C" void __warn(const char *file, int line, void *caller, unsigned taint, const char *fmt,
                       va_list *args)
{
    if (file)
        pr_warn("WARNING: CPU: %d PID: %d at %s:%d %pS\n", current_cpu(), current_pid(),
                tree_path(file), line, caller);
    else
        pr_warn("WARNING: CPU: %d PID: %d at %pS\n", current_cpu(), current_pid(), caller);
    if (fmt)
        vprintk(fmt, *args);
    print_modules();
    dump_stack();
    print_oops_end_marker();
    add_taint(taint);
    __atomic_add_fetch(&g_warn_count, 1, __ATOMIC_SEQ_CST);
}

extern "C" void warn_slowpath_fmt(const char *file, int line, unsigned taint, const char *fmt,
                                  ...)
{
    void *caller = __builtin_return_address(0);
    pr_warn(CUT_HERE);
    if (!fmt) {
        __warn(file, line, caller, taint, nullptr, nullptr);
        return;
    }
    va_list ap;
    va_start(ap, fmt);
    __warn(file, line, caller, taint, fmt, &ap);
    va_end(ap);
}

extern "C" unsigned int kx_warn_count(void) { return __atomic_load_n(&g_warn_count, __ATOMIC_SEQ_CST); }

extern "C" void add_taint(unsigned flag)
{
    if (flag < TAINT_FLAGS_COUNT)
        __atomic_or_fetch(&g_tainted_mask, 1ul << flag, __ATOMIC_SEQ_CST);
}

extern "C" int test_taint(unsigned flag)
{
    return flag < TAINT_FLAGS_COUNT && (get_taint() >> flag) & 1;
}

extern "C" unsigned long get_taint(void) { return __atomic_load_n(&g_tainted_mask, __ATOMIC_SEQ_CST); }

extern "C" const char *print_tainted(void)
{
    static const char letters[TAINT_FLAGS_COUNT + 1] = "PFSRMBUDAWCIOELKXT";
    static char buf[sizeof("Tainted: ") + TAINT_FLAGS_COUNT];
    unsigned long mask = get_taint();
    if (!mask)
        return "Not tainted";
    char *s = buf + sprintf(buf, "Tainted: ");
    for (int i = 0; i < TAINT_FLAGS_COUNT; i++)
        *s++ = (mask >> i) & 1 ? letters[i] : i == TAINT_PROPRIETARY_MODULE ? 'G' : ' ';
    *s = 0;
    return buf;
}

EXPORT_SYMBOL(panic);
EXPORT_SYMBOL(dump_stack);
EXPORT_SYMBOL(show_stack);
EXPORT_SYMBOL(warn_slowpath_fmt);
EXPORT_SYMBOL(add_taint);
EXPORT_SYMBOL(kx_bug);
