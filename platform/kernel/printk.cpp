// The kernel log ring and printk.
#include "platform/kernel/printk.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr u32 kRingSize = 4096;

struct log_ring {
    std::recursive_mutex lock;
    printk_record recs[kRingSize];
    u64 first_seq = 0;
    u64 next_seq = 0;
    console_write_fn console = nullptr;
};

log_ring &ring()
{
    static log_ring *r = new log_ring();
    return *r;
}

u32 current_caller_id() { return (u32)syscall(SYS_gettid); }

printk_record *slot(log_ring &r, u64 seq) { return &r.recs[seq % kRingSize]; }

void emit_if_closed(log_ring &r, printk_record *rec)
{
    if (rec->closed && r.console)
        r.console(rec);
}

} // namespace

extern "C" int vsnprintf_k(char *buf, size_t size, const char *fmt, va_list args)
{
    return vsnprintf(buf, size, fmt, args);
}

extern "C" int snprintf_k(char *buf, size_t size, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf_k(buf, size, fmt, ap);
    va_end(ap);
    return n;
}

extern "C" int vscnprintf(char *buf, size_t size, const char *fmt, va_list args)
{
    if (!size)
        return 0;
    int n = vsnprintf_k(buf, size, fmt, args);
    if (n < 0)
        return 0;
    return (size_t)n >= size ? (int)size - 1 : n;
}

extern "C" int scnprintf(char *buf, size_t size, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = vscnprintf(buf, size, fmt, ap);
    va_end(ap);
    return n;
}

extern "C" int vprintk(const char *fmt, va_list args)
{
    char text[1024];
    int n = vscnprintf(text, sizeof(text), fmt, args);
    const char *p = text;
    int level = -1;
    bool cont = false;
    while (p[0] == KERN_SOH_ASCII && p[1]) {
        if (p[1] >= '0' && p[1] <= '7')
            level = p[1] - '0';
        else if (p[1] == 'c')
            cont = true;
        p += 2;
    }
    u32 len = (u32)(n - (p - text));

    log_ring &r = ring();
    std::lock_guard<std::recursive_mutex> g(r.lock);
    u32 caller = current_caller_id();
    if (cont && r.next_seq > r.first_seq) {
        printk_record *last = slot(r, r.next_seq - 1);
        if (!last->closed && last->caller_id == caller) {
            u32 room = sizeof(last->text) - 1 - last->len;
            u32 take = len < room ? len : room;
            memcpy(last->text + last->len, p, take);
            last->len += take;
            last->text[last->len] = 0;
            last->closed = last->len && last->text[last->len - 1] == '\n';
            emit_if_closed(r, last);
            return (int)len;
        }
    }
    // A record left open by another caller is finished before a new one starts.
    if (r.next_seq > r.first_seq) {
        printk_record *last = slot(r, r.next_seq - 1);
        if (!last->closed) {
            last->closed = true;
            emit_if_closed(r, last);
        }
    }
    if (r.next_seq - r.first_seq == kRingSize)
        r.first_seq++;
    printk_record *rec = slot(r, r.next_seq);
    rec->seq = r.next_seq++;
    rec->ts_nsec = 0;
    rec->level = level < 0 ? MESSAGE_LOGLEVEL_DEFAULT : level;
    rec->level_given = level >= 0;
    rec->caller_id = caller;
    memcpy(rec->text, p, len);
    rec->text[len] = 0;
    rec->len = len;
    rec->closed = len && p[len - 1] == '\n';
    emit_if_closed(r, rec);
    return (int)len;
}

extern "C" int printk(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = vprintk(fmt, ap);
    va_end(ap);
    return n;
}

u64 log_ring_first_seq()
{
    std::lock_guard<std::recursive_mutex> g(ring().lock);
    return ring().first_seq;
}

u64 log_ring_next_seq()
{
    std::lock_guard<std::recursive_mutex> g(ring().lock);
    return ring().next_seq;
}

bool log_ring_read(u64 seq, printk_record *out)
{
    log_ring &r = ring();
    std::lock_guard<std::recursive_mutex> g(r.lock);
    if (seq < r.first_seq || seq >= r.next_seq)
        return false;
    *out = *slot(r, seq);
    return true;
}

void log_ring_clear()
{
    log_ring &r = ring();
    std::lock_guard<std::recursive_mutex> g(r.lock);
    r.first_seq = r.next_seq;
}

void register_console_writer(console_write_fn fn)
{
    std::lock_guard<std::recursive_mutex> g(ring().lock);
    ring().console = fn;
}
