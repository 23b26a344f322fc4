// Reading the kernel log in tests.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/printk.h"

// All records' texts, joined in order.
std::string log_text();
// Copies of all records in the ring.
std::vector<printk_record> log_records();
bool log_contains(const char *text);
// Number of records whose text contains `text`.
int log_count(const char *text);
// Empties the ring.
void log_reset();
