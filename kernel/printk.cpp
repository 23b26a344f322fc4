// get_some_log: two passes over the log ring from the last clear, the first to measure, the
// second to keep the records that fit at the end.
#include "kernel/printk.h"

#include <cstring>

#include "platform/kernel/export.h"
#include "platform/kernel/irqflags.h"
#include "platform/kernel/printk.h"

namespace {

u64 log_start_seq(void)
{
    u64 seq = log_ring_clear_seq();
    u64 first = log_ring_first_seq();
    return seq < first ? first : seq;
}

} // namespace

void get_some_log(char *buf, unsigned int size)
{
    static printk_record rec; // under the log-buffer lock, and too large for a kernel stack
    u32 flags;

    memset(buf, 0, size);
    local_irq_save(flags);
    logbuf_lock();

    s64 total = 0;
    for (u64 seq = log_start_seq(); seq < log_ring_next_seq(); seq++)
        if (log_ring_read(seq, &rec))
            total += (s64)log_record_format(&rec, printk_time, buf, size);

    s64 excess = total - (s64)size;
    size_t pos = 0;
    for (u64 seq = log_start_seq(); seq < log_ring_next_seq(); seq++) {
        if (!log_ring_read(seq, &rec))
            continue;
        size_t len = log_record_format(&rec, printk_time, buf + pos, size - pos);
        if (excess > 0)
            excess -= (s64)len;
        else
            pos += len;
    }
    // The measuring pass used buf as scratch and skipped records were formatted past the kept
    // text: clear everything after it so only the kept text remains.
    memset(buf + pos, 0, size - pos);

    logbuf_unlock();
    local_irq_restore(flags);
}
EXPORT_SYMBOL(get_some_log);
