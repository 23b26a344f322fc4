// The kernel log ring and printk: level prefixes, continuation records, the console hand-off and
// the formatting of records for the log readers.
#include "platform/kernel/printk.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/kernel/export.h"

// The virtual clock defines it; a program without that clock stamps every record with 0.
extern "C" u64 local_clock(void) __attribute__((weak));

extern "C" {
bool printk_time = true;
}

namespace {

constexpr u32 kRingSize = 4096;

// The lock guards all members. Live records are those from first_seq up to but not including
// next_seq, at most kRingSize of them; sequence numbers only grow.
struct log_ring {
    std::recursive_mutex lock;
    printk_record recs[kRingSize];
    u64 first_seq = 0;
    u64 next_seq = 0;
    u64 clear_seq = 0;
    console_write_fn console = nullptr;
};

// Made on first use and never deleted, so code running in static constructors or destructors can
// still print.
log_ring &ring()
{
    static log_ring *r = new log_ring();
    return *r;
}

u32 current_caller_id() { return (u32)syscall(SYS_gettid); }

// The test is on the function's address, which is null when no definition of the weak symbol was
// linked.
u64 now_nsec() { return local_clock ? local_clock() : 0; }

printk_record *slot(log_ring &r, u64 seq) { return &r.recs[seq % kRingSize]; }

// Null when the ring is empty, also right after log_ring_clear. The pointer refers to a slot that
// is reused later, so use it only under the lock.
printk_record *last_record(log_ring &r)
{
    return r.next_seq > r.first_seq ? slot(r, r.next_seq - 1) : nullptr;
}

// Call with the lock held, at the moment a record becomes closed; this is what keeps console
// output in order and without repeats.
void emit_if_closed(log_ring &r, printk_record *rec)
{
    if (rec->closed && r.console)
        r.console(rec);
}

struct parsed_prefix {
    const char *text;
    int level;       // -1 when no level '0'..'7' was given
    char level_char; // as written, 0 when none
    bool cont;
};

// The platform's prefix rules: every SOH pair is consumed, the first level wins, 'd' names the
// default level, 'c' marks a continuation; an SOH followed by anything else is text.
parsed_prefix parse_prefix(const char *p)
{
    parsed_prefix r = {p, -1, 0, false};
    while (r.text[0] == KERN_SOH_ASCII) {
        // A lone SOH at the end of the string reads the terminating zero here and leaves the loop,
        // so the scan stays inside the text.
        char c = r.text[1];
        if (c >= '0' && c <= '7') {
            if (r.level < 0) {
                r.level = c - '0';
                r.level_char = c;
            }
        } else if (c == 'd') {
            // The level stays -1, so vprintk applies the default level and records level_given as
            // false.
            if (r.level < 0)
                r.level_char = 'd';
        } else if (c == 'c') {
            r.cont = true;
        } else {
            break;
        }
        r.text += 2;
    }
    return r;
}

} // namespace

extern "C" int vprintk(const char *fmt, va_list args)
{
    // Room for a few level prefixes beyond the longest text.
    char buf[LOG_LINE_MAX + 17];
    int n = vscnprintf(buf, sizeof(buf), fmt, args);
    parsed_prefix pp = parse_prefix(buf);
    // For KERN_INFO "hi\n" n is 5 and the prefix takes 2, so len is 3 and the returned count,
    // without the newline, is 2.
    u32 len = (u32)(n - (pp.text - buf));
    if (len > LOG_LINE_MAX)
        len = LOG_LINE_MAX;
    bool newline = len && pp.text[len - 1] == '\n';
    int ret = (int)(newline ? len - 1 : len);

    log_ring &r = ring();
    std::lock_guard<std::recursive_mutex> g(r.lock);
    u32 caller = current_caller_id();
    printk_record *last = last_record(r);
    // A continuation keeps the level and time of the record it extends. If it would not fit, say
    // 990 + 5 characters against the limit of 992, it starts a record of its own instead.
    if (pp.cont && last && !last->closed && last->caller_id == caller &&
        last->len + len <= LOG_LINE_MAX) {
        memcpy(last->text + last->len, pp.text, len);
        last->len += len;
        last->text[last->len] = 0;
        last->closed = newline;
        emit_if_closed(r, last);
        return ret;
    }
    // Whatever was left open is finished before a new record starts.
    if (last && !last->closed) {
        last->closed = true;
        emit_if_closed(r, last);
    }
    // In a full ring the next slot still holds the oldest record: with records 0 to 4095, number
    // 4096 maps to slot 0, so first_seq moves to 1 before the overwrite.
    if (r.next_seq - r.first_seq == kRingSize)
        r.first_seq++;
    // Keeps readers that begin at the clear position from starting at a record that is gone.
    if (r.clear_seq < r.first_seq)
        r.clear_seq = r.first_seq;
    printk_record *rec = slot(r, r.next_seq);
    rec->seq = r.next_seq++;
    rec->ts_nsec = now_nsec();
    rec->level = pp.level < 0 ? MESSAGE_LOGLEVEL_DEFAULT : pp.level;
    rec->level_given = pp.level >= 0;
    rec->level_char = pp.level_char;
    rec->caller_id = caller;
    memcpy(rec->text, pp.text, len);
    rec->text[len] = 0;
    rec->len = len;
    rec->closed = newline;
    emit_if_closed(r, rec);
    return ret;
}

extern "C" int printk(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = vprintk(fmt, ap);
    va_end(ap);
    return n;
}

extern "C" int printk_deferred(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = vprintk(fmt, ap);
    va_end(ap);
    return n;
}

EXPORT_SYMBOL(printk);
EXPORT_SYMBOL(vprintk);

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
    // Slots are not wiped on clearing or reuse, so this range test alone tells live records from
    // stale ones. A record still open is copied too, with closed false.
    if (seq < r.first_seq || seq >= r.next_seq)
        return false;
    *out = *slot(r, seq);
    return true;
}

void log_ring_clear()
{
    log_ring &r = ring();
    std::lock_guard<std::recursive_mutex> g(r.lock);
    // Numbering goes on from next_seq instead of restarting at 0, so a reader's old position
    // cannot match a newer record.
    r.first_seq = r.next_seq;
    r.clear_seq = r.next_seq;
}

u64 log_ring_clear_seq()
{
    std::lock_guard<std::recursive_mutex> g(ring().lock);
    return ring().clear_seq;
}

void syslog_clear()
{
    std::lock_guard<std::recursive_mutex> g(ring().lock);
    // Moves the clear position only; the records stay readable through log_ring_read.
    ring().clear_seq = ring().next_seq;
}

// While held, printk in other threads waits. Each call needs its own logbuf_unlock from the same
// thread.
void logbuf_lock() { ring().lock.lock(); }

void logbuf_unlock() { ring().lock.unlock(); }

size_t log_record_format(const printk_record *rec, bool time, char *buf, size_t size)
{
    char prefix[64];
    char caller[16];
    size_t plen = 0;
    if (time) {
        u64 sec = rec->ts_nsec / 1000000000ull;
        // The remainder is cut to microseconds, not rounded: 12345678901 ns gives "[
        // 12.345678]".
        u32 usec = (u32)(rec->ts_nsec % 1000000000ull) / 1000;
        plen += snprintf(prefix, sizeof(prefix), "[%5llu.%06u]", sec, usec);
    }
    if (rec->caller_id & PRINTK_CALLER_CPU_FLAG)
        snprintf(caller, sizeof(caller), "C%u", rec->caller_id & ~PRINTK_CALLER_CPU_FLAG);
    else
        snprintf(caller, sizeof(caller), "T%u", rec->caller_id);
    plen += snprintf(prefix + plen, sizeof(prefix) - plen, "[%6s] ", caller);

    size_t out = 0;
    const char *line = rec->text;
    const char *end = rec->text + rec->len;
    // An empty record is still one (empty) line for its readers.
    do {
        const char *nl = (const char *)memchr(line, '\n', end - line);
        size_t llen = (nl ? nl : end) - line;
        // The 1 is the line's newline; a terminating zero is not counted, so output may fill the
        // buffer exactly and end without one.
        if (out + plen + llen + 1 > size)
            break;
        memcpy(buf + out, prefix, plen);
        memcpy(buf + out + plen, line, llen);
        buf[out + plen + llen] = '\n';
        out += plen + llen + 1;
        // Steps past the newline. For "a\nb\n" this reaches end after the second line, so the
        // final newline adds no empty third line.
        line += llen + 1;
    } while (line < end);
    if (out < size)
        buf[out] = 0;
    return out;
}

// Earlier closed records are not replayed to the new writer. It runs with the ring lock held, so a
// slow one delays other threads that print.
void register_console_writer(console_write_fn fn)
{
    std::lock_guard<std::recursive_mutex> g(ring().lock);
    ring().console = fn;
}

console_write_fn console_writer()
{
    std::lock_guard<std::recursive_mutex> g(ring().lock);
    return ring().console;
}
