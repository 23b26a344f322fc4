// The kernel log: printk with level prefixes and continuation lines into a ring of records, the
// kernel's own formatter (vsprintf.cpp) and the pr_* helpers.
#pragma once

#include <cstdarg>

#include "platform/kernel/types.h"

#define KERN_SOH "\001"
#define KERN_SOH_ASCII '\001'
#define KERN_EMERG KERN_SOH "0"
#define KERN_ALERT KERN_SOH "1"
#define KERN_CRIT KERN_SOH "2"
#define KERN_ERR KERN_SOH "3"
#define KERN_WARNING KERN_SOH "4"
#define KERN_NOTICE KERN_SOH "5"
#define KERN_INFO KERN_SOH "6"
#define KERN_DEBUG KERN_SOH "7"
#define KERN_DEFAULT KERN_SOH "d"
#define KERN_CONT KERN_SOH "c"

#define LOGLEVEL_DEFAULT (-1)
#define LOGLEVEL_EMERG 0
#define LOGLEVEL_ALERT 1
#define LOGLEVEL_CRIT 2
#define LOGLEVEL_ERR 3
#define LOGLEVEL_WARNING 4
#define LOGLEVEL_NOTICE 5
#define LOGLEVEL_INFO 6
#define LOGLEVEL_DEBUG 7

// Level given to a record whose text names none.
#define MESSAGE_LOGLEVEL_DEFAULT 4

// Longest text of one record; longer texts (and continuations beyond it) are cut.
#define LOG_LINE_MAX (1024 - 32)

// Caller ids of records stored outside task context carry this bit and the CPU number; the ids
// of task context are the thread id.
#define PRINTK_CALLER_CPU_FLAG 0x80000000u

// One record of the log ring. A continuation line (KERN_CONT) is appended to the record before it
// when that record came from the same caller and did not end in a newline.
struct printk_record {
    u64 seq;
    u64 ts_nsec;      // local_clock() when the record was started
    int level;        // 0..7; records without a level carry MESSAGE_LOGLEVEL_DEFAULT
    bool level_given; // false when the text carried no level '0'..'7' (the default level applied)
    char level_char;  // the level character as written ('0'..'7' or 'd'), 0 when there was none
    u32 caller_id;    // thread id of the caller, as on the platform
    char text[1024];  // the text without level prefixes, with its newline when it had one
    u32 len;
    bool closed;      // finished: ended with a newline, or a later record started
};

// The %pV argument: a format and its arguments, printed in place.
struct va_format {
    const char *fmt;
    va_list *va;
};

extern "C" {
// Returns the number of characters stored, without level prefixes and trailing newline.
int printk(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int vprintk(const char *fmt, va_list args);
// Deferred printing is the same here: the console runs synchronously anyway.
int printk_deferred(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Kernel-style formatting: C printf with the kernel's rules and %p extensions (vsprintf.cpp).
// vsnprintf_k returns the length it would have written; the scn* forms the length written.
int vsnprintf_k(char *buf, size_t size, const char *fmt, va_list args);
int snprintf_k(char *buf, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
int vscnprintf(char *buf, size_t size, const char *fmt, va_list args);
int scnprintf(char *buf, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
int sprintf_k(char *buf, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Whether readers of the log put the time prefix in front of each line (printk.time).
extern bool printk_time;
}

// A pointer extension of the formatter for a letter it does not handle itself (for example 'O'
// for device nodes or 'R' for resources): called with the letters after "%p"; writes at most
// `size` bytes of text into buf (no terminating zero needed) and returns the text's length. As on
// the platform, all letters and digits after "%p" belong to the conversion.
typedef int (*printk_pointer_ext_fn)(char *buf, size_t size, const void *ptr, const char *fmt);
// Registers `fn` for the letter; NULL removes it. Returns 0, or -ENOSPC when the table is full.
int vsprintf_register_pointer_ext(char letter, printk_pointer_ext_fn fn);

// Log ring access (for the console, the log readers and for tests).
u64 log_ring_first_seq();
u64 log_ring_next_seq();
// Copies the record with sequence number `seq`; false when it is gone or not yet written.
bool log_ring_read(u64 seq, printk_record *out);
// Drops every record (for tests: the ring starts empty again).
void log_ring_clear();

// The syslog clear position (as set by the syslog clear action, dmesg -c): readers that honour it
// start at this sequence number. 0 on a log never cleared.
u64 log_ring_clear_seq();
void syslog_clear();

// The log-buffer lock of the log readers. It is recursive: printk from inside it is allowed.
void logbuf_lock();
void logbuf_unlock();

// Formats a record as the platform formats records for its readers without a level prefix: for
// each line "[%5lu.%06lu]" (when `time`), "[%6s]" of the caller id ("T<tid>" or "C<cpu>"), a
// blank, the line and a newline. A line that does not fit in the space left is dropped with all
// after it. Returns the bytes written; writes a terminating zero only when there is room for it.
size_t log_record_format(const printk_record *rec, bool time, char *buf, size_t size);

// Console: called once for every finished record, in order. NULL turns the console off.
typedef void (*console_write_fn)(const printk_record *rec);
void register_console_writer(console_write_fn fn);
console_write_fn console_writer();

#ifndef pr_fmt
#define pr_fmt(fmt) fmt
#endif

#define pr_emerg(fmt, ...) printk(KERN_EMERG pr_fmt(fmt), ##__VA_ARGS__)
#define pr_alert(fmt, ...) printk(KERN_ALERT pr_fmt(fmt), ##__VA_ARGS__)
#define pr_crit(fmt, ...) printk(KERN_CRIT pr_fmt(fmt), ##__VA_ARGS__)
#define pr_err(fmt, ...) printk(KERN_ERR pr_fmt(fmt), ##__VA_ARGS__)
#define pr_warn(fmt, ...) printk(KERN_WARNING pr_fmt(fmt), ##__VA_ARGS__)
#define pr_warning pr_warn
#define pr_notice(fmt, ...) printk(KERN_NOTICE pr_fmt(fmt), ##__VA_ARGS__)
#define pr_info(fmt, ...) printk(KERN_INFO pr_fmt(fmt), ##__VA_ARGS__)
#define pr_cont(fmt, ...) printk(KERN_CONT fmt, ##__VA_ARGS__)
// As on a platform built without DEBUG and without dynamic debug: checked, never printed.
#define no_printk(fmt, ...)                                                                    \
    ({                                                                                         \
        if (0)                                                                                 \
            printk(fmt, ##__VA_ARGS__);                                                        \
        0;                                                                                     \
    })
#ifdef DEBUG
#define pr_debug(fmt, ...) printk(KERN_DEBUG pr_fmt(fmt), ##__VA_ARGS__)
#else
#define pr_debug(fmt, ...) no_printk(KERN_DEBUG pr_fmt(fmt), ##__VA_ARGS__)
#endif

#define printk_once(fmt, ...)                                                                  \
    ({                                                                                         \
        static bool __print_once;                                                              \
        bool __ret_print_once = !__print_once;                                                 \
        if (!__print_once) {                                                                   \
            __print_once = true;                                                               \
            printk(fmt, ##__VA_ARGS__);                                                        \
        }                                                                                      \
        __ret_print_once;                                                                      \
    })
#define pr_err_once(fmt, ...) printk_once(KERN_ERR pr_fmt(fmt), ##__VA_ARGS__)
#define pr_warn_once(fmt, ...) printk_once(KERN_WARNING pr_fmt(fmt), ##__VA_ARGS__)
#define pr_info_once(fmt, ...) printk_once(KERN_INFO pr_fmt(fmt), ##__VA_ARGS__)

#include "platform/kernel/ratelimit.h"
