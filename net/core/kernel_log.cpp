// The event log bridge: every call looks up the log module's function afresh, so the module may
// come and go at any time; the reference taken by the look-up keeps it loaded during the call.
#include "net/core/kernel_log.h"

#include "platform/kernel/export.h"

extern "C" void kernel_log_message(const struct kernel_log_desc *desc, const char *fmt, ...)
{
    auto *vlog = reinterpret_cast<vlog_message_fn *>(__symbol_get("vlog_message"));
    if (!vlog)
        return;
    va_list args;
    va_start(args, fmt);
    vlog(desc, fmt, args);
    va_end(args);
    __symbol_put("vlog_message");
}

EXPORT_SYMBOL(kernel_log_message);
