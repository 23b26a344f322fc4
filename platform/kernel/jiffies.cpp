// The tick counters; the virtual clock (sched.cpp) moves them.
#include "platform/kernel/jiffies.h"

#include "platform/kernel/export.h"

extern "C" {
volatile u32 jiffies = INITIAL_JIFFIES;
volatile u64 jiffies_64 = INITIAL_JIFFIES;

// Two equal reads in a row: the board's 32-bit CPU reads the counter in two halves.
u64 get_jiffies_64(void)
{
    u64 a, b;
    do {
        a = jiffies_64;
        b = jiffies_64;
    } while (a != b);
    return a;
}
}
EXPORT_SYMBOL(jiffies);
EXPORT_SYMBOL(jiffies_64);
EXPORT_SYMBOL(get_jiffies_64);
