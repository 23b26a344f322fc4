// The tick counters.
#include "platform/kernel/jiffies.h"

#include "platform/kernel/export.h"

extern "C" {
volatile u32 jiffies = INITIAL_JIFFIES;
volatile u64 jiffies_64 = INITIAL_JIFFIES;
}
EXPORT_SYMBOL(jiffies);
EXPORT_SYMBOL(jiffies_64);
