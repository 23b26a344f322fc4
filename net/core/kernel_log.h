// The bridge to the system's event log, kept by an outside module that exports "vlog_message".
// Each call site passes its own static descriptor; texts about an interface begin "*%08x: " with
// the interface index as first argument.
#pragma once

#include <cstdarg>

#include "platform/kernel/types.h"

struct kernel_log_desc {
    u32 topic; // 61 interface transmit events, 8 connection tracking, 10 TCP
    u32 level; // 2 at every kernel site
    u32 spare; // 0; never read or written by the kernel
};

#ifdef KX_MIPS
static_assert(sizeof(struct kernel_log_desc) == 12, "kernel_log_desc is three words");
#endif

#define KERNEL_LOG_TOPIC_IF_TX 61
#define KERNEL_LOG_TOPIC_CONNTRACK 8
#define KERNEL_LOG_TOPIC_TCP 10

// The log module's function, found by name.
typedef void vlog_message_fn(const struct kernel_log_desc *desc, const char *fmt, va_list args);

extern "C" {
// Hands the event to "vlog_message" when a live module provides it; otherwise it is lost.
void kernel_log_message(const struct kernel_log_desc *desc, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));
}
