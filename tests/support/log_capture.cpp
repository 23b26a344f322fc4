// Reading the kernel log in tests.
#include "tests/support/log_capture.h"

#include <cstring>

// Copies records from the first sequence number until a read fails; the searches below work on
// such copies.
std::vector<printk_record> log_records()
{
    std::vector<printk_record> out;
    printk_record rec;
    for (u64 seq = log_ring_first_seq(); log_ring_read(seq, &rec); seq++)
        out.push_back(rec);
    return out;
}

std::string log_text()
{
    std::string s;
    for (const printk_record &r : log_records())
        s.append(r.text, r.len);
    return s;
}

// Searches the joined texts, so a match may span two records, which log_count would not count.
bool log_contains(const char *text) { return log_text().find(text) != std::string::npos; }

int log_count(const char *text)
{
    int n = 0;
    for (const printk_record &r : log_records())
        n += strstr(r.text, text) != nullptr;
    return n;
}

void log_reset() { log_ring_clear(); }
