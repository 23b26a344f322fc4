// Software interrupts: pending bits per CPU and the run loop.
#include "platform/kernel/softirq.h"

#include "platform/kernel/bottom_half.h"
#include "platform/kernel/export.h"
#include "platform/kernel/smp.h"

namespace {

// Records raised vectors as bits in a per-CPU word and runs their handlers in rising vector order.
// open_softirq stores a handler, raise_softirq sets the bit, and do_softirq takes the whole word
// at once and walks it.
struct softirq_action softirq_vec[NR_SOFTIRQS];
u32 pending[NR_CPUS];

// Vectors raised while the loop runs are run again, a bounded number of times.
constexpr int MAX_SOFTIRQ_RESTART = 10;

} // namespace

extern "C" {

void open_softirq(int nr, void (*action)(struct softirq_action *))
{
    __atomic_store_n(&softirq_vec[nr].action, action, __ATOMIC_RELEASE);
}

void raise_softirq_irqoff(unsigned int nr) { __atomic_fetch_or(&pending[smp_processor_id()], 1u << nr, __ATOMIC_RELAXED); }
void raise_softirq(unsigned int nr) { raise_softirq_irqoff(nr); }
u32 local_softirq_pending(void) { return __atomic_load_n(&pending[smp_processor_id()], __ATOMIC_RELAXED); }

void do_softirq(void)
{
    if (in_interrupt())
        return;
    // Makes in_interrupt true, so a handler that calls do_softirq returns at once instead of
    // nesting.
    preempt_count_add(SOFTIRQ_OFFSET);
    for (int restart = 0; restart < MAX_SOFTIRQ_RESTART; restart++) {
        // Swapping in 0 leaves bits raised from now on for the next pass; after ten passes they
        // stay pending.
        u32 todo = __atomic_exchange_n(&pending[smp_processor_id()], 0u, __ATOMIC_ACQ_REL);
        if (!todo)
            break;
        for (int nr = 0; nr < NR_SOFTIRQS; nr++) {
            void (*action)(struct softirq_action *) = __atomic_load_n(&softirq_vec[nr].action, __ATOMIC_ACQUIRE);
            // A raised vector without a handler is dropped, as its bit is already cleared.
            if ((todo & (1u << nr)) && action)
                action(&softirq_vec[nr]);
        }
    }
    preempt_count_sub(SOFTIRQ_OFFSET);
}

} // extern "C"

EXPORT_SYMBOL(open_softirq);
EXPORT_SYMBOL(raise_softirq);
EXPORT_SYMBOL(raise_softirq_irqoff);
EXPORT_SYMBOL(do_softirq);
