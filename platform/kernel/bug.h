// Fatal and warning traps: panic, BUG, the WARN family, dump_stack and the taint flags.
#pragma once

#include <cstdarg>

#include "platform/kernel/types.h"

#define CUT_HERE "------------[ cut here ]------------\n"

// Taint flags (bit numbers) as on the platform; a warning sets TAINT_WARN.
#define TAINT_PROPRIETARY_MODULE 0
#define TAINT_DIE 7
#define TAINT_WARN 9
#define TAINT_CRAP 10
#define TAINT_OOT_MODULE 12
#define TAINT_FLAGS_COUNT 18

extern "C" {
// Prints "Kernel panic - not syncing: <text>" at emergency level, the stack, runs the panic hook
// with the text, prints "---[ end Kernel panic - not syncing: <text> ]---" and ends the process
// (abort). Without a registered console, stderr becomes the console of the dying process.
[[noreturn]] void panic(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Called by panic with its message, before the end line. The notifier-chain owner attaches the
// panic notifier list here.
extern void (*kx_panic_hook)(const char *msg);

// Prints the stack: "CPU: %d PID: %d Comm: %.20s <taint> 5.6.3 #1", then the trace of the
// current context through show_stack, or through kx_show_stack_hook when one is installed.
void dump_stack(void);
extern void (*kx_show_stack_hook)(void);

struct task_struct;
struct pt_regs;
// The stack words and call trace of a context: from sp when given (no pc), else of the current
// context. Other tasks keep no saved registers in this build, so task is not looked at. The
// architecture's show_stacktrace prints it.
void show_stack(struct task_struct *task, unsigned long *sp);
// The architecture's trace printer.
void show_stacktrace(const struct pt_regs *regs);

// The trap of BUG(): "kernel BUG at %s:%d!" at critical level after the cut line, the stack,
// then the process ends (abort).
[[noreturn]] void kx_bug(const char *file, int line);

// The slow paths of the WARN family. `caller` is printed with %pS in the header line.
void warn_slowpath_fmt(const char *file, int line, unsigned taint, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
void __warn(const char *file, int line, void *caller, unsigned taint, const char *fmt,
            va_list *args);

// Number of warnings raised in this process (for tests).
unsigned int kx_warn_count(void);

void add_taint(unsigned flag);
int test_taint(unsigned flag);
unsigned long get_taint(void);
// "Not tainted" or "Tainted: " and one letter or blank per flag; static storage.
const char *print_tainted(void);
}

#define BUG() kx_bug(__FILE__, __LINE__)
#define BUG_ON(condition)                                                                      \
    do {                                                                                       \
        if (unlikely(condition))                                                               \
            BUG();                                                                             \
    } while (0)

#define __WARN_printf(taint, fmt...) warn_slowpath_fmt(__FILE__, __LINE__, taint, fmt)
#define __WARN() warn_slowpath_fmt(__FILE__, __LINE__, TAINT_WARN, NULL)

#define WARN_ON(condition)                                                                     \
    ({                                                                                         \
        int __ret_warn_on = !!(condition);                                                     \
        if (unlikely(__ret_warn_on))                                                           \
            __WARN();                                                                          \
        unlikely(__ret_warn_on);                                                               \
    })

#define WARN(condition, format...)                                                             \
    ({                                                                                         \
        int __ret_warn_on = !!(condition);                                                     \
        if (unlikely(__ret_warn_on))                                                           \
            __WARN_printf(TAINT_WARN, format);                                                 \
        unlikely(__ret_warn_on);                                                               \
    })

#define WARN_TAINT(condition, taint, format...)                                                \
    ({                                                                                         \
        int __ret_warn_on = !!(condition);                                                     \
        if (unlikely(__ret_warn_on))                                                           \
            __WARN_printf(taint, format);                                                      \
        unlikely(__ret_warn_on);                                                               \
    })

#define WARN_ON_ONCE(condition)                                                                \
    ({                                                                                         \
        static bool __warned;                                                                  \
        int __ret_warn_once = !!(condition);                                                   \
        if (unlikely(__ret_warn_once && !__warned)) {                                          \
            __warned = true;                                                                   \
            __WARN();                                                                          \
        }                                                                                      \
        unlikely(__ret_warn_once);                                                             \
    })

#define WARN_ONCE(condition, format...)                                                        \
    ({                                                                                         \
        static bool __warned;                                                                  \
        int __ret_warn_once = !!(condition);                                                   \
        if (unlikely(__ret_warn_once && !__warned)) {                                          \
            __warned = true;                                                                   \
            __WARN_printf(TAINT_WARN, format);                                                 \
        }                                                                                      \
        unlikely(__ret_warn_once);                                                             \
    })
