// The kernel log: printk with level prefixes and continuation lines into a ring of records.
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

// One record of the log ring. A continuation line (KERN_CONT) is appended to the record before it
// when that record came from the same caller and did not end in a newline.
struct printk_record {
    u64 seq;
    u64 ts_nsec;
    int level;      // 0..7; records without a level carry MESSAGE_LOGLEVEL_DEFAULT
    bool level_given; // false when the text carried no level (the default level applied)
    u32 caller_id;  // thread id of the caller, as on the platform
    char text[1024];
    u32 len;
    bool closed;    // ended with a newline
};

extern "C" {
int printk(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int vprintk(const char *fmt, va_list args);

// Kernel-style formatting: C printf with the kernel's %p extensions (%pM, %pS, %ps, %pI4, %pK).
int vsnprintf_k(char *buf, size_t size, const char *fmt, va_list args);
int snprintf_k(char *buf, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
int vscnprintf(char *buf, size_t size, const char *fmt, va_list args);
int scnprintf(char *buf, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
}

// Log ring access (for the console and for tests).
u64 log_ring_first_seq();
u64 log_ring_next_seq();
// Copies the record with sequence number `seq`; false when it is gone or not yet written.
bool log_ring_read(u64 seq, printk_record *out);
void log_ring_clear();

// Console: called once for every finished record, in order. NULL turns the console off.
typedef void (*console_write_fn)(const printk_record *rec);
void register_console_writer(console_write_fn fn);
